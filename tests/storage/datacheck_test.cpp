/*
 * Runs checkDataDirectory against directories of table files and compares the findings, mostly as
 * complete lists of text, so an extra finding fails a test as surely as a lost one. The fixture
 * holds the tables in memory; a test edits them there, and check() writes them to a temporary
 * directory and runs the checker on it. Tests about damaged bytes, a cut-off commit, a refused
 * record or a held lock need a state the tables cannot express. They call write() first, change
 * the directory itself, and then call the checker directly.
 */
#include "storage/datacheck.h"

#include "base/error.h"
#include "base/platform.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"

#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::Rows;

// The demo data with one sale of two lines, so that the cross-file checks have rows to
// look at.
class DataCheck : public ::testing::Test {
public: // the fault table's functions change the fixture
    // The tests count on the demo sales and sale lines holding only a header: the sale added here
    // is then row 1 of its file, and its two lines are rows 1 and 2.
    DataCheck() {
        for (const std::string& name : files::all())
            tables[name] = test::readTable((fs::path(RS_DEMO_DATA) / name).string());
        tables[files::kSales].push_back(
            {"1", "14.12.2026 10:15:00", "3", "1001", "12.5", "12.5", "1", "2", "1"});
        tables[files::kSaleItems].push_back({"1", "1", "2", "1", "5.00"});
        tables[files::kSaleItems].push_back({"2", "1", "5", "3", "2.50"});
        // The added sale uses invoice number 1001, and the checker wants the next number above
        // every used one, so 1002 is the lowest value that gives no finding.
        cell(files::kCompanyData, "next_invoice_no", 1) = "1002";
    }

    // Finds the column by its name in row 0, so data rows count from 1 and row 0 gives the header
    // cell itself, which is how a test renames a column. An unknown column name yields an index
    // past the end, and at() throws instead of changing some other cell. The reference is good
    // only until rows are added or removed.
    std::string& cell(const std::string& file, const std::string& column, int row) {
        Rows& rows = tables.at(file);
        auto col = std::find(rows[0].begin(), rows[0].end(), column) - rows[0].begin();
        return rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(col));
    }

    // Swaps the header cells along with the data, so each value stays under its own column name
    // and the position is the only thing that changes.
    void swapColumns(const std::string& file, std::size_t a, std::size_t b) {
        for (auto& row : tables.at(file))
            std::swap(row.at(a), row.at(b));
    }

    // Starts from an empty directory, because a table erased from the map must have no file left
    // over from an earlier write. The "missing file" case depends on this.
    void write() {
        fs::remove_all(dir.path() / "data");
        fs::create_directories(dir.path() / "data");
        for (const auto& [name, rows] : tables)
            test::writeTable(dir.dataFile(name), rows);
    }
    // Rewrites the whole directory from the tables, which wipes out anything a test has changed on
    // disk. Such tests must not come through here after their change.
    std::vector<Finding> check() {
        write();
        return checkDataDirectory((dir.path() / "data").string());
    }

    test::TempAppDir dir;
    std::map<std::string, Rows> tables;
};

// Keeps the order of the findings, so comparing two lists checks the order of the report too, and
// a failure prints the readable lines.
std::vector<std::string> texts(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings)
        out.push_back(findingText(f));
    return out;
}

TEST(DataCheckDemo, TheDemoDataHoldsNothingToReport) {
    EXPECT_EQ(texts(checkDataDirectory(RS_DEMO_DATA)), std::vector<std::string>{});
}

// The baseline for the tests below: they can expect a single fault alone only if the added sale,
// its lines and the next invoice number give no finding themselves.
TEST_F(DataCheck, AConsistentDirectoryWithSalesHoldsNothingToReport) {
    EXPECT_EQ(texts(check()), std::vector<std::string>{});
}

TEST_F(DataCheck, EachFaultIsReportedAloneWithFileRowAndColumn) {
    using namespace files;
    // One fault and the complete report it must give. Positions in the texts count from 0, as do
    // rows, with the header as row 0. Swapping payments columns 1 and 3 puts two checked columns
    // out of place and so gives two lines, while swapping 5 and 6 in articles gives one.
    struct Case {
        const char* fault;
        std::function<void(DataCheck&)> make;
        std::string expected;
        std::string alsoExpected = {}; // a fault that moves two columns
    } cases[] = {
        {"missing file", [](DataCheck& t) { t.tables.erase(kSales); },
         "sales.xml: the file is missing"},
        {"missing column", [](DataCheck& t) { t.cell(kCustomers, "duty", 0) = "debt"; },
         "customers.xml, row 0, column \"duty\": the column is missing"},
        {"column away from its position", [](DataCheck& t) { t.swapColumns(kArticles, 5, 6); },
         "articles.xml, row 0, column \"barcode\": stands at position 6; the program reads it "
         "at position 5"},
        {"unit of measure among the prices", [](DataCheck& t) { t.swapColumns(kArticles, 4, 7); },
         "articles.xml, row 0, column \"price1\": stands at position 4; the program reads it "
         "at position 7",
         "articles.xml, row 0, column \"measure_name\": stands at position 7; it belongs at "
         "position 4, 6 or after 11"},
        {"columns out of order", [](DataCheck& t) { t.swapColumns(kCustomers, 1, 2); },
         "customers.xml, row 0, column \"barcode\": stands before \"name\"; the program needs "
         "it after"},
        {"payments columns swapped", [](DataCheck& t) { t.swapColumns(kPayments, 1, 3); },
         "payments.xml, row 0, column \"payment_date\": stands at position 3; the program "
         "reads it at position 1",
         "payments.xml, row 0, column \"paid_sum\": stands at position 1; the program reads "
         "it at position 3"},
        {"too few operator columns",
         [](DataCheck& t) {
             // The header loses its last cell as well, so the file is a regular table of two
             // columns, at positions 0 and 1, and nothing stands at position 2.
             for (auto& row : t.tables.at(kAppUsers))
                 row.pop_back();
         },
         "appusers.xml, row 0, position 2: the file has 2 column(s); the login reads the "
         "password at position 2"},
        {"id not a whole number", [](DataCheck& t) { t.cell(kArticles, "id", 3) = "3a"; },
         "articles.xml, row 3, column \"id\": \"3a\" is not a whole number"},
        {"id twice", [](DataCheck& t) { t.cell(kCustomers, "id", 4) = "3"; },
         "customers.xml, row 4, column \"id\": id 3 appears twice (also in row 3)"},
        {"money with a comma", [](DataCheck& t) { t.cell(kCustomers, "duty", 2) = "12,50"; },
         "customers.xml, row 2, column \"duty\": \"12,50\" is not a number"},
        {"empty price", [](DataCheck& t) { t.cell(kArticles, "price", 1) = ""; },
         "articles.xml, row 1, column \"price\": \"\" is not a number"},
        {"invoice number not whole", [](DataCheck& t) { t.cell(kSales, "invoice_no", 1) = "x"; },
         "sales.xml, row 1, column \"invoice_no\": \"x\" is not a whole number"},
        {"price level beyond 5",
         [](DataCheck& t) { t.cell(kCustomers, "discount_index", 1) = "6"; },
         "customers.xml, row 1, column \"discount_index\": price level 6 is outside 0 to 5"},
        {"negative stock", [](DataCheck& t) { t.cell(kArticles, "qnt_left", 2) = "-1.000"; },
         "articles.xml, row 2, column \"qnt_left\": the stock -1.000 is negative"},
        {"sale line of no sale", [](DataCheck& t) { t.cell(kSaleItems, "sale_id", 2) = "7"; },
         "sale_items.xml, row 2, column \"sale_id\": there is no id 7 in sales.xml"},
        {"sale line of no article",
         [](DataCheck& t) { t.cell(kSaleItems, "article_id", 1) = "999"; },
         "sale_items.xml, row 1, column \"article_id\": there is no id 999 in articles.xml"},
        {"sale of no customer", [](DataCheck& t) { t.cell(kSales, "customer_id", 1) = "42"; },
         "sales.xml, row 1, column \"customer_id\": there is no id 42 in customers.xml"},
        {"invoice number already used",
         [](DataCheck& t) { t.cell(kCompanyData, "next_invoice_no", 1) = "1001"; },
         "company_data.xml, row 1, column \"next_invoice_no\": the next invoice number 1001 is "
         "not above 1001, already used in sales.xml row 1"},
        {"company row without id 1", [](DataCheck& t) { t.cell(kCompanyData, "id", 1) = "2"; },
         "company_data.xml, row 1, column \"id\": the company row must have id 1"},
        {"two company rows",
         [](DataCheck& t) {
             auto& rows = t.tables.at(kCompanyData);
             rows.push_back(rows[1]);
             // With an id of its own the copied row is no duplicate of row 1, so the number of
             // rows is the only thing left to report.
             rows.back()[0] = "2";
         },
         "company_data.xml: holds 2 data rows; the program needs exactly one, with id 1"},
    };
    // The functions change the fixture's tables in place. Each case starts again from this copy,
    // or the faults of earlier cases would pile up in its report.
    const auto clean = tables;
    for (const auto& c : cases) {
        tables = clean;
        c.make(*this);
        std::vector<std::string> expected{c.expected};
        if (!c.alsoExpected.empty())
            expected.push_back(c.alsoExpected);
        // The fault's name is printed on failure, since the loop goes on and the line number is
        // the same for every case.
        EXPECT_EQ(texts(check()), expected) << c.fault;
    }
}

TEST_F(DataCheck, AFileThatIsNoTableFileIsOneFindingAndWhatNeedsItIsLeftOut) {
    write();
    // Overwrites the file after write(), so it exists but cannot be read as a table. Both sale
    // lines refer to sale 1, yet no "there is no id" finding may follow: references into a file
    // that could not be read are not judged.
    test::writeBytes(dir.path() / "data" / files::kSales, "<CONFIG><grid>");
    auto findings = checkDataDirectory((dir.path() / "data").string());
    ASSERT_EQ(findings.size(), 1u) << findingText(findings.at(0));
    EXPECT_EQ(findings[0].file, files::kSales);
    // A row of -1 marks a finding about the file as a whole.
    EXPECT_EQ(findings[0].row, -1);
    // Only the start of the message is fixed here; the rest is the reader's own reason.
    EXPECT_EQ(findings[0].message.rfind("not a readable table file: ", 0), 0u)
        << findings[0].message;
}

TEST_F(DataCheck, FindingsComeFileByFileAndRowByRow) {
    // The edits are made in another order than the report must have: articles before sale_items,
    // then by row, and within row 2 the id before article_id.
    cell(files::kSaleItems, "article_id", 2) = "998";
    cell(files::kSaleItems, "given_qnt", 1) = "";
    cell(files::kArticles, "qnt_left", 4) = "-2";
    cell(files::kArticles, "qnt_left", 3) = "0"; // sold out is not negative
    // Row 2 already has id 2, so this edit to row 1 makes a duplicate that is reported at the
    // later row, with row 1 named as the first holder.
    tables.at(files::kSaleItems)[1].at(0) = "2";
    EXPECT_EQ(texts(check()),
              (std::vector<std::string>{
                  "articles.xml, row 4, column \"qnt_left\": the stock -2 is negative",
                  "sale_items.xml, row 1, column \"given_qnt\": \"\" is not a number",
                  "sale_items.xml, row 2, column \"id\": id 2 appears twice (also in row 1)",
                  "sale_items.xml, row 2, column \"article_id\": there is no id 998 in "
                  "articles.xml",
              }));
}

// Ids far from those the program gives, negative or near the top of the range, are told
// twice and found by a reference as any other.
TEST_F(DataCheck, IdsOutsideTheUsualRangeAreCheckedAlike) {
    // Two customers share the large id, which gives one finding at the second of them. The sale
    // refers to the same id and must find it, so it adds nothing to the report.
    cell(files::kCustomers, "id", 1) = "2000000000";
    cell(files::kCustomers, "id", 2) = "2000000000";
    cell(files::kSales, "customer_id", 1) = "2000000000";
    // Article -5 exists and is found by the first sale line; the second asks for -6, which does
    // not exist, and is the one reference reported.
    cell(files::kArticles, "id", 1) = "-5";
    cell(files::kSaleItems, "article_id", 1) = "-5";
    cell(files::kSaleItems, "article_id", 2) = "-6";
    EXPECT_EQ(texts(check()),
              (std::vector<std::string>{
                  "customers.xml, row 2, column \"id\": id 2000000000 appears twice (also in "
                  "row 1)",
                  "sale_items.xml, row 2, column \"article_id\": there is no id -6 in "
                  "articles.xml",
              }));
}

// Within a row the columns come in the order of their checks, and each column's summary
// after every row, in that same order.
TEST_F(DataCheck, ARowsFindingsFollowTheColumnsAndTheSummariesComeLast) {
    Rows& items = tables.at(files::kSaleItems);
    // Keeps the header only. The 22 rows added next refer to sale 1 and article 2, which exist, so
    // each row has just two faults: its id and its price.
    items.resize(1);
    for (int r = 1; r <= 22; ++r)
        items.push_back({"i" + std::to_string(r), "1", "2", "1", "y"});
    const auto lines = texts(check());
    // Each column lists at most 20 rows: 2 columns times 20 rows is 40 lines, plus one summary for
    // each column makes 42. Row r has its id at index 2(r - 1) and its price right after, so row
    // 20 starts at 38 and the summaries are at 40 and 41, each for the 22 - 20 = 2 rows left out.
    ASSERT_EQ(lines.size(), 42u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "sale_items.xml, row 1, column \"id\": \"i1\" is not a whole number");
    EXPECT_EQ(lines[1], "sale_items.xml, row 1, column \"sale_price\": \"y\" is not a number");
    EXPECT_EQ(lines[38], "sale_items.xml, row 20, column \"id\": \"i20\" is not a whole number");
    EXPECT_EQ(lines[40], "sale_items.xml, column \"id\": 2 more like the above are not listed");
    EXPECT_EQ(lines[41],
              "sale_items.xml, column \"sale_price\": 2 more like the above are not listed");
}

TEST_F(DataCheck, AChangeCutOffByACrashIsNamedFirst) {
    // Puts the old state on disk. The edits that follow stay in memory and reach the directory
    // only through writeFilesTogether.
    write();
    // A sale line written, its sale not yet: as a crash after the first rename leaves it.
    tables.at(files::kSaleItems).push_back({"3", "2", "2", "1", "5.00"});
    tables.at(files::kSales)
        .push_back({"2", "14.12.2026 12:00:00", "3", "1002", "5", "5", "1", "2", "1"});
    // The new sale uses 1002, so the next number has to move on to 1003, or the directory would
    // still have a finding after recovery.
    cell(files::kCompanyData, "next_invoice_no", 1) = "1003";
    // A type of its own, so that EXPECT_THROW is met by the hook's exception and not by a real
    // error from the write.
    struct Crash {};
    testing::setStepHook([](const std::string& step) {
        if (step == "rename 1")
            throw Crash{};
    });
    // The order of the files matters: sale_items comes first, so it is the one already replaced
    // when the hook throws, and its new line refers to a sale that is not there yet.
    EXPECT_THROW(
        writeFilesTogether(
            {{dir.dataFile(files::kSaleItems),
              serializeTable(test::makeTable(tables[files::kSaleItems]))},
             {dir.dataFile(files::kSales), serializeTable(test::makeTable(tables[files::kSales]))},
             {dir.dataFile(files::kCompanyData),
              serializeTable(test::makeTable(tables[files::kCompanyData]))}}),
        Crash);
    // Takes the hook away before the recovery below, which has to run undisturbed.
    testing::setStepHook({});
    EXPECT_EQ(texts(checkDataDirectory((dir.path() / "data").string())),
              (std::vector<std::string>{
                  "routesales.commit: a change cut off by a crash is not finished; the program "
                  "finishes it at its next start, and what follows may come from it",
                  "sale_items.xml, row 3, column \"sale_id\": there is no id 2 in sales.xml"}));
    // Finishes the remaining renames from the commit record. The sale then exists, the next
    // invoice number is above it, and both findings are gone.
    recoverDirectory((dir.path() / "data").string());
    EXPECT_EQ(texts(checkDataDirectory((dir.path() / "data").string())),
              std::vector<std::string>{});
}

// Seven tiny files declaring as many rows as the format allows: every empty row is a fault,
// and the report lists a few of each kind, then how many more.
TEST_F(DataCheck, TheLargestCountsAFileMayDeclareGiveABoundedReport) {
    write();
    for (const auto& [name, rows] : tables) {
        Table t = test::makeTable({rows[0]});
        // The row count is limited both by 1,000,000 rows and by 4,000,000 cells. The 9 columns of
        // sales give 444,444 rows, while a file of 4 columns or fewer stops at the row limit.
        t.setRowCount(std::min<int>(1'000'000, static_cast<int>(4'000'000 / rows[0].size())));
        test::writeBytes(dir.dataFile(name), serializeTable(t));
    }
    const auto findings = checkDataDirectory((dir.path() / "data").string());
    const auto lines = texts(findings);
    EXPECT_LT(findings.size(), 2000u);
    // sale_items.xml: 5 columns, so 800,000 rows, all but the header empty.
    auto count = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    // Each of its five columns that must convert lists 20 rows.
    EXPECT_EQ(count("sale_items.xml, row "), 20 * 5);
    // Of the 800,000 rows one is the header, which leaves 799,999 empty ids; 20 are listed and
    // 799,979 are counted in the summary.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "sale_items.xml, column \"id\": 799979 more like the above are not listed"),
              lines.end());
    // The summaries follow their file's rows.
    EXPECT_EQ(findings.back().file, files::kCompanyData);
}

TEST_F(DataCheck, ARefusedRecordAndAFileThatIsNoRegularFileAreFindings) {
    write();
    const fs::path data = dir.path() / "data";
    // The record is encoded in the proper form, so what gets it refused is the name in its entry
    // and not damaged bytes.
    test::writeBytes(
        detail::commitRecordPath(data.string()),
        detail::encodeCommitRecord({{"evil.sh.0123456789abcdef.rstmp", "evil.sh", 0, 0}}));
    // Before recovery: named, and said not to be applied.
    EXPECT_EQ(texts(checkDataDirectory(data.string())),
              std::vector<std::string>{
                  "routesales.commit: the record of a change is not one of ours (entry 1 names "
                  "'evil.sh', which is not a table file of this directory); the program never "
                  "applies it, and sets it aside at its next start"});
    // Recovery reports the refusal and sets the record aside under another name, which is why the
    // check below finds routesales.commit.refused.
    EXPECT_FALSE(recoverDirectory(data.string()).refused.empty());
#ifndef _WIN32
    // The table file has to go first, as mkfifo fails on a path that exists.
    fs::remove(data / files::kPayments);
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The checker
    // has to notice the kind of file, or this test would hang.
    ASSERT_EQ(::mkfifo((data / files::kPayments).string().c_str(), 0600), 0);
#endif
    const auto lines = texts(checkDataDirectory(data.string()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("routesales.commit.refused: a commit record that named files not "
                             "its own was refused",
                             0),
              0u)
        << lines[0];
#ifndef _WIN32
    // The payments file is replaced only where mkfifo exists, so the exact count and the second
    // finding are checked only there.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("payments.xml: not a readable table file: "), std::string::npos);
    EXPECT_NE(lines[1].find("is a FIFO, not a file"), std::string::npos) << lines[1];
#endif
}

TEST_F(DataCheck, NoCheckOfAMissingDirectoryOrOfDataBeingChanged) {
    write();
    // A directory that is not there is an error of the call, not a finding, so it cannot be
    // mistaken for an empty report.
    EXPECT_THROW(checkDataDirectory((dir.path() / "nowhere").string()), Error);
    // The system lock taken directly stands for another process.
    auto other = platform::tryLockDirectory((dir.path() / "data").string());
    // A handle of -1 means the lock was not obtained, and without it the next expectation would
    // prove nothing.
    ASSERT_NE(other.handle, -1);
    EXPECT_THROW(checkDataDirectory((dir.path() / "data").string()), DataInUse);
    platform::unlockDirectory(other);
}

} // namespace
} // namespace rs
