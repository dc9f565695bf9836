/*
 * Converts table files to CSV and back, rewrites them in the program's own layout, sets up a data
 * directory and words the tool's reports. Commands that touch table files first finish a change
 * left cut off in the directory, then load, convert and check in memory, and write last, so a
 * refusal comes before the write. Storage errors are rethrown on the way so that the text names
 * the file or directory concerned. The CSV reader runs on libcsv callbacks that share one
 * CsvBuilder, which collects rows and holds back an exception until the C parser has returned.
 */
#include "datatool.h"

#include "base/paths.h"
#include "demodata.h"

#include "app/settings.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/platform.h"
#include "base/text.h"
#include "storage/backup.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <csv.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <istream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <tuple>

namespace rs::datatool {

namespace {

// The storage errors do not all name the file; ours always do.
[[noreturn]] void rethrowNaming(const std::string& file) {
    // Call this from inside a catch block: the bare throw raises the exception being handled
    // again, so that it can be sorted by type, and without one it would end the program. The
    // specific types stand before Error, since the first handler that matches wins.
    try {
        throw;
    } catch (const DataInUse& e) {
        throw DataInUse(e.dir(), inUseText(e.dir()));
    } catch (const FileError& e) {
        // The paths are compared as text. An error that already names this file passes unchanged
        // and keeps its type; one about another path gets this file's name in front, so the
        // message shows both.
        if (e.path() == file)
            throw;
        throw Error(quotedPath(file) + ": " + e.what());
    } catch (const Error& e) {
        throw Error(quotedPath(file) + ": " + e.what());
    }
}

// A change cut off in the file's directory is finished before the file is read or written.
void recoverBeside(const std::string& file) {
    // A bare file name has an empty parent path, which stands for the current directory: "a.xml"
    // recovers ".", "data/a.xml" recovers "data".
    std::string dir = platform::fromPath(platform::toPath(file).parent_path());
    recover(dir.empty() ? "." : dir);
}

Table loadNamed(const std::string& file) {
    Table t;
    try {
        LoadTable(t, file);
    } catch (const Error&) {
        // This call does not return, so the table below is handed out only after a complete load.
        rethrowNaming(file);
    }
    return t;
}

// Blanks at the ends of a field do not call for quotes, because parseCsv keeps them in unquoted
// fields too.
bool needsQuotes(const std::string& field) {
    return field.find_first_of("\",\r\n") != std::string::npos;
}

} // namespace

std::string inUseText(const std::string& dir) {
    return "The data in " + quotedPath(dir) +
           " is in use by another program; nothing was changed. Try again when it has finished.";
}

void recover(const std::string& dir) {
    RecoveryResult r;
    try {
        r = recoverDirectory(dir);
    } catch (const DataInUse& e) {
        // The type stays DataInUse and only the text changes, so a caller that tells this case
        // from other errors still can.
        throw DataInUse(e.dir(), inUseText(e.dir()));
    }
    if (!r.refused.empty())
        std::cerr << "routesales-data: " << r.refused << "\n";
}

// A row made of one empty field comes out as a bare CR LF, and parseCsv reads such a blank line
// back as the same one-field row.
std::string toCsv(const Table& table) {
    std::string out;
    if (table.colCount() == 0)
        return out;
    for (int r = 0; r < table.rowCount(); ++r) {
        const auto& cells = table.rowCells(r);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                out += ',';
            const std::string& field = cells[c];
            if (!needsQuotes(field)) {
                out += field;
                continue;
            }
            out += '"';
            for (char ch : field) {
                // A quote inside the field is written twice: a"b becomes "a""b".
                if (ch == '"')
                    out += '"';
                out += ch;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

namespace detail {

// What the libcsv callbacks build; an exception may not cross the C parser.
struct CsvBuilder {
    CsvRows result;
    std::vector<std::string> row;
    // Set by the first field of a row and cleared at its end; it tells a row with fields from a
    // line end that stands alone.
    bool rowStarted = false;
    // The line end reported last, or 0 before the first. endRow needs it to see that an LF belongs
    // to the CR before it.
    int lastTerminator = 0;
    // The first exception caught in a callback. Once it is set both callbacks do nothing, libcsv
    // runs on over the remaining input, and parseCsv throws it after freeing the parser.
    std::exception_ptr failure;

    void field(std::string_view raw) {
        std::string text = text::toRepertoire(raw);
        result.replaced += static_cast<std::size_t>(std::count(text.begin(), text.end(), '?') -
                                                    std::count(raw.begin(), raw.end(), '?'));
        // A table file cannot hold these; its writer would turn them into "?" anyway.
        for (char& ch : text) {
            // Without the cast, bytes of multi-byte UTF-8 characters would be negative where char
            // is signed and would be taken for control characters.
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') {
                ch = '?';
                ++result.replaced;
            }
        }
        row.push_back(std::move(text));
        rowStarted = true;
    }

    // For "a" CR LF CR LF the calls go: CR ends the row with "a", LF is skipped as its second
    // half, CR stands alone and adds a blank row, LF is skipped again. That makes two rows.
    void endRow(int terminator) {
        if (!rowStarted) {
            // libcsv reports a terminator without fields for a blank line, and for the LF
            // that completes a CR LF.
            bool lfOfCrLf = terminator == '\n' && lastTerminator == '\r';
            // Stored after the comparison above and also when nothing is added, otherwise the LF
            // of a later line could be matched with an old CR.
            lastTerminator = terminator;
            if (!lfOfCrLf)
                result.rows.push_back({std::string()});
            return;
        }
        result.rows.push_back(std::move(row));
        // A moved-from vector has no guaranteed content, so it is cleared before the next row's
        // fields go in.
        row.clear();
        rowStarted = false;
        lastTerminator = terminator;
    }
};

void csvField(void* data, std::size_t size, void* context) {
    auto* b = static_cast<CsvBuilder*>(context);
    if (b->failure)
        return;
    try {
        b->field(std::string_view(data ? static_cast<const char*>(data) : "", size));
    } catch (...) {
        b->failure = std::current_exception();
    }
}

void csvRow(int terminator, void* context) {
    auto* b = static_cast<CsvBuilder*>(context);
    if (b->failure)
        return;
    try {
        b->endRow(terminator);
    } catch (...) {
        b->failure = std::current_exception();
    }
}

// RFC 4180 keeps the blanks around an unquoted field; libcsv would trim them.
int csvNoSpace(unsigned char) {
    return 0;
}

} // namespace detail

CsvRows parseCsv(std::string_view bytes, const std::string& location) {
    // Left in place, the BOM would become part of the first cell. Cutting it here also keeps it
    // out of the column number in an error.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);

    csv_parser parser;
    // CSV_STRICT refuses misplaced quotes, CSV_STRICT_FINI a quoted field still open at the end,
    // and CSV_REPALL_NL reports line ends without fields. The last one is what lets blank lines
    // through as rows, and it is also why endRow has to filter the LF of a CR LF.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
        throw Error(quotedPath(location) + ": cannot start the CSV reader");
    csv_set_space_func(&parser, detail::csvNoSpace);

    detail::CsvBuilder builder;
    std::size_t consumed =
        csv_parse(&parser, bytes.data(), bytes.size(), detail::csvField, detail::csvRow, &builder);
    int status = CSV_SUCCESS;
    // A count short of the input means the parser stopped at an error. csv_fini runs only when all
    // bytes were taken; it delivers a last row that has no line end. The status has to be read
    // before csv_free.
    if (consumed < bytes.size() ||
        csv_fini(&parser, detail::csvField, detail::csvRow, &builder) != 0)
        status = csv_error(&parser);
    csv_free(&parser);
    // A stored exception goes first, because the rows are incomplete whatever the parser's own
    // status says.
    if (builder.failure)
        std::rethrow_exception(builder.failure);

    if (status != CSV_SUCCESS) {
        if (status != CSV_EPARSE)
            throw Error(quotedPath(location) + ": " + csv_strerror(status));
        std::string_view before = bytes.substr(0, consumed);
        std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        std::size_t lineStart = before.rfind('\n');
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        std::string where = consumed < bytes.size()
                                ? "line " + std::to_string(line + 1) + ", column " +
                                      std::to_string(text::length(before.substr(lineStart)) + 1) +
                                      ": a quote inside an unquoted field, or text after a "
                                      "closing quote"
                                : "end of file: a quoted field is not closed";
        throw Error(quotedPath(location) + ": malformed CSV at " + where);
    }
    // Only input that is empty, or empty after its BOM, ends here; a single blank line already
    // makes a row.
    if (builder.result.rows.empty())
        throw Error(quotedPath(location) + ": the CSV holds no rows");
    // A member of a local object is not moved by a plain return, so without std::move all rows
    // would be copied.
    return std::move(builder.result);
}

Table tableFromRows(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty())
        throw Error("a table needs at least its header row");
    return Table::fromRows(rows);
}

void exportTable(const std::string& tableFile, std::ostream& out) {
    recoverBeside(tableFile);
    Table t = loadNamed(tableFile);
    out << toCsv(t);
    // Buffered output may fail only when it is flushed, so the stream is checked after that.
    out.flush();
    if (!out)
        throw Error("cannot write the CSV of " + quotedPath(tableFile));
}

ImportResult importCsv(std::istream& csv, const std::string& csvLocation,
                       const std::string& tableFile, bool force) {
    recoverBeside(tableFile);
    // Checked after the recovery, so that the answer holds for the directory as recovery leaves
    // it.
    if (!force && platform::fileExists(tableFile))
        throw Error(quotedPath(tableFile) + " already exists (--force replaces it)");
    std::ostringstream buffer;
    buffer << csv.rdbuf();
    if (csv.bad())
        throw Error(quotedPath(csvLocation) + ": cannot read it");
    CsvRows parsed = parseCsv(buffer.view(), csvLocation);
    // The CSV is parsed and the table built before SaveTable is called, so malformed input leaves
    // an existing table file untouched even with force.
    Table t = tableFromRows(parsed.rows);
    try {
        SaveTable(t, tableFile);
    } catch (const Error&) {
        rethrowNaming(tableFile);
    }
    return {t.rowCount(), t.colCount(), parsed.replaced};
}

std::vector<bool> normalizeFiles(const std::vector<std::string>& files) {
    // Held from the first read to the last write: no other writer's change gets lost between.
    std::vector<std::string> dirs;
    for (const std::string& file : files) {
        std::string dir = platform::fromPath(platform::toPath(file).parent_path());
        dirs.push_back(dir.empty() ? "." : dir);
    }
    // Sorting brings equal names together for unique, so a directory is locked once however many
    // of its files were given.
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    std::vector<std::unique_ptr<DirectoryLock>> locks;
    for (const std::string& dir : dirs) {
        recover(dir);
        locks.push_back(std::make_unique<DirectoryLock>(dir));
    }
    // Every file is loaded and serialized before the first write; an unreadable file at the end of
    // the list stops the command with nothing changed.
    std::vector<FileWrite> writes;
    std::vector<bool> changed;
    for (const std::string& file : files) {
        Table t = loadNamed(file);
        std::string bytes = serializeTable(t);
        std::string before;
        try {
            before = readFile(file);
        } catch (const Error&) {
            rethrowNaming(file);
        }
        // The comparison is by bytes, not by cells: a file with the right content in another
        // layout counts as changed, and a file already in this layout is not written at all.
        changed.push_back(bytes != before);
        if (changed.back())
            writes.push_back({file, std::move(bytes)});
    }
    // A change is one directory's: each directory's files are replaced together.
    std::map<std::string, std::vector<FileWrite>> byDir;
    for (auto& w : writes) {
        std::string dir = platform::fromPath(platform::toPath(w.path).parent_path());
        byDir[dir.empty() ? "." : dir].push_back(std::move(w));
    }
    for (const auto& [dir, dirWrites] : byDir)
        writeFilesTogether(dirWrites);
    return changed;
}

void initDirectory(const std::string& dir, bool demo, bool force) {
    namespace fs = std::filesystem;
    const fs::path root = platform::toPath(dir);
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        throw Error(quotedPath(dir) + " is not a directory");
    recover(dir);

    std::vector<FileWrite> writes;
    std::string present;
    for (const std::string& name : files::all()) {
        std::string path = platform::fromPath(root / platform::toPath(name));
        // The loop goes on after a hit, so that the refusal can list all the files present. The
        // test has to come before the path is moved into the write list.
        if (platform::fileExists(path))
            present += (present.empty() ? "" : ", ") + name;
        Table t = demo ? demoTable(name) : headerTable(name);
        writes.push_back({std::move(path), serializeTable(t)});
    }
    if (!present.empty() && !force)
        throw Error(quotedPath(dir) + " already holds " + present +
                    "; init never overwrites data files (--force replaces them)");

    // True only when the directory was made by this call, which decides whether the failure path
    // below may remove it; an existing one gives false without an error.
    bool created = fs::create_directories(root, ec);
    if (ec)
        throw Error(quotedPath(dir) + ": cannot create the directory: " + ec.message());
    try {
        writeFilesTogether(writes);
    } catch (...) {
        // Passing ec keeps remove from throwing, so the original write error is the one that
        // reaches the caller.
        if (created)
            fs::remove(root, ec); // empty again: writeFilesTogether took back what it wrote
        throw;
    }
}

std::string checkReport(const std::vector<Finding>& findings, bool csv) {
    if (!csv) {
        std::string out;
        for (const auto& f : findings)
            out += findingText(f) + "\n";
        return out;
    }
    std::vector<std::vector<std::string>> rows{{"file", "row", "column", "finding"}};
    for (const auto& f : findings)
        rows.push_back({f.file, f.row < 0 ? "" : std::to_string(f.row), f.column, f.message});
    return toCsv(Table::fromRows(rows));
}

std::string archiveReport(const ArchiveResult& r, const std::string& day,
                          const std::string& archiveDir) {
    std::string out = "archived to " + archiveDir + ": " + std::to_string(r.sales) + " sales, " +
                      std::to_string(r.saleItems) + " sale lines, " + std::to_string(r.payments) +
                      " payments dated before " + day + "\n";
    if (r.finished > 0)
        out +=
            "an earlier archive run that was cut off is finished: " + std::to_string(r.finished) +
            " rows it had written to the archive left the data directory now\n";
    if (r.kept > 0)
        out += std::to_string(r.kept) +
               " older rows stay in the data directory: the largest ids, which new rows count "
               "on, or a date that is not dd.mm.yyyy\n";
    return out;
}

std::string defaultBackupDir(const std::string& dataDir) {
    // The clock is read once for both parts of the name, so a run at midnight cannot pair one day
    // with the time of another. At 09:05:07 the time part is "090507"; the remainders bound each
    // number so that the text fits the buffer.
    const DateTime now = Now();
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d", now.hour % 100, now.minute % 100,
                  now.second % 100);
    return platform::fromPath(platform::toPath(backupsDirFor(dataDir)) /
                              (backupDayName(now) + "-" + time));
}

OfficeTarget officeTargetFor(const std::string& dataDir, const std::optional<std::string>& database,
                             const std::optional<std::string>& salesman) {
    OfficeTarget out{database.value_or(""), salesman.value_or(""), ""};
    // With both options given the settings file is neither located nor read, so a missing or
    // broken one does not matter.
    if (database && salesman)
        return out;
    out.settingsFile = settingsPathForData(dataDir);
    const Settings settings = loadSettings(out.settingsFile);
    // The test is whether the option was given, not whether it has text: an empty one is not
    // filled from the settings.
    if (!database)
        out.database = settings.officeDatabase;
    if (!salesman)
        out.salesman = settings.officeSalesman;
    // An option given empty is the caller's to refuse, as given.
    for (auto [value, given, option, key] :
         {std::tuple{&out.database, database.has_value(), "--db", "Database"},
          std::tuple{&out.salesman, salesman.has_value(), "--salesman", "Salesman"}})
        if (!given && value->empty())
            throw Error(std::string("no ") + option + " given and " + out.settingsFile +
                        " sets no " + key + " in [Office]");
    return out;
}

} // namespace rs::datatool
