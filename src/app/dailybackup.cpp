#include "app/dailybackup.h"

#include "base/datetime.h"
#include "base/paths.h"
#include "storage/backup.h"

#include <exception>
#include <string>
#include <vector>

namespace rs {

namespace {

// Said at every start until the clock is right again: until then each day's backup is dated
// before the newest ones, and a wrong date also goes on every sale.
std::string clockWentBack(const std::vector<std::string>& later, const DateTime& today) {
    const std::string which = later.size() == 1
                                  ? "на резервното копие от " + later.front()
                                  : "на " + std::to_string(later.size()) + " резервни копия (от " +
                                        later.front() + " до " + later.back() + ")";
    return "Датата на устройството (" + backupDayName(today) + ") е по-ранна от датата " + which +
           ": часовникът вероятно е върнат назад. Проверете датата и часа. Копията с по-късна "
           "дата не се изтриват.";
}

} // namespace

std::optional<std::string> backupAtStart(int keepDays) {
    std::string said;
    try {
        takeDailyBackup(dataDir(), keepDays);
    } catch (const std::exception& e) {
        // The salesman must still be able to sell; the back office sees why.
        said = std::string("Днешното резервно копие на данните не е направено: ") + e.what();
    }
    const DateTime today = Now();
    const std::vector<std::string> later = backupsAfter(backupsDirFor(dataDir()), today);
    if (!later.empty())
        said += (said.empty() ? "" : "\n\n") + clockWentBack(later, today);
    if (said.empty())
        return std::nullopt;
    return said;
}

} // namespace rs
