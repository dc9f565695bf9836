/*
 * Checks the backup made at program start, with the clock held at the morning of 15 December 2026.
 * backupAtStart returns the text the main window has to show, or nothing, and the message sink
 * must stay empty in each case. The tests prepare data files and day folders first, then look at
 * both the returned text and the folders left on disk.
 */
#include "app/dailybackup.h"

#include "base/paths.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rs {
namespace {

namespace fs = std::filesystem;

class BackupAtStart : public ::testing::Test {
protected:
    BackupAtStart() {
        // The constructor's body runs after the members are built, so the folder already exists
        // here. Each data file gets its header row and no records.
        for (const std::string& name : files::all())
            test::writeTable(dir.dataFile(name), {files::headerRow(name)});
    }
    test::TempAppDir dir;
    test::MessageRecorder messages;
    test::FixedClock clock{{2026, 12, 15, 6, 0, 0}};
};

TEST_F(BackupAtStart, TakesTheDaysBackupSilently) {
    EXPECT_EQ(backupAtStart(14), std::nullopt);
    EXPECT_TRUE(fs::exists(dir.path() / "backups" / "2026-12-15" / files::kSales));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(BackupAtStart, AFailureIsOneMessageForTheWindow) {
    // One missing data file is enough to refuse the whole backup, and the day's folder must not be
    // left behind half filled.
    fs::remove(dir.dataFile(files::kSales));
    EXPECT_EQ(backupAtStart(14), "Днешното резервно копие на данните не е направено: '" +
                                     dir.dataFile(files::kSales) +
                                     "': the data file is missing; no backup was taken");
    EXPECT_TRUE(messages.messages.empty()); // the main window shows it
    EXPECT_FALSE(fs::exists(dir.path() / "backups" / "2026-12-15"));
}

TEST_F(BackupAtStart, LaterDayFoldersSayTheClockWentBackAndStay) {
    const fs::path backups = dir.path() / "backups";
    // Days 16 to 29 make 14 folders, all later than the clock's day; the message gives that count
    // with the first and the last date.
    for (int d = 16; d <= 29; ++d)
        fs::create_directories(backups / ("2026-12-" + std::to_string(d)));
    const std::string said =
        "Датата на устройството (2026-12-15) е по-ранна от датата на 14 "
        "резервни копия (от 2026-12-16 до 2026-12-29): часовникът вероятно е върнат "
        "назад. Проверете датата и часа. Копията с по-късна дата не се "
        "изтриват.";
    EXPECT_EQ(backupAtStart(14), said);
    EXPECT_TRUE(fs::exists(backups / "2026-12-15" / files::kSales));
    EXPECT_TRUE(fs::exists(backups / "2026-12-29"));
    EXPECT_TRUE(messages.messages.empty()); // the main window shows it

    // Said at every start while the clock is behind, after a failure's own message.
    fs::remove_all(backups / "2026-12-15");
    // With 15, 17 and 18 to 29 removed only 2026-12-16 is left, so the message changes to its form
    // for a single copy. Today's backup is attempted again and meets the missing file.
    fs::remove_all(backups / "2026-12-17");
    for (int d = 18; d <= 29; ++d)
        fs::remove_all(backups / ("2026-12-" + std::to_string(d)));
    fs::remove(dir.dataFile(files::kSales));
    // Both texts come in one result, the failure first and the clock warning after an empty line.
    EXPECT_EQ(backupAtStart(14),
              "Днешното резервно копие на данните не е направено: '" + dir.dataFile(files::kSales) +
                  "': the data file is missing; no backup was taken\n\n"
                  "Датата на устройството (2026-12-15) е по-ранна от датата "
                  "на резервното копие от 2026-12-16: часовникът вероятно е върнат "
                  "назад. Проверете датата и часа. Копията с по-късна дата не "
                  "се изтриват.");
}

} // namespace
} // namespace rs
