#pragma once

// The day's backup of the data directory, taken as the program starts.

namespace rs {

// Takes the backup of today into the backups folder beside the data directory when it is
// not there yet, keeping the `keepDays` most recent days (takeDailyBackup). A failure never
// stops the program: it is shown once as a plain message, and false is returned.
bool backupAtStart(int keepDays);

} // namespace rs
