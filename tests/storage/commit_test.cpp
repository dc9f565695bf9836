// A change of several files is one step, even when the writer dies at any point of it.
// The crash tests run this test program again as a child that ends itself (std::_Exit,
// no clean-up) right after a chosen step of writeFilesTogether; the parent then runs the
// recovery of a program start and checks that the files are all old or all new.

#include "base/checksum.h"
#include "base/error.h"
#include "base/platform.h"
#include "storage/commit.h"
#include "storage/fileio.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::envOr;
using test::readBytes;
using test::writeBytes;

// The n files of a change: some exist before it, the last of five does not.
std::vector<std::string> fileNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back("f" + std::to_string(i) + ".xml");
    return names;
}
std::string oldBytes(int i) {
    return "old " + std::to_string(i);
}
std::string newBytes(int i) {
    // Not a multiple of anything, and longer than the old: a torn copy shows.
    return std::string(static_cast<std::size_t>(1000 + 37 * i), static_cast<char>('a' + i));
}
bool existsBefore(int i, int n) {
    return !(n == 5 && i == 4);
}

void prepare(const fs::path& data, int n) {
    fs::create_directories(data);
    for (int i = 0; i < n; ++i)
        if (existsBefore(i, n))
            writeBytes(data / fileNames(n)[static_cast<std::size_t>(i)], oldBytes(i));
}

std::vector<FileWrite> change(const fs::path& data, int n) {
    std::vector<FileWrite> writes;
    for (int i = 0; i < n; ++i)
        writes.push_back(
            {platform::fromPath(data / fileNames(n)[static_cast<std::size_t>(i)]), newBytes(i)});
    return writes;
}

enum class State { Old, New, Mixed };

State stateOf(const fs::path& data, int n) {
    int olds = 0, news = 0;
    for (int i = 0; i < n; ++i) {
        const fs::path p = data / fileNames(n)[static_cast<std::size_t>(i)];
        const bool exists = fs::exists(p);
        const std::string bytes = exists ? readBytes(p) : "";
        if (exists == existsBefore(i, n) && (!exists || bytes == oldBytes(i)))
            ++olds;
        if (exists && bytes == newBytes(i))
            ++news;
    }
    return olds == n ? State::Old : news == n ? State::New : State::Mixed;
}

// Names in the directory other than the data files: temporaries, a record.
std::vector<std::string> leftovers(const fs::path& data, int n) {
    std::vector<std::string> extra;
    const auto names = fileNames(n);
    for (const auto& e : fs::directory_iterator(data)) {
        std::string name = e.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end())
            extra.push_back(name);
    }
    return extra;
}

// The child: dies right after step RS_CRASH_STEP (counted from 1) of a change of
// RS_CRASH_FILES files in RS_CRASH_DIR/data; leaves "finished" when the step never came.
TEST(CommitCrash, DISABLED_Child) {
    const fs::path dir = platform::toPath(envOr("RS_CRASH_DIR", ""));
    ASSERT_FALSE(dir.empty());
    const int crashAt = std::stoi(envOr("RS_CRASH_STEP", "0"));
    const int n = std::stoi(envOr("RS_CRASH_FILES", "2"));
    writeBytes(dir / "started", "");
    int steps = 0;
    testing::setStepHook([&](const std::string& step) {
        if (++steps == crashAt) {
            writeBytes(dir / "crashed", step);
            std::_Exit(0);
        }
    });
    writeFilesTogether(change(dir / "data", n));
    testing::setStepHook({});
    writeBytes(dir / "finished", "");
}

// For scripts/killtest: repeats a change of two files in RS_LOOP_DIR until killed. Both
// files carry the number of the change that wrote them, one of them padded to a size where
// a torn write would show.
TEST(CommitCrash, DISABLED_Loop) {
    const fs::path dir = platform::toPath(envOr("RS_LOOP_DIR", ""));
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir);
    const std::string a = platform::fromPath(dir / "payments.xml");
    const std::string b = platform::fromPath(dir / "customers.xml");
    for (long gen = 1;; ++gen) {
        const std::string mark = std::to_string(gen) + "\n";
        writeFilesTogether({{a, mark + std::string(200'000, 'p')}, {b, mark}});
    }
}

// For scripts/killtest: the state of RS_LOOP_DIR as a kill left it, then after recovery:
// "before=<same|mixed|pending> after=<same|mixed> gen=<n>".
TEST(CommitCrash, DISABLED_Inspect) {
    const fs::path dir = platform::toPath(envOr("RS_LOOP_DIR", ""));
    ASSERT_FALSE(dir.empty());
    auto generation = [&](const char* name) {
        const fs::path p = dir / name;
        if (!fs::exists(p))
            return std::string("none");
        const std::string bytes = readBytes(p);
        return bytes.substr(0, bytes.find('\n'));
    };
    bool pending = false;
    for (const auto& e : fs::directory_iterator(dir))
        pending = pending || platform::isTempFileName(e.path().filename().string()) ||
                  e.path().filename() == "routesales.commit";
    const bool sameBefore = generation("payments.xml") == generation("customers.xml");
    const RecoveryResult r = recoverDirectory(platform::fromPath(dir));
    const bool sameAfter = generation("payments.xml") == generation("customers.xml");
    std::printf("before=%s after=%s rolledforward=%d gen=%s\n", sameBefore ? "same" : "mixed",
                sameAfter ? "same" : "mixed", r.completed ? 1 : 0,
                generation("customers.xml").c_str());
    (void)pending;
}

void runChild(const fs::path& dir, int step, int files) {
    test::runTestInChild("CommitCrash.DISABLED_Child", {{"RS_CRASH_DIR", platform::fromPath(dir)},
                                                        {"RS_CRASH_STEP", std::to_string(step)},
                                                        {"RS_CRASH_FILES", std::to_string(files)}});
}

class CrashAtEveryStep : public ::testing::TestWithParam<int> {};

TEST_P(CrashAtEveryStep, RecoveryLeavesAllOldOrAllNew) {
    const int n = GetParam();
    test::TempAppDir app;
    int olds = 0, news = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 100) << "the change never finished";
        const fs::path dir = app.path() / ("run" + std::to_string(step));
        const fs::path data = dir / "data";
        prepare(data, n);
        runChild(dir, step, n);
        ASSERT_TRUE(fs::exists(dir / "started")) << "the child did not run";
        const bool finished = fs::exists(dir / "finished");
        const std::string crashedAfter = finished ? "" : readBytes(dir / "crashed");

        recoverDirectory(platform::fromPath(data));
        const State s = stateOf(data, n);
        EXPECT_NE(s, State::Mixed) << "crash after step " << step << " (" << crashedAfter << ")";
        EXPECT_EQ(leftovers(data, n), std::vector<std::string>{}) << "step " << step;
        // Up to the record the change did not happen; from the record on it did.
        const bool committed =
            crashedAfter.rfind("temp", 0) != 0 && crashedAfter != "record written";
        EXPECT_EQ(s, committed ? State::New : State::Old)
            << "crash after step " << step << " (" << crashedAfter << ")";
        (s == State::New ? news : olds)++;
        if (finished)
            break;
    }
    // n temporaries, the record written and renamed, n renames, the flush, the end.
    EXPECT_EQ(olds, n + 1);
    EXPECT_EQ(news, n + 4);
}

INSTANTIATE_TEST_SUITE_P(Files, CrashAtEveryStep, ::testing::Values(2, 5));

// Leaves no injected failure behind, whatever the test did.
class Faults : public ::testing::Test {
protected:
    void TearDown() override {
        testing::failNthWrite(0);
        testing::failNthRename(0);
        testing::failRestores(false);
        testing::withoutLinks(false);
        testing::setStepHook({});
    }
    test::TempAppDir app;
    fs::path data = app.path() / "data";
};

TEST_F(Faults, AFailedWriteOrRenameLeavesTheOldFiles) {
    // The old files are kept by links, or by their bytes where there are no links.
    for (bool links : {true, false}) {
        testing::withoutLinks(!links);
        for (int n : {2, 5}) {
            for (int k = 1; k <= n; ++k) {
                for (bool rename : {false, true}) {
                    const fs::path dir = data / ("n" + std::to_string(n) + "k" + std::to_string(k) +
                                                 (rename ? "r" : "w") + (links ? "l" : "b"));
                    prepare(dir, n);
                    (rename ? testing::failNthRename : testing::failNthWrite)(k);
                    EXPECT_THROW(writeFilesTogether(change(dir, n)), Error) << dir;
                    EXPECT_EQ(stateOf(dir, n), State::Old) << dir;
                    EXPECT_EQ(leftovers(dir, n), std::vector<std::string>{}) << dir;
                }
            }
        }
    }
}

TEST_F(Faults, AFailedRestoreIsNamedInTheError) {
    prepare(data, 5);
    testing::failNthRename(3);
    testing::failRestores(true);
    try {
        writeFilesTogether(change(data, 5));
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Injected rename failure"), std::string::npos) << what;
        for (int i : {0, 1})
            EXPECT_NE(
                what.find("Cannot restore file '" +
                          platform::fromPath(data / fileNames(5)[static_cast<std::size_t>(i)]) +
                          "'"),
                std::string::npos)
                << what;
        EXPECT_EQ(what.find("f2.xml' to what"), std::string::npos) << "f2 was never replaced";
    }
    EXPECT_EQ(leftovers(data, 5), std::vector<std::string>{});
}

TEST_F(Faults, AChangeUnderAnotherHoldersLockChangesNothing) {
    prepare(data, 2);
    // The system lock taken directly stands for another process.
    platform::DirectoryLockHandle other = platform::tryLockDirectory(platform::fromPath(data));
    ASSERT_NE(other.handle, -1);
    try {
        writeFilesTogether(change(data, 2));
        FAIL() << "no error";
    } catch (const DataInUse& e) {
        EXPECT_NE(std::string(e.what()).find("се променят от друга програма; нищо не е променено"),
                  std::string::npos);
    }
    EXPECT_THROW(writeFile(platform::fromPath(data / "f0.xml"), "x"), DataInUse);
    EXPECT_THROW(recoverDirectory(platform::fromPath(data)), DataInUse);
    EXPECT_EQ(stateOf(data, 2), State::Old);
    EXPECT_EQ(leftovers(data, 2), std::vector<std::string>{});
    platform::unlockDirectory(other);
    writeFilesTogether(change(data, 2));
    EXPECT_EQ(stateOf(data, 2), State::New);
}

TEST_F(Faults, TheLockIsTakenAgainInTheSameProcess) {
    prepare(data, 2);
    DirectoryLock backup(platform::fromPath(data));
    writeFilesTogether(change(data, 2));
    EXPECT_EQ(stateOf(data, 2), State::New);
}

// Syncs of several salesmen run in threads of one process, each taking its directory's lock
// (and a sync's helper thread its own directory's again): every lock is left as it was taken.
TEST_F(Faults, ThreadsTakeAndLeaveLocksAtOnce) {
    std::vector<std::string> dirs;
    for (int i = 0; i < 4; ++i) {
        dirs.push_back(platform::fromPath(app.path() / ("d" + std::to_string(i))));
        fs::create_directories(platform::toPath(dirs.back()));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 500; ++round) {
                DirectoryLock outer(dirs[static_cast<std::size_t>(t % 4)]);
                DirectoryLock again(dirs[static_cast<std::size_t>(t % 4)]);
            }
        });
    for (auto& t : threads)
        t.join();
    for (const std::string& dir : dirs) {
        platform::DirectoryLockHandle other = platform::tryLockDirectory(dir);
        EXPECT_NE(other.handle, -1) << dir << " is still locked";
        platform::unlockDirectory(other);
    }
}

TEST_F(Faults, RecoveryRemovesOurTemporariesOnly) {
    const std::vector<std::string> ours = {"customers.xml.0123456789abcdef.rstmp",
                                           "routesales.commit.fedcba9876543210.rstmp"};
    const std::vector<std::string> others = {"customers.xml.tmp", "notes.rstmp",
                                             "a.0123456789ABCDEF.rstmp", "customers.xml"};
    for (const auto& name : ours)
        writeBytes(data / name, "x");
    for (const auto& name : others)
        writeBytes(data / name, "x");
    RecoveryResult r = recoverDirectory(platform::fromPath(data));
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.removedTemps, 2);
    for (const auto& name : ours)
        EXPECT_FALSE(fs::exists(data / name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(data / name)) << name;
    EXPECT_EQ(recoverDirectory(platform::fromPath(app.path() / "missing")).removedTemps, 0);
}

// A record planted by whoever may write into the data directory: how it tries to reach
// beyond that directory, or to apply bytes that are not what it says.
struct Forgery {
    const char* name;
    // Lays out the files and returns the record's entries; `outside` is a folder beside
    // the data directory.
    std::function<std::vector<detail::CommitEntry>(const fs::path& data, const fs::path& outside)>
        plant;
    const char* why; // a part of the refusal's text
};

const char* const kSuffix = ".0123456789abcdef.rstmp";

detail::CommitEntry entryFor(const std::string& temp, const std::string& target,
                             const std::string& bytes) {
    return {temp, target, bytes.size(), crc32(bytes)};
}

const Forgery kForgeries[] = {
    {"an absolute path",
     [](const fs::path&, const fs::path& outside) {
         writeBytes(outside / (std::string("victim.xml") + kSuffix), "evil");
         return std::vector{entryFor(platform::fromPath(outside / "victim.xml") + kSuffix,
                                     platform::fromPath(outside / "victim.xml"), "evil")};
     },
     "entry 1 names"},
    {"a path up and out",
     [](const fs::path&, const fs::path& outside) {
         writeBytes(outside / (std::string("victim.xml") + kSuffix), "evil");
         return std::vector{entryFor(std::string("../outside/victim.xml") + kSuffix,
                                     "../outside/victim.xml", "evil")};
     },
     "entry 1 names"},
    {"a file that is no table",
     [](const fs::path& data, const fs::path&) {
         writeBytes(data / (std::string("evil.sh") + kSuffix), "evil");
         return std::vector{entryFor(std::string("evil.sh") + kSuffix, "evil.sh", "evil")};
     },
     "not a table file"},
    {"a temporary file that is a link",
     [](const fs::path& data, const fs::path& outside) {
         writeBytes(outside / "secret", "evil");
         fs::create_symlink(outside / "secret", data / (std::string("f0.xml") + kSuffix));
         return std::vector{entryFor(std::string("f0.xml") + kSuffix, "f0.xml", "evil")};
     },
     "a symbolic link"},
    {"a target that is a directory, after a good entry",
     [](const fs::path& data, const fs::path&) {
         writeBytes(data / (std::string("f0.xml") + kSuffix), "new");
         writeBytes(data / (std::string("d.xml") + kSuffix), "new");
         fs::create_directory(data / "d.xml");
         return std::vector{entryFor(std::string("f0.xml") + kSuffix, "f0.xml", "new"),
                            entryFor(std::string("d.xml") + kSuffix, "d.xml", "new")};
     },
     "entry 2 would replace 'd.xml', which is a directory"},
    {"a temporary file that does not hold what was recorded",
     [](const fs::path& data, const fs::path&) {
         writeBytes(data / (std::string("f0.xml") + kSuffix), "evil");
         return std::vector{entryFor(std::string("f0.xml") + kSuffix, "f0.xml", "good")};
     },
     "does not match"},
    {"one target twice",
     [](const fs::path& data, const fs::path&) {
         writeBytes(data / (std::string("f0.xml") + kSuffix), "new");
         return std::vector{entryFor(std::string("f0.xml") + kSuffix, "f0.xml", "new"),
                            entryFor(std::string("f0.xml") + kSuffix, "f0.xml", "new")};
     },
     "a second time"},
};

TEST_F(Faults, AForgedRecordChangesNothingAndIsSetAsideWhole) {
    for (const Forgery& forgery : kForgeries) {
        SCOPED_TRACE(forgery.name);
        const fs::path outside = app.path() / "outside";
        fs::remove_all(data);
        fs::remove_all(outside);
        fs::create_directories(data);
        fs::create_directories(outside);
        writeBytes(data / "f0.xml", "old");
        writeBytes(outside / "victim.xml", "keep");
        std::vector<detail::CommitEntry> entries;
        try {
            entries = forgery.plant(data, outside);
        } catch (const fs::filesystem_error& e) {
            std::cout << "not tried here (" << forgery.name << "): " << e.what() << "\n";
            continue; // a system that cannot make links
        }
        writeBytes(detail::commitRecordPath(platform::fromPath(data)),
                   detail::encodeCommitRecord(entries));

        const RecoveryResult r = recoverDirectory(platform::fromPath(data));
        EXPECT_FALSE(r.completed);
        EXPECT_NE(r.refused.find(forgery.why), std::string::npos) << r.refused;
        EXPECT_EQ(readBytes(data / "f0.xml"), "old");
        EXPECT_FALSE(fs::is_symlink(data / "f0.xml"));
        EXPECT_EQ(readBytes(outside / "victim.xml"), "keep");
        EXPECT_FALSE(fs::exists(data / "evil.sh"));
        EXPECT_FALSE(fs::exists(data / "routesales.commit"));
        EXPECT_TRUE(fs::exists(data / "routesales.commit.refused"));
        // The directory is usable again at once.
        EXPECT_TRUE(recoverDirectory(platform::fromPath(data)).refused.empty());
        writeFilesTogether({{platform::fromPath(data / "f0.xml"), "a"},
                            {platform::fromPath(data / "f1.xml"), "b"}});
        EXPECT_EQ(readBytes(data / "f0.xml"), "a");
    }
}

TEST_F(Faults, ARecordThatIsNoRegularFileOrTooLargeIsSetAsideWithoutAWait) {
    fs::create_directories(data);
    const fs::path record = detail::commitRecordPath(platform::fromPath(data));
    // Sparse: the size is what counts, and it costs no disk.
    {
        std::FILE* f = std::fopen(platform::fromPath(record).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        fs::resize_file(record, std::uintmax_t{1} << 32);
    }
    RecoveryResult r = recoverDirectory(platform::fromPath(data));
    EXPECT_NE(r.refused.find("larger than any record"), std::string::npos) << r.refused;
    EXPECT_FALSE(fs::exists(record));
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(platform::fromPath(record).c_str(), 0600), 0);
    r = recoverDirectory(platform::fromPath(data));
    EXPECT_NE(r.refused.find("a FIFO"), std::string::npos) << r.refused;
    EXPECT_FALSE(fs::exists(record));
#endif
    // Set aside over the refused record before it, whatever that was.
    fs::create_directory(record);
    r = recoverDirectory(platform::fromPath(data));
    EXPECT_NE(r.refused.find("a directory"), std::string::npos) << r.refused;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_TRUE(fs::is_directory(data / "routesales.commit.refused"));
}

// Recovery takes only table files of the record's own directory: a change it could not
// finish after a crash is not begun.
TEST_F(Faults, AChangeRecoveryCouldNotFinishIsRefusedBeforeAnyWrite) {
    prepare(data, 2);
    fs::create_directories(app.path() / "other");
    EXPECT_THROW(writeFilesTogether({{platform::fromPath(data / "f0.xml"), "new"},
                                     {platform::fromPath(app.path() / "other" / "f1.xml"), "new"}}),
                 Error);
    EXPECT_THROW(writeFilesTogether({{platform::fromPath(data / "f0.xml"), "new"},
                                     {platform::fromPath(data / "notes.txt"), "new"}}),
                 Error);
    EXPECT_FALSE(fs::exists(data / "notes.txt"));
    EXPECT_EQ(stateOf(data, 2), State::Old);
    EXPECT_FALSE(fs::exists(app.path() / "other" / "f1.xml"));
    EXPECT_TRUE(leftovers(data, 2).empty());
}

// A record left by an older build is read as it was written, and the same entries are written
// to the same bytes.
TEST(CommitRecord, TheFileFormIsAsBefore) {
    const std::string bytes = "routesales commit record 1\n2\n"
                              "28 a.xml.0123456789abcdef.rstmp\n5 a.xml\n12 deadbeef\n"
                              "30 b c.xml.0000000000000000.rstmp\n7 b c.xml\n0 00000000\n"
                              "end 4fe4df9a\n";
    const std::vector<detail::CommitEntry> entries = {
        {"a.xml.0123456789abcdef.rstmp", "a.xml", 12, 0xDEADBEEF},
        {"b c.xml.0000000000000000.rstmp", "b c.xml", 0, 0}};
    EXPECT_EQ(detail::encodeCommitRecord(entries), bytes);
    std::vector<detail::CommitEntry> back;
    ASSERT_TRUE(detail::decodeCommitRecord(bytes, back));
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].temp, entries[i].temp);
        EXPECT_EQ(back[i].target, entries[i].target);
        EXPECT_EQ(back[i].size, entries[i].size);
        EXPECT_EQ(back[i].crc, entries[i].crc);
    }
}

TEST(CommitRecord, OnlyACompleteRecordDecodes) {
    const std::vector<detail::CommitEntry> entries = {
        {"a.xml.0123456789abcdef.rstmp", "a.xml", 12, 0xDEADBEEF},
        {"dir with space/b\n.xml.0000000000000000.rstmp", "dir with space/b\n.xml", 0, 0}};
    const std::string bytes = detail::encodeCommitRecord(entries);
    std::vector<detail::CommitEntry> back;
    ASSERT_TRUE(detail::decodeCommitRecord(bytes, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].target, entries[1].target);
    EXPECT_EQ(back[0].crc, 0xDEADBEEFu);
    EXPECT_EQ(back[0].size, 12u);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(detail::decodeCommitRecord(bytes.substr(0, cut), back)) << cut;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string altered = bytes;
        altered[at] ^= 0x01;
        EXPECT_FALSE(detail::decodeCommitRecord(altered, back)) << at;
    }
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32(std::string(1000, 'a')), 0x9A38DA03u); // crosses the 8-byte steps
    std::string ab;
    for (int i = 0; i < 501; ++i)
        ab += "ab";
    EXPECT_EQ(crc32(ab + "x"), 0x72452019u);
    // Lengths around the 64- and 16-byte steps of the folded checksum, with a tail after them.
    const std::pair<std::size_t, std::uint32_t> folded[] = {
        {63, 0x337301C0u},  {64, 0x38E4DBB5u},  {79, 0x118A99CBu},   {80, 0x89CDCB09u},
        {127, 0x8276C596u}, {128, 0xCC816B20u}, {4109, 0x744C028Cu},
    };
    for (const auto& [n, crc] : folded) {
        std::string text(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        EXPECT_EQ(crc32(text), crc) << n;
        // In two pieces, the first carried into the second.
        EXPECT_EQ(crc32(text.substr(n / 3), crc32(text.substr(0, n / 3))), crc) << n;
    }
}

TEST(TempFiles, NamesAreOursAndUnique) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"customers.xml.0123456789abcdef.rstmp", true},
        {".0123456789abcdef.rstmp", false},
        {"customers.xml.0123456789ABCDEF.rstmp", false},
        {"customers.xml.0123456789abcde.rstmp", false},
        {"customers.xml.tmp", false},
        {"customers.xml", false},
    };
    for (const auto& [name, ours] : cases)
        EXPECT_EQ(platform::isTempFileName(name), ours) << name;
    test::TempAppDir app;
    const std::string target = app.file("t.xml");
    const std::string a = platform::writeTempFile(target, "a");
    const std::string b = platform::writeTempFile(target, "b");
    EXPECT_NE(a, b);
    EXPECT_TRUE(platform::isTempFileName(platform::toPath(a).filename().string()));
    EXPECT_EQ(readBytes(a) + readBytes(b), "ab");
}

} // namespace
} // namespace rs
