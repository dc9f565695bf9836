#include "app/dailybackup.h"

#include "base/paths.h"
#include "storage/backup.h"

#include <exception>
#include <string>

namespace rs {

std::optional<std::string> backupAtStart(int keepDays) {
    try {
        takeDailyBackup(dataDir(), keepDays);
        return std::nullopt;
    } catch (const std::exception& e) {
        // The salesman must still be able to sell; the back office sees why.
        return std::string("Днешното резервно копие на данните не е направено: ") + e.what();
    }
}

} // namespace rs
