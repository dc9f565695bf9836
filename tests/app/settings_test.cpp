/*
 * Pins down how the settings file is found, read and created. readSettings writes a file with the
 * defaults when there is none but leaves an existing one untouched, while loadSettings never
 * creates one. Most tests write exact bytes into a temporary folder, read them, and then compare
 * both the values and the bytes on disk. Keys that are missing or unusable fall back to their
 * defaults.
 */
#include "app/settings.h"
#include "base/platform.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rs {
namespace {

TEST(Settings, FirstStartCreatesTheFileWithTheDefaults) {
    test::TempAppDir dir;
    const std::string ini = dir.file("routesales.ini");
    Settings s = readSettings(ini);
    EXPECT_EQ(s.receipt.device.port, "COM0");
    EXPECT_EQ(s.receipt.ticketWidth, 30);
    EXPECT_EQ(s.receipt.fiscalPassword, "8491");
    // Compared as raw bytes, so the CRLF line ends and the order of the keys are fixed too.
    EXPECT_EQ(test::readBytes(ini),
              "[Global]\r\nCOMPort=COM0\r\nTicketWidth=30\r\nFiscalPassword=8491\r\n");
}

TEST(Settings, AnExistingFileIsReadAndNeverWritten) {
    test::TempAppDir dir;
    const std::string ini = dir.file("routesales.ini");
    // Bare LF line ends and a single key: a rewrite in the program's own form would change the
    // bytes and be noticed.
    const std::string content = "[Global]\nCOMPort=COM7\n";
    test::writeBytes(ini, content);
    Settings s = readSettings(ini);
    EXPECT_EQ(s.receipt.device.port, "COM7");
    EXPECT_EQ(s.receipt.ticketWidth, 30);
    EXPECT_EQ(s.receipt.fiscalPassword, "8491");
    EXPECT_EQ(test::readBytes(ini), content);
}

TEST(Settings, TheOfficeSectionAndTheFileBesideTheData) {
    test::TempAppDir dir;
    const std::string ini = dir.file("routesales.ini");
    // Section and key names are matched whatever their letter case, and the blanks around the
    // value are dropped. The Database key under [Other] comes last and must not replace the office
    // one.
    const std::string content = "[Global]\r\nCOMPort=COM7\r\n[OFFICE]\r\nDATABASE= office.db \r\n"
                                "Salesman=12\r\n[Other]\r\nDatabase=x\r\n";
    test::writeBytes(ini, content);
    const Settings s = readSettings(ini);
    EXPECT_EQ(s.officeDatabase, "office.db");
    EXPECT_EQ(s.officeSalesman, "12");
    EXPECT_EQ(s.receipt.device.port, "COM7");
    EXPECT_EQ(readSettings(dir.file("new.ini")).officeDatabase, "");
    // The reading just above created this file, and the new file must not mention the office
    // section.
    EXPECT_FALSE(test::readBytes(dir.file("new.ini")).find("Office") != std::string::npos);

    // loadSettings reads the same and never makes a file.
    EXPECT_EQ(loadSettings(ini).officeSalesman, "12");
    EXPECT_EQ(loadSettings(dir.file("none.ini")).officeDatabase, "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));

    // The program keeps data/ beside itself and routesales.ini.
    const auto parent = dir.path();
    // Three spellings of one folder. With a trailing separator or "." the path's parent is data
    // itself, so going up a single step would put the file in the wrong place.
    for (const auto& data : {parent / "data", parent / "data" / "", parent / "data" / "."})
        EXPECT_EQ(settingsPathForData(platform::fromPath(data)),
                  platform::fromPath(parent / "routesales.ini"))
            << data;
}

TEST(Settings, ValuesAndTheirDefaults) {
    // A width that is no number gives 30, and "$20" is read as hexadecimal: 2 * 16 = 32. A
    // negative width passes through unchanged, since no range is applied. The same key under
    // another section does not count, and an empty file still gives every default.
    struct Case {
        std::string file;
        int width;
        std::string password;
    } cases[] = {
        {"[Global]\r\nTicketWidth=abc\r\n", 30, "8491"},
        {"[Global]\r\nTicketWidth=42\r\nFiscalPassword=0000\r\n", 42, "0000"},
        {"[global]\r\nticketwidth=$20\r\n", 32, "8491"},
        {"[Other]\r\nTicketWidth=42\r\n", 30, "8491"},
        {"[Global]\r\nTicketWidth=-5\r\n", -5, "8491"},
        {"", 30, "8491"},
    };
    for (const auto& c : cases) {
        test::TempAppDir dir;
        const std::string ini = dir.file("p.ini");
        test::writeBytes(ini, c.file);
        Settings s = readSettings(ini);
        EXPECT_EQ(s.receipt.ticketWidth, c.width) << c.file;
        EXPECT_EQ(s.receipt.fiscalPassword, c.password) << c.file;
        // Even the empty file stays empty: defaults are written only when the file does not exist.
        EXPECT_EQ(test::readBytes(ini), c.file);
    }
}

TEST(Settings, BackupDaysOnlyWhenTheUserWroteThem) {
    // Only a number above zero is taken, 1 being the smallest; 0, -3 and "two" all give 14, as
    // does a file without the key.
    struct Case {
        std::string file;
        int days;
    } cases[] = {
        {"[Global]\r\nBackupDays=30\r\n", 30},  {"[global]\r\nbackupdays=1\r\n", 1},
        {"[Global]\r\nBackupDays=0\r\n", 14},   {"[Global]\r\nBackupDays=-3\r\n", 14},
        {"[Global]\r\nBackupDays=two\r\n", 14}, {"[Global]\r\nCOMPort=COM1\r\n", 14},
    };
    for (const auto& c : cases) {
        test::TempAppDir dir;
        const std::string ini = dir.file("p.ini");
        test::writeBytes(ini, c.file);
        EXPECT_EQ(readSettings(ini).backupDays, c.days) << c.file;
        EXPECT_EQ(test::readBytes(ini), c.file);
    }
    test::TempAppDir dir;
    EXPECT_EQ(readSettings(dir.file("new.ini")).backupDays, 14);
    // The key is left out of a newly created file, although its default is in force.
    EXPECT_EQ(test::readBytes(dir.file("new.ini")).find("BackupDays"), std::string::npos);
}

TEST(Settings, FiscalPrinterKeysOnlyWhenTheUserWroteThem) {
    // Only "1" turns sending on; "2" and "yes" leave it off. The rate must be one the program
    // accepts: 9600 is taken, while 1234, though a number, falls back to 115200 just as "fast"
    // does.
    struct Case {
        std::string file;
        bool send;
        int baud;
    } cases[] = {
        {"[Global]\r\nSendToDevice=1\r\n", true, 115200},
        {"[global]\r\nsendtodevice=1\r\nbaudrate=9600\r\n", true, 9600},
        {"[Global]\r\nSendToDevice=0\r\nBaudRate=1234\r\n", false, 115200},
        {"[Global]\r\nSendToDevice=2\r\nBaudRate=fast\r\n", false, 115200},
        {"[Global]\r\nSendToDevice=yes\r\n", false, 115200},
        {"[Global]\r\nCOMPort=COM1\r\n", false, 115200},
        {"[Other]\r\nSendToDevice=1\r\n", false, 115200},
    };
    for (const auto& c : cases) {
        test::TempAppDir dir;
        const std::string ini = dir.file("p.ini");
        test::writeBytes(ini, c.file);
        const Settings s = readSettings(ini);
        EXPECT_EQ(s.receipt.device.enabled, c.send) << c.file;
        EXPECT_EQ(s.receipt.device.baud, c.baud) << c.file;
        EXPECT_EQ(test::readBytes(ini), c.file);
    }
    // A new file leaves sending off and names neither key.
    test::TempAppDir dir;
    EXPECT_FALSE(readSettings(dir.file("new.ini")).receipt.device.enabled);
    const std::string created = test::readBytes(dir.file("new.ini"));
    EXPECT_EQ(created.find("SendToDevice"), std::string::npos);
    EXPECT_EQ(created.find("BaudRate"), std::string::npos);
}

TEST(Settings, AFolderWithCyrillicLettersIsReadAndCreated) {
    test::TempAppDir dir;
    const std::string folder = dir.file("Разносна търговия");
    std::filesystem::create_directory(platform::toPath(folder));
    // Joined through the platform's conversions, because on Windows a path made directly from a
    // narrow string is read in the system's code page and would garble the Cyrillic letters.
    const auto path = [&](const char* name) {
        return platform::fromPath(platform::toPath(folder) / name);
    };
    test::writeBytes(platform::toPath(path("routesales.ini")),
                     "[Global]\r\nCOMPort=COM3\r\nTicketWidth=42\r\n");
    Settings s = readSettings(path("routesales.ini"));
    EXPECT_EQ(s.receipt.device.port, "COM3");
    EXPECT_EQ(s.receipt.ticketWidth, 42);

    // Called only for its effect: the missing file is created under a Cyrillic name, with the text
    // for default settings.
    readSettings(path("продажби.ini"));
    EXPECT_EQ(test::readBytes(platform::toPath(path("продажби.ini"))),
              settingsFileText(Settings{}));
}

TEST(Settings, PathIsTheProgramFileWithIni) {
    // Without an extension ".ini" is added; an existing extension is replaced, not kept in front
    // of it.
    EXPECT_EQ(settingsPathFor("/opt/rs/routesales"), "/opt/rs/routesales.ini");
    EXPECT_EQ(settingsPathFor("/opt/rs/routesales.exe"), "/opt/rs/routesales.ini");
}

} // namespace
} // namespace rs
