/*
 * Turns an INI file into a Settings value, and that value into the start-up context. readSettings
 * creates a missing file from settingsFileText and hands an existing one to loadSettings, which
 * passes the text to inih; inih then calls onValue for each key to overwrite defaults already in
 * place. Standard exceptions from reading or writing the file are swallowed, so callers get the
 * defaults instead.
 */
#include "app/settings.h"

#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/utils.h"
#include "fiscal/journal.h"
#include "fiscal/transport.h"
#include "storage/fileio.h"

#include <ini.h>

#include <cstring>
#include <filesystem>

namespace rs {

// Only the last extension is replaced: "shop.exe" and "shop" both give "shop.ini", but "shop-1.2"
// gives "shop-1.ini".
std::string settingsPathFor(const std::string& programFile) {
    auto p = platform::toPath(programFile);
    p.replace_extension(".ini");
    return platform::fromPath(p);
}

namespace {
// inih takes a return of 0 as an error on that line, so unknown sections and keys return 1 as
// well.
int onValue(void* user, const char* section, const char* name, const char* value) {
    auto* s = static_cast<Settings*>(user);
    if (text::equalsIgnoreCase(section, "Office")) {
        if (text::equalsIgnoreCase(name, "Database"))
            s->officeDatabase = text::toRepertoire(value);
        else if (text::equalsIgnoreCase(name, "Salesman"))
            s->officeSalesman = text::toRepertoire(value);
        return 1;
    }
    if (!text::equalsIgnoreCase(section, "Global"))
        return 1;
    if (text::equalsIgnoreCase(name, "COMPort")) {
        s->receipt.device.port = text::toRepertoire(value);
    } else if (text::equalsIgnoreCase(name, "TicketWidth")) {
        s->receipt.ticketWidth = tryTextToInt(value).value_or(Settings{}.receipt.ticketWidth);
    } else if (text::equalsIgnoreCase(name, "FiscalPassword")) {
        s->receipt.fiscalPassword = text::toRepertoire(value);
    } else if (text::equalsIgnoreCase(name, "BackupDays")) {
        auto days = tryTextToInt(value);
        // "0" or "abc" gives 14 even after an earlier valid BackupDays line, since the fallback
        // comes from a fresh Settings and not from the current value.
        s->backupDays = days && *days >= 1 ? *days : Settings{}.backupDays;
    } else if (text::equalsIgnoreCase(name, "SendToDevice")) {
        // An empty optional never equals 1, so text such as "yes" leaves the device off.
        s->receipt.device.enabled = tryTextToInt(value) == 1;
    } else if (text::equalsIgnoreCase(name, "BaudRate")) {
        auto baud = tryTextToInt(value);
        s->receipt.device.baud =
            baud && fiscal::isSupportedBaud(*baud) ? *baud : Settings{}.receipt.device.baud;
    }
    return 1;
}
} // namespace

std::string settingsFileText(const Settings& s) {
    return "[Global]\r\nCOMPort=" + s.receipt.device.port +
           "\r\nTicketWidth=" + std::to_string(s.receipt.ticketWidth) +
           "\r\nFiscalPassword=" + s.receipt.fiscalPassword + "\r\n";
}

Settings readSettings(const std::string& iniPath) {
    if (!platform::fileExists(iniPath)) {
        const Settings s;
        try {
            writeFile(iniPath, settingsFileText(s));
        } catch (const std::exception&) {
            // A read-only program directory still lets the program run on the defaults.
        }
        return s;
    }
    return loadSettings(iniPath);
}

std::string settingsPathForData(const std::string& dataDir) {
    // Made absolute and normal first so that "." works too: inside /srv/data it becomes
    // "/srv/data/", loses the trailing slash below and gives /srv/routesales.ini.
    std::filesystem::path dir =
        std::filesystem::absolute(platform::toPath(dataDir)).lexically_normal();
    if (!dir.has_filename()) // "data/"
        dir = dir.parent_path();
    return platform::fromPath(dir.parent_path() / "routesales.ini");
}

Settings loadSettings(const std::string& iniPath) {
    Settings s;
    if (!platform::fileExists(iniPath))
        return s;
    // Read through the UTF-8 path: inih's own fopen would take a narrow path, which on
    // Windows cannot name a folder with Cyrillic letters.
    std::string content;
    try {
        content = readFile(iniPath);
    } catch (const std::exception&) {
        return s; // an unreadable file gives the defaults, as a missing key does
    }
    ini_parse_string(content.c_str(), onValue, &s);
    return s;
}

StartupContext startupContext(const Settings& settings) {
    StartupContext c;
    c.settings = settings;
    c.appDir = appDir();
    c.dataDir = dataDir();
    c.receipt = settings.receipt;
    // Set after the receipt is copied, which would otherwise overwrite it; c.settings.receipt does
    // not get this path.
    c.receipt.journalPath = fiscal::journalPathIn(c.appDir);
    return c;
}

} // namespace rs
