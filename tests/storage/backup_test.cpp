/*
 * Checks taking, pruning and restoring backups of the data files against real directories, with
 * the clock, failing writes, missing link support and interrupted steps set from the tests. Most
 * tests work in a temporary application directory filled with the demo data. They snapshot the
 * data as a map from file name to bytes, make a backup, change the tables so that old and new can
 * be told apart, and then compare the data directory and the list of backup folders with what is
 * expected. The fault switches, the step hook and the current directory outlive a single call, so
 * a test that sets one must put it back.
 */
#include "storage/backup.h"

#include "base/datetime.h"
#include "base/error.h"
#include "base/platform.h"
#include "storage/archive.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::filesIn;

// A moment in December 2026, at half past the hour. The time shows up in undo folder names: day(4)
// is 08:30:00 and gives "before-restore-2026-12-04-083000".
DateTime day(int d, int hour = 8) {
    return {2026, 12, d, hour, 30, 0};
}

// The demo data in a fresh application directory.
class Backups : public ::testing::Test {
protected:
    // The member dir is built before this body runs, although it is declared last, so data() is
    // already a valid path here.
    Backups() {
        for (const std::string& name : files::all())
            fs::copy_file(fs::path(RS_DEMO_DATA) / name, data() / name);
    }
    // Disarms the write fault however the test ended, so that a count still pending cannot fail a
    // write in a later test of the same process.
    ~Backups() override { testing::failNthWrite(0); }

    fs::path data() const { return dir.path() / "data"; }
    fs::path backups() const { return dir.path() / "backups"; }

    // The folders in the backups' folder, by name.
    std::vector<std::string> folders() const {
        // Takes in plain files as well as folders, so a stray file would also break a comparison.
        // A missing backups folder gives an empty list, just as an empty one does.
        std::vector<std::string> names;
        if (fs::exists(backups()))
            for (const auto& e : fs::directory_iterator(backups()))
                names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; the expected lists are written in sorted order.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A change of every file, so that old and new differ in each.
    void changeAll(const std::string& mark) {
        for (const std::string& name : files::all()) {
            auto rows = test::readTable((data() / name).string());
            // The added row is as wide as the header row, with the mark in each cell. The header
            // itself is untouched, so the changed file keeps the columns a restore looks for. The
            // table must have at least its header row.
            rows.push_back(std::vector<std::string>(rows[0].size(), mark));
            test::writeTable((data() / name).string(), rows);
        }
    }

    test::TempAppDir dir;
};

TEST(BackupNames, BackupsLiveBesideTheDataDirectory) {
    // "/srv/app" is a full path only where there are no drive letters.
    const fs::path app = fs::absolute("/srv/app");
    // With the trailing slash the path's last component is empty, so simply taking the parent
    // would give the data directory itself and put the backups inside it.
    EXPECT_EQ(fs::path(backupsDirFor((app / "data").string() + "/")), app / "backups");
    EXPECT_EQ(fs::path(backupsDirFor((app / "data").string())), app / "backups");
    // A relative data directory is taken from where the command runs.
    EXPECT_EQ(fs::path(backupsDirFor("data")), fs::current_path() / "backups");
    // "." has no parent in its text; it has to be made absolute first.
    EXPECT_EQ(fs::path(backupsDirFor(".")), fs::current_path().parent_path() / "backups");
    EXPECT_EQ(backupDayName({2026, 3, 5, 23, 59, 59}), "2026-03-05");
}

TEST_F(Backups, TheDailyBackupIsTakenOnceADay) {
    const Bytes first = filesIn(data());
    {
        // The inner scope ends both clocks of the 14th before the clock of the 15th is set up.
        test::FixedClock clock(day(14, 7));
        EXPECT_EQ(fs::path(takeDailyBackup(data().string(), 14)), backups() / "2026-12-14");
        changeAll("later that day");
        test::FixedClock evening(day(14, 21));
        // The empty result means that no backup was taken because the day already has one. The
        // data was changed in between, so a second copy would show up in the comparison with the
        // first state below.
        EXPECT_EQ(takeDailyBackup(data().string(), 14), "");
    }
    EXPECT_EQ(filesIn(backups() / "2026-12-14"), first);

    test::FixedClock tomorrow(day(15));
    takeDailyBackup(data().string(), 14);
    EXPECT_EQ(filesIn(backups() / "2026-12-15"), filesIn(data()));
    EXPECT_NE(filesIn(backups() / "2026-12-15"), first);
    EXPECT_EQ(folders(), (std::vector<std::string>{"2026-12-14", "2026-12-15"}));
}

TEST_F(Backups, OnlyTheMostRecentDaysAreKept) {
    // An undo folder is neither counted among the days nor pruned, while the .partial folder on
    // the next line is gone by the end.
    fs::create_directories(backups() / "before-restore-2026-11-30-101500");
    fs::create_directories(backups() / "2026-11-30.partial"); // cut off by a crash
    for (int d = 1; d <= 16; ++d) {
        test::FixedClock clock(day(d));
        takeDailyBackup(data().string(), 14);
    }
    std::vector<std::string> expected;
    // Sixteen daily backups with 14 kept: the 1st and 2nd are dropped, the 3rd to the 16th remain.
    // The undo folder can be appended after them because letters sort after digits.
    for (int d = 3; d <= 16; ++d)
        expected.push_back(backupDayName(day(d)));
    expected.push_back("before-restore-2026-11-30-101500");
    EXPECT_EQ(folders(), expected);

    test::FixedClock later(day(17));
    // A smaller limit applies at once to the folders already there: with the new one of the 17th,
    // only the 16th and 17th stay.
    takeDailyBackup(data().string(), 2);
    EXPECT_EQ(folders(), (std::vector<std::string>{"2026-12-16", "2026-12-17",
                                                   "before-restore-2026-11-30-101500"}));
}

// The clock set back, or folders copied in: day folders after today are never counted among
// the days kept, so today's backup stays; they stay too, as does every folder whose name is no
// calendar day.
TEST_F(Backups, TodaysBackupStaysBesideFourteenLaterDays) {
    std::vector<std::string> later, older;
    for (int d = 16; d <= 29; ++d)
        later.push_back(backupDayName(day(d)));
    for (int d = 1; d <= 20; ++d)
        older.push_back(backupDayName({2026, 11, d, 8, 0, 0}));
    // Near misses of a day name: month 13, the 30th of February, a one-digit day, a day with a
    // suffix, and plain text. "2026-13-01" also sorts after today as text, so comparing names
    // alone would take it for a later day.
    const std::vector<std::string> others = {"2026-13-01", "2026-02-30", "2026-12-1",
                                             "2026-12-14-old", "notes"};
    for (const auto& names : {later, older, others})
        for (const std::string& name : names) {
            fs::create_directories(backups() / name);
            // Each folder holds its own name as content, which lets the end of the test see that
            // the kept ones were not touched.
            test::writeBytes(backups() / name / files::kSales, name);
        }
    // A valid day name, but on a file. Were it counted, it would take one of the 14 places and
    // 2026-11-08 would be pruned.
    test::writeBytes(backups() / "2026-11-30", "a file, not a folder");

    test::FixedClock clock(day(15));
    EXPECT_EQ(fs::path(takeDailyBackup(data().string(), 14)), backups() / "2026-12-15");
    EXPECT_EQ(filesIn(backups() / "2026-12-15"), filesIn(data()));
    EXPECT_EQ(backupsAfter(backups().string(), day(15)), later);

    // Of the days up to today the 14 most recent: today's and 2026-11-08 .. 2026-11-20.
    std::vector<std::string> expected(older.begin() + 7, older.end());
    expected.push_back("2026-12-15");
    expected.insert(expected.end(), later.begin(), later.end());
    expected.insert(expected.end(), others.begin(), others.end());
    expected.push_back("2026-11-30");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders(), expected);
    for (const std::string& name : others)
        EXPECT_EQ(test::readBytes(backups() / name / files::kSales), name) << name;

    // However few days are kept, today's stays.
    EXPECT_EQ(pruneBackups(backups().string(), 0, day(15)).size(), 13u);
    EXPECT_TRUE(fs::exists(backups() / "2026-12-15" / files::kSales));
    EXPECT_EQ(backupsAfter(backups().string(), day(15)), later);
    EXPECT_EQ(backupsAfter(backups().string(), day(29)), std::vector<std::string>{});
}

TEST_F(Backups, AFailedBackupLeavesNoFolderAndIsTakenNextTime) {
    test::FixedClock clock(day(3));
    // Fails in the middle of the copy, when earlier files have already been written. Neither the
    // day's folder nor a .partial one may remain.
    testing::failNthWrite(4);
    EXPECT_THROW(takeDailyBackup(data().string(), 14), Error);
    EXPECT_EQ(folders(), std::vector<std::string>{});

    fs::remove(data() / files::kSales);
    try {
        // Still the same day: had the failed attempt counted as today's backup, this call would
        // return an empty string instead of throwing, and the failure below would be recorded.
        takeDailyBackup(data().string(), 14);
        ADD_FAILURE() << "a backup without sales.xml";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("sales.xml': the data file is missing"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(folders(), std::vector<std::string>{});
}

TEST_F(Backups, ARestorePutsBackEveryFileAndKeepsTheReplacedOnes) {
    const Bytes old = filesIn(data());
    backupDataFiles(data().string(), (dir.path() / "saved").string());
    changeAll("after the backup");
    // With one file gone the undo folder can hold only the files that were there; the restore has
    // to bring this one back and report it in r.missing.
    fs::remove(data() / files::kSales);
    const Bytes replaced = filesIn(data());

    // Single-digit parts check the padding in the folder name: 09:05:07 becomes 090507.
    test::FixedClock clock({2026, 12, 20, 9, 5, 7});
    RestoreResult r = restoreBackup((dir.path() / "saved").string(), data().string());
    EXPECT_EQ(filesIn(data()), old);
    EXPECT_EQ(fs::path(r.undoDir), backups() / "before-restore-2026-12-20-090507");
    EXPECT_EQ(filesIn(r.undoDir), replaced);
    EXPECT_EQ(r.missing, std::vector<std::string>{files::kSales});

    // The same second again gets a folder of its own.
    EXPECT_EQ(fs::path(restoreBackup((dir.path() / "saved").string(), data().string()).undoDir),
              backups() / "before-restore-2026-12-20-090507-2");
}

TEST_F(Backups, ARestoreThatFailsPartWayLeavesTheDataAsItWas) {
    backupDataFiles(data().string(), (dir.path() / "saved").string());
    const Bytes backup = filesIn(dir.path() / "saved");
    changeAll("after the backup");
    const Bytes before = filesIn(data());

    // The undo copy links the seven files (or, without links, writes them), the restore
    // writes seven: fail each write in turn.
    for (const bool links : {true, false}) {
        testing::withoutLinks(!links);
        // Has no upper bound: n rises until a restore gets through without reaching the nth write,
        // and only that success reaches the break.
        for (int n = 1;; ++n) {
            testing::failNthWrite(n);
            try {
                restoreBackup((dir.path() / "saved").string(), data().string());
            } catch (const Error&) {
                EXPECT_EQ(filesIn(data()), before) << "write " << n << " failed, " << links;
                // A copy of data that did not change would only mislead.
                EXPECT_EQ(folders(), std::vector<std::string>{})
                    << "write " << n << " failed, " << links;
                // The data is unchanged, as just checked, so the next n starts from the same state
                // without a reset.
                continue;
            }
            // With links only the restore's seven writes count, so n = 1 to 7 fail and 8 succeeds.
            // Without links the undo copy adds seven more, so 1 to 14 fail and 15 succeeds.
            EXPECT_EQ(n, links ? 8 : 15) << "every write before the last is one of the others";
            EXPECT_EQ(filesIn(data()), backup);
            const std::vector<std::string> undo = folders();
            ASSERT_EQ(undo.size(), 1u);
            // A linked undo copy shares its content with the old data files, so this holds only if
            // the restore puts new files in their place; writing into the old ones would change
            // the undo copy too.
            EXPECT_EQ(filesIn(backups() / undo[0]), before) << links;
            // Back to the changed data and no backup folders, so that the round without links
            // starts just as the first one did.
            fs::remove_all(backups() / undo[0]);
            for (const auto& [name, bytes] : before)
                test::writeBytes(data() / name, bytes);
            break;
        }
    }
    testing::withoutLinks(false);
}

TEST_F(Backups, ARestoreRefusesAnIncompleteOrBrokenBackup) {
    backupDataFiles(data().string(), (dir.path() / "saved").string());
    changeAll("after the backup");
    const Bytes before = filesIn(data());

    // Four refusals in turn: a file that is no table, a missing file, the data directory given as
    // its own backup, and a folder that does not exist. None may leave an undo folder behind.
    test::writeBytes(dir.path() / "saved" / files::kCustomers, "not a table");
    EXPECT_THROW(restoreBackup((dir.path() / "saved").string(), data().string()), Error);
    fs::remove(dir.path() / "saved" / files::kCustomers);
    EXPECT_THROW(restoreBackup((dir.path() / "saved").string(), data().string()), Error);
    EXPECT_THROW(restoreBackup(data().string(), data().string()), Error);
    EXPECT_THROW(restoreBackup((dir.path() / "nowhere").string(), data().string()), Error);

    EXPECT_EQ(filesIn(data()), before);
    EXPECT_EQ(folders(), std::vector<std::string>{});
}

// A change that stops after any of its steps, as a crash would stop it (the hook's exception
// skips its clean-up); the backup taken then holds the files all old or all new.
TEST_F(Backups, ABackupTakenWhileAChangeIsUnderWayHoldsAllOldOrAllNew) {
    const Bytes old = filesIn(data());
    std::vector<FileWrite> change;
    Bytes changed;
    for (const std::string& name : files::all()) {
        changed[name] = old.at(name) + "<!-- changed -->";
        change.push_back({(data() / name).string(), changed[name]});
    }
    // A type of its own, unrelated to Error, so that the catch below takes only the planned stop
    // and a real failure still fails the test.
    struct Stop {};
    for (int stopAt = 1;; ++stopAt) {
        // Each round starts from the old bytes, since the round before may have left the data all
        // new.
        for (const auto& [name, bytes] : old)
            test::writeBytes(data() / name, bytes);
        int steps = 0;
        bool stopped = false;
        testing::setStepHook([&](const std::string&) {
            if (++steps == stopAt) {
                stopped = true;
                throw Stop{};
            }
        });
        try {
            writeFilesTogether(change);
        } catch (const Stop&) {
        }
        // The hook refers to locals of this round and would also count the steps of the backup
        // below, so it is cleared first.
        testing::setStepHook({});
        // The change ran to its end before reaching step stopAt, so every step has had its turn.
        if (!stopped)
            break;
        const fs::path dest = dir.path() / ("at-step-" + std::to_string(stopAt));
        backupDataFiles(data().string() + "/", dest.string());
        const Bytes copy = filesIn(dest);
        EXPECT_TRUE(copy == old || copy == changed) << "stopped after step " << stopAt;
        // The backup also settles the interrupted change in the data directory itself: afterwards
        // the data equals the copy, with no half-finished state left.
        EXPECT_EQ(filesIn(data()), copy) << "stopped after step " << stopAt;
    }
}

TEST_F(Backups, NoBackupOrRestoreWhileAnotherProgramHoldsTheData) {
    backupDataFiles(data().string(), (dir.path() / "saved").string());
    // Makes the data differ from the saved copy; otherwise a restore that went ahead in spite of
    // the lock would go unnoticed in the comparison below.
    changeAll("after the backup");
    const Bytes before = filesIn(data());
    // The system lock taken directly stands for another process.
    platform::DirectoryLockHandle other = platform::tryLockDirectory(data().string());
    ASSERT_NE(other.handle, -1);
    test::FixedClock clock(day(9));
    EXPECT_THROW(takeDailyBackup(data().string(), 14), DataInUse);
    EXPECT_THROW(restoreBackup((dir.path() / "saved").string(), data().string()), DataInUse);
    platform::unlockDirectory(other);
    EXPECT_EQ(filesIn(data()), before);
    EXPECT_EQ(folders(), std::vector<std::string>{});
}

// The data tool run inside the data directory: "." is the data directory, and its backups go
// beside it, not into it.
TEST_F(Backups, TheCurrentDirectoryAsDataDirectoryFindsTheSameBackups) {
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process. It is put back on both ways out, because
    // later tests and the removal of the temporary directory depend on it.
    fs::current_path(data());
    test::FixedClock clock(day(4));
    try {
        takeDailyBackup(".", 14);
        restoreBackup((backups() / "2026-12-04").string(), ".");
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    EXPECT_FALSE(fs::exists(data() / "backups"));
    EXPECT_EQ(folders(),
              (std::vector<std::string>{"2026-12-04", "before-restore-2026-12-04-083000"}));
}

TEST_F(Backups, LeftoversOfOursAreRemovedByTheNextBackupOrRestore) {
    // The forms that count as ours: a day, a day with a six-digit time, and an undo name with or
    // without a repeat number. A four-digit time or free text before .partial is someone else's
    // and stays.
    const std::vector<std::string> ours = {"2026-12-01.partial", "2026-12-01-101010.partial",
                                           "before-restore-2026-12-01-101010.partial",
                                           "before-restore-2026-12-01-101010-3.partial"};
    const std::vector<std::string> others = {"notes.partial", "2026-12-01-1010.partial",
                                             "before-restore-x.partial"};
    auto plant = [&] {
        // The subfolder makes sure that a leftover is removed with its contents, not just when
        // empty.
        for (const auto& name : ours)
            fs::create_directories(backups() / name / "sub");
        for (const auto& name : others)
            fs::create_directories(backups() / name);
    };
    plant();
    // The target lies outside the backups folder, yet the leftovers in that folder are cleared all
    // the same.
    backupDataFiles(data().string(), (dir.path() / "saved").string());
    EXPECT_EQ(folders(), (std::vector<std::string>{"2026-12-01-1010.partial",
                                                   "before-restore-x.partial", "notes.partial"}));
    plant();
    test::FixedClock clock(day(5));
    const RestoreResult r = restoreBackup((dir.path() / "saved").string(), data().string());
    EXPECT_EQ(folders(), (std::vector<std::string>{"2026-12-01-1010.partial",
                                                   fs::path(r.undoDir).filename().string(),
                                                   "before-restore-x.partial", "notes.partial"}));
}

// What a restore takes must be what a backup of ours holds: anything else is refused, naming
// the file and the fault, with the data unchanged and no undo folder.
// An archive holds the seven files too, but its sales are the old ones only.
TEST_F(Backups, ARestoreRefusesAnArchive) {
    const fs::path archived = dir.path() / "archive";
    backupDataFiles(data().string(), archived.string());
    // The marker file is the only difference from a good backup, so the refusal must come from it
    // and not from the tables.
    test::writeBytes(archived / kArchiveMarker, "DataDir=" + data().string() + "\n");
    changeAll("after the archive");
    const Bytes before = filesIn(data());
    try {
        restoreBackup(archived.string(), data().string());
        ADD_FAILURE() << "restored";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("so it is an archive of old sales, not a backup; "
                                             "nothing was restored"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(filesIn(data()), before);
    EXPECT_EQ(folders(), std::vector<std::string>{});
}

TEST_F(Backups, ARestoreTakesOnlyRegularTableFilesWithTheColumnsTheProgramReads) {
    const fs::path saved = dir.path() / "saved";
    backupDataFiles(data().string(), saved.string());
    changeAll("after the backup");
    const Bytes before = filesIn(data());
    const fs::path customers = saved / files::kCustomers;
    const std::string good = test::readBytes(customers);

    // plant puts one kind of bad customers file in place; says is the part of the error text that
    // names the fault.
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* says;
    };
    const Case cases[] = {
        {"wrong columns",
         [&] {
             test::writeTable(customers.string(), {{"foo", "bar"}, {"1", "2"}});
         },
         "column \"id\": the column is missing"},
        {"a link to a table elsewhere",
         [&] {
             test::writeBytes(dir.path() / "elsewhere.xml", good);
             fs::remove(customers);
             fs::create_symlink(dir.path() / "elsewhere.xml", customers);
         },
         "is a symbolic link, not a file"},
        {"a file far larger than any table",
         [&] {
             test::writeBytes(customers, "");
             // 4 GiB. The wide type is needed because the shift would overflow a 32-bit int.
             fs::resize_file(customers, std::uintmax_t{4} << 30); // sparse
         },
         "too large"},
#ifndef _WIN32
        {"a FIFO",
         [&] {
             fs::remove(customers);
             // ASSERT leaves only this lambda, not the test. Opening a FIFO for reading normally
             // waits for a writer, so a restore that opened it before checking its kind would hang
             // here.
             ASSERT_EQ(::mkfifo(customers.string().c_str(), 0600), 0);
         },
         "is a FIFO, not a file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link itself after the link case; without this, the next case would write
        // through it into elsewhere.xml and leave the link in place.
        fs::remove(customers);
        try {
            c.plant();
        } catch (const fs::filesystem_error& e) {
            // Reached when the system cannot set up the case, for example when it does not allow
            // symbolic links; the other cases still run.
            std::cout << "not tried here (" << c.name << "): " << e.what() << "\n";
            continue;
        }
        try {
            restoreBackup(saved.string(), data().string());
            ADD_FAILURE() << "restored";
        } catch (const Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(customers.string()), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find("nothing was restored"), std::string::npos) << what;
        }
        EXPECT_EQ(filesIn(data()), before);
        EXPECT_EQ(folders(), std::vector<std::string>{});
    }
}

TEST_F(Backups, ABackupCopiesNoFileOutsideTheDataDirectoryAndNoSpecialFile) {
    test::writeBytes(dir.path() / "secret", "root:x:0:0");
    fs::remove(data() / files::kSales);
    std::error_code ec;
    // A relative link target is resolved from the folder holding the link, so this leads from data
    // to the secret file beside it.
    fs::create_symlink(fs::path("..") / "secret", data() / files::kSales, ec);
    if (ec)
        GTEST_SKIP() << "this system does not let us create a symbolic link: " << ec.message();
    EXPECT_THROW(backupDataFiles(data().string(), (dir.path() / "copy").string()), Error);
    EXPECT_FALSE(fs::exists(dir.path() / "copy"));
#ifndef _WIN32
    // Removes the link, not its target; mkfifo fails if the name is still taken.
    fs::remove(data() / files::kSales);
    ASSERT_EQ(::mkfifo((data() / files::kSales).string().c_str(), 0600), 0);
    try {
        backupDataFiles(data().string(), (dir.path() / "copy").string());
        ADD_FAILURE() << "a FIFO was copied";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("is a FIFO"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir.path() / "copy"));
#endif
}

} // namespace
} // namespace rs
