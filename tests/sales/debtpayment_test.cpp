/*
 * Checks the two steps of taking a payment against a customer's debt: LookUpCustomer fills a
 * customer record from a typed code, then TakeDebtPayment checks the typed amount, stores a
 * payment row and lowers the stored debt. The fixture writes both data files and reads them back,
 * so the results are judged by what is on disk. The clock is fixed, which makes the payment's date
 * predictable.
 */
#include "base/error.h"
#include "records/records.h"
#include "sales/debtpayment.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class DebtPaymentTest : public ::testing::Test {
protected:
    // Resets everything a case depends on: the debt, a payments file with titles only, and the
    // loaded customer 4. It can therefore be called inside a loop. A failed ASSERT here ends this
    // helper, not the calling test.
    void setDuty(const std::string& duty) {
        test::writeTable(dir.dataFile(files::kCustomers), test::customerRows(duty));
        test::writeTable(dir.dataFile(files::kPayments), {files::headerRow(files::kPayments)});
        ASSERT_NO_THROW(LookUpCustomer(c, "4"));
        ASSERT_EQ(c.id, 4);
    }
    std::string storedDuty() const {
        // Row 1 is the first customer, number 4, and cell 9 is the duty.
        return test::readTable(dir.dataFile(files::kCustomers))[1][9];
    }
    Rows payments() const { return test::readTable(dir.dataFile(files::kPayments)); }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    test::FixedClock clock{DateTime{2025, 3, 5, 14, 7, 9}};
    TCustomer c;
};

TEST_F(DebtPaymentTest, LookUpLoadsEveryFieldOrReportsNotFound) {
    setDuty("100.00");
    EXPECT_EQ(c.barcode, "ABC123");
    EXPECT_EQ(c.name, "Алфа ООД");
    EXPECT_DOUBLE_EQ(c.duty, 100.0);
    EXPECT_NO_THROW(LookUpCustomer(c, "abc123"));
    EXPECT_EQ(c.id, 4);
    EXPECT_TRUE(messages.messages.empty());

    // the code is not trimmed
    test::expectRefusal([&] { LookUpCustomer(c, " ABC123"); }, "Не е намерен клиент с този код!");
    // A failed lookup also clears the record loaded just before, so no payment can be taken from
    // the previous customer by mistake.
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.name, "");
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DebtPaymentTest, AcceptedAmountsStoreRowAndLowerDebt) {
    // The whole debt may be paid, and a payment of zero is accepted and still stores a row.
    struct Case {
        const char* duty;
        const char* amount;
        const char* paid;
        const char* dutyAfter;
    } cases[] = {
        {"100.00", "100.00", "100.00", "0.00"},
        {"100.00", " 0 ", "0.00", "100.00"},
        // lowered by 33.333, not by the stored 33.33 (which would give 66.67)
        {"99.997", "33.333", "33.33", "66.66"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.amount);
        setDuty(k.duty);
        EXPECT_NO_THROW(TakeDebtPayment(c, k.amount));
        // The id is 1 in each case because setDuty has emptied the payments file.
        EXPECT_EQ(payments(), (Rows{files::headerRow(files::kPayments),
                                    {"1", "05.03.2025 14:07:09", "4", k.paid}}));
        EXPECT_EQ(storedDuty(), k.dutyAfter);
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DebtPaymentTest, RefusedAmountsStoreNothing) {
    struct Case {
        const char* amount;
        const char* message;
    } cases[] = {
        {"100.01", "Сумата надхвърля задълженията на клиента!"},
        {"-1", "Стойността не може да бъде отрицателна!"},
        {"-0.01", "Стойността не може да бъде отрицателна!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.amount);
        setDuty("100.00");
        messages.clear();
        test::expectRefusal([&] { TakeDebtPayment(c, k.amount); }, k.message);
        EXPECT_TRUE(messages.messages.empty());
        // One row means the titles alone.
        EXPECT_EQ(payments().size(), 1u);
        EXPECT_EQ(storedDuty(), "100.00");
    }
}

TEST_F(DebtPaymentTest, AmountThatIsNoNumberIsThrownWithNothingStored) {
    setDuty("100.00");
    // Text that is no number gives a ConversionError, unlike the refusals with a message above.
    EXPECT_THROW(TakeDebtPayment(c, "12,50"), ConversionError);
    EXPECT_EQ(payments().size(), 1u);
    EXPECT_EQ(storedDuty(), "100.00");
}

TEST_F(DebtPaymentTest, MissingPaymentsFileLeavesTheDebt) {
    setDuty("100.00");
    std::filesystem::remove(dir.dataFile(files::kPayments));
    // The debt must not go down when the payment row cannot be stored.
    EXPECT_THROW(TakeDebtPayment(c, "10"), Error);
    EXPECT_EQ(storedDuty(), "100.00");
}

} // namespace
} // namespace rs
