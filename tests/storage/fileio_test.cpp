#include "app/error.h"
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

class DebtPayment : public FileIo {
protected:
    void SetUp() override {
        writeTable(payments, {{"id", "payment_date", "customer_id", "paid_sum"},
                              {"1", "01.02.2024 09:00:00", "2", "5.00"}});
        writeTable(customers,
                   {{"id", "name", "duty"}, {"1", "Иван", "20.00"}, {"2", "Мария", "7.50"}});
    }
    const std::string payments = dir.dataFile(files::kPayments);
    const std::string customers = dir.dataFile(files::kCustomers);
    test::FixedClock clock{{2024, 3, 5, 14, 7, 9}};
};

TEST_F(DebtPayment, WritesThePaymentAndTheLowerDuty) {
    RecordDebtPayment(1, 12.5);
    EXPECT_EQ(readTable(payments).back(),
              (std::vector<std::string>{"2", "05.03.2024 14:07:09", "1", "12.50"}));
    EXPECT_EQ(readTable(customers),
              (Rows{{"id", "name", "duty"}, {"1", "Иван", "7.50"}, {"2", "Мария", "7.50"}}));
}

TEST_F(DebtPayment, AFailedWriteChangesNeitherFile) {
    const std::string paymentsBefore = readBytes(payments);
    const std::string customersBefore = readBytes(customers);
    for (int n : {1, 2}) {
        rs::testing::failNthWrite(n);
        EXPECT_THROW(RecordDebtPayment(1, 12.5), Error) << n;
        EXPECT_EQ(readBytes(payments), paymentsBefore) << n;
        EXPECT_EQ(readBytes(customers), customersBefore) << n;
    }
    rs::testing::failNthWrite(0);
    EXPECT_THROW(RecordDebtPayment(9, 1), ConversionError); // no such customer
    EXPECT_EQ(readBytes(payments), paymentsBefore);
    EXPECT_EQ(readBytes(customers), customersBefore);
}

} // namespace
} // namespace rs
