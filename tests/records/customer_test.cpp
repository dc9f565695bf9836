/*
 * Checks how a customer record is found, loaded, cleared and written back. A temporary application
 * directory receives a small customers file before a test runs; FindByCode and LoadById read that
 * file, while LoadFromTable, WriteToTable and AppendToTable are given tables built in memory. A
 * recorder collects reported messages, so a test can tell a quiet miss from a reported reading
 * error.
 */
#include "base/error.h"
#include "records/records.h"
#include "storage/datafiles.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Customer 2 has the barcode "7", which is also the number of customer 7, and customer 8 has a
// duty that is no number. Several tests below depend on these two details.
const Rows kCustomers = {
    {"id", "name", "barcode", "address", "bulstat", "tax_no", "vat_id", "mol", "obj_address",
     "duty", "discount_index", "vat_registered"},
    {"1", "Алфа ООД", "ABC123", "София", "111", "BG111", "BG111", "Иван", "ул. Първа 1", "12.5",
     "2", "T"},
    {"2", "Бета ЕТ", "7", "Пловдив", "222", "", "", "Мария", "", "0", "0", "t"},
    {"7", "Гама АД", "C7", "Варна", "777", "", "", "", "", "100.00", "5", "F"},
    {"8", "Делта", "C8", "Бургас", "888", "", "", "", "", "x", "0", "True"},
};

class CustomerTest : public ::testing::Test {
protected:
    void SetUp() override { test::writeTable(dir.dataFile(files::kCustomers), kCustomers); }
    test::TempAppDir dir;
    test::MessageRecorder messages;
    TCustomer c;
};

TEST_F(CustomerTest, ClearedState) {
    c.id = 5;
    c.name = "x";
    c.duty = 3;
    c.discount_index = 2;
    c.vat_registered = true;
    c.Clear();
    EXPECT_EQ(c.id, -1);
    EXPECT_EQ(c.name, "");
    EXPECT_EQ(c.duty, 0);
    EXPECT_EQ(c.discount_index, 0);
    EXPECT_FALSE(c.vat_registered);
}

TEST_F(CustomerTest, FindByCodeMatchesBarcodeBeforeNumber) {
    // The barcode is tried first and the number second: "8" is no barcode here, so it finds
    // customer 8 by number. Spaces are not trimmed, and a miss leaves the id at -1.
    struct Case {
        std::string code;
        bool found;
        int id;
    } cases[] = {
        {"ABC123", true, 1}, {"abc123", true, 1}, // key match ignores letter case
        {"7", true, 2},                           // customer 2's barcode beats customer 7's number
        {"8", true, 8},      {" 8", false, -1},   {"ABC123 ", false, -1},
        {"", false, -1},     {"99", false, -1},
    };
    for (const auto& k : cases) {
        c.name = "leftover";
        EXPECT_EQ(c.FindByCode(k.code), k.found) << '"' << k.code << '"';
        EXPECT_EQ(c.id, k.id) << '"' << k.code << '"';
        EXPECT_EQ(c.name, "") << "only the id is set";
    }
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CustomerTest, FindByCodeOnAMissingFileReportsBothLookups) {
    std::filesystem::remove(dir.dataFile(files::kCustomers));
    EXPECT_FALSE(c.FindByCode("1"));
    EXPECT_EQ(c.id, -1);
    // The lookup by number still runs after the barcode lookup has failed, so the missing file is
    // reported twice.
    ASSERT_EQ(messages.errors().size(), 2u);
    EXPECT_EQ(messages.errors()[0], "Грешка при четенето на данни: Grid file doesn't exists");
}

TEST_F(CustomerTest, LoadByIdFillsEveryField) {
    c.LoadById(1);
    EXPECT_EQ(c.id, 1);
    EXPECT_EQ(c.name, "Алфа ООД");
    EXPECT_EQ(c.barcode, "ABC123");
    EXPECT_EQ(c.address, "София");
    EXPECT_EQ(c.bulstat, "111");
    EXPECT_EQ(c.tax_no, "BG111");
    EXPECT_EQ(c.vat_id, "BG111");
    EXPECT_EQ(c.mol, "Иван");
    EXPECT_EQ(c.obj_address, "ул. Първа 1");
    EXPECT_DOUBLE_EQ(c.duty, 12.5);
    EXPECT_EQ(c.discount_index, 2);
    EXPECT_TRUE(c.vat_registered);

    EXPECT_THROW(c.LoadById(99), RangeError);
    // Customer 8 is in the file, so this throw comes from converting its duty, not from a missing
    // row as with 99.
    EXPECT_THROW(c.LoadById(8), ConversionError); // duty "x"
}

TEST_F(CustomerTest, OnlyAnExactTReadsAsVatRegistered) {
    Table t = test::makeTable(kCustomers);
    // Customer 8, with "True", is left out because its duty cannot be converted.
    for (auto [id, expected] : {std::pair{1, true}, {2, false}, {7, false}}) {
        ASSERT_TRUE(c.LoadFromTable(t, id));
        EXPECT_EQ(c.vat_registered, expected) << id;
    }
}

TEST_F(CustomerTest, LoadFromTableComparesIdsExactly) {
    Table t = test::makeTable(kCustomers);
    EXPECT_TRUE(c.LoadFromTable(t, 7));
    EXPECT_EQ(c.name, "Гама АД");
    // The number 70 must not match the row of 7, and the miss resets the id that the load above
    // had set.
    EXPECT_FALSE(c.LoadFromTable(t, 70));
    EXPECT_EQ(c.id, -1);
    // A table without an id column counts as a miss, not as an exception.
    Table noId = test::makeTable({{"name"}, {"x"}});
    EXPECT_FALSE(c.LoadFromTable(noId, 1));
}

TEST_F(CustomerTest, WriteToTableChangesOnlyItsRow) {
    Table t = test::makeTable(kCustomers);
    Rows before = test::rowsOf(t);
    ASSERT_TRUE(c.LoadFromTable(t, 7));
    c.duty = 3.456;
    c.vat_registered = true;
    c.name = "Гама-2 АД";
    c.WriteToTable(t);
    Rows after = test::rowsOf(t);
    for (std::size_t r = 0; r < after.size(); ++r) {
        // Row 0 holds the titles, so customer 7, third in the data, is row 3.
        if (r != 3) {
            EXPECT_EQ(after[r], before[r]) << "row " << r;
        }
    }
    EXPECT_EQ(GetCell(t, "name", 3), "Гама-2 АД");
    EXPECT_EQ(GetCell(t, "duty", 3), "3.46");
    EXPECT_EQ(GetCell(t, "vat_registered", 3), "T");
    EXPECT_EQ(GetCell(t, "id", 3), "7");
}

TEST_F(CustomerTest, AppendToTableAddsARowWithTheId) {
    // Here vat_registered stands before discount_index, the reverse of the order in kCustomers, so
    // the expected "F" and "0" show that values are placed by column title.
    Table t = test::makeTable({{"id", "name", "duty", "vat_registered", "discount_index"}});
    c.Clear();
    c.id = 1;
    c.name = "Нов";
    c.duty = 2;
    c.AppendToTable(t);
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(test::rowsOf(t)[1], (std::vector<std::string>{"1", "Нов", "2.00", "F", "0"}));
}

} // namespace
} // namespace rs
