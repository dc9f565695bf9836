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
    fs::remove(dir.dataFile(files::kSales));
    EXPECT_EQ(backupAtStart(14), "Днешното резервно копие на данните не е направено: '" +
                                     dir.dataFile(files::kSales) +
                                     "': the data file is missing; no backup was taken");
    EXPECT_TRUE(messages.messages.empty()); // the main window shows it
    EXPECT_FALSE(fs::exists(dir.path() / "backups" / "2026-12-15"));
}

} // namespace
} // namespace rs
