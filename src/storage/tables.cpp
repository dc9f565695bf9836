/*
 * Finds and changes cells by column header, and carries tables between memory and the data files.
 * Row 0 holds the headers, so every search over data starts at row 1. A name is turned into a
 * column index by FindColumn, and its -1 becomes an empty result, a skipped write, a removal of
 * rows or an exception, depending on the operation. LoadTable and SaveTable carry the file
 * traffic, while tableWrite packs a save into callbacks to be run later.
 */
#include "storage/tables.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/utils.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablecache.h"
#include "storage/tablefile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace rs {

std::string columnMissing(std::string_view column, const std::string& path) {
    return "Колона " + std::string(column) + " не е намерена в таблица " + path + "!";
}

namespace {

std::string readingError(const char* what) {
    return std::string("Грешка при четенето на данни: ") + what;
}

void showLookupError(const std::exception& e) {
    ShowError(readingError(e.what()));
}

// Assigns a fresh SaveFlags, so whatever the table carried before a load or save is overwritten by
// the defaults.
void setAllFlags(Table& t) {
    t.saveFlags = SaveFlags{};
}

// Only the cell is upper-cased here. The name must come in already upper-cased, which lets
// FindColumn convert it once instead of once per column.
bool headerMatch(std::string_view upperName, const std::string& cell) {
    return text::upper(cell) == upperName;
}

} // namespace

int FindColumn(const Table& table, std::string_view name) {
    // Without this check rowCells(0) would be asked for a header row that does not exist.
    if (table.rowCount() < 1)
        return -1;
    const std::string wanted = text::upper(name);
    const auto& header = table.rowCells(0);
    for (int c = 0; c < table.colCount(); ++c)
        if (headerMatch(wanted, header[static_cast<std::size_t>(c)]))
            return c;
    return -1;
}

int FindRow(const Table& table, int col, std::string_view value) {
    if (col < 0 || col >= table.colCount())
        return -1;
    for (int r = 1; r < table.rowCount(); ++r)
        if (table.cell(col, r) == value)
            return r;
    return -1;
}

std::string GetCell(const Table& table, std::string_view column, int row) {
    int c = FindColumn(table, column);
    if (c < 0)
        return {};
    return table.cell(c, row);
}

void SetCell(Table& table, std::string_view column, std::string value, int row) {
    int c = FindColumn(table, column);
    if (c >= 0)
        table.setCell(c, row, std::move(value));
}

int AppendRow(Table& table, const std::vector<std::string>& names,
              const std::vector<std::string>& values) {
    int row = table.appendRow();
    // The shorter list sets the end, so surplus names or values are ignored. The row stays even
    // when no name is found, and a name given twice keeps its later value.
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        SetCell(table, names[i], values[i], row);
    return row;
}

void UpdateCells(Table& table, std::string_view column, const std::string& value,
                 std::string_view keyColumn, std::string_view keyValue) {
    int key = FindColumn(table, keyColumn);
    int target = FindColumn(table, column);
    // Matching rows are collected first and written afterwards. A missing column therefore throws
    // before any cell has changed, and writing into the key column itself cannot affect which rows
    // match.
    std::vector<int> rows;
    for (int r = 1; r < table.rowCount(); ++r) {
        // Tested inside the loop, so a missing key column is an error only when there is a data
        // row to compare.
        if (key < 0)
            throw RangeError("Grid index out of range (column -1)");
        if (table.cell(key, r) == keyValue) {
            if (target < 0)
                throw RangeError("Grid index out of range (column -1)");
            rows.push_back(r);
        }
    }
    for (int r : rows)
        table.setCell(target, r, value);
}

void KeepColumns(Table& table, const std::vector<std::string>& names) {
    if (table.rowCount() < 1)
        return;
    std::vector<std::string> wanted;
    for (const auto& n : names)
        wanted.push_back(text::upper(n));
    // The index advances only past a kept column. After column 1 is deleted, the old column 2
    // stands at index 1 and must be examined there.
    for (int c = 0; c < table.colCount();) {
        const std::string header = text::upper(table.cell(c, 0));
        if (std::find(wanted.begin(), wanted.end(), header) == wanted.end())
            table.deleteColumn(c);
        else
            ++c;
    }
}

void FilterRows(Table& table, std::string_view column, std::string_view value) {
    const int c = FindColumn(table, column);
    // One pass: removing the rows one by one costs quadratic time on large files.
    table.removeRows([&](int r) {
        // Row 0 is never selected, so the header survives. Testing c < 0 first keeps table.cell
        // from being called with column -1.
        return r >= 1 && (c < 0 || !text::equalsIgnoreCase(table.cell(c, r), value));
    });
}

namespace {

int idColumn(const Table& table) {
    const int c = FindColumn(table, cols::kId);
    if (c < 0)
        throw Error("Не е намерено поле ID!");
    return c;
}

// Scans from `from` up to but not including `to`. Starting at 0 means that ids -5 and -2 give 0,
// while 3, 7 and 5 give 7.
int maxIdOfRows(const Table& table, int c, int from, int to) {
    int best = 0;
    for (int r = from; r < to; ++r)
        best = std::max(best, TextToInt(table.cell(c, r)));
    return best;
}

} // namespace

int MaxId(const Table& table) {
    // A table with only its header answers 0 before the id column is looked for, so a missing
    // column does not matter there.
    if (table.rowCount() == 1)
        return 0;
    return maxIdOfRows(table, idColumn(table), 1, table.rowCount());
}

int MaxId(const Table& table, const std::string& path) {
    if (table.rowCount() == 1)
        return 0;
    const int c = idColumn(table);
    // The scan is handed over as a function of a row range, so that it can be run over just part
    // of the table. The column is resolved beforehand and shared by every such call.
    return detail::maxIdThroughCache(
        path, table, [&](int from, int to) { return maxIdOfRows(table, c, from, to); });
}

// No separator is put between the two parts, so dataDir() has to end with one.
std::string dataFile(const char* name) {
    return dataDir() + name;
}

void LoadTable(Table& table, const std::string& path, CacheUse use) {
    setAllFlags(table);
    LoadTableFromFile(table, path, use);
}

void SaveTable(Table& table, const std::string& path) {
    setAllFlags(table);
    SaveTableToFile(table, path);
}

std::optional<std::string> findValue(const Table& table, const std::string& path,
                                     std::string_view resultColumn, std::string_view keyColumn,
                                     std::string_view keyValue) {
    // Both columns are resolved before any row is read, so a missing one is reported even when the
    // table has no data rows.
    const int key = FindColumn(table, keyColumn);
    if (key < 0)
        throw Error(readingError(columnMissing(keyColumn, path).c_str()));
    const int res = FindColumn(table, resultColumn);
    if (res < 0)
        throw Error(readingError(columnMissing(resultColumn, path).c_str()));
    for (int r = 1; r < table.rowCount(); ++r)
        if (text::equalsIgnoreCase(table.cell(key, r), keyValue))
            return table.cell(res, r);
    return std::nullopt;
}

bool LookupValue(const Table& table, const std::string& path, std::string_view resultColumn,
                 std::string_view keyColumn, std::string_view keyValue, std::string& result) {
    result.clear();
    try {
        if (auto found = findValue(table, path, resultColumn, keyColumn, keyValue)) {
            result = std::move(*found);
            return true;
        }
    } catch (const Error& e) {
        ShowError(e.what()); // findValue's text already says it is a reading error
    }
    return false;
}

bool LookupValue(const std::string& path, std::string_view resultColumn, std::string_view keyColumn,
                 std::string_view keyValue, std::string& result) {
    // Cleared here as well, because a failed load returns before the other overload could clear
    // it.
    result.clear();
    Table t;
    try {
        LoadTable(t, path);
    } catch (const std::exception& e) {
        // Load errors come without the reading-error prefix, so it is added here. The column
        // errors of findValue already carry it.
        showLookupError(e);
        return false;
    }
    return LookupValue(t, path, resultColumn, keyColumn, keyValue, result);
}

FileWrite tableWrite(Table& table, const std::string& path) {
    setAllFlags(table);
    FileWrite w{path, {}};
    // One number shared by the three callbacks: make fills it, keep and written pass it on. They
    // outlive this call, hence the shared pointer, and make has to run first or the others would
    // pass 0.
    auto held = std::make_shared<std::uint64_t>(0);
    // The table is captured by reference but the path by copy, so only the table has to be kept
    // alive by the caller.
    w.make = [&table, path, held](std::string& bytes, std::uint32_t& crc) {
        // Whether or not the write happens: the cache takes the table only for these bytes.
        crc = detail::makeSaved(path, table, bytes, held.get());
    };
    // The next save of this table grown by rows is made from these bytes.
    w.keep = [path, held](std::string&& bytes) {
        detail::keepSavedBytes(path, *held, std::move(bytes));
    };
    w.written = [path, held] { detail::stampSaved(path, *held); };
    return w;
}

Table LoadFiltered(const std::string& path, std::string_view column, std::string_view value) {
    Table t;
    LoadTable(t, path);
    FilterRows(t, column, value);
    return t;
}

// The functions from here on build the path anew at each call, so they follow dataDir() as it
// stands at that moment.
void LoadSales(Table& t) {
    LoadTable(t, dataFile(files::kSales));
}
void LoadSaleItems(Table& t) {
    LoadTable(t, dataFile(files::kSaleItems));
}
void LoadArticles(Table& t) {
    LoadTable(t, dataFile(files::kArticles));
}
void SaveArticles(Table& t) {
    SaveTable(t, dataFile(files::kArticles));
}
void LoadCustomers(Table& t) {
    LoadTable(t, dataFile(files::kCustomers));
}
void SaveCustomers(Table& t) {
    SaveTable(t, dataFile(files::kCustomers));
}
void LoadPayments(Table& t) {
    LoadTable(t, dataFile(files::kPayments));
}
void LoadCompanyData(Table& t) {
    LoadTable(t, dataFile(files::kCompanyData));
}
void SaveCompanyData(Table& t) {
    SaveTable(t, dataFile(files::kCompanyData));
}

} // namespace rs
