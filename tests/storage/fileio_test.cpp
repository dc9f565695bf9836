#include "base/error.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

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
    void TearDown() override { rs::testing::failNthWrite(0); }
    test::TempAppDir dir;
};

TEST_F(FileIo, WriteFileReplacesTheWholeFile) {
    const std::string path = dir.file("a.txt");
    writeFile(path, "first version, rather long");
    writeFile(path, "second");
    EXPECT_EQ(readBytes(path), "second");
    EXPECT_EQ(readFile(path), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "a temporary file was left behind";
    EXPECT_THROW(writeFile(dir.file("no/such/dir.txt"), "x"), Error);
    EXPECT_THROW(readFile(dir.file("missing.txt")), Error);
    EXPECT_THROW(readFile(path, 5), FileTooLarge);
    EXPECT_EQ(readFile(path, 6), "second");
}

TEST_F(FileIo, TheNthWriteFails) {
    const std::string path = dir.file("a.txt");
    writeFile(path, "old");
    rs::testing::failNthWrite(2);
    writeFile(path, "one");
    EXPECT_THROW(writeFile(path, "two"), Error);
    EXPECT_EQ(readBytes(path), "one");
    writeFile(path, "three"); // only the one write fails
    EXPECT_EQ(readBytes(path), "three");
    EXPECT_EQ(rs::testing::writeCount(), 3);
}

TEST_F(FileIo, WriteFilesTogetherRestoresOnFailure) {
    const std::string a = dir.file("a.txt"), b = dir.file("b.txt"), c = dir.file("c.txt");
    writeFile(a, "a0");
    writeFile(c, "c0");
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

} // namespace
} // namespace rs
