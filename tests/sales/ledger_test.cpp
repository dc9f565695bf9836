/*
 * Checks the bookkeeping beneath sales and payments. The first tests call functions that change a
 * table in memory: raising a debt, appending a payment, reading and setting the next invoice
 * number. The later ones work on data files: counting the sales of an article or customer, and
 * RecordDebtPayment, which changes the payments and customers files together. For that pair the
 * rule is that both files change or neither does, and it is tested with failing writes, an unknown
 * customer and a directory locked by another holder.
 */
#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "sales/ledger.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rs {
namespace {

using test::readBytes;
using test::readTable;
using test::writeTable;
using Rows = std::vector<std::vector<std::string>>;

const Rows kCustomers = test::shortCustomerRows();

TEST(Ledger, RaiseDuty) {
    test::TempAppDir dir;
    test::MessageRecorder messages;
    Table t = test::makeTable(kCustomers);
    raiseDuty(t, 1, 10.5);
    EXPECT_EQ(t.cell(3, 1), "12.75");
    // A negative sum lowers the debt, which is how a payment is booked with the same function.
    raiseDuty(t, 1, -12.75);
    EXPECT_EQ(t.cell(3, 1), "0.00");
    // The result is stored with two decimals, so 0.125 ends as "0.13".
    raiseDuty(t, 2, 0.125);
    EXPECT_EQ(t.cell(3, 2), "0.13");

    // An unknown customer and an unreadable duty both throw before the table is changed.
    const Rows before = test::rowsOf(t);
    EXPECT_THROW(raiseDuty(t, 9, 1), ConversionError);
    EXPECT_THROW(raiseDuty(t, 3, 1), ConversionError); // an empty duty is no number
    EXPECT_EQ(test::rowsOf(t), before);
    EXPECT_TRUE(messages.messages.empty());
}

TEST(Ledger, AppendPayment) {
    test::FixedClock clock({2024, 3, 5, 14, 7, 9});
    const Rows header = {{"id", "payment_date", "customer_id", "paid_sum"}};
    Table t = test::makeTable(header);
    // The first payment in a table with titles only gets id 1.
    appendPayment(t, 2, 3);
    EXPECT_EQ(test::rowsOf(t), (Rows{header[0], {"1", "05.03.2024 14:07:09", "2", "3.00"}}));

    // The ids are out of order: the new one is 5, above the largest, 4. Counting on from the last
    // row, 3, would give 4 a second time.
    t = test::makeTable({header[0],
                         {"1", "01.01.2024 10:00:00", "1", "1.00"},
                         {"4", "02.01.2024 10:00:00", "2", "2.00"},
                         {"2", "03.01.2024 10:00:00", "1", "3.00"},
                         {"3", "04.01.2024 10:00:00", "3", "4.00"}});
    appendPayment(t, 7, 12.5);
    EXPECT_EQ(test::rowsOf(t).back(),
              (std::vector<std::string>{"5", "05.03.2024 14:07:09", "7", "12.50"}));
    EXPECT_EQ(t.rowCount(), 6);
}

TEST(Ledger, NextInvoiceNumber) {
    test::TempAppDir dir;
    test::MessageRecorder messages;
    // The company's row is the one whose id is exactly "1". It is not the first row, and "01" must
    // be neither read nor changed.
    Table t = test::makeTable({{"id", "name", "next_invoice_no"},
                               {"2", "Друга", "77"},
                               {"1", "Фирма", "41"},
                               {"01", "Стара", "5"}});
    EXPECT_EQ(nextInvoiceNo(t), 41);
    setNextInvoiceNo(t, 42);
    EXPECT_EQ(test::rowsOf(t), (Rows{{"id", "name", "next_invoice_no"},
                                     {"2", "Друга", "77"},
                                     {"1", "Фирма", "42"},
                                     {"01", "Стара", "5"}}));
    // Invoice numbers may exceed the range of a 32-bit integer.
    setNextInvoiceNo(t, 5000000000);
    EXPECT_EQ(nextInvoiceNo(t), 5000000000);
    EXPECT_TRUE(messages.messages.empty());

    Table noNumber = test::makeTable({{"id", "name"}, {"1", "Фирма"}});
    // Setting the number without its column is a RangeError, while reading it without a row for
    // company 1 is a ConversionError.
    EXPECT_THROW(setNextInvoiceNo(noNumber, 1), RangeError);
    Table noCompany = test::makeTable({{"id", "next_invoice_no"}, {"2", "77"}});
    EXPECT_THROW(nextInvoiceNo(noCompany), ConversionError);
}

// A missing column is one error, with the reading-error text, and nothing shown on the way:
// the window shows it once, with no meaningless conversion error after it.
TEST(Ledger, AMissingColumnIsOneThrownReadingError) {
    test::TempAppDir dir;
    test::MessageRecorder messages;
    struct Case {
        const char* file;
        const char* column;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*use)(Table&);
    } cases[] = {
        {files::kCompanyData, "next_invoice_no", [](Table& t) { nextInvoiceNo(t); }},
        {files::kCustomers, "duty", [](Table& t) { raiseDuty(t, 1, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Table t = test::makeTable({{"id", "name"}, {"1", "Фирма"}});
        // ConversionError is caught first and counted as a failure, so that the handler for Error
        // judges just the expected kind.
        try {
            c.use(t);
            ADD_FAILURE() << "nothing thrown";
        } catch (const ConversionError& e) {
            ADD_FAILURE() << "the meaningless error: " << e.what();
        } catch (const Error& e) {
            // The text names the full path of the data file, although the table was built in
            // memory and never read from there.
            EXPECT_EQ(std::string(e.what()),
                      "Грешка при четенето на данни: Колона " + std::string(c.column) +
                          " не е намерена в таблица " + dir.dataFile(c.file) + "!");
        }
        EXPECT_EQ(test::rowsOf(t), (Rows{{"id", "name"}, {"1", "Фирма"}}));
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST(Ledger, CountSales) {
    test::TempAppDir dir;
    // Article 7 is on items 1 and 3, which gives 2. Item 4 has " 7" with a space and is not
    // counted, because ids are compared as exact text.
    writeTable(dir.dataFile(files::kSaleItems), {{"id", "sale_id", "article_id", "given_qnt"},
                                                 {"1", "1", "7", "1"},
                                                 {"2", "1", "8", "2"},
                                                 {"3", "2", "7", "1"},
                                                 {"4", "3", " 7", "1"}});
    writeTable(dir.dataFile(files::kSales), {{"id", "customer_id"}, {"1", "3"}, {"2", "4"}});
    EXPECT_EQ(CountArticleSales(7), 2);
    EXPECT_EQ(CountArticleSales(9), 0);
    EXPECT_EQ(CountCustomerSales(3), 1);
    EXPECT_EQ(CountCustomerSales(5), 0);

    // A missing column gives -1, which a caller must keep apart from 0, the answer for no sales. A
    // missing file throws instead.
    writeTable(dir.dataFile(files::kSales), {{"id", "customer"}, {"1", "3"}});
    writeTable(dir.dataFile(files::kSaleItems), {{"id"}});
    EXPECT_EQ(CountCustomerSales(3), -1);
    EXPECT_EQ(CountArticleSales(7), -1);
    std::filesystem::remove(dir.dataFile(files::kSales));
    EXPECT_THROW(CountCustomerSales(3), Error);
}

// Prepares one earlier payment and two customers for RecordDebtPayment, and fixes the clock for
// the date of the new row.
class DebtPayment : public ::testing::Test {
protected:
    // The write failure is set outside the fixture object and would carry over into later tests.
    // Passing 0 turns it off, even when a test has ended early.
    void TearDown() override { rs::testing::failNthWrite(0); }
    test::TempAppDir dir;
    void SetUp() override {
        writeTable(payments, {{"id", "payment_date", "customer_id", "paid_sum"},
                              {"1", "01.02.2024 09:00:00", "2", "5.00"}});
        writeTable(customers,
                   {{"id", "name", "duty"}, {"1", "Иван", "20.00"}, {"2", "Мария", "7.50"}});
    }
    // Both paths are built from dir, so dir has to be declared before them: members are
    // initialised in the order of declaration.
    const std::string payments = dir.dataFile(files::kPayments);
    const std::string customers = dir.dataFile(files::kCustomers);
    test::FixedClock clock{{2024, 3, 5, 14, 7, 9}};
};

TEST_F(DebtPayment, WritesThePaymentAndTheLowerDuty) {
    // The debt of customer 1 falls from 20.00 by 12.5 to 7.50, and the payment gets id 2, after
    // the existing 1.
    RecordDebtPayment(1, 12.5);
    EXPECT_EQ(readTable(payments).back(),
              (std::vector<std::string>{"2", "05.03.2024 14:07:09", "1", "12.50"}));
    EXPECT_EQ(readTable(customers),
              (Rows{{"id", "name", "duty"}, {"1", "Иван", "7.50"}, {"2", "Мария", "7.50"}}));
}

TEST_F(DebtPayment, AFailedWriteChangesNeitherFile) {
    const std::string paymentsBefore = readBytes(payments);
    const std::string customersBefore = readBytes(customers);
    // The first or the second write is made to fail. Failing the second is the harder case, as one
    // write has already succeeded and must leave no trace in either file.
    for (int n : {1, 2}) {
        rs::testing::failNthWrite(n);
        EXPECT_THROW(RecordDebtPayment(1, 12.5), Error) << n;
        EXPECT_EQ(readBytes(payments), paymentsBefore) << n;
        EXPECT_EQ(readBytes(customers), customersBefore) << n;
    }
    rs::testing::failNthWrite(0);
    // With writes working again, an unknown customer must also leave the payments file without a
    // new row.
    EXPECT_THROW(RecordDebtPayment(9, 1), ConversionError); // no such customer
    EXPECT_EQ(readBytes(payments), paymentsBefore);
    EXPECT_EQ(readBytes(customers), customersBefore);
}

TEST_F(DebtPayment, WhileAnotherProgramHoldsTheDataNothingIsStored) {
    const std::string paymentsBefore = readBytes(payments);
    // The system lock taken directly stands for another process.
    platform::DirectoryLockHandle other = platform::tryLockDirectory(dataDir());
    // Handle -1 means the lock was not obtained. The next check would then prove nothing, so the
    // test stops here.
    ASSERT_NE(other.handle, -1);
    EXPECT_THROW(RecordDebtPayment(1, 12.5), DataInUse);
    platform::unlockDirectory(other);
    EXPECT_EQ(readBytes(payments), paymentsBefore);
    // The same call succeeds once the lock is released, so the refusal came from the lock and left
    // nothing behind that blocks later payments.
    RecordDebtPayment(1, 12.5);
    EXPECT_EQ(readTable(customers)[1], (std::vector<std::string>{"1", "Иван", "7.50"}));
}

} // namespace
} // namespace rs
