/*
 * Checks the stock, sales and payments reports, first as table transformations and then as
 * complete builds from data files. The BuildStockReport, BuildSalesReport and BuildPaymentsReport
 * tests pass a raw table, which is reshaped in place into titled report columns; the last two also
 * join in the client's name and registration number from a customers table. ReportTotal then reads
 * the sum off the finished report. The ReportFiles tests run BuildReport, which ties these steps
 * to the files, uses a second table as a store for the customers, and must leave an earlier report
 * intact when it fails.
 */
#include "base/error.h"
#include "base/platform.h"
#include "reports/reports.h"
#include "storage/datafiles.h"
#include "storage/tables.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using test::makeTable;
using test::rowsOf;
using test::writeTable;
using Rows = std::vector<std::vector<std::string>>;

std::vector<int> widthsOf(const Table& t) {
    std::vector<int> w;
    for (int c = 0; c < t.colCount(); ++c)
        w.push_back(t.colWidth(c));
    return w;
}

// The customers with a "07", whom the sale of customer 7 must not find, a second "4" after
// the first, whom the join must not take, and a number far above the others, twice.
Table joinCustomers() {
    Rows rows = test::customerRows();
    // The added rows stop at the fifth cell, bulstat, which is the last one the join needs.
    rows.push_back({"07", "Гама АД", "G7", "", "777"});
    rows.push_back({"4", "Втори Алфа", "A2", "", "444"});
    // This number does not fit in 32 bits, so a join that converted ids to int could not find it.
    rows.push_back({"5000000000", "Делта ООД", "D5", "", "555"});
    rows.push_back({"5000000000", "Втора Делта", "D6", "", "556"});
    return makeTable(rows);
}

TEST(StockReport, KeepsFourColumnsInOrderWithTitlesAndWidths) {
    Table t = makeTable(test::stockArticleRows());
    BuildStockReport(t);
    EXPECT_EQ(rowsOf(t), (Rows{{"Код", "Име", "Кол.", "Мярка"},
                               {"1", "Кафе", "12.500", "кг"},
                               {"2", "Захар", "40.000", "кг"}}));
    // Widths belong to the report column, not to the file's column, and are given in the order of
    // the titles above.
    EXPECT_EQ(widthsOf(t), (std::vector<int>{30, 123, 25, 35}));
    EXPECT_EQ(t.fixedRows(), 1);
    EXPECT_EQ(t.fixedCols(), 0);
    EXPECT_TRUE(t.option(GridOption::RowSelect));
    EXPECT_FALSE(t.option(GridOption::Editing));
    // The stock report has no column titled "Сума", so its total is an empty text and not a zero
    // sum.
    EXPECT_EQ(ReportTotal(t), "");
}

TEST(StockReport, MissingColumnsStayEmptyUnderTheirOwnTitles) {
    // A column missing from the file must leave an empty cell under its title. If the remaining
    // columns moved up instead, a quantity would appear under "Име" in the second case. The third
    // case shows that file titles are matched without regard to letter case and order.
    struct Case {
        const char* what;
        Rows file;
        Rows report;
    } cases[] = {
        {"no measure_name",
         {{"id", "name", "qnt_left", "price"}, {"1", "Кафе", "3.000", "5.00"}},
         {{"Код", "Име", "Кол.", "Мярка"}, {"1", "Кафе", "3.000", ""}}},
        {"no name",
         {{"id", "qnt_left", "measure_name"}, {"1", "3.000", "бр"}},
         {{"Код", "Име", "Кол.", "Мярка"}, {"1", "", "3.000", "бр"}}},
        {"other order, other case",
         {{"MEASURE_NAME", "Qnt_Left", "name", "ID"}, {"бр", "3.000", "Кафе", "1"}},
         {{"Код", "Име", "Кол.", "Мярка"}, {"1", "Кафе", "3.000", "бр"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t = makeTable(c.file);
        BuildStockReport(t);
        EXPECT_EQ(rowsOf(t), c.report);
    }
}

TEST(SalesReport, ColumnsTitlesJoinAndHiddenDate) {
    Table t = makeTable(test::reportSaleRows());
    // The second sale belongs to customer "7", while the joined table has only "07". With no match
    // the client cell keeps the raw id and the registration cell stays empty.
    BuildSalesReport(t, joinCustomers());
    EXPECT_EQ(rowsOf(t), (Rows{{"Номер", "Дата", "Фак.номер", "Сума", "Клиент", "Булстат"},
                               {"1", "05.03.2025 10:00:00", "12", "10", "Алфа ООД", "111"},
                               {"2", "05.03.2025 11:30:00", "0", "2.5", "7", ""},
                               {"3", "06.03.2025 09:15:00", "13", "0.25", "Бета ЕТ", "222"}}));
    // Width 0 hides the date column, yet its cells stay in the table, as the rows above show.
    EXPECT_EQ(widthsOf(t), (std::vector<int>{30, 0, 55, 36, 64, 64}));
    // The total is 10 + 2.5 + 0.25 = 12.75, written with two decimals whatever form the cells
    // have.
    EXPECT_EQ(ReportTotal(t), "Общо: 12.75");
}

TEST(SalesReport, JoinMatchesExactIdTextOnly) {
    // Ids are compared as text, so "04", " 4", "+4" and "4 " all miss customer "4" although they
    // could be read as the same number. A miss shows the id exactly as stored, spaces included.
    // Where an id occurs twice, as "4" and "5000000000" do, the first row wins.
    struct Case {
        const char* customerId;
        const char* client;
        const char* bulstat;
    } cases[] = {
        {"07", "Гама АД", "777"}, {"7", "7", ""},   {"4", "Алфа ООД", "111"},
        {"04", "04", ""},         {" 4", " 4", ""}, {"", "", ""},
        {"+4", "+4", ""},         {"4 ", "4 ", ""}, {"5000000000", "Делта ООД", "555"},
        {"9", "Бета ЕТ", "222"},  {"0", "0", ""},
    };
    const Table customers = joinCustomers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.customerId);
        Table t = makeTable({{"id", "sale_date", "customer_id", "invoice_no", "sale_total"},
                             {"1", "d", c.customerId, "0", "1"}});
        BuildSalesReport(t, customers);
        // Cells are addressed by column and then row: column 4 is the client and column 5 the
        // registration number, both in the first data row.
        EXPECT_EQ(t.cell(4, 1), c.client);
        EXPECT_EQ(t.cell(5, 1), c.bulstat);
    }
}

TEST(SalesReport, ColumnsInAnotherFileOrderKeepTheirMeaning) {
    // The columns are shuffled, the id title is in capitals, and paid_sum is a column that the
    // sales report must drop. It holds the same "10" as sale_total, so the count of report columns
    // is what shows that it is gone.
    Table t = makeTable({{"sale_total", "paid_sum", "customer_id", "invoice_no", "ID", "sale_date"},
                         {"10", "10", "9", "12", "1", "d"}});
    BuildSalesReport(t, joinCustomers());
    EXPECT_EQ(rowsOf(t), (Rows{{"Номер", "Дата", "Фак.номер", "Сума", "Клиент", "Булстат"},
                               {"1", "d", "12", "10", "Бета ЕТ", "222"}}));
}

TEST(PaymentsReport, ColumnsTitlesJoinAndTotal) {
    Table t = makeTable(test::paymentRows());
    BuildPaymentsReport(t, joinCustomers());
    EXPECT_EQ(rowsOf(t), (Rows{{"Номер", "Дата", "Сума", "Клиент", "Булстат"},
                               {"1", "06.03.2025 12:00:00", "50.00", "Бета ЕТ", "222"},
                               {"2", "07.03.2025 08:45:00", "100.00", "Алфа ООД", "111"}}));
    EXPECT_EQ(widthsOf(t), (std::vector<int>{30, 0, 55, 64, 64}));
    EXPECT_EQ(ReportTotal(t), "Общо: 150.00");
}

TEST(PaymentsReport, AnExtraColumnDoesNotTakeTheRegistrationPlace) {
    // The file's fifth column, note, lies where the report has "Булстат". The expected "111"
    // proves that the joined value is shown there and the note is dropped.
    Table t = makeTable({{"id", "payment_date", "customer_id", "paid_sum", "note"},
                         {"1", "d", "4", "5", "бележка"}});
    BuildPaymentsReport(t, joinCustomers());
    EXPECT_EQ(rowsOf(t), (Rows{{"Номер", "Дата", "Сума", "Клиент", "Булстат"},
                               {"1", "d", "5", "Алфа ООД", "111"}}));
}

TEST(ReportTotal, SumsTheColumnTitledSumaWithTwoDecimals) {
    // A report with titles only totals 0.00, whereas one without a "Сума" column gives an empty
    // text. Surrounding spaces, a sign and an exponent are accepted: 1.25 - 0.5 + 10 = 10.75.
    struct Case {
        Rows report;
        const char* total;
    } cases[] = {
        {{{"Сума"}, {"10"}, {"2.5"}, {"0.25"}}, "Общо: 12.75"},
        {{{"Номер", "Сума"}}, "Общо: 0.00"},
        {{{"Номер", "Сума"}, {"1", " 1.25 "}, {"2", "-0.5"}, {"3", "1E1"}}, "Общо: 10.75"},
        {{{"Номер", "Клиент"}, {"1", "x"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportTotal(makeTable(c.report)), c.total);
    // One bad cell makes the whole sum throw, even after a good "1". An empty cell is an error
    // too, not a zero.
    for (const char* bad : {"", "abc", "12,50"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ReportTotal(makeTable({{"Сума"}, {"1"}, {bad}})), ConversionError);
    }
}

TEST(ReportHeader, NameAndShortDate) {
    const DateTime day{2025, 3, 5, 14, 7, 9};
    struct Case {
        // Kinds other than 0, 1 and 2, negative ones included, fall back to the general name
        // "Справка".
        int kind;
        const char* name;
    } cases[] = {
        {0, "Наличност"}, {1, "Продажби"}, {2, "Плащания"}, {3, "Справка"}, {-1, "Справка"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ReportName(c.kind), c.name);
        // The short date depends on the system's settings, so the expected text is put together
        // with the same platform call.
        EXPECT_EQ(ReportHeader(c.kind, day),
                  std::string(c.name) + " дата: " + platform::shortDateText(day));
    }
#ifndef _WIN32
    // The tests run in the C locale, which has no short date of its own.
    EXPECT_EQ(ReportHeader(2, day), "Плащания дата: 05.03.2025");
#endif
}

// Gives BuildReport a complete set of data files to read. The two tables outlive a single build,
// so a test can see what a build leaves in them.
class ReportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(dir.dataFile(files::kArticles), test::stockArticleRows());
        writeTable(dir.dataFile(files::kSales), test::reportSaleRows());
        writeTable(dir.dataFile(files::kPayments), test::paymentRows());
        writeTable(dir.dataFile(files::kCustomers), test::customerRows());
        // Needed because a test below calls SetUp again between cases: rows left in the store by
        // one case must not be blamed on the next.
        store.setRowCount(0);
    }
    // Builds into a report that holds an earlier report, which a failure must leave.
    std::string build(int kind) {
        report = makeTable({{"earlier"}, {"row"}});
        return BuildReport(kind, report, store);
    }

    test::TempAppDir dir;
    Table report, store;
};

TEST_F(ReportFiles, EachKindFromItsFileAndTheStoreEmptiedAfterTheJoin) {
    EXPECT_EQ(build(kStockReport), "");
    EXPECT_EQ(report.cell(1, 2), "Захар");
    EXPECT_EQ(build(kSalesReport), "Общо: 12.75");
    // One title row and three sales.
    EXPECT_EQ(report.rowCount(), 4);
    EXPECT_EQ(report.cell(4, 3), "Бета ЕТ");
    // The customers are held in the store just for the join, so it must have no rows left
    // afterwards.
    EXPECT_EQ(store.rowCount(), 0);
    EXPECT_EQ(build(kPaymentsReport), "Общо: 150.00");
    EXPECT_EQ(report.cell(3, 2), "Алфа ООД");
    EXPECT_EQ(store.rowCount(), 0);
    // An unknown kind is no error: it gives an empty total and replaces the earlier report with a
    // table of one row and no columns.
    EXPECT_EQ(build(7), "");
    EXPECT_EQ(report.rowCount(), 1);
    EXPECT_EQ(report.colCount(), 0);
}

TEST_F(ReportFiles, TitleRowOnlyGivesNoRowsAndAZeroTotal) {
    writeTable(dir.dataFile(files::kSales), {files::headerRow(files::kSales)});
    EXPECT_EQ(build(kSalesReport), "Общо: 0.00");
    EXPECT_EQ(rowsOf(report), (Rows{{"Номер", "Дата", "Фак.номер", "Сума", "Клиент", "Булстат"}}));
}

// The total given with the report is the one ReportTotal reads off the report's own column.
TEST_F(ReportFiles, TheTotalIsTheReportsOwnSum) {
    Rows sales = test::reportSaleRows();
    // Cell 4 of a sale row is sale_total. The three new values add up to 1.25 - 0.5 + 10 = 10.75.
    sales[1][4] = " 1.25 ";
    sales[2][4] = "-0.5";
    sales[3][4] = "1E1";
    writeTable(dir.dataFile(files::kSales), sales);
    Rows payments = test::paymentRows();
    // Cell 3 is paid_sum. With the other payment of 100.00 the exact sum is 100.105, which is
    // shown as 100.11, so rounding happens on the total.
    payments[1][3] = "0.105";
    writeTable(dir.dataFile(files::kPayments), payments);
    struct Case {
        int kind;
        const char* total;
    } cases[] = {{kSalesReport, "Общо: 10.75"}, {kPaymentsReport, "Общо: 100.11"}};
    for (const Case& c : cases) {
        EXPECT_EQ(build(c.kind), c.total);
        EXPECT_EQ(ReportTotal(report), c.total);
    }
}

TEST_F(ReportFiles, FailuresStopTheBuildAndLeaveTheEarlierReport) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        int kind;
        // Runs after the files have been written afresh and damages one of them. The lambdas
        // capture by reference, so they work on the directory of the running test.
        std::function<void()> spoil;
        const char* message; // empty: any text
    } cases[] = {
        {"no articles.xml", kStockReport, [&] { fs::remove(dir.dataFile(files::kArticles)); }, ""},
        {"no sales.xml", kSalesReport, [&] { fs::remove(dir.dataFile(files::kSales)); }, ""},
        {"no customers.xml", kPaymentsReport, [&] { fs::remove(dir.dataFile(files::kCustomers)); },
         ""},
        {"invalid payments.xml", kPaymentsReport,
         [&] { test::writeBytes(dir.dataFile(files::kPayments), "<CONFIG><grid"); }, ""},
        {"sales without customer_id", kSalesReport,
         [&] {
             writeTable(dir.dataFile(files::kSales),
                        {{"id", "sale_date", "invoice_no", "sale_total"}, {"1", "d", "0", "1"}});
         },
         "Колона customer_id не е намерена в таблица sales.xml!"},
        {"customers without bulstat", kSalesReport,
         [&] { writeTable(dir.dataFile(files::kCustomers), test::shortCustomerRows()); },
         "Колона bulstat не е намерена в таблица customers.xml!"},
        {"a sum that is no number", kSalesReport,
         [&] {
             Rows rows = test::reportSaleRows();
             // A decimal comma is not accepted. The bad cell is in the second sale, so the failure
             // comes after a row that is fine.
             rows[2][4] = "2,5";
             writeTable(dir.dataFile(files::kSales), rows);
         },
         ""},
        {"an empty paid sum", kPaymentsReport,
         [&] {
             Rows rows = test::paymentRows();
             rows[1][3] = "";
             writeTable(dir.dataFile(files::kPayments), rows);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the four files and empties the store, since the previous case has removed or
        // damaged a file. Without it a later case could fail for an earlier case's reason.
        SetUp();
        c.spoil();
        try {
            build(c.kind);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            if (*c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        // The report must still be the one that build() put there, whichever step failed, and the
        // store must hold no customers.
        EXPECT_EQ(rowsOf(report), (Rows{{"earlier"}, {"row"}}));
        EXPECT_EQ(store.rowCount(), 0);
    }
}

} // namespace
} // namespace rs
