#include "base/error.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "storage/tables.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using test::makeTable;
using test::readBytes;
using test::readTable;
using test::rowsOf;
using test::writeTable;
using Rows = std::vector<std::vector<std::string>>;

const Rows kCustomers = test::shortCustomerRows();

TEST(FindColumn, HeaderMatch) {
    Table t = makeTable({{"ID", "Name", "duty ", "Име", "name"}});
    struct Case {
        const char* name;
        int col;
    } cases[] = {
        {"id", 0},  {"Id", 0},  {"NAME", 1}, {"name", 1}, {"duty", -1}, {"duty ", 2},
        {"име", 3}, {"ИМЕ", 3}, {"иМе", 3},  {"", -1},    {"tel", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindColumn(t, c.name), c.col) << c.name;
    EXPECT_EQ(FindColumn(Table(3, 0), "id"), -1);
}

TEST(TableAccess, ExactMatchAgainstKeyMatch) {
    Table t = makeTable({{"id", "code"}, {"1", "ABC"}, {"2", "abc "}, {"3", "Жълт"}});
    EXPECT_EQ(FindRow(t, 1, "abc"), -1);
    EXPECT_EQ(FindRow(t, 1, "ABC"), 1);
    EXPECT_EQ(FindRow(t, 1, "code"), -1); // the header row is not searched
    EXPECT_EQ(FindRow(t, 5, "ABC"), -1);

    Table k = t;
    FilterRows(k, "CODE", "abc");
    EXPECT_EQ(rowsOf(k), (Rows{{"id", "code"}, {"1", "ABC"}}));
    Table cyr = t;
    FilterRows(cyr, "code", "ЖЪЛТ");
    EXPECT_EQ(rowsOf(cyr), (Rows{{"id", "code"}, {"3", "Жълт"}}));

    test::TempAppDir dir;
    test::MessageRecorder messages;
    const std::string path = dir.dataFile("codes.xml");
    writeTable(path, rowsOf(t));
    std::string result;
    EXPECT_TRUE(LookupValue(path, "id", "code", "abc", result));
    EXPECT_EQ(result, "1");
    EXPECT_TRUE(LookupValue(path, "id", "code", "жълт", result));
    EXPECT_EQ(result, "3");
    EXPECT_FALSE(LookupValue(path, "id", "code", "ab", result));
    EXPECT_EQ(result, "");
    EXPECT_TRUE(messages.messages.empty());
}

TEST(TableAccess, CellsByColumnName) {
    Table t = makeTable(kCustomers);
    EXPECT_EQ(GetCell(t, "NAME", 2), "ЕТ Мария");
    EXPECT_EQ(GetCell(t, "tel", 2), "");
    EXPECT_THROW(GetCell(t, "name", 4), RangeError);
    SetCell(t, "Duty", "5.00", 3);
    SetCell(t, "tel", "123", 3);
    EXPECT_EQ(t.cell(3, 3), "5.00");
    EXPECT_EQ(rowsOf(t)[0], kCustomers[0]);

    const int row = AppendRow(t, {"id", "tel", "name", "duty"}, {"4", "999", "Нов", "1.00"});
    EXPECT_EQ(row, 4);
    EXPECT_EQ(rowsOf(t).back(), (std::vector<std::string>{"4", "Нов", "", "1.00"}));
}

TEST(TableAccess, UpdateCells) {
    Table t =
        makeTable({{"id", "next_invoice_no"}, {"1", "41"}, {"2", "7"}, {"1", "8"}, {"1 ", "9"}});
    UpdateCells(t, "next_invoice_no", "42", "ID", "1");
    EXPECT_EQ(rowsOf(t),
              (Rows{{"id", "next_invoice_no"}, {"1", "42"}, {"2", "7"}, {"1", "42"}, {"1 ", "9"}}));

    const Rows before = rowsOf(t);
    UpdateCells(t, "next_invoice_no", "50", "id", "99"); // no row matches
    EXPECT_THROW(UpdateCells(t, "next_invoice_no", "50", "key", "1"), RangeError);
    EXPECT_THROW(UpdateCells(t, "missing", "50", "id", "2"), RangeError);
    EXPECT_EQ(rowsOf(t), before);
    UpdateCells(t, "missing", "50", "id", "99"); // no row matches: nothing to write
    Table headerOnly = makeTable({{"id"}});
    UpdateCells(headerOnly, "x", "1", "key", "1");
}

TEST(TableAccess, KeepColumnsKeepsTheTableOrder) {
    Table t = makeTable({{"id", "barcode", "Name", "price"}, {"1", "111", "Хляб", "1.20"}});
    KeepColumns(t, {"name", "ID", "tel"});
    EXPECT_EQ(rowsOf(t), (Rows{{"id", "Name"}, {"1", "Хляб"}}));
    KeepColumns(t, {});
    EXPECT_EQ(t.colCount(), 0);
}

TEST(TableAccess, FilterRowsOnAMissingColumnLeavesTheHeader) {
    Table t = makeTable(kCustomers);
    FilterRows(t, "customer_id", "1");
    EXPECT_EQ(rowsOf(t), (Rows{kCustomers[0]}));
}

TEST(MaxId, Cases) {
    EXPECT_EQ(MaxId(makeTable({{"name"}})), 0);
    EXPECT_EQ(MaxId(makeTable({{"ID"}, {"3"}, {"10"}, {"7"}})), 10);
    EXPECT_EQ(MaxId(makeTable({{"id"}, {"-3"}, {"0"}})), 0);
    EXPECT_EQ(MaxId(makeTable({{"id"}, {" 12"}, {"$10"}})), 16);
    try {
        MaxId(makeTable({{"name"}, {"x"}}));
        ADD_FAILURE() << "no id column";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Не е намерено поле ID!");
    }
    for (const char* bad : {"", "4.0", "7 ", "abc"})
        EXPECT_THROW(MaxId(makeTable({{"id"}, {"3"}, {bad}})), ConversionError) << bad;
}

// The largest id of a loaded table, kept with the table the cache holds for the file: the same
// as MaxId's walk over all rows, whatever happened to the table or the file since.
TEST(MaxId, OfALoadedTableIsTheWholeWalks) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("ids.xml");
    Table first = makeTable({{"id", "name"}, {"3", "a"}, {"10", "b"}, {"7", "c"}});
    SaveTable(first, path);
    auto load = [&] {
        Table t;
        LoadTable(t, path);
        return t;
    };
    auto grow = [](Table& t, const char* id) {
        const int r = t.appendRow();
        t.setCell(0, r, id);
        t.setCell(1, r, "x");
    };
    Table t = load();
    EXPECT_EQ(MaxId(t, path), 10);
    EXPECT_EQ(MaxId(t, path), 10);
    // Saved grown by rows, as a sale saves its lines, and loaded again, more than once.
    for (const char* id : {"12", "11", "40"}) {
        grow(t, id);
        EXPECT_EQ(MaxId(t, path), MaxId(t)) << id;
        SaveTable(t, path);
        t = load();
        EXPECT_EQ(MaxId(t, path), MaxId(t)) << id;
    }
    // Rows written or removed since the load: the largest id may be lower.
    Table lowered = load();
    lowered.setCell(0, lowered.rowCount() - 1, "1");
    EXPECT_EQ(MaxId(lowered, path), 12);
    Table shorter = load();
    shorter.deleteRow(shorter.rowCount() - 1);
    EXPECT_EQ(MaxId(shorter, path), 12);
    SaveTable(lowered, path);
    EXPECT_EQ(MaxId(load(), path), 12);
    // Another table, and a file another program wrote: their own ids.
    EXPECT_EQ(MaxId(makeTable({{"id"}, {"5"}}), path), 5);
    writeFile(path, serializeTable(makeTable({{"id", "name"}, {"2", "a"}})));
    EXPECT_EQ(MaxId(load(), path), 2);
    // A bad id is refused on every walk.
    Table bad = load();
    grow(bad, "abc");
    EXPECT_THROW(MaxId(bad, path), ConversionError);
}

TEST(LookupValue, ErrorsAreShownAndGiveFalse) {
    test::TempAppDir dir;
    test::MessageRecorder messages;
    const std::string path = dir.dataFile(files::kCustomers);
    writeTable(path, kCustomers);
    std::string result = "stale";

    EXPECT_TRUE(LookupValue(path, "duty", "id", "1", result));
    EXPECT_EQ(result, "2.25");
    EXPECT_FALSE(LookupValue(path, "tel", "id", "1", result));
    EXPECT_EQ(result, "");
    EXPECT_FALSE(LookupValue(path, "tel", "code", "1", result));
    EXPECT_FALSE(LookupValue(dir.dataFile("missing.xml"), "duty", "id", "1", result));
    test::writeBytes(dir.dataFile("empty.xml"), "");
    EXPECT_FALSE(LookupValue(dir.dataFile("empty.xml"), "duty", "id", "1", result));
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{
                  "Грешка при четенето на данни: Колона tel не е намерена в таблица " + path + "!",
                  "Грешка при четенето на данни: Колона code не е намерена в таблица " + path + "!",
                  "Грешка при четенето на данни: Grid file doesn't exists",
                  "Грешка при четенето на данни: In '" + dir.dataFile("empty.xml") +
                      "' (line 1 pos 1): no element found",
              }));

    messages.clear();
    writeTable(path, {kCustomers[0]});
    EXPECT_FALSE(LookupValue(path, "duty", "id", "1", result));
    EXPECT_TRUE(messages.messages.empty());
}

TEST(TableFiles, LoadFiltered) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile(files::kCustomers);
    writeTable(path, kCustomers);
    Table t = LoadFiltered(path, "barcode", "222");
    EXPECT_EQ(rowsOf(t), (Rows{kCustomers[0], kCustomers[2]}));

    EXPECT_THROW(LoadFiltered(dir.dataFile("missing.xml"), "id", "1"), Error);
}

// Each per-file operation reaches its own file, and loads and saves every section.
TEST(TableFiles, PerFileLoadAndSave) {
    struct Case {
        const char* file;
        void (*loadFn)(Table&);
        void (*saveFn)(Table&);
    } cases[] = {
        {files::kSales, LoadSales, nullptr},
        {files::kSaleItems, LoadSaleItems, nullptr},
        {files::kArticles, LoadArticles, SaveArticles},
        {files::kCustomers, LoadCustomers, SaveCustomers},
        {files::kPayments, LoadPayments, nullptr},
        {files::kCompanyData, LoadCompanyData, SaveCompanyData},
    };
    test::TempAppDir dir;
    for (const auto& c : cases) {
        const Rows rows = {{"id", c.file}, {"1", "x"}};
        writeTable(dir.dataFile(c.file), rows);
        Table t;
        t.saveFlags = {false, false, false, false};
        c.loadFn(t);
        EXPECT_EQ(rowsOf(t), rows) << c.file;
        if (!c.saveFn)
            continue;
        t.setCell(1, 1, "changed");
        t.saveFlags = {false, false, false, false};
        c.saveFn(t);
        EXPECT_EQ(readTable(dir.dataFile(c.file))[1][1], "changed") << c.file;
        EXPECT_NE(readBytes(dir.dataFile(c.file)).find("<design "), std::string::npos);
    }
}

} // namespace
} // namespace rs
