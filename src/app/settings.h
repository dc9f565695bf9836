#pragma once

// The settings file: the program file's path with ".ini", sections "Global" and "Office".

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
    // Section "Office", read by `routesales-data sync` when its options leave them out; empty
    // when not set. Only ever written by the user.
    std::string officeDatabase; // Database: an SQLite file or a postgresql:// URI
    std::string officeSalesman; // Salesman: the salesman's code, as written
};

// The settings file of a program file: its path with the extension replaced by ".ini".
std::string settingsPathFor(const std::string& programFile);

// Reads the keys of sections "Global" and "Office" (names and sections matched without regard
// to letter case); a missing file or key gives the default, a TicketWidth that is not a whole
// number gives 30, a BackupDays that is not a whole number of at least 1 gives 14, SendToDevice is
// on only for the whole number 1, a BaudRate that is not a speed the port takes gives 115200. When
// the file does not exist it is created with the values read (the defaults); an existing file is
// never written. A file that cannot be created is ignored.
Settings readSettings(const std::string& iniPath);

// Reads as readSettings but never writes: a missing or unreadable file gives the defaults.
Settings loadSettings(const std::string& iniPath);

// The settings file that the program whose data directory is `dataDir` reads: routesales.ini
// in the directory above it (the program keeps data/ beside itself).
std::string settingsPathForData(const std::string& dataDir);

// The text of a new settings file holding these values (BackupDays, SendToDevice and BaudRate
// left out).
std::string settingsFileText(const Settings& s);

} // namespace rs
