#include "app/dailybackup.h"

#include "base/messages.h"
#include "base/paths.h"
#include "storage/backup.h"

#include <exception>
#include <string>

namespace rs {

bool backupAtStart(int keepDays) {
    try {
        takeDailyBackup(dataDir(), keepDays);
        return true;
    } catch (const std::exception& e) {
        // The salesman must still be able to sell; the back office sees why.
        ShowMessage(std::string("Днешното резервно копие на данните не е направено: ") + e.what());
        return false;
    }
}

} // namespace rs
