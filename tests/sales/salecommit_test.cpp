/*
 * Runs CommitSale on a small sale in a temporary data directory, then reads the tables and
 * printouts back to see what was stored. The fixture writes the data files, fills the sale and
 * fixes its total before a test starts, so the test can still change a file, a setting or the
 * total before it commits. Refusals and failed writes are checked by comparing the bytes of the
 * data files before and after, successful commits mostly by comparing table rows. Failures are
 * injected by write number, so these tests depend on the commit writing its data first and its
 * printouts last.
 */
#include "base/error.h"
#include "records/records.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using test::readTable;

// A two-line sale to "Алфа ООД" (level 2, VAT-registered, debt 100.00): 2 x 1.25 of article 1
// and 1.5 x 3.60 of article 4, total 7.90.
class SaleCommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFiles();
        startSale();
    }
    void writeFiles() { test::writeSaleDataDir(dir); }
    void startSale() {
        TCustomer alfa;
        alfa.LoadById(4);
        sale.start(alfa);
        // The first code finds article 1 although it is not that article's id; the second finds
        // article 4 by its id.
        for (auto [code, quantity] : {std::pair{"3800001", "2"}, std::pair{"4", "1.5"}}) {
            ASSERT_NO_THROW(sale.SelectArticle(code));
            ASSERT_NO_THROW(sale.AcceptQuantity(quantity));
        }
        total = sale.fixTotal();
    }
    StoredSale commit(SalePayment payment) { return CommitSale(sale, total, payment, settings); }
    Rows table(const char* file) const { return readTable(dir.dataFile(file)); }
    std::map<std::string, std::string> dataBytes() const {
        std::map<std::string, std::string> bytes;
        for (const std::string& f : files::all())
            bytes[f] = test::readBytes(dir.dataFile(f));
        return bytes;
    }
    bool printed(const char* file) const { return std::filesystem::exists(dir.file(file)); }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    test::FixedClock clock{DateTime{2025, 3, 5, 14, 7, 9}};
    Sale sale;
    double total = 0;
    ReceiptSettings settings;
    // The first three values end the stored sale row in this order. The last is the amount paid
    // now, here the whole total, so the debt does not change.
    const SalePayment paidInFull{2, 2, 1, 7.90};
};

TEST_F(SaleCommitTest, WritesTheSaleItsLinesTheStockTheInvoiceNumberAndTheDebt) {
    // The expected rows are the fixture's own plus the changes of one sale. Of 7.90 only 2.90 is
    // paid, so the debt grows by 5.00 from 100.00 to 105.00; invoice number 41 is used and 42
    // stored for the next sale.
    Rows sales = test::saleRows(), items = test::saleItemRows(), articles = test::articleRows(),
         company = test::companyRows("42"), customers = test::customerRows("105.00");
    sales.push_back({"8", "05.03.2025 14:07:09", "4", "41", "7.9", "2.9", "2", "1", "2"});
    items.push_back({"21", "8", "1", "2", "1.25"});
    items.push_back({"22", "8", "4", "1.5", "3.60"});
    // Row 0 is the header, so articles[1] is article 1; column 2 is its stock.
    articles[1][2] = "8";
    articles[4][2] = "1";

    StoredSale s = commit({2, 1, 2, 2.9});
    EXPECT_EQ(s.id, 8);
    EXPECT_EQ(s.invoiceNo, 41);
    EXPECT_EQ(s.date, (DateTime{2025, 3, 5, 14, 7, 9}));
    EXPECT_EQ(s.paymentMethod, 2);
    EXPECT_EQ(table(files::kSales), sales);
    EXPECT_EQ(table(files::kSaleItems), items);
    EXPECT_EQ(table(files::kArticles), articles);
    EXPECT_EQ(table(files::kCompanyData), company);
    EXPECT_EQ(table(files::kCustomers), customers);
    // The 2.90 paid with the sale is kept in the sale row; it adds no row to the payments table.
    EXPECT_EQ(table(files::kPayments), Rows{files::headerRow(files::kPayments)});
    EXPECT_TRUE(printed("test_ticket.txt"));
    EXPECT_TRUE(printed("test_invoice.txt"));
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_FALSE(sale.hasLines());
    EXPECT_EQ(sale.articleList().rowCount(), 1);
}

TEST_F(SaleCommitTest, PaidInFullLeavesTheDebtAndWritesTheTotalWithoutTrailingZeros) {
    // The lines still add up to 7.90, so a stored 12.5 shows that the commit takes the total it is
    // given and does not add up the lines again.
    total = 12.50;
    commit({1, 2, 1, 12.5});
    EXPECT_EQ(table(files::kSales).back(),
              (std::vector<std::string>{"8", "05.03.2025 14:07:09", "4", "41", "12.5", "12.5", "1",
                                        "2", "1"}));
    EXPECT_EQ(table(files::kCustomers)[1][9], "100.00");
}

TEST_F(SaleCommitTest, TheFirstSaleGetsIdOneAndInvoiceNumberZeroPrintsNothing) {
    test::writeTable(dir.dataFile(files::kSales), {files::headerRow(files::kSales)});
    test::writeTable(dir.dataFile(files::kSaleItems), {files::headerRow(files::kSaleItems)});
    // Number 0 suppresses both printouts, yet the counter still moves on to 1, so the next sale
    // gets a real invoice number.
    test::writeTable(dir.dataFile(files::kCompanyData), test::companyRows("0"));
    StoredSale s = commit(paidInFull);
    EXPECT_EQ(s.id, 1);
    EXPECT_EQ(s.invoiceNo, 0);
    EXPECT_EQ(table(files::kSales)[1][0], "1");
    EXPECT_EQ(table(files::kSaleItems)[1][0], "1");
    EXPECT_EQ(table(files::kSaleItems)[2][0], "2");
    EXPECT_EQ(table(files::kCompanyData)[1][7], "1");
    EXPECT_FALSE(printed("test_ticket.txt"));
    EXPECT_FALSE(printed("test_invoice.txt"));
}

TEST_F(SaleCommitTest, AFailedWriteLeavesEveryFileAsItWasAndAnotherConfirmStoresOneSale) {
    const auto before = dataBytes();
    // Writes 1 to 5 come before the receipt, so a failure in one of them must undo the whole sale.
    // The same sale object goes through all five failures and is then committed normally.
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        testing::failNthWrite(n);
        try {
            commit(paidInFull);
            ADD_FAILURE() << "stored despite the failed write";
        } catch (const Error& e) {
            // Finding the prefix at position 0 checks how the message starts and leaves the reason
            // after it open.
            EXPECT_EQ(std::string(e.what()).rfind("Продажбата не е записана: ", 0), 0u) << e.what();
        }
        testing::failNthWrite(0);
        EXPECT_EQ(dataBytes(), before);
        EXPECT_FALSE(printed("test_ticket.txt"));
        EXPECT_FALSE(printed("test_invoice.txt"));
        EXPECT_FALSE(sale.stored());
        EXPECT_EQ(sale.lines().rowCount(), 3); // the window keeps its lines
    }
    commit(paidInFull);
    // Three rows are the header, the fixture's sale and the new one; a row left over from a failed
    // attempt would make more.
    EXPECT_EQ(table(files::kSales).size(), 3u);
    EXPECT_EQ(table(files::kSaleItems).size(), 4u);
    EXPECT_EQ(table(files::kArticles)[1][2], "8");
    EXPECT_EQ(table(files::kCompanyData)[1][7], "42");
}

TEST_F(SaleCommitTest, ASaleIsNeverStoredTwice) {
    commit(paidInFull);
    const auto after = dataBytes();
    EXPECT_THROW(commit(paidInFull), Error);
    EXPECT_EQ(dataBytes(), after);
}

TEST_F(SaleCommitTest, AFailedPrintKeepsTheStoredSaleAndSaysWhatToPrintAgain) {
    struct Case {
        int write; // the receipt is the 6th write of the commit, the invoice the 7th
        const char* what;
        bool ticket;
    } cases[] = {{6, "касовата бележка", false}, {7, "фактурата", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFiles();
        // The first case prints no receipt but the second does, and a file left from an earlier
        // commit would make printed() true for the wrong reason.
        std::filesystem::remove(dir.file("test_ticket.txt"));
        startSale();
        messages.clear();
        testing::failNthWrite(c.write);
        StoredSale s;
        // A failed print comes back as text in notPrinted and not as an exception, because by then
        // the sale is in the files and a caller must not take it for refused.
        EXPECT_NO_THROW(s = commit(paidInFull));
        testing::failNthWrite(0);
        EXPECT_EQ(table(files::kSales).size(), 3u);
        EXPECT_EQ(printed("test_ticket.txt"), c.ticket);
        EXPECT_FALSE(printed("test_invoice.txt"));
        EXPECT_TRUE(messages.messages.empty()); // the sale window shows it
        const std::string m = s.notPrinted;
        EXPECT_EQ(
            m.rfind(std::string("Продажбата е записана, но ") + c.what + " не е отпечатана: ", 0),
            0u)
            << m;
        EXPECT_NE(m.find(std::string("Не въвеждайте продажбата отново; ") + c.what +
                         " трябва да се отпечата повторно."),
                  std::string::npos)
            << m;
        // Being marked as stored is what tells this case from a failed data write, after which the
        // sale may be confirmed again.
        EXPECT_TRUE(sale.stored());
    }
}

TEST_F(SaleCommitTest, ChangesByAnotherProgramStoreNothingAndSayWhy) {
    struct Case {
        const char* file;
        Rows rows;
        std::string message;
    } cases[] = {
        {files::kArticles,
         {test::articleRows()[0], test::articleRows()[1], test::articleRows()[2],
          test::articleRows()[3]},
         "Стоката с код 4 вече я няма в articles.xml."},
        {files::kArticles,
         {test::articleRows()[0], test::articleRows()[4], test::articleRows()[2],
          test::articleRows()[3], test::articleRows()[1]},
         "Стоката с код 1 вече не е на своя ред в articles.xml: файлът е променен след началото "
         "на продажбата."},
        {files::kCustomers,
         {test::customerRows()[0], test::customerRows()[2]},
         "Клиентът с номер 4 вече го няма в customers.xml."},
        {files::kCustomers, test::customerRows("много"),
         "Задължението на клиента с номер 4 в customers.xml не е число: \"много\"."},
        {files::kArticles,
         [] {
             Rows r = test::articleRows();
             r[4][2] = "";
             return r;
         }(),
         "Наличността на стоката с код 4 в articles.xml не е число: \"\"."},
        {files::kArticles,
         {{"id", "name", "price"}, {"1", "Вафла", "1.50"}},
         "В articles.xml няма поле qnt_left."},
    };
    // One sale, started in SetUp on the original files, serves all the cases, since a refusal
    // leaves its lines in place. The unreadable debt is refused even though the sale is paid in
    // full and would not change it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        writeFiles();
        // Writing the changed table after the sale was started imitates another program editing
        // the file while the sale window is open.
        test::writeTable(dir.dataFile(c.file), c.rows);
        const auto before = dataBytes();
        try {
            commit(paidInFull);
            ADD_FAILURE() << "stored";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "Продажбата не е записана: " + c.message);
        }
        EXPECT_EQ(dataBytes(), before);
        EXPECT_FALSE(printed("test_ticket.txt"));
        EXPECT_TRUE(sale.hasLines());
    }
}

TEST_F(SaleCommitTest, TheReceiptAndTheInvoiceOfATwoLineSale) {
    // The width shapes the receipt's text, so it has to match the one the expected file was made
    // with.
    settings.ticketWidth = 32;
    commit({2, 1, 2, 2.9});
    test::expectGolden(test::readBytes(dir.file("test_ticket.txt")),
                       RS_FIXTURES "/sale_two_lines_ticket.txt");
    test::expectGolden(test::readBytes(dir.file("test_invoice.txt")),
                       RS_FIXTURES "/sale_two_lines_invoice.txt");
}

} // namespace
} // namespace rs
