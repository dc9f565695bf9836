#pragma once

// The settings file (the program file's path with ".ini", sections "Global" and "Office") and
// the start-up context built from it once the directories are fixed.

#include "sales/salecommit.h"

#include <cstdint>
#include <string>

namespace rs {

// The settings file's values; each default is that of the part that reads it.
struct Settings {
    // TicketWidth, FiscalPassword; the device: COMPort, SendToDevice, BaudRate (the last two
    // only ever written by the user). The journal is the start-up context's.
    ReceiptSettings receipt;
    std::int32_t backupDays = 14; // days of backups kept; only ever written by the user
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

// What the program runs with, built once at the first showing of the main window (when the
// directories are fixed) and handed down to what prints: the settings read at its creation,
// the directories, the fiscal printer and its journal beside the command lists.
struct StartupContext {
    Settings settings;
    std::string appDir, dataDir; // each ending with a separator
    ReceiptSettings receipt;     // the settings' receipt with the journal's path
    const fiscal::DeviceSettings& device() const { return receipt.device; }
    const std::string& journalPath() const { return receipt.journalPath; }
};

// The context of these settings in the directories setAppDir fixed.
StartupContext startupContext(const Settings& settings);

} // namespace rs
