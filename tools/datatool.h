#pragma once

// routesales-data: how a back office prepares and inspects a data directory. Every
// operation throws rs::Error with a message naming the file concerned; a failed operation
// leaves every file as it was.

#include "storage/archive.h"
#include "storage/datacheck.h"
#include "storage/table.h"

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rs::datatool {

// ---- CSV (RFC 4180) ----

// The table as CSV: row 0 first, every row with colCount() fields, a field quoted when it
// holds '"', ',', CR or LF (quotes doubled), CR LF after every row. Empty for a table
// without columns.
std::string toCsv(const Table& table);

// A CSV document (UTF-8, an optional BOM, CR LF or LF line ends, the last one optional)
// read strictly by RFC 4180. A blank line is a row with one empty field.
struct CsvRows {
    std::vector<std::vector<std::string>> rows;
    // Characters outside Windows-1251, malformed UTF-8 sequences and control characters a
    // table file cannot hold (all but TAB, CR, LF): each became "?".
    std::size_t replaced = 0;
};
// Throws rs::Error "`location`: malformed CSV at line L: reason" and "`location`: no rows".
CsvRows parseCsv(std::string_view bytes, const std::string& location);

// A new table (fixed counts 1) as wide as the widest row; shorter rows padded with empty
// cells. Throws rs::Error for no rows.
Table tableFromRows(const std::vector<std::vector<std::string>>& rows);

// ---- commands ----

// Finishes a change cut off in the directory (recoverDirectory); a record refused instead is
// told on standard error, and the command goes on with the files as they were before it.
// Throws DataInUse in the tool's words (inUseText) when another program holds the directory.
void recover(const std::string& dir);

// The tool's words for DataInUse of the directory.
std::string inUseText(const std::string& dir);

// Loads the table file and writes it to `out` as toCsv. Throws the load errors.
void exportTable(const std::string& tableFile, std::ostream& out);

// Reads the CSV and writes it as a new table file. Refuses an existing table file unless
// `force`. Returns what the CSV held and how many characters became "?".
struct ImportResult {
    int rows = 0, cols = 0;
    std::size_t replaced = 0;
};
ImportResult importCsv(std::istream& csv, const std::string& csvLocation,
                       const std::string& tableFile, bool force);

// Loads every file, then writes those whose bytes differ from the program's own layout,
// all together (on a failure none changes). Returns, per file in order, whether it changed.
std::vector<bool> normalizeFiles(const std::vector<std::string>& files);

// Creates the directory if missing and writes the seven data files into it: header rows
// only, or the demo content. Refuses when any of them exists unless `force`; a failed
// write leaves no file of the seven behind that was not there before.
void initDirectory(const std::string& dir, bool demo, bool force);

// The findings of checkDataDirectory, one line each (findingText, LF ends); with `csv`, a
// CSV of the columns file, row, column, finding (row empty for a whole file), the header row
// first even when nothing was found.
std::string checkReport(const std::vector<Finding>& findings, bool csv);

// What an archive run did, for the user: "archived to DIR: N sales, N sale lines, N
// payments dated before DAY", then a line on an earlier run, cut off, that this one finished
// and on the old rows that stay, each only when there are any.
std::string archiveReport(const ArchiveResult& result, const std::string& day,
                          const std::string& archiveDir);

// The office database and salesman code a sync of `dataDir` uses.
struct OfficeTarget {
    std::string database, salesman;
    // The settings file that gave one of them; empty when both were given as options.
    std::string settingsFile;
};

// Each value given (the --db and --salesman options), else the [Office] key Database or
// Salesman of the settings file beside the data directory (settingsPathForData), which is read
// only then and never written. Checks neither value: the caller does, as collect does
// (targetRefusal, parseSalesman). Throws rs::Error "no --db given and INI sets no Database in
// [Office]" (and so for --salesman and Salesman), naming the settings file, never the database.
OfficeTarget officeTargetFor(const std::string& dataDir, const std::optional<std::string>& database,
                             const std::optional<std::string>& salesman);

// The folder a backup on demand goes to when none is given: "<backups>/YYYY-MM-DD-HHMMSS"
// of Now(), a name the daily pruning never removes.
std::string defaultBackupDir(const std::string& dataDir);

} // namespace rs::datatool
