/*
 * Checks the demo data in two ways. The directory at RS_DEMO_DATA is compared byte for byte with
 * what initDirectory writes into a temporary directory, and copies of its files are then read
 * through the program's own loaders, so that their contents can be tested as the program sees
 * them. Row 0 of a loaded table is the header, which is why the loops over articles and customers
 * start at 1. The barcode checks rely on ean13CheckDigit, itself tested first against known codes.
 */
#include "datatool.h"
#include "demodata.h"

#include "base/utils.h"
#include "records/records.h"
#include "sales/ledger.h"
#include "storage/datafiles.h"
#include "storage/tablefile.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace rs::datatool {
namespace {

namespace fs = std::filesystem;

// Digits are weighted 1, 3, 1, 3 from the left and the check digit brings the sum up to a multiple
// of ten. The first code sums to 89, giving 1, and the second to 83, giving 7. All zeros sum to 0
// and must give 0, not 10.
TEST(Ean13, CheckDigitOfKnownCodes) {
    EXPECT_EQ(ean13CheckDigit("400638133393"), '1');
    EXPECT_EQ(ean13CheckDigit("590123412345"), '7');
    EXPECT_EQ(ean13CheckDigit("000000000000"), '0');
}

TEST(DemoData, CommittedDirectoryIsWhatInitWrites) {
    test::TempAppDir dir;
    const std::string fresh = dir.file("fresh");
    initDirectory(fresh, true, false);
    std::set<std::string> committed;
    for (const auto& entry : fs::directory_iterator(RS_DEMO_DATA))
        committed.insert(entry.path().filename().string());
    // Comparing the sets of names finds a stray file as well as a missing one; the loop below,
    // which goes through files::all(), would not notice an extra file. Sets also make the order of
    // directory iteration irrelevant.
    EXPECT_EQ(committed, std::set<std::string>(files::all().begin(), files::all().end()));
    for (const std::string& name : files::all())
        EXPECT_EQ(test::readBytes(fs::path(RS_DEMO_DATA) / name),
                  test::readBytes(fs::path(fresh) / name))
            << name << " has drifted: run routesales-data init --demo --force demo/data";
}

// The committed files, where the program finds its data.
class DemoDataLoad : public ::testing::Test {
protected:
    // copy_file without options throws if the target exists, so the temporary directory must not
    // hold these files beforehand. The tests read the copies and leave the committed files alone.
    void SetUp() override {
        for (const std::string& name : files::all())
            fs::copy_file(fs::path(RS_DEMO_DATA) / name, dir.dataFile(name));
    }
    test::TempAppDir dir;
};

TEST_F(DemoDataLoad, EveryFileLoadsInTheProgramsLayoutWithItsHeaderRow) {
    struct Load {
        const char* file;
        // A plain function pointer is enough for the table: the lambda for the users file captures
        // nothing, so it converts to one.
        void (*load)(Table&);
    } loads[] = {
        {files::kArticles, LoadArticles},
        {files::kCustomers, LoadCustomers},
        {files::kSales, LoadSales},
        {files::kSaleItems, LoadSaleItems},
        {files::kPayments, LoadPayments},
        {files::kCompanyData, LoadCompanyData},
        {files::kAppUsers, [](Table& t) { LoadTable(t, dataFile(files::kAppUsers)); }},
    };
    for (const auto& l : loads) {
        Table t;
        l.load(t);
        EXPECT_EQ(t.rowCells(0), files::headerRow(l.file)) << l.file;
        // Writing the loaded table back must give the same bytes, so a cell changed on loading, a
        // lost row or a different layout of the file would fail here.
        EXPECT_EQ(serializeTable(t), test::readBytes(dir.dataFile(l.file))) << l.file;
    }
}

TEST_F(DemoDataLoad, OperatorsAndCompanyAreWhereTheProgramLooks) {
    Table users;
    LoadTable(users, dataFile(files::kAppUsers));
    // Three rows are the header and two operators. The count is asserted because the cells below
    // are read by position, column first and then row: cell(2, 1) is the password of the first
    // operator.
    ASSERT_EQ(users.rowCount(), 3);
    EXPECT_EQ(users.cell(0, 1), kDemoOperator1Code);
    EXPECT_EQ(users.cell(2, 1), kDemoOperator1Password);
    EXPECT_EQ(users.cell(0, 2), kDemoOperator2Code);
    EXPECT_EQ(users.cell(2, 2), kDemoOperator2Password);

    // The recorder has to exist before the loading and the invoice number lookup, so that a
    // message from either is caught.
    test::MessageRecorder messages;
    Table company;
    LoadCompanyData(company);
    EXPECT_EQ(nextInvoiceNo(company), kDemoNextInvoiceNo);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(DemoDataLoad, EveryArticleSellsAtEveryLevelBelowItsBasePrice) {
    Table t;
    LoadArticles(t);
    // The header row is counted, so 26 rows mean at least 25 articles.
    ASSERT_GE(t.rowCount(), 26);
    std::set<std::string> barcodes;
    for (int row = 1; row < t.rowCount(); ++row) {
        // Level 0 must give the base price itself, and levels 1 to 5 must each come out strictly
        // below it.
        for (int level = 0; level <= 5; ++level) {
            TArticle a;
            ASSERT_NO_THROW(a.LoadFromRow(t, row, level)) << "row " << row << " level " << level;
            EXPECT_GT(a.qnt_left, 0) << a.name;
            EXPECT_FALSE(a.measure_name.empty()) << a.name;
            if (level == 0)
                EXPECT_EQ(a.customer_price, a.base_price) << a.name;
            else
                EXPECT_LT(a.customer_price, a.base_price) << a.name << " level " << level;
        }
        // Loaded again without a level, to compare the numbers with the cells they came from. A
        // cell must already hold the text NumberToText gives; an equal number written in another
        // form fails.
        TArticle a;
        ASSERT_TRUE(a.LoadFromTable(t, row));
        EXPECT_EQ(GetCell(t, cols::kQntLeft, row), NumberToText(3, a.qnt_left)) << a.name;
        for (int level = 1; level <= 5; ++level)
            EXPECT_EQ(GetCell(t, cols::kPrice + std::to_string(level), row),
                      NumberToText(2, a.levelPrice(level)));
        // Asserted, not just expected, because back() on an empty string is undefined. The
        // thirteenth digit is then checked against the first twelve.
        ASSERT_EQ(a.barcode.size(), 13u) << a.name;
        EXPECT_EQ(a.barcode.back(), ean13CheckDigit(a.barcode.substr(0, 12))) << a.name;
        EXPECT_TRUE(barcodes.insert(a.barcode).second) << a.barcode;
    }
}

TEST_F(DemoDataLoad, CustomersCoverEveryLevelBothVatStatesAndSomeDebt) {
    Table t;
    LoadCustomers(t);
    ASSERT_GE(t.rowCount(), 9);
    std::set<int> levels;
    std::set<bool> vat;
    int inDebt = 0;
    std::set<std::string> barcodes;
    for (int row = 1; row < t.rowCount(); ++row) {
        TCustomer c;
        ASSERT_TRUE(c.LoadFromTable(t, row)) << "row " << row;
        EXPECT_FALSE(c.name.empty());
        EXPECT_EQ(GetCell(t, cols::kDuty, row), NumberToText(2, c.duty)) << c.name;
        // Both sides are true or both false: a customer has a VAT number exactly when registered.
        EXPECT_EQ(c.vat_id.empty(), !c.vat_registered) << c.name;
        levels.insert(c.discount_index);
        vat.insert(c.vat_registered);
        // The comparison adds 1 for a customer who owes something and 0 otherwise.
        inDebt += c.duty > 0;
        ASSERT_EQ(c.barcode.size(), 13u) << c.name;
        EXPECT_EQ(c.barcode.back(), ean13CheckDigit(c.barcode.substr(0, 12))) << c.name;
        EXPECT_TRUE(barcodes.insert(c.barcode).second) << c.barcode;
    }
    // The exact set is required, so a level outside 0 to 5 fails just as a level without a
    // customer does. Two members in vat mean that both states occur.
    EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(vat.size(), 2u);
    EXPECT_GE(inDebt, 2);
}

} // namespace
} // namespace rs::datatool
