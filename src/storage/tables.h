#pragma once

// Table access: searching and changing tables by column name, and the operations on the
// table files of the data directory. Every file operation reads the file when called and
// saves at once what it changes; only the parse of bytes seen before is skipped
// (storage/tablecache.h).
//
// Matching rules:
//   header match: both texts upper-cased (Cyrillic too), then equal; FindColumn, KeepColumns.
//   key match: equal with letter case ignored; LookupValue, FilterRows, LoadFiltered,
//     CountArticleSales, CountCustomerSales.
//   exact match: the same text, letter case counting; FindRow, UpdateCells.
// No operation trims a cell or a value.

#include "storage/fileio.h"
#include "storage/table.h"
#include "storage/tablefile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

// ---- tables in memory (nothing is saved) ----

// Index of the first column whose row-0 cell header-matches the name; -1 when none (also for
// a table without rows).
int FindColumn(const Table& table, std::string_view name);

// First data row (1 up) whose cell in column `col` exactly matches the value; -1 when none
// (also when the column is outside the table).
int FindRow(const Table& table, int col, std::string_view value);

// The cell of the named column in that row; empty when there is no such column.
// Throws RangeError for a row outside the table.
std::string GetCell(const Table& table, std::string_view column, int row);

// Writes the cell of the named column; does nothing when there is no such column.
void SetCell(Table& table, std::string_view column, std::string value, int row);

// Adds a row at the end and writes values[i] into the column named names[i]; unknown names
// are skipped with their value. Returns the new row's index.
int AppendRow(Table& table, const std::vector<std::string>& names,
              const std::vector<std::string>& values);

// Writes the value into the named column of every data row whose key column exactly
// matches the key value. Throws RangeError when the key column is missing and there is a
// data row, or when the written column is missing and a row matches; nothing is changed then.
void UpdateCells(Table& table, std::string_view column, const std::string& value,
                 std::string_view keyColumn, std::string_view keyValue);

// Removes every column whose header matches none of the names; kept columns keep their order.
void KeepColumns(Table& table, const std::vector<std::string>& names);

// Removes every data row whose cell in the named column is not a key match of the value;
// all data rows when the column is missing.
void FilterRows(Table& table, std::string_view column, std::string_view value);

// Largest "id" over the data rows (0 when none, or all are 0 or below). Throws
// rs::Error("Не е намерено поле ID!") when there are data rows but no "id" column, and
// ConversionError for an id cell that is not a whole number.
int MaxId(const Table& table);
// MaxId of a table loaded from the file at `path` (LoadTable), perhaps with rows added since:
// the rows it shares with the table the cache holds for the file are not read again.
int MaxId(const Table& table, const std::string& path);

// The text of the error for a column missing from a table file:
// "Колона <column> не е намерена в таблица <path>!".
std::string columnMissing(std::string_view column, const std::string& path);

// ---- table files ----

// The full path of a data file: the data directory + the file name.
std::string dataFile(const char* name);

// Loads the file into a table with all four save flags set (errors of the table file).
void LoadTable(Table& table, const std::string& path, CacheUse use = CacheUse::Hold);
// Saves the table with all four save flags set (never a half-written file).
void SaveTable(Table& table, const std::string& path);

// Result-column cell of the first data row whose key column key-matches the value.
// Every error (missing or invalid file, missing column) is shown with ShowError as
// "Грешка при четенето на данни: " + its text and gives false; no match gives false
// silently. The key column is checked before the result column.
bool LookupValue(const std::string& path, std::string_view resultColumn, std::string_view keyColumn,
                 std::string_view keyValue, std::string& result);

// LookupValue over a table already loaded from the file at path (which only names it in the
// messages): a missing column is shown the same way and gives false.
bool LookupValue(const Table& table, const std::string& path, std::string_view resultColumn,
                 std::string_view keyColumn, std::string_view keyValue, std::string& result);

// LookupValue's search for an operation that reports by throwing: the result-column cell of
// the first data row whose key column key-matches the value, nullopt when none matches.
// Shows nothing; a missing column (the key column checked first) throws rs::Error with the
// text LookupValue would show, "Грешка при четенето на данни: Колона ... не е намерена в
// таблица <path>!".
std::optional<std::string> findValue(const Table& table, const std::string& path,
                                     std::string_view resultColumn, std::string_view keyColumn,
                                     std::string_view keyValue);

// The path and the saving of the table with all four save flags set, for
// writeFilesTogether, which makes the bytes when it writes the file (FileWrite::make): the
// table must live until then, unchanged.
FileWrite tableWrite(Table& table, const std::string& path);

// A new table loaded from the file and passed through FilterRows. Throws on load errors.
Table LoadFiltered(const std::string& path, std::string_view column, std::string_view value);

// Per-file load and save into/from the caller's table (errors thrown on).
void LoadSales(Table& t);
void LoadSaleItems(Table& t);
void LoadArticles(Table& t);
void SaveArticles(Table& t);
void LoadCustomers(Table& t);
void SaveCustomers(Table& t);
void LoadPayments(Table& t);
void LoadCompanyData(Table& t);
void SaveCompanyData(Table& t);

} // namespace rs
