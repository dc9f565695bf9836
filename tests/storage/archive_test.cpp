// Old sales and payments move into an archive directory: which rows move, which stay, and
// that the data directory is all as before or all as after whatever stops the move.

#include "storage/archive.h"

#include "base/error.h"
#include "base/platform.h"
#include "storage/backup.h"
#include "storage/commit.h"
#include "storage/datacheck.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/table.h"

#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::filesIn;
using test::Rows;

// The cut-off day used by default. A row dated 30.04.2024 23:59:59 is old, while one dated
// 01.05.2024 00:00:00 is not.
const Day kMay{2024, 5, 1};

Rows header(const char* file) {
    return {files::headerRow(file)};
}

// A sale row of customer 4 whose invoice number is its id.
std::vector<std::string> sale(const std::string& id, const std::string& date) {
    return {id, date, "4", id, "2.5", "2.5", "1", "2", "1"};
}
// The second column ties the line to its sale, and a line has no date of its own: it leaves or
// stays with that sale.
std::vector<std::string> line(const std::string& id, const std::string& saleId) {
    return {id, saleId, "1", "1", "2.50"};
}
std::vector<std::string> payment(const std::string& id, const std::string& date) {
    return {id, date, "9", "5.00"};
}

// Works on two sibling folders of a temporary directory: data, filled by writeData, and archive,
// which is left for the run or the test to create. Tests fill the data, call run, and compare
// either ids or whole file contents in both folders.
class Archive : public ::testing::Test {
protected:
    // The hooks are set through free functions and outlive the fixture object, so they are cleared
    // here too. Otherwise a test that ends early could leave a failure armed for the next one.
    ~Archive() override {
        testing::failNthWrite(0);
        testing::failNthRename(0);
        testing::setStepHook({});
    }

    fs::path data() const { return dir.path() / "data"; }
    fs::path archive() const { return dir.path() / "archive"; }

    // The seven files, with these sales, lines and payments.
    void writeData(const Rows& sales, const Rows& items, const Rows& payments) {
        auto write = [&](const char* name, const Rows& rows) {
            test::writeTable((data() / name).string(), rows);
        };
        write(files::kAppUsers, {{"code", "name", "password"}, {"1", "Иван", "1"}});
        write(files::kArticles, test::articleRows());
        write(files::kCustomers, test::customerRows());
        write(files::kCompanyData, test::companyRows("41"));
        // The header goes in first and the same variable is then reused for the next table, so
        // each table must be written before it is assigned again.
        Rows all = header(files::kSales);
        all.insert(all.end(), sales.begin(), sales.end());
        write(files::kSales, all);
        all = header(files::kSaleItems);
        all.insert(all.end(), items.begin(), items.end());
        write(files::kSaleItems, all);
        all = header(files::kPayments);
        all.insert(all.end(), payments.begin(), payments.end());
        write(files::kPayments, all);
    }

    // Sales around the day, one sale of two lines, one without lines, a payment each side.
    void writeTypicalData() {
        writeData({sale("1", "15.03.2023 10:00:00"), sale("2", "30.04.2024 23:59:59"),
                   sale("3", "01.05.2024 00:00:00"), sale("4", "31.12.2024 08:00:00"),
                   sale("5", "")},
                  {line("10", "1"), line("11", "1"), line("12", "3"), line("13", "4")},
                  {payment("1", "01.02.2024 09:00:00"), payment("2", "01.05.2024 09:00:00"),
                   payment("3", "02.05.2024 09:00:00")});
    }

    ArchiveResult run(const Day& before = kMay) {
        return archiveBefore(data().string(), before, archive().string());
    }

    static Rows rowsOf(const fs::path& folder, const char* name) {
        return test::readTable((folder / name).string());
    }

    // The ids (column 0) of a file's data rows.
    static std::vector<std::string> idsIn(const fs::path& folder, const char* name) {
        std::vector<std::string> ids;
        const Rows rows = rowsOf(folder, name);
        // Starts at 1 because row 0 holds the column names.
        for (std::size_t r = 1; r < rows.size(); ++r)
            ids.push_back(rows[r][0]);
        return ids;
    }

    // The marker of an archive of the data directory, as a first run writes it.
    void mark(const fs::path& folder) {
        // The path is written in absolute form, since a marker with a relative path is refused.
        test::writeBytes(folder / kArchiveMarker,
                         "[Archive]\r\nDataDir=" + absoluteDirectory(data().string()) + "\r\n");
    }

    // The run is refused with a text holding `message`, and neither folder changes.
    void expectRefused(const std::string& what, const std::string& message) {
        // Both folders are read before the run, so a test must have put the archive folder into
        // its refused state before calling this. Comparing whole contents also catches a stray
        // file that a refused run leaves behind.
        const Bytes data0 = filesIn(data()), archive0 = filesIn(archive());
        try {
            run();
            ADD_FAILURE() << what << ": no refusal";
        } catch (const Error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(message), std::string::npos) << what << ": " << text;
            EXPECT_NE(text.find("nothing was archived"), std::string::npos) << text;
        }
        EXPECT_EQ(filesIn(data()), data0) << what;
        EXPECT_EQ(filesIn(archive()), archive0) << what;
    }

    void expectCheckClean() {
        // An archive holds the same seven files as a data directory, so the same check applies to
        // both. The findings are joined into one string so that a failure prints them all.
        for (const fs::path& d : {data(), archive()}) {
            std::string found;
            for (const auto& f : checkDataDirectory(d.string()))
                found += findingText(f) + "\n";
            EXPECT_EQ(found, "") << d;
        }
    }

    test::TempAppDir dir;
};

TEST(ArchiveDay, ReadsOnlyRealDaysAsYyyyMmDd) {
    // The y, m and d values count only where ok is true. The February rows cover the century rule:
    // 1900 is no leap year, 2000 is one because it divides by 400.
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    } cases[] = {
        {"2024-05-01", true, 2024, 5, 1},
        {"2024-02-29", true, 2024, 2, 29},
        {"2023-02-29", false, 0, 0, 0},
        {"1900-02-29", false, 0, 0, 0},
        {"2000-02-29", true, 2000, 2, 29},
        {"2024-04-31", false, 0, 0, 0},
        {"2024-13-01", false, 0, 0, 0},
        {"2024-00-10", false, 0, 0, 0},
        {"2024-5-1", false, 0, 0, 0},
        {"01.05.2024", false, 0, 0, 0},
        {"2024-05-01 ", false, 0, 0, 0},
        {"0999-05-01", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::optional<Day> day = parseIsoDate(c.text);
        EXPECT_EQ(day.has_value(), c.ok) << c.text;
        // The test for a value keeps a wrongly refused date a plain failure; reading an empty
        // optional would be undefined.
        if (c.ok && day) {
            EXPECT_TRUE(day->year == c.y && day->month == c.m && day->day == c.d) << c.text;
        }
    }
}

// The row selection alone, on tables in memory: which rows move, which the archive holds
// already, and how many old rows stay.
TEST(ArchiveRows, ChoosesTheRowsThatLeave) {
    using Ids = std::vector<std::string>;
    // The moved lists name rows to be added to the archive, heldSales those it has already. The
    // count in kept covers rows that are old or undated but have to stay; rows that are simply
    // recent are not counted. In the second case it is 4: sales 3, 4 and 5 and payment 1, whose
    // dates cannot be read.
    struct Case {
        const char* what;
        Rows sales, items, payments;
        Rows archivedSales; // empty: a new archive
        Ids movedSales, movedItems, movedPayments, heldSales;
        int kept;
    } cases[] = {
        {"around the day",
         {sale("1", "15.03.2023 10:00:00"), sale("2", "30.04.2024 23:59:59"),
          sale("3", "01.05.2024 00:00:00"), sale("4", "31.12.2024 08:00:00"), sale("5", "")},
         {line("10", "1"), line("11", "1"), line("12", "3"), line("13", "4")},
         {payment("1", "01.02.2024 09:00:00"), payment("2", "01.05.2024 09:00:00"),
          payment("3", "02.05.2024 09:00:00")},
         {},
         {"1", "2"},
         {"10", "11"},
         {"1"},
         {},
         1},
        // The day alone dates a row; a day the calendar does not have is no date.
        {"dates read by their day",
         {sale("1", "15.03.2023"), sale("2", "15.03.2023 10.00.00"),
          sale("3", "31.02.2023 10:00:00"), sale("4", "15.03.2023T10:00:00"),
          sale("5", "5.03.2023 10:00:00"), sale("6", "01.06.2024 10:00:00")},
         {},
         {payment("1", "00.01.2023 10:00:00"), payment("2", "01.06.2024 10:00:00")},
         {},
         {"1", "2"},
         {},
         {},
         {},
         4},
        {"the largest line keeps its old sale",
         {sale("1", "01.01.2020 10:00:00"), sale("2", "02.01.2020 10:00:00"),
          sale("3", "01.06.2024 10:00:00")},
         {line("1", "2"), line("2", "3"), line("5", "1"), line("4", "1")},
         {},
         {},
         {"2"},
         {"1"},
         {},
         {},
         1},
        // A run cut off after it wrote the archive: its rows leave now, whatever their day;
        // the largest id stays even so.
        {"held by the archive already",
         {sale("1", "01.06.2024 10:00:00"), sale("2", "01.01.2020 10:00:00"),
          sale("3", "01.06.2024 10:00:00")},
         {},
         {},
         {sale("1", "01.06.2024 10:00:00"), sale("3", "01.06.2024 10:00:00")},
         {"2"},
         {},
         {},
         {"1"},
         0},
    };
    for (const auto& c : cases) {
        // Puts the file's header row above the given rows, so a case without rows still yields a
        // valid table with columns.
        auto table = [](const char* file, const Rows& rows) {
            Rows all = header(file);
            all.insert(all.end(), rows.begin(), rows.end());
            return Table::fromRows(all);
        };
        const Table sales = table(files::kSales, c.sales),
                    items = table(files::kSaleItems, c.items),
                    payments = table(files::kPayments, c.payments),
                    archivedSales = table(files::kSales, c.archivedSales),
                    archivedItems = table(files::kSaleItems, {}),
                    archivedPayments = table(files::kPayments, {});
        // A new archive is passed as null pointers, which differs from an archive whose tables
        // have a header and no rows. Here an empty archivedSales stands for the new archive.
        const bool existing = !c.archivedSales.empty();
        const detail::ArchiveRows rows = detail::selectArchiveRows(
            {sales, existing ? &archivedSales : nullptr, "s", "as"},
            {items, existing ? &archivedItems : nullptr, "i", "ai"},
            {payments, existing ? &archivedPayments : nullptr, "p", "ap"}, kMay);
        // The flags are indexed by table row with the header included, so flag r belongs to row r.
        // Using at() turns a flag list shorter than the table into an exception instead of a read
        // past its end.
        auto chosen = [](const Table& t, const std::vector<bool>& rowsChosen) {
            Ids ids;
            for (int r = 1; r < t.rowCount(); ++r)
                if (rowsChosen.at(static_cast<std::size_t>(r)))
                    ids.push_back(t.cell(0, r));
            return ids;
        };
        EXPECT_EQ(chosen(sales, rows.sales.moved), c.movedSales) << c.what;
        EXPECT_EQ(chosen(items, rows.items.moved), c.movedItems) << c.what;
        EXPECT_EQ(chosen(payments, rows.payments.moved), c.movedPayments) << c.what;
        // Held rows are kept apart from moved ones: they leave the data too, but adding them to
        // the archive again would store them twice. In the last case sale 2 is moved and sale 1 is
        // held; sale 3 is in the archive as well but stays as the largest id.
        EXPECT_EQ(chosen(sales, rows.sales.held), c.heldSales) << c.what;
        EXPECT_EQ(rows.result.sales, static_cast<int>(c.movedSales.size())) << c.what;
        EXPECT_EQ(rows.result.saleItems, static_cast<int>(c.movedItems.size())) << c.what;
        EXPECT_EQ(rows.result.payments, static_cast<int>(c.movedPayments.size())) << c.what;
        EXPECT_EQ(rows.result.finished, static_cast<int>(c.heldSales.size())) << c.what;
        EXPECT_EQ(rows.result.kept, c.kept) << c.what;
    }
}

TEST(ArchiveRows, RefusesTablesItCannotChooseFrom) {
    const Table sales =
        Table::fromRows({files::headerRow(files::kSales), sale("1", "01.01.2020 10:00:00"),
                         sale("2", "01.06.2024 10:00:00")});
    const Table items = Table::fromRows({files::headerRow(files::kSaleItems)});
    const Table payments = Table::fromRows({files::headerRow(files::kPayments)});
    // Same id as the first row of sales but a day later, 02.01.2020 against 01.01.2020. Equal
    // content would make it a row held from an earlier run; different content cannot be merged
    // without losing one of the two.
    const Table otherRow =
        Table::fromRows({files::headerRow(files::kSales), sale("1", "02.01.2020 10:00:00")});
    const Table badId =
        Table::fromRows({files::headerRow(files::kSales), sale("x", "01.01.2020 10:00:00")});
    const Table noDate = Table::fromRows({{"id"}, {"1"}});
    struct Case {
        const char* what;
        detail::MovingTable sales;
        std::string message;
    } cases[] = {
        {"the archive holds id 1 otherwise",
         {sales, &otherRow, "s.xml", "as.xml"},
         "'as.xml': it holds id 1 already, with other content than 's.xml' row 1; nothing was "
         "archived"},
        {"an id that is no number",
         {badId, nullptr, "s.xml", "as.xml"},
         "'s.xml': row 1: the id \"x\" is not a whole number; nothing was archived"},
        {"other columns in the archive",
         {sales, &noDate, "s.xml", "as.xml"},
         "'as.xml': its columns are not those of 's.xml'; nothing was archived"},
    };
    // The lines and payments are valid tables without rows, so a refusal can come only from the
    // sales. The whole message is compared, including its row number, which counts the first data
    // row as 1.
    for (const auto& c : cases) {
        try {
            detail::selectArchiveRows(c.sales, {items, nullptr, "i.xml", "ai.xml"},
                                      {payments, nullptr, "p.xml", "ap.xml"}, kMay);
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST_F(Archive, MovesTheRowsDatedBeforeTheDayAndKeepsTheRest) {
    writeTypicalData();
    // Taken before the run, to prove that the files without moving rows keep their exact bytes in
    // the data and reach the archive as identical copies.
    const Bytes untouched = filesIn(data());
    const ArchiveResult r = run();
    EXPECT_EQ(r.sales, 2);
    EXPECT_EQ(r.saleItems, 2);
    EXPECT_EQ(r.payments, 1);
    EXPECT_EQ(r.finished, 0);
    EXPECT_EQ(r.kept, 1); // sale 5, whose date is no date

    struct Case {
        const char* file;
        std::vector<std::string> kept, moved;
    } cases[] = {
        // 2: the last second before the day; 3: the day's first second stays.
        {files::kSales, {"3", "4", "5"}, {"1", "2"}},
        // Sale 1's two lines go with it; sale 2 had none.
        {files::kSaleItems, {"12", "13"}, {"10", "11"}},
        {files::kPayments, {"2", "3"}, {"1"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsIn(data(), c.file), c.kept) << c.file;
        EXPECT_EQ(idsIn(archive(), c.file), c.moved) << c.file;
    }
    // Moved rows keep every cell; the rest of the archive is the data as it was.
    EXPECT_EQ(rowsOf(archive(), files::kSales)[2], sale("2", "30.04.2024 23:59:59"));
    for (const char* name :
         {files::kAppUsers, files::kArticles, files::kCustomers, files::kCompanyData})
        EXPECT_EQ(test::readBytes(archive() / name), untouched.at(name)) << name;
    // Stock and debts are where they were.
    for (const char* name : {files::kArticles, files::kCustomers, files::kCompanyData})
        EXPECT_EQ(test::readBytes(data() / name), untouched.at(name)) << name;
    expectCheckClean();
}

// New ids are the largest + 1: the largest of each file never leaves, whatever its date.
TEST_F(Archive, TheLargestIdsStayWithTheirSale) {
    struct Case {
        const char* what;
        Rows sales, items, payments;
        std::vector<std::string> keptSales, keptItems, keptPayments;
    } cases[] = {
        {"all old",
         {sale("1", "01.01.2020 10:00:00"), sale("2", "02.01.2020 10:00:00")},
         {line("1", "1"), line("2", "2")},
         {payment("1", "01.01.2020 10:00:00"), payment("2", "01.01.2020 11:00:00")},
         {"2"},
         {"2"},
         {"2"}},
        {"the largest line is an old sale's",
         {sale("1", "01.01.2020 10:00:00"), sale("2", "02.01.2020 10:00:00"),
          sale("3", "01.06.2024 10:00:00")},
         {line("1", "2"), line("2", "3"), line("5", "1"), line("4", "1")},
         {},
         {"1", "3"},
         {"2", "5", "4"},
         {}},
        {"ids out of order",
         {sale("9", "01.01.2020 10:00:00"), sale("3", "01.01.2020 10:00:00")},
         {},
         {payment("7", "01.01.2020 10:00:00"), payment("8", "01.06.2024 10:00:00"),
          payment("2", "01.01.2020 10:00:00")},
         {"9"},
         {},
         {"8"}},
    };
    for (const auto& c : cases) {
        // Each case needs a new archive: rows left from the case before would count as already
        // archived and change what leaves.
        fs::remove_all(archive());
        writeData(c.sales, c.items, c.payments);
        run();
        EXPECT_EQ(idsIn(data(), files::kSales), c.keptSales) << c.what;
        EXPECT_EQ(idsIn(data(), files::kSaleItems), c.keptItems) << c.what;
        EXPECT_EQ(idsIn(data(), files::kPayments), c.keptPayments) << c.what;
        expectCheckClean();
    }
}

TEST_F(Archive, NothingOldChangesNothingAndMakesNoArchive) {
    writeTypicalData();
    const Bytes before = filesIn(data());
    // The oldest row is sale 1 of 15.03.2023, so nothing lies before this day, and sale 5 without
    // a date must not count as old. With no row to move, not even the archive folder may appear.
    const ArchiveResult r = run({2023, 1, 1});
    EXPECT_EQ(r.sales + r.saleItems + r.payments, 0);
    EXPECT_EQ(filesIn(data()), before);
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(Archive, ASecondRunAppendsToTheArchive) {
    writeTypicalData();
    run({2024, 1, 1});
    EXPECT_EQ(idsIn(archive(), files::kSales), (std::vector<std::string>{"1"}));
    EXPECT_EQ(idsIn(archive(), files::kPayments), std::vector<std::string>{});
    // Meanwhile article 3 was deleted from the data: the archive keeps it for its lines.
    Rows articles = test::articleRows();
    // Index 3 is article 3, as index 0 is the header.
    articles.erase(articles.begin() + 3);
    test::writeTable((data() / files::kArticles).string(), articles);

    const ArchiveResult r = run();
    EXPECT_EQ(r.sales, 1);
    EXPECT_EQ(r.saleItems, 0);
    EXPECT_EQ(r.payments, 1);
    EXPECT_EQ(idsIn(archive(), files::kSales), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(idsIn(archive(), files::kSaleItems), (std::vector<std::string>{"10", "11"}));
    EXPECT_EQ(idsIn(archive(), files::kPayments), (std::vector<std::string>{"1"}));
    // The current articles come first, in the order of the data, and article 3, which only the
    // archive still has, follows them. Dropping it could leave archived lines without their
    // article.
    EXPECT_EQ(idsIn(archive(), files::kArticles), (std::vector<std::string>{"1", "2", "4", "3"}));
    EXPECT_EQ(idsIn(data(), files::kSales), (std::vector<std::string>{"3", "4", "5"}));
    expectCheckClean();
}

TEST_F(Archive, RefusesWhatIsNoArchiveOfTheseFilesAndChangesNothing) {
    struct Case {
        const char* what;
        // Builds the folder that the run must refuse. It is called after the data is written,
        // because most of the cases start from a copy of the data directory.
        std::function<void(const fs::path& archive)> make;
        std::string message;
    } cases[] = {
        {"some files only",
         [](const fs::path& a) {
             fs::create_directories(a);
             test::writeTable((a / files::kSales).string(), header(files::kSales));
         },
         "it holds some of the seven data files but not appusers.xml, so it is no archive"},
        {"other columns",
         [&](const fs::path& a) {
             fs::copy(data(), a);
             test::writeTable((a / files::kSales).string(), {{"id", "sale_date"}});
         },
         "its columns are not those of"},
        {"the same id with other content",
         [&](const fs::path& a) {
             // Sale 1 is dated 15.03.2023 in the data and 16.03.2023 here, so the two rows share
             // an id but not their content.
             fs::copy(data(), a);
             test::writeTable((a / files::kSales).string(),
                              {files::headerRow(files::kSales), sale("1", "16.03.2023 10:00:00")});
         },
         "it holds id 1 already, with other content"},
        {"a link instead of a file",
         [&](const fs::path& a) {
             fs::copy(data(), a);
             fs::remove(a / files::kPayments);
             std::error_code ec;
             // With an error code the call reports a missing right instead of throwing, which lets
             // the case fall back to a directory of the same name. Either way payments.xml is no
             // regular file, and the expected text is just its name.
             fs::create_symlink(data() / files::kPayments, a / files::kPayments, ec);
             if (ec) // no links here (Windows without the right): a directory does as well
                 fs::create_directory(a / files::kPayments);
         },
         "payments.xml"},
    };
    for (const auto& c : cases) {
        fs::remove_all(archive());
        writeTypicalData();
        c.make(archive());
        // The marker is right for this data directory, so the refusal has to come from the table
        // files and not from a missing mark.
        mark(archive());
        expectRefused(c.what, c.message);
    }
    // The data directory cannot be its own archive, and below, a directory without data files
    // cannot be archived, even into a folder that exists.
    EXPECT_THROW(archiveBefore(data().string(), kMay, data().string()), Error);
    fs::create_directories(dir.path() / "data2");
    EXPECT_THROW(archiveBefore((dir.path() / "data2").string(), kMay, archive().string()), Error);
}

// An archive is only ever a folder the archive made for this data directory: live data, a
// backup or an unmarked folder of table files is never written into.
TEST_F(Archive, WritesOnlyIntoAFolderMarkedForThisDataDirectory) {
    // The refusal shared by several cases; the loop also compares against it to pick out the cases
    // in which no marker may have been made.
    const std::string unmarked = std::string("but no ") + kArchiveMarker +
                                 ", so it is a data directory, a backup or an archive made "
                                 "before archives were marked";
    const fs::path other = dir.path() / "other";
    fs::create_directories(other);
    // Copies the whole data directory and then adds the marker, so its tables are in order and the
    // marker's text alone decides the outcome.
    auto markNaming = [](const fs::path& a, const std::string& text) {
        fs::copy(a.parent_path() / "data", a);
        test::writeBytes(a / kArchiveMarker, text);
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path& archive)> make;
        std::string message;
    } cases[] = {
        {"another salesman's data directory",
         [](const fs::path& a) { fs::copy(a.parent_path() / "data", a); }, unmarked},
        {"a backup", [&](const fs::path& a) { backupDataFiles(data().string(), a.string()); },
         unmarked},
        {"one table file",
         [](const fs::path& a) {
             fs::create_directories(a);
             test::writeTable((a / files::kSales).string(), header(files::kSales));
         },
         unmarked},
        {"a commit record",
         [](const fs::path& a) {
             fs::create_directories(a);
             test::writeBytes(a / "routesales.commit", "routesales commit record 1\n");
         },
         unmarked},
        {"the archive of another data directory",
         [&](const fs::path& a) {
             markNaming(a, "[Archive]\r\nDataDir=" + absoluteDirectory(other.string()) + "\r\n");
         },
         "it is the archive of '" + absoluteDirectory(other.string()) + "', not of"},
        {"a marker naming nothing", [&](const fs::path& a) { markNaming(a, "[Archive]\r\n"); },
         "it does not name the data directory"},
        {"a marker naming two",
         [&](const fs::path& a) {
             // Both lines name the correct directory, and the marker is still refused: it has to
             // name exactly one.
             const std::string line = "DataDir=" + absoluteDirectory(data().string()) + "\n";
             markNaming(a, line + line);
         },
         "it does not name the data directory"},
        {"a relative path", [&](const fs::path& a) { markNaming(a, "DataDir=data\n"); },
         "it does not name the data directory"},
        {"a marker that is a folder",
         [](const fs::path& a) { fs::create_directories(a / kArchiveMarker); }, kArchiveMarker},
    };
    for (const auto& c : cases) {
        fs::remove_all(archive());
        writeTypicalData();
        c.make(archive());
        expectRefused(c.what, c.message);
        // A refused run must not leave a marker behind, or the next run would take this folder for
        // an archive and write into it.
        if (c.message == unmarked) {
            EXPECT_FALSE(fs::exists(archive() / kArchiveMarker)) << c.what;
        }
    }

    // A data directory is no archive either way round.
    fs::remove_all(archive());
    // Marks the data directory itself, with its own path. The marker's presence there is enough
    // for a refusal, and no archive folder may be created on the way.
    mark(data());
    try {
        run();
        ADD_FAILURE() << "a data directory holding a marker";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("so it is an archive, not a data directory"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(archive()));
}

TEST_F(Archive, AFolderWithoutTableFilesIsMarkedAndAnOldArchiveIsTakenOnceMarked) {
    writeTypicalData();
    fs::create_directories(archive());
    // A file that is no table does not make the folder a data directory, so the run may use it and
    // mark it.
    test::writeBytes(archive() / "readme.txt", "old sales");
    run();
    const std::string marker = test::readBytes(archive() / kArchiveMarker);
    // The line break in front of the text makes sure that the entry starts a line of its own.
    EXPECT_NE(marker.find("\nDataDir=" + absoluteDirectory(data().string()) + "\r\n"),
              std::string::npos)
        << marker;
    EXPECT_EQ(idsIn(archive(), files::kSales), (std::vector<std::string>{"1", "2"}));

    // An archive made before archives were marked: refused, saying how it is taken on.
    fs::remove(archive() / kArchiveMarker);
    // This line alone, without a section heading or a line end, has to be enough, because the
    // refusal tells the user to write just that.
    const std::string line = "DataDir=" + absoluteDirectory(data().string());
    try {
        run({2025, 1, 1});
        ADD_FAILURE() << "an unmarked archive";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "write the line \"" + line + "\" into '" +
                      platform::fromPath(platform::toPath(absoluteDirectory(archive().string())) /
                                         kArchiveMarker) +
                      "'"),
                  std::string::npos)
            << e.what();
    }
    test::writeBytes(archive() / kArchiveMarker, line);
    const ArchiveResult r = run({2025, 1, 1});
    EXPECT_EQ(r.sales, 1);
    EXPECT_EQ(idsIn(archive(), files::kSales), (std::vector<std::string>{"1", "2", "3"}));
    expectCheckClean();
}

// The child of the crash test: the archive of RS_CRASH_DIR/data into RS_CRASH_DIR/archive,
// ended at once (std::_Exit, no clean-up) right after step RS_CRASH_STEP of its writes;
// leaves "finished" when that step never came.
TEST(ArchiveCrash, DISABLED_Child) {
    const fs::path dir = platform::toPath(test::envOr("RS_CRASH_DIR", ""));
    ASSERT_FALSE(dir.empty());
    // Without the variable the step is 0, which the counter never equals as it starts from 1, so
    // the archive runs to its end.
    const int crashAt = std::stoi(test::envOr("RS_CRASH_STEP", "0"));
    int steps = 0;
    // The hook runs once for each step and counts it. It ends the process with code 0, so the exit
    // code does not tell a cut-off run from a complete one; the "finished" file does.
    testing::setStepHook([&](const std::string&) {
        if (++steps == crashAt)
            std::_Exit(0);
    });
    archiveBefore(platform::fromPath(dir / "data"), kMay, platform::fromPath(dir / "archive"));
    // The hook refers to local variables of this test, so it must be gone before they are.
    testing::setStepHook({});
    test::writeBytes(dir / "finished", "");
}

// A crash after any step of the archive's writes, or a failed write or rename: the data
// directory is all as before or all as after, and a second run ends where one uninterrupted
// run ends.
TEST_F(Archive, ACrashOrFailureLeavesAllOldOrAllNewAndARerunFinishes) {
    writeTypicalData();
    const Bytes old = filesIn(data());
    run();
    // One undisturbed run supplies the expected end state: every interrupted run must reach these
    // same bytes in both folders.
    const Bytes moved = filesIn(data()), archived = filesIn(archive());
    // Puts the start state back: no archive, no sign of a finished child, and the original bytes
    // in each data file.
    auto reset = [&] {
        fs::remove_all(archive());
        fs::remove(dir.path() / "finished");
        for (const auto& [name, bytes] : old)
            test::writeBytes(data() / name, bytes);
    };
    // What the program's next start finds, then the same command again.
    auto expectEndsRight = [&](const std::string& what) {
        // Recovery comes first, as a crash may leave the data files half replaced. Only after it
        // do the files have to match one of the two known states; the run that follows must then
        // reach the full result from either. The return value says which state recovery found.
        recoverDirectory(data().string());
        const Bytes now = filesIn(data());
        EXPECT_TRUE(now == old || now == moved) << what;
        run();
        EXPECT_EQ(filesIn(data()), moved) << what;
        EXPECT_EQ(filesIn(archive()), archived) << what;
        expectCheckClean();
        return now == moved;
    };

    int olds = 0, news = 0;
    // Moves the crash one step further each time until the child gets through and leaves its
    // "finished" file. The bound of 100 stops the loop if that file never comes.
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 100) << "the archive never finished";
        reset();
        test::runTestInChild("ArchiveCrash.DISABLED_Child",
                             {{"RS_CRASH_DIR", platform::fromPath(dir.path())},
                              {"RS_CRASH_STEP", std::to_string(step)}});
        if (fs::exists(dir.path() / "finished"))
            break;
        (expectEndsRight("crash after step " + std::to_string(step)) ? news : olds)++;
    }
    // The archive's 18 steps and the data's 4 before its record leave the old files; the
    // data's 6 from its record on, the new.
    EXPECT_EQ(olds, 22);
    // Together with the 22 above this makes 28 steps, so the child first finishes when asked to
    // crash at step 29. A change in how files are written shifts these counts.
    EXPECT_EQ(news, 6);

    // Seven archive files and three data files: every write, every rename.
    for (int n = 1; n <= 10; ++n) {
        for (bool rename : {false, true}) {
            // Each failure starts from the old files and no archive, so the count n always begins
            // at the first archive file; 8 to 10 are the data files.
            reset();
            (rename ? testing::failNthRename : testing::failNthWrite)(n);
            EXPECT_THROW(run(), Error) << n;
            // Both failures are switched off before the checks, because the run inside
            // expectEndsRight has to succeed.
            testing::failNthWrite(0);
            testing::failNthRename(0);
            // Unlike after a crash, the old files must be back as soon as the error is reported,
            // before any recovery has run. This holds even for the tenth file, when the others
            // were already handled.
            EXPECT_EQ(filesIn(data()), old) << (rename ? "rename " : "write ") << n;
            expectEndsRight((rename ? "rename " : "write ") + std::to_string(n));
        }
    }
}

// Killed after any step, then run again with another day and nothing between (the archive is
// never opened by the program's start): every sale, line and payment is in the data
// directory or the archive, once, and both pass the check.
TEST_F(Archive, ARunCutOffAtAnyStepIsFinishedByTheNextWhateverItsDay) {
    writeTypicalData();
    const Bytes old = filesIn(data());
    // Joins the rows of both folders without dropping repeats, so a row held twice makes the table
    // longer and a lost one makes it shorter. Sorting starts after the header and takes away the
    // order, which depends on when a row was moved.
    auto rowsOfBoth = [&](const char* name) {
        Rows rows = rowsOf(data(), name);
        // After an early crash the archive may not have this file yet.
        if (fs::exists(archive() / name)) {
            const Rows more = rowsOf(archive(), name);
            rows.insert(rows.end(), more.begin() + 1, more.end());
        }
        std::sort(rows.begin() + 1, rows.end());
        return rows;
    };
    std::map<std::string, Rows> all;
    for (const char* name : {files::kSales, files::kSaleItems, files::kPayments})
        all[name] = rowsOfBoth(name);

    // Counts the runs that found rows both in the archive and in the data. Crashes after steps 9
    // to 22 leave that state, which makes 14; before them the archive does not count yet, after
    // them the data has already let the rows go.
    int finishedRuns = 0;
    for (int step = 1;; ++step) {
        ASSERT_LT(step, 100) << "the archive never finished";
        fs::remove_all(archive());
        fs::remove(dir.path() / "finished");
        for (const auto& [name, bytes] : old)
            test::writeBytes(data() / name, bytes);
        test::runTestInChild("ArchiveCrash.DISABLED_Child",
                             {{"RS_CRASH_DIR", platform::fromPath(dir.path())},
                              {"RS_CRASH_STEP", std::to_string(step)}});
        if (fs::exists(dir.path() / "finished"))
            break;
        // Recovery is not called here, so the run itself has to deal with what the crash left in
        // both folders. On its own this earlier day would take only sale 1 and its two lines.
        const ArchiveResult r = run({2024, 1, 1});
        // All five rows of the cut-off run must go, though sale 2 and payment 1 are not before the
        // new day: they are in the archive, and leaving them in the data would keep them twice.
        if (r.finished > 0) {
            // What the cut-off run had moved: sales 1 and 2, sale 1's two lines, payment 1.
            EXPECT_EQ(r.finished, 5) << step;
            ++finishedRuns;
        }
        for (const auto& [name, rows] : all)
            EXPECT_EQ(rowsOfBoth(name.c_str()), rows) << name << " after step " << step;
        expectCheckClean();
        // Wherever the first run was cut off, the archive must end up marked, or later runs would
        // refuse it.
        EXPECT_TRUE(fs::is_regular_file(archive() / kArchiveMarker)) << step;
    }
    // From the archive's record (its 9th step) to the data's (the 23rd): the data still held
    // what the archive held.
    EXPECT_EQ(finishedRuns, 14);
}

} // namespace
} // namespace rs
