#pragma once

// The settings file: the program file's path with ".ini", section "Global".

#include <cstdint>
#include <string>

namespace rs {

struct Settings {
    std::string comPort = "COM0";
    std::int32_t ticketWidth = 30;
    std::string fiscalPassword = "8491";
    std::int32_t backupDays = 14; // days of backups kept; only ever written by the user
    // The fiscal printer on COMPort; both only ever written by the user.
    bool sendToDevice = false; // SendToDevice=1
    std::int32_t baudRate = 115200;
};

// The settings file of a program file: its path with the extension replaced by ".ini".
std::string settingsPathFor(const std::string& programFile);

// Reads the keys of section "Global" (names and section matched without regard to letter
// case); a missing file or key gives the default, a TicketWidth that is not a whole number
// gives 30, a BackupDays that is not a whole number of at least 1 gives 14, SendToDevice is on
// only for the whole number 1, a BaudRate that is not a speed the port takes gives 115200. When the
// file does not exist it is created with the values read (the defaults); an existing file is never
// written. A file that cannot be created is ignored.
Settings readSettings(const std::string& iniPath);

// The text of a new settings file holding these values (BackupDays, SendToDevice and BaudRate
// left out).
std::string settingsFileText(const Settings& s);

} // namespace rs
