#pragma once

// The day's backup of the data directory, taken as the program starts.

#include <optional>
#include <string>

namespace rs {

// Takes the backup of today into the backups folder beside the data directory when it is
// not there yet, keeping the `keepDays` most recent days (takeDailyBackup). A failure never
// stops the program: it gives the plain message to show once, "Днешното резервно копие на
// данните не е направено: " + the reason. Day folders dated after today (the clock went
// back) give "Датата на устройството (ДЕН) е по-ранна от датата ..." naming them, after the
// failure's message when there is one. Success with none gives nothing.
std::optional<std::string> backupAtStart(int keepDays);

} // namespace rs
