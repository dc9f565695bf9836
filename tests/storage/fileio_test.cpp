/*
 * Checks writes, reads and directory creation against a real temporary directory: a test puts
 * files, links or a FIFO in place, calls the functions under test, then reads back bytes, modes
 * and directory entries. The fixture's tests share one switch that makes a chosen write fail. It
 * counts writes from the moment it is set, so a test writes its starting files first and sets it
 * afterwards. Three ways of writing are compared: one file alone, several together that are all
 * put back on a failure, and several in turn that stop where the failure falls. The link, owner
 * and mode cases matter because a save puts a new file in the old one's place, which could lose
 * what the old one carried.
 */
#include "base/error.h"
#include "base/platform.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::readTable;
using test::writeTable;
using Rows = std::vector<std::vector<std::string>>;

// Leaves no injected failure behind, whatever the test did.
class FileIo : public ::testing::Test {
protected:
    // Zero means no write is to fail. The setting is reached through a free function and not
    // through the fixture, so it would otherwise outlive the test that made it.
    void TearDown() override { rs::testing::failNthWrite(0); }
    // GoogleTest builds a new fixture object for each test, so no test sees another's files.
    test::TempAppDir dir;
};

TEST_F(FileIo, WriteFileReplacesTheWholeFile) {
    const std::string path = dir.file("a.txt");
    writeFile(path, "first version, rather long");
    writeFile(path, "second");
    EXPECT_EQ(readBytes(path), "second");
    EXPECT_EQ(readFile(path), "second");
    // Two entries: a.txt and the one the fixture's directory holds from the start. A leftover
    // temporary file would make a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
    // The missing parent directories are not made on the way; the write fails instead.
    EXPECT_THROW(writeFile(dir.file("no/such/dir.txt"), "x"), Error);
    EXPECT_THROW(readFile(dir.file("missing.txt")), Error);
    // The limit is inclusive: "second" has 6 bytes, so 5 is refused and 6 on the next line is
    // enough.
    EXPECT_THROW(readFile(path, 5), FileTooLarge);
    EXPECT_EQ(readFile(path, 6), "second");
}

TEST_F(FileIo, TheNthWriteFails) {
    const std::string path = dir.file("a.txt");
    writeFile(path, "old");
    // Counting starts here, so the write of "old" above is not the first: "one" is write 1 and
    // "two" is write 2, the one that fails.
    rs::testing::failNthWrite(2);
    writeFile(path, "one");
    EXPECT_THROW(writeFile(path, "two"), Error);
    EXPECT_EQ(readBytes(path), "one");
    writeFile(path, "three"); // only the one write fails
    EXPECT_EQ(readBytes(path), "three");
    // The failed write is counted too: "one", "two" and "three" make 3.
    EXPECT_EQ(rs::testing::writeCount(), 3);
}

TEST_F(FileIo, WriteFilesTogetherRestoresOnFailure) {
    const std::string a = dir.file("a.xml"), b = dir.file("b.xml"), c = dir.file("c.xml");
    writeFile(a, "a0");
    writeFile(c, "c0");
    // Nothing is reset between the rounds: each one starts from what the last one restored, so a
    // file left changed would also upset the rounds after it.
    for (int n : {1, 2, 3}) {
        rs::testing::failNthWrite(n);
        EXPECT_THROW(writeFilesTogether({{a, "a1"}, {b, "b1"}, {c, "c1"}}), Error) << n;
        EXPECT_EQ(readBytes(a), "a0") << n;
        EXPECT_FALSE(fs::exists(b)) << n; // a file that was not there is removed again
        EXPECT_EQ(readBytes(c), "c0") << n;
    }
    rs::testing::failNthWrite(0);
    writeFilesTogether({{a, "a1"}, {b, "b1"}, {c, "c1"}});
    EXPECT_EQ(readBytes(a) + readBytes(b) + readBytes(c), "a1b1c1");
}

// Files written in turn: those before a failed write are replaced, the rest left as they were.
TEST_F(FileIo, FilesWrittenInTurnStopAtAFailedWrite) {
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt"), c = dir.file("c.txt");
    for (int n : {0, 1, 2, 3}) {
        writeFile(a, "a0");
        writeFile(c, "c0");
        // An earlier round may have made b, and whether it exists tells below if its write was
        // reached.
        fs::remove(b);
        // Set only after a0 and c0 are written, as those writes would be counted too.
        rs::testing::failNthWrite(n);
        // No round expects 9, so a count that the call never stored shows up, even where 0 is
        // right.
        std::size_t written = 9;
        if (n == 0)
            writeFilesInTurn({{a, "a1"}, {b, "b1"}, {c, "c1"}}, &written);
        else
            EXPECT_THROW(writeFilesInTurn({{a, "a1"}, {b, "b1"}, {c, "c1"}}, &written), Error);
        // The writes before the failed one stand: n = 3 gives 2, so a and b are new and c still
        // holds "c0".
        const std::size_t replaced = n == 0 ? 3 : static_cast<std::size_t>(n - 1);
        EXPECT_EQ(written, replaced) << n;
        EXPECT_EQ(readBytes(a), replaced > 0 ? "a1" : "a0") << n;
        EXPECT_EQ(fs::exists(b) ? readBytes(b) : "", replaced > 1 ? "b1" : "") << n;
        EXPECT_EQ(readBytes(c), replaced > 2 ? "c1" : "c0") << n;
        // The directory's own entry, a and c make 3. Once b has been written, from n = 3 or with
        // no failure, there are 4.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  replaced > 1 ? 4 : 3)
            << "a temporary file was left behind, " << n;
    }
}

// Second names given together: each holds its file's bytes, by a link or by a copy.
TEST_F(FileIo, SecondNamesGivenTogetherHoldTheFiles) {
    fs::create_directories(dir.file("undo"));
    for (bool links : {true, false}) {
        // With links switched off the same call has to fall back on copying, so both ways are
        // tested on any system.
        rs::testing::withoutLinks(!links);
        // The tag gives each round its own names under undo and its own bytes, so the second round
        // neither meets the first round's names nor passes on its contents.
        const std::string tag = links ? "linked" : "copied";
        writeFile(dir.file("a.xml"), "a " + tag);
        writeFile(dir.file("b.xml"), "b " + tag);
        const std::string ua = dir.file("undo/a-" + tag), ub = dir.file("undo/b-" + tag);
        linkOrCopyFiles({{dir.file("a.xml"), ua}, {dir.file("b.xml"), ub}});
        rs::testing::withoutLinks(false);
        EXPECT_EQ(readBytes(ua) + readBytes(ub), "a " + tag + "b " + tag);
        // One file under two names: the same identity (Windows's stat counts no links).
        const auto original = platform::fileStamp(dir.file("a.xml")),
                   second = platform::fileStamp(ua);
        ASSERT_TRUE(original && second);
        EXPECT_EQ(original->identity == second->identity, links) << tag;
        EXPECT_THROW(linkOrCopyFiles({{dir.file("missing.xml"), dir.file("undo/m")}}), Error);
    }
}

TEST_F(FileIo, ALinkAtTheOldTemporaryNameIsNeverFollowed) {
    const std::string path = dir.file("payments.xml"), victim = dir.file("victim.txt");
    writeFile(path, "old");
    writeFile(victim, "victim");
    std::error_code ec;
    fs::create_symlink(platform::toPath(victim), platform::toPath(path + ".tmp"), ec);
    if (ec)
        GTEST_SKIP() << "this system does not let us create a symbolic link: " << ec.message();
    // A writer that opened the fixed name with ".tmp" added would go through the link and
    // overwrite victim.txt. Both the single write and the joint one are tried.
    writeFile(path, "new");
    writeFilesTogether({{path, "newer"}, {dir.file("other.xml"), "x"}});
    EXPECT_EQ(readBytes(path), "newer");
    EXPECT_EQ(readBytes(victim), "victim");
}

TEST_F(FileIo, ASaveKeepsTheFilesMode) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX mode to keep";
#else
    const std::string secret = dir.file("appusers.xml"), other = dir.file("customers.xml");
    writeFile(secret, "old");
    writeFile(other, "old");
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    // This is 0664. A usual umask of 022 would cut it to 0644 in a newly created file, so the
    // group's write bit shows that the mode is set again and not just asked for at creation.
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read | fs::perms::group_write);
    writeFile(secret, "new");
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The two modes differ within one call, so each file must get its own back.
    writeFilesTogether({{secret, "newer"}, {other, "newer"}});
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(other).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read |
                                                   fs::perms::group_write);
    EXPECT_EQ(readBytes(secret), "newer");
#endif
}

TEST_F(FileIo, ASaveAsRootKeepsTheFilesOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no POSIX owner to keep";
#else
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    const std::string a = dir.file("a.xml"), b = dir.file("b.xml");
    writeFile(a, "old");
    writeFile(b, "old");
    // The owner and group numbers differ, so a mix-up of the two would be seen. A file made by
    // root would belong to root unless it were handed over.
    ASSERT_EQ(::chown(a.c_str(), 4321, 4322), 0);
    writeFile(a, "new");
    // The file with the foreign owner comes second, so an owner taken from the first file would
    // not pass.
    writeFilesTogether({{b, "new"}, {a, "newer"}});
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(readBytes(a), "newer");
#endif
}

TEST_F(FileIo, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const std::string target = dir.dataFile("customers-2026.xml");
    const std::string link = dir.dataFile("customers.xml");
    writeFile(target, "old");
    std::error_code ec;
    // A relative target is resolved from the link's own directory, so the link and its file are
    // neighbours in the data directory.
    fs::create_symlink("customers-2026.xml", link, ec);
    if (ec)
        GTEST_SKIP() << "this system does not let us create a symbolic link: " << ec.message();
    writeFile(link, "new");
    // Renaming a new file onto the link's name would leave a plain file there and the old bytes in
    // the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), "new");
    writeFilesTogether({{link, "newer"}, {dir.dataFile("payments.xml"), "p"}});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), "newer");
    EXPECT_EQ(readBytes(dir.dataFile("payments.xml")), "p");
    for (const auto& e : fs::directory_iterator(dir.path() / "data"))
        EXPECT_FALSE(platform::isTempFileName(e.path().filename().string())) << e.path();
}

// Whoever may write into the data directory must not reach a file elsewhere through a link.
TEST_F(FileIo, ASaveThroughALinkOutOfItsDirectoryChangesNothing) {
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string target = (elsewhere / "passwd").string();
    const std::string link = dir.dataFile("customers.xml");
    writeFile(target, "root");
    std::error_code ec;
    // From the data directory this leads up one level and into elsewhere, outside the directory
    // that holds the link.
    fs::create_symlink(fs::path("..") / "elsewhere" / "passwd", link, ec);
    if (ec)
        GTEST_SKIP() << "this system does not let us create a symbolic link: " << ec.message();
    EXPECT_THROW(writeFile(link, "new"), Error);
    // The harmless file is listed first, so the refusal of the second must also leave no
    // payments.xml behind.
    EXPECT_THROW(writeFilesTogether({{dir.dataFile("payments.xml"), "p"}, {link, "new"}}), Error);
    EXPECT_EQ(readBytes(target), "root");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(dir.dataFile("payments.xml")));
    EXPECT_THROW(dataFileTarget(link), Error);
    Table loaded;
    EXPECT_THROW(LoadTableFromFile(loaded, link), Error); // nor is it read
    // An ordinary path comes back as it was given, even though no file exists there yet.
    EXPECT_EQ(dataFileTarget(dir.dataFile("payments.xml")), dir.dataFile("payments.xml"));
}

TEST_F(FileIo, ASpecialFileIsRefusedAtOnceAndALinkWhenAsked) {
#ifdef _WIN32
    GTEST_SKIP() << "no FIFO in a Windows directory";
#else
    const std::string fifo = dir.dataFile("sales.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever opens it: a blocking read would wait for ever.
    try {
        readFile(fifo);
        FAIL() << "no error";
    } catch (const NotRegularFile& e) {
        EXPECT_EQ(e.kind(), "a FIFO");
        EXPECT_NE(std::string(e.what()).find(fifo), std::string::npos);
    }
    Table t;
    try {
        LoadTableFromFile(t, fifo);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "In '" + fifo + "': it is a FIFO, not a table file");
    }
    // A plain read of this device ends at once with no bytes and would pass for an empty file, so
    // the kind of file has to be checked.
    EXPECT_THROW(readFile("/dev/null"), NotRegularFile);

    writeFile(dir.dataFile("real.xml"), "bytes");
    fs::create_symlink("real.xml", dir.dataFile("link.xml"));
    EXPECT_EQ(readFile(dir.dataFile("link.xml")), "bytes");
    // The limit of 100 is well above the 5 bytes, so only the link can be the reason for the
    // refusal.
    EXPECT_THROW(readFile(dir.dataFile("link.xml"), 100, Links::Refuse), NotRegularFile);
#endif
}

TEST_F(FileIo, ADirectoryIsNotReadAsAFile) {
    try {
        readFile(dir.path().string());
        // Handlers are tried in order, so the too-large error has to be caught ahead of the
        // general one to be told apart.
        FAIL() << "no error";
    } catch (const FileTooLarge&) {
        FAIL() << "a directory reported as too large";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("is a directory, not a file"), std::string::npos);
    }
}

} // namespace
} // namespace rs

namespace rs {
namespace {

// The cases a caller tells apart: made now (its parents too), there already, or in the way.
TEST(CreateDirectoriesDurably, MakesMissingParentsAndTellsWhetherItDid) {
    test::TempAppDir dir;
    const std::string nested = platform::fromPath(dir.path() / "a" / "b" / "c");
    std::error_code ec;
    EXPECT_TRUE(createDirectoriesDurably(nested, ec));
    EXPECT_FALSE(ec);
    EXPECT_TRUE(fs::is_directory(platform::toPath(nested)));
    // False alone does not mean failure: here the directory exists and ec stays clear, while below
    // a plain file stands where a parent should be and ec is set. A caller has to look at both.
    EXPECT_FALSE(createDirectoriesDurably(nested, ec));
    EXPECT_FALSE(ec);

    const std::string file = dir.file("plain");
    writeFile(file, "x");
    EXPECT_FALSE(createDirectoriesDurably(platform::fromPath(platform::toPath(file) / "sub"), ec));
    EXPECT_TRUE(ec);
}

} // namespace
} // namespace rs
