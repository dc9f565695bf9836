/*
 * Reads a data directory's table files and reports what in them would trip the program, as
 * findings sorted by file and row; it repairs nothing. Checker::run holds the directory's lock
 * while it looks at the commit record and loads the tables into memory, then checks them without
 * it. Each table goes through checkColumns for its header and, unless it is read by position only,
 * checkCells for its rows, by the rules in rulesOf. checkCells also gathers the ids that
 * checkReferences needs, so it must come first. A table that could not be read is left out of the
 * later checks.
 */
#include "storage/datacheck.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace rs {

namespace {

using namespace files;
using namespace cols;

// The file name commitRecordPath gives, written out again here: the two must stay equal. It stands
// as the `file` of findings about the record, and run compares with it to put them first.
constexpr const char* kPendingChange = "routesales.commit";

// How the program reads a column's cells.
enum class Form { Text, Id, Integer, Integer64, Number };

// A listed column is a required one, since checkColumns reports any that is absent. Form::Text
// asks for nothing more; the other forms also have their cells tried by checkCell.
struct ColumnRule {
    const char* name;
    Form form;
};

// Positions count from 0. A column in `fixedAt` or `inOrder` that is absent is passed over there
// and is reported as missing through `columns`, so each name belongs in `columns` too.
struct FileRules {
    std::vector<ColumnRule> columns;                  // found by name
    std::vector<std::pair<int, const char*>> fixedAt; // read by position
    std::vector<const char*> inOrder;                 // relative order the program relies on
};

// Built on the first call and kept until the program ends, so the references and name pointers
// taken from it stay good. A file without an entry makes rules.at throw std::out_of_range; a table
// added to files::all() therefore needs its rules here.
const FileRules& rulesOf(const std::string& file) {
    static const std::map<std::string, FileRules> rules = {
        // Read by position only (code at 0, password at 2), header texts never read.
        {kAppUsers, {}},
        {kArticles,
         {{{kId, Form::Id},
           {kName, Form::Text},
           {kBarcode, Form::Text},
           {kMeasureName, Form::Text},
           {kPrice, Form::Number},
           {"price1", Form::Number},
           {"price2", Form::Number},
           {"price3", Form::Number},
           {"price4", Form::Number},
           {"price5", Form::Number},
           {kQntLeft, Form::Number}},
          {{0, kId},
           {1, kName},
           {2, kQntLeft},
           {3, kPrice},
           {5, kBarcode},
           {7, "price1"},
           {8, "price2"},
           {9, "price3"},
           {10, "price4"},
           {11, "price5"}},
          {}}},
        {kCustomers,
         {{{kId, Form::Id},
           {kName, Form::Text},
           {kBarcode, Form::Text},
           {kAddress, Form::Text},
           {kBulstat, Form::Text},
           {kTaxNo, Form::Text},
           {kVatId, Form::Text},
           {kMol, Form::Text},
           {kObjAddress, Form::Text},
           {kDuty, Form::Number},
           {kDiscountIndex, Form::Integer},
           {kVatRegistered, Form::Text}},
          {},
          {kId, kName, kBarcode}}},
        {kSales,
         {{{kId, Form::Id},
           {kSaleDate, Form::Text},
           {kCustomerId, Form::Integer},
           {kInvoiceNo, Form::Integer64},
           {kSaleTotal, Form::Number},
           {kPaidSum, Form::Number},
           {kInvoiceType, Form::Integer},
           {kPaymentType, Form::Integer},
           {kPaymentMethod, Form::Integer}},
          {},
          {kId, kSaleDate, kCustomerId, kInvoiceNo, kSaleTotal}}},
        {kSaleItems,
         {{{kId, Form::Id},
           {kSaleId, Form::Integer},
           {kArticleId, Form::Integer},
           {kGivenQnt, Form::Number},
           {kSalePrice, Form::Number}},
          {},
          {}}},
        {kPayments,
         {{{kId, Form::Id},
           {kPaymentDate, Form::Text},
           {kCustomerId, Form::Integer},
           {kPaidSum, Form::Number}},
          {{0, kId}, {1, kPaymentDate}, {2, kCustomerId}, {3, kPaidSum}},
          {}}},
        {kCompanyData,
         {{{kId, Form::Id},
           {kName, Form::Text},
           {kTaxNo, Form::Text},
           {kBulstat, Form::Text},
           {kAddress, Form::Text},
           {kMol, Form::Text},
           {kTel, Form::Text},
           {kNextInvoiceNo, Form::Integer64},
           {kBankName, Form::Text},
           {kBicCode, Form::Text},
           {kIban, Form::Text}},
          {},
          {}}},
    };
    return rules.at(file);
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

std::optional<double> number(const std::string& cell) {
    if (cell.empty())
        return std::nullopt; // the usual fault, and not worth an exception each
    try {
        return TextToNumber(cell);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> integer64(const std::string& cell) {
    if (cell.empty())
        return std::nullopt;
    try {
        return TextToInt64(cell);
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

// The ids of a file with the first row of each, for the twice-seen ids and the references
// into the file. The ids the program gives, small and from 0 up, are kept by value in a
// vector; any other in a hash map. Unknown (incomplete) when an id did not convert.
class IdSet {
public:
    // Room for the ids of a file of that many rows.
    void reserve(std::size_t rows) { dense_ = 2 * rows + 1024; }

    // The first row of the id: `row` when the id is new.
    int add(std::int64_t id, int row) {
        // The bound is 2 * rows + 1024, so for 501 rows ids 0 to 2025 go into the vector, and 2026
        // or -1 into the map. It keeps one huge id from asking for a huge vector. `add` and
        // `contains` pick the store by the same test, which is why reserve must be called before
        // the first add.
        if (id >= 0 && static_cast<std::uint64_t>(id) < dense_) {
            const auto at = static_cast<std::size_t>(id);
            // Doubling keeps ids in rising order from costing a resize each. Starting empty, id 1
            // makes the size 2 and id 2 makes it 4; with a bound of 2026, id 2000 then makes it
            // 2001 and id 2001 the full 2026.
            if (rowOf_.size() <= at)
                rowOf_.resize(std::max(at + 1, std::min(dense_, 2 * rowOf_.size())), 0);
            if (rowOf_[at] == 0)
                rowOf_[at] = row;
            return rowOf_[at];
        }
        return other_.try_emplace(id, row).first->second;
    }

    bool contains(std::int64_t id) const {
        if (id >= 0 && static_cast<std::uint64_t>(id) < dense_)
            return static_cast<std::size_t>(id) < rowOf_.size() &&
                   rowOf_[static_cast<std::size_t>(id)] != 0;
        return other_.count(id) != 0;
    }

    bool complete = false;

private:
    std::uint64_t dense_ = 1024;
    std::vector<int> rowOf_; // by id; 0 for none (rows count from 1)
    std::unordered_map<std::int64_t, int> other_;
};

// Good for one run: run moves the findings out, and takeTables, called after it, moves the tables
// out. `given_` keeps the caller's spelling for the error message, while the files are reached
// through the absolute path.
class Checker {
public:
    explicit Checker(const std::string& dataDir)
        : given_(dataDir), dataDir_(absoluteDirectory(dataDir)) {}

    std::vector<Finding> run() {
        std::error_code ec;
        if (!std::filesystem::is_directory(platform::toPath(dataDir_), ec))
            throw Error(quotedPath(given_) + " is not a directory");
        {
            // Read between two changes, never in the middle of one.
            DirectoryLock lock(dataDir_);
            // Only the lock is taken, not a DataHold, which would finish the pending change: a
            // check reports on the files and leaves them as they are.
            const std::string refusal = detail::commitRecordRefusal(dataDir_);
            if (!refusal.empty())
                add(kPendingChange, -1, "",
                    "the record of a change is not one of ours (" + refusal +
                        "); the program never applies it, and sets it aside at its next start");
            else if (platform::fileExists(detail::commitRecordPath(dataDir_)))
                add(kPendingChange, -1, "",
                    "a change cut off by a crash is not finished; the program finishes it at "
                    "its next start, and what follows may come from it");
            const std::string refused = detail::refusedRecordName();
            if (platform::fileExists(platform::fromPath(platform::toPath(dataDir_) / refused)))
                add(refused, -1, "",
                    "a commit record that named files not its own was refused and set aside "
                    "under this name; it changed no file. Look at it, then remove it");
            // The tables are read inside this block; the lock goes at its end and the checks work
            // on the tables in memory, so a long check does not hold up other programs.
            for (const std::string& file : files::all())
                load(file);
        }
        for (const std::string& file : files::all())
            checkTable(file);
        checkReferences();
        checkCompany();
        const auto& order = files::all();
        // Orders by the file's place in files::all(), the commit records first with -1, then by
        // row: -1 for the file as a whole, 0 for the header, 1 and up for data, and kSummaryRow
        // after them all. Reference and company findings are added last, yet so land beside the
        // others of their file.
        auto rank = [&](const Finding& f) {
            auto index = f.file == kPendingChange || f.file == detail::refusedRecordName()
                             ? -1
                             : std::find(order.begin(), order.end(), f.file) - order.begin();
            return std::pair(index, f.row);
        };
        std::stable_sort(findings_.begin(), findings_.end(),
                         [&](const Finding& a, const Finding& b) { return rank(a) < rank(b); });
        // A summary comes after its file's rows, and names no row itself.
        for (auto& f : findings_)
            if (f.row == kSummaryRow)
                f.row = -1;
        return std::move(findings_);
    }

    std::map<std::string, Table> takeTables() { return std::move(tables_); }

private:
    static constexpr int kSummaryRow = std::numeric_limits<int>::max();

    void add(const std::string& file, int row, std::string column, std::string message) {
        findings_.push_back({file, row, std::move(column), std::move(message)});
    }

    // kKinds is the number of kinds before it and sizes counts_, so it has to stay last.
    enum Kind { NotInteger, Twice, Level, NotNumber, Negative, NoSuchId, kKinds };

    // The findings of one file's column: past kFindingsPerKind of one kind only their number
    // is told, since a file may declare a million empty rows. The message is made only for
    // a finding that is listed.
    class ColumnFindings {
    public:
        static constexpr int kFindingsPerKind = 20;

        ColumnFindings(Checker& checker, const std::string& file, const char* column)
            : checker_(checker), file_(file), column_(column) {}
        // Writes the summaries, so the moment of destruction decides their order among findings of
        // equal rank, and it must come before run sorts. With 25 empty cells in a number column,
        // 20 are listed and this adds "5 more like the above are not listed".
        ~ColumnFindings() {
            for (int count : counts_)
                if (count > kFindingsPerKind)
                    checker_.add(file_, kSummaryRow, column_,
                                 std::to_string(count - kFindingsPerKind) +
                                     " more like the above are not listed");
        }
        ColumnFindings(const ColumnFindings&) = delete;
        ColumnFindings& operator=(const ColumnFindings&) = delete;

        template <typename Message> void add(int row, Kind kind, Message message) {
            if (++counts_[static_cast<std::size_t>(kind)] <= kFindingsPerKind)
                checker_.add(file_, row, column_, message());
        }

    private:
        Checker& checker_;
        const std::string& file_;
        const char* column_;
        std::array<int, kKinds> counts_{};
    };

    // A failure of one file becomes a finding and the rest are still loaded. The table is parsed
    // into a local and entered only when that succeeds, so later checks meet either a parsed table
    // or none.
    void load(const std::string& file) {
        const std::string path =
            platform::fromPath(platform::toPath(dataDir_) / platform::toPath(file));
        if (!platform::fileExists(path)) {
            add(file, -1, "", "the file is missing");
            return;
        }
        Table t;
        try {
            // A link out of the data directory is not followed: its target's text would
            // show in the findings.
            parseTable(t, readFile(dataFileTarget(path)), path);
        } catch (const Error& e) {
            add(file, -1, "", std::string("not a readable table file: ") + e.what());
            return;
        }
        tables_.emplace(file, std::move(t));
    }

    const Table* table(const std::string& file) const {
        auto it = tables_.find(file);
        return it == tables_.end() ? nullptr : &it->second;
    }

    // The column's index, -1 when missing (then already reported).
    int column(const std::string& file, const char* name) const {
        const Table* t = table(file);
        return t ? FindColumn(*t, name) : -1;
    }

    void checkTable(const std::string& file) {
        const Table* t = table(file);
        if (!t)
            return;
        for (auto& f : checkColumns(file, *t))
            add(f.file, f.row, std::move(f.column), std::move(f.message));
        if (file != kAppUsers)
            checkCells(file, *t, rulesOf(file));
    }

    // A column checked by its rule, with the findings of that column.
    struct CellCheck {
        std::size_t at;
        Form form;
        bool level, stock; // a price level (0 to 5), a stock (not below 0)
        // Held by pointer because ColumnFindings can be neither copied nor moved, which a growing
        // vector needs, and so that reset can fix the moment its summaries are written.
        std::unique_ptr<ColumnFindings> found;
    };

    void checkCells(const std::string& file, const Table& t, const FileRules& rules) {
        // The entry is made even when the file has no id column; `complete` then stays false and
        // checkReference leaves references to it alone.
        IdSet& ids = ids_[file];
        ids.complete = FindColumn(t, kId) >= 0;
        ids.reserve(static_cast<std::size_t>(t.rowCount()));
        std::vector<CellCheck> checks;
        for (const auto& rule : rules.columns) {
            const int col = FindColumn(t, rule.name);
            if (col < 0 || rule.form == Form::Text)
                continue;
            // The level flag is set for every checked column of kCustomers but read only under
            // Form::Integer, where kDiscountIndex is the one such column. Another Integer column
            // added to those rules would be held to 0 to 5 as well. The stock name is compared as
            // a string_view, since comparing two const char* would compare addresses.
            checks.push_back({static_cast<std::size_t>(col), rule.form, file == kCustomers,
                              file == kArticles && std::string_view(rule.name) == kQntLeft,
                              std::make_unique<ColumnFindings>(*this, file, rule.name)});
        }
        // Row by row, each row's cells in the rules' order: years of sale lines are read once,
        // not once a column.
        for (int r = 1; r < t.rowCount(); ++r) {
            const std::vector<std::string>& cells = t.rowCells(r);
            for (CellCheck& check : checks)
                checkCell(cells[check.at], r, check, ids);
        }
        // The summaries in the rules' order, as a column-by-column pass would tell them.
        for (CellCheck& check : checks)
            check.found.reset();
    }

    void checkCell(const std::string& cell, int r, CellCheck& check, IdSet& ids) {
        ColumnFindings& found = *check.found;
        switch (check.form) {
        case Form::Id: {
            auto id = tryTextToInt(cell);
            if (!id) {
                found.add(r, NotInteger, [&] { return quoted(cell) + " is not a whole number"; });
                // The unread id might be the one a reference means, so from here on the set cannot
                // show that an id is missing.
                ids.complete = false;
                break;
            }
            // add gives back the row itself for a new id. With id 7 in rows 3, 9 and 12 it gives 3
            // each time, so rows 9 and 12 are reported, both pointing to row 3.
            const int first = ids.add(*id, r);
            if (first != r)
                found.add(r, Twice, [&] {
                    return "id " + std::to_string(*id) + " appears twice (also in row " +
                           std::to_string(first) + ")";
                });
            break;
        }
        case Form::Integer: {
            auto value = tryTextToInt(cell);
            if (!value)
                found.add(r, NotInteger, [&] { return quoted(cell) + " is not a whole number"; });
            else if (check.level && (*value < 0 || *value > 5))
                found.add(r, Level, [&] {
                    return "price level " + std::to_string(*value) + " is outside 0 to 5";
                });
            break;
        }
        case Form::Integer64:
            if (!integer64(cell))
                found.add(r, NotInteger, [&] { return quoted(cell) + " is not a whole number"; });
            break;
        case Form::Number: {
            auto value = number(cell);
            if (!value)
                found.add(r, NotNumber, [&] { return quoted(cell) + " is not a number"; });
            else if (check.stock && *value < 0)
                found.add(r, Negative, [&] { return "the stock " + cell + " is negative"; });
            break;
        }
        case Form::Text:
            break;
        }
    }

    // Each cell of the column that converts must name an id of the other file.
    void checkReference(const std::string& file, const char* name, const std::string& target) {
        const Table* t = table(file);
        const int col = column(file, name);
        auto it = ids_.find(target);
        // No entry means the target was not read. A target with an id column but no data rows is
        // different: its empty set is complete, and each reference that converts is reported.
        if (!t || col < 0 || it == ids_.end() || !it->second.complete)
            return;
        ColumnFindings found(*this, file, name);
        const auto at = static_cast<std::size_t>(col);
        for (int r = 1; r < t->rowCount(); ++r) {
            // A cell that does not convert was already reported by checkCell, so it is passed over
            // here.
            auto value = tryTextToInt(t->rowCells(r)[at]);
            if (value && !it->second.contains(*value))
                found.add(r, NoSuchId, [&] {
                    return "there is no id " + std::to_string(*value) + " in " + target;
                });
        }
    }

    void checkReferences() {
        checkReference(kSales, kCustomerId, kCustomers);
        checkReference(kSaleItems, kSaleId, kSales);
        checkReference(kSaleItems, kArticleId, kArticles);
    }

    void checkCompany() {
        const Table* t = table(kCompanyData);
        const int idCol = column(kCompanyData, kId);
        if (!t || idCol < 0)
            return;
        // rowCount includes the header, hence the one taken off. A wrong count is reported and the
        // check goes on, as a row with id 1 may still be there among several.
        const int rows = t->rowCount() - 1;
        if (rows != 1)
            add(kCompanyData, -1, "",
                "holds " + std::to_string(rows) +
                    " data rows; the program needs exactly one, with id 1");
        // The invoice numbering looks the row up by the text "1".
        const int row = FindRow(*t, idCol, "1");
        if (row < 0) {
            if (rows == 1)
                add(kCompanyData, 1, kId, "the company row must have id 1");
            return;
        }
        checkInvoiceNumber(*t, row);
    }

    void checkInvoiceNumber(const Table& company, int row) {
        const int nextCol = column(kCompanyData, kNextInvoiceNo);
        const Table* sales = table(kSales);
        const int usedCol = column(kSales, kInvoiceNo);
        if (nextCol < 0 || !sales || usedCol < 0)
            return;
        auto next = integer64(company.cell(nextCol, row));
        if (!next)
            return;
        // Unset rather than 0, so that sales without a readable number give no finding. The strict
        // comparison keeps the first row of the highest: used numbers 17, 42, 42 in rows 1 to 3
        // give 42 at row 2, after which a next number of 42 is reported and 43 passes.
        std::optional<std::int64_t> highest;
        int highestRow = -1;
        for (int r = 1; r < sales->rowCount(); ++r) {
            auto used = integer64(sales->cell(usedCol, r));
            if (used && (!highest || *used > *highest)) {
                highest = used;
                highestRow = r;
            }
        }
        if (highest && *next <= *highest)
            add(kCompanyData, row, kNextInvoiceNo,
                "the next invoice number " + std::to_string(*next) + " is not above " +
                    std::to_string(*highest) + ", already used in " + kSales + " row " +
                    std::to_string(highestRow));
    }

    std::string given_, dataDir_;
    std::map<std::string, Table> tables_;
    std::map<std::string, IdSet> ids_;
    std::vector<Finding> findings_;
};

} // namespace

// Looks only at the header, with row 0 in each finding, and so needs no Checker. A file without
// rules makes rulesOf throw; kAppUsers returns before that lookup, as its columns go by position
// alone.
std::vector<Finding> checkColumns(const std::string& file, const Table& t) {
    std::vector<Finding> out;
    auto add = [&](std::string column, std::string message) {
        out.push_back({file, 0, std::move(column), std::move(message)});
    };
    if (file == kAppUsers) {
        if (t.colCount() < 3)
            add("position 2", "the file has " + std::to_string(t.colCount()) +
                                  " column(s); the login reads the password at position 2");
        return out;
    }
    const FileRules& rules = rulesOf(file);
    for (const auto& c : rules.columns)
        if (FindColumn(t, c.name) < 0)
            add(c.name, "the column is missing");
    for (const auto& [position, name] : rules.fixedAt) {
        int at = FindColumn(t, name);
        if (at >= 0 && at != position)
            add(name, "stands at position " + std::to_string(at) +
                          "; the program reads it at position " + std::to_string(position));
    }
    if (file == kArticles) {
        // The sale list drops position 4 and skips 6: the unit of measure may only stand
        // there or after the prices.
        int at = FindColumn(t, kMeasureName);
        // Positions 0 to 3, 5 and 7 to 11 belong to the columns in `fixedAt`. That leaves 4, 6 and
        // anything from 12 up: at 5 the column is reported, at 12 it is not.
        if (at >= 0 && at != 4 && at != 6 && at <= 11)
            add(kMeasureName, "stands at position " + std::to_string(at) +
                                  "; it belongs at position 4, 6 or after 11");
    }
    // Compares neighbours in the list, starting at 1 so that an empty list gives no pass. With kId
    // at 0, kName at 4 and kBarcode at 2, the finding falls on kBarcode.
    for (std::size_t i = 1; i < rules.inOrder.size(); ++i) {
        int before = FindColumn(t, rules.inOrder[i - 1]);
        int here = FindColumn(t, rules.inOrder[i]);
        if (before >= 0 && here >= 0 && here < before)
            add(rules.inOrder[i], std::string("stands before ") + quoted(rules.inOrder[i - 1]) +
                                      "; the program needs it after");
    }
    return out;
}

std::vector<Finding> checkDataDirectory(const std::string& dataDir) {
    return Checker(dataDir).run();
}

std::vector<Finding> checkDataDirectory(const std::string& dataDir,
                                        std::map<std::string, Table>& tables) {
    Checker checker(dataDir);
    std::vector<Finding> findings = checker.run();
    // Taken after run, which fills them; only files that could be read are in the map. If run
    // throws, `tables` keeps what it held.
    tables = checker.takeTables();
    return findings;
}

// Leaves out what a finding lacks: row -1 means no row, while row 0, the header, is written. File
// "a.xml", row 3, column "x" and message "m" give a.xml, row 3, column "x": m. A column text that
// starts with "position " is written without quotes, as checkColumns uses it for a place that has
// no name to quote.
std::string findingText(const Finding& f) {
    std::string text = f.file;
    if (f.row >= 0)
        text += ", row " + std::to_string(f.row);
    if (!f.column.empty())
        text +=
            f.column.rfind("position ", 0) == 0 ? ", " + f.column : ", column " + quoted(f.column);
    return text + ": " + f.message;
}

} // namespace rs
