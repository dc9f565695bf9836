/*
 * Reads a device's data directory, checks and converts it, and stores it under a salesman's code.
 * Sales, sale items and payments accumulate: new ids are added, and an id already held with other
 * content is a conflict that stops the whole collect. Company data, articles and customers are
 * kept as a snapshot per salesman and day, brought up to date when the day is collected again. The
 * directory is read in full before the database is opened, and the writes of a collect share one
 * transaction. The column lists fix the order of values in the rows, the queries and the
 * comparisons.
 */
#include "office/collect.h"

#include "base/paths.h"
#include "office/engines.h"
#include "office/schema.h"

#include "base/conversions.h"
#include "base/error.h"
#include "base/platform.h"
#include "storage/commit.h"
#include "storage/datacheck.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>

namespace rs::office {

namespace {

// Empty unless set through the functions in `testing` at the end; an empty hook is skipped.
std::function<void(const std::string&)> gStoreHook, gReadHook, gNewDatabaseHook;

// Called from storeRows after a group of tables is written. Under store the commit is still to
// come, so a hook that throws here leaves the transaction uncommitted.
void stepDone(const std::string& name) {
    if (gStoreHook)
        gStoreHook(name);
}

// Chooses the parser used by convert. Int and Int64 differ in how the text is read but both end as
// an int64_t; a flag is one too, and a date ends as text.
enum class Form { Int, Int64, Number, Text, Date, Flag };

struct Column {
    const char* name;
    Form form;
};

// The columns the office keeps of each file, in the order of its table's columns.
const std::vector<Column> kSaleColumns{
    {cols::kId, Form::Int},           {cols::kSaleDate, Form::Date},
    {cols::kCustomerId, Form::Int},   {cols::kInvoiceNo, Form::Int64},
    {cols::kSaleTotal, Form::Number}, {cols::kPaidSum, Form::Number},
    {cols::kInvoiceType, Form::Int},  {cols::kPaymentType, Form::Int},
    {cols::kPaymentMethod, Form::Int}};
// The id must stay first in this and the other lists that have one: the comparisons take column 0
// as the key and read it as an int64_t, which Form::Int guarantees for converted rows.
const std::vector<Column> kSaleItemColumns{{cols::kId, Form::Int},
                                           {cols::kSaleId, Form::Int},
                                           {cols::kArticleId, Form::Int},
                                           {cols::kGivenQnt, Form::Number},
                                           {cols::kSalePrice, Form::Number}};
const std::vector<Column> kPaymentColumns{{cols::kId, Form::Int},
                                          {cols::kPaymentDate, Form::Date},
                                          {cols::kCustomerId, Form::Int},
                                          {cols::kPaidSum, Form::Number}};
const std::vector<Column> kArticleColumns{
    {cols::kId, Form::Int},           {cols::kName, Form::Text},     {cols::kBarcode, Form::Text},
    {cols::kMeasureName, Form::Text}, {cols::kPrice, Form::Number},  {"price1", Form::Number},
    {"price2", Form::Number},         {"price3", Form::Number},      {"price4", Form::Number},
    {"price5", Form::Number},         {cols::kQntLeft, Form::Number}};
const std::vector<Column> kCustomerColumns{{cols::kId, Form::Int},
                                           {cols::kName, Form::Text},
                                           {cols::kBarcode, Form::Text},
                                           {cols::kAddress, Form::Text},
                                           {cols::kBulstat, Form::Text},
                                           {cols::kTaxNo, Form::Text},
                                           {cols::kVatId, Form::Text},
                                           {cols::kMol, Form::Text},
                                           {cols::kObjAddress, Form::Text},
                                           {cols::kDuty, Form::Number},
                                           {cols::kDiscountIndex, Form::Int},
                                           {cols::kVatRegistered, Form::Flag}};
// The one list without an id, as the file has a single row. Its values follow the salesman, day
// and time in the snapshots table.
const std::vector<Column> kCompanyColumns{{cols::kName, Form::Text},
                                          {cols::kTaxNo, Form::Text},
                                          {cols::kBulstat, Form::Text},
                                          {cols::kAddress, Form::Text},
                                          {cols::kMol, Form::Text},
                                          {cols::kTel, Form::Text},
                                          {cols::kNextInvoiceNo, Form::Int64},
                                          {cols::kBankName, Form::Text},
                                          {cols::kBicCode, Form::Text},
                                          {cols::kIban, Form::Text}};

// A failed conversion is thrown again as an Error that names the file, row, column and text, since
// the parser knows just the text. The row is the index in the Table, where data starts at 1.
Value convert(const std::string& text, Form form, const std::string& file, int row,
              const char* column) {
    try {
        switch (form) {
        case Form::Int:
            return std::int64_t{TextToInt(text)};
        case Form::Int64:
            return TextToInt64(text);
        case Form::Number:
            return TextToNumber(text);
        case Form::Text:
            return text;
        case Form::Flag:
            // Any text other than "T" becomes 0 without an error.
            return std::int64_t{text == "T"};
        case Form::Date:
            // Dates are turned into ISO text, the form in which they are stored and compared. The
            // throw below is caught by this function's own handler, so a bad date gets its place
            // in the message like the rest.
            if (auto d = parseDateTimeText(text))
                return isoDateTime(*d);
            throw ConversionError("not a date and time dd.mm.yyyy HH:nn:ss");
        }
    } catch (const ConversionError& e) {
        throw Error(file + ", row " + std::to_string(row) + ", column \"" + column + "\": \"" +
                    text + "\" does not convert (" + e.what() + ")");
    }
    return {};
}

std::vector<Row> readRows(const std::map<std::string, Table>& tables, const char* file,
                          const std::vector<Column>& columns) {
    const Table& t = tables.at(file); // the check found every file readable
    std::vector<int> at;
    for (const Column& c : columns) {
        // Columns are found by name, so their order in the file does not matter and columns not
        // asked for are left out. A missing one throws before a row is read.
        at.push_back(FindColumn(t, c.name));
        if (at.back() < 0)
            throw Error(columnMissing(c.name, file));
    }
    std::vector<Row> rows;
    // A table without even its header row would give -1, which as a size_t is a huge number; the
    // max keeps the reservation at 0.
    rows.reserve(static_cast<std::size_t>(std::max(0, t.rowCount() - 1)));
    // Row 0 holds the column names.
    for (int r = 1; r < t.rowCount(); ++r) {
        const auto& cells = t.rowCells(r);
        Row row;
        row.reserve(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
            row.push_back(convert(cells[static_cast<std::size_t>(at[i])], columns[i].form, file, r,
                                  columns[i].name));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Texts quoted, so that an empty one shows.
std::string shown(const Value& v) {
    if (!std::holds_alternative<std::string>(v))
        return valueText(v);
    std::string quoted(1, '"');
    quoted += std::get<std::string>(v);
    quoted += '"';
    return quoted;
}

// What differs between the database's row and the directory's, column by column.
std::string differences(const Row& held, const Row& incoming, const std::vector<Column>& columns) {
    std::string out;
    // Starts at 1 because the two rows were matched by their id in column 0. In the text, "there"
    // is the database and "here" is the directory.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        if (held[i] == incoming[i])
            continue;
        out += (out.empty() ? "" : ", ") + std::string(columns[i].name) + " " + shown(held[i]) +
               " there, " + shown(incoming[i]) + " here";
    }
    return out;
}

std::vector<std::string> columnNames(const std::vector<Column>& columns) {
    std::vector<std::string> names;
    for (const Column& c : columns)
        names.push_back(c.name);
    return names;
}

// The rows of `incoming` that the database lacks (without the salesman); a row it holds with
// other content is a conflict.
std::vector<Row> newRows(Connection& db, int salesman, const char* table, const char* file,
                         const std::vector<Column>& columns, const std::vector<Row>& incoming,
                         std::vector<std::string>& conflicts) {
    // Held rows are indexed by id and each incoming row is looked up. With 1 and 2 held, an
    // incoming 1 that is the same, a 2 that differs and a 3 give one new row (3) and one conflict
    // (2). A held row that the directory no longer has is left alone.
    const std::vector<std::string> names = columnNames(columns);
    const std::string sql =
        "SELECT " + columnList(names) + " FROM " + table + " WHERE salesman = $1";
    std::map<std::int64_t, Row> held;
    for (Row& row : db.query(sql, {Value(std::int64_t{salesman})})) {
        // A database file is read like any other file: its cells may hold anything.
        if (!std::holds_alternative<std::int64_t>(row[0]))
            throw Error("database " + db.name() + ": " + table + " holds an id " + shown(row[0]) +
                        " that is not a whole number");
        const std::int64_t id = std::get<std::int64_t>(row[0]);
        held.emplace(id, std::move(row));
    }
    std::vector<Row> fresh;
    for (const Row& row : incoming) {
        // Incoming ids came through convert as integers, so this get cannot fail, unlike the one
        // on held rows, which is tested above.
        auto it = held.find(std::get<std::int64_t>(row[0]));
        if (it == held.end()) {
            fresh.push_back(row);
        } else if (it->second != row) {
            // Collects the conflict and goes on, so that one run reports them all.
            conflicts.push_back(std::string(file) + " id " + valueText(row[0]) + ": " +
                                differences(it->second, row, columns));
        }
    }
    return fresh;
}

// The names must line up with the values put before each row: the salesman, then the day if
// `taken` is set, then the file's own columns.
std::vector<std::string> withKey(const std::vector<Column>& columns, bool taken) {
    std::vector<std::string> names{"salesman"};
    if (taken)
        names.push_back("taken_on");
    const std::vector<std::string> own = columnNames(columns);
    names.insert(names.end(), own.begin(), own.end());
    return names;
}

// The table's rows of the snapshot `key` (salesman, day) made `rows`. A snapshot held already (a
// second sync or collect of the day) keeps its rows that are the same: only the others are
// deleted and inserted, a few statements in all rather than one a row.
void replaceSnapshot(Connection& db, const char* table, const std::vector<Column>& columns,
                     const std::vector<Row>& rows, const Row& key) {
    const std::vector<std::string> names = columnNames(columns);
    const std::string where = " WHERE salesman = $1 AND taken_on = $2";
    // Rows are struck from this map as the incoming ones are matched, so what is left after the
    // loop is what the directory no longer has.
    std::unordered_map<std::int64_t, Row> held;
    bool whole = false; // an id that is not a whole number: the rows are all replaced
    for (Row& row : db.query("SELECT " + columnList(names) + " FROM " + table + where, key)) {
        if (!std::holds_alternative<std::int64_t>(row[0]))
            whole = true;
        const std::int64_t id = intOf(row[0]);
        held.emplace(id, std::move(row));
    }
    // Rows with such ids cannot be matched or deleted by number, so the snapshot is cleared by its
    // key alone. The empty map then leads into the plain insert below.
    if (whole) {
        db.execute("DELETE FROM " + std::string(table) + where, key);
        held.clear();
    }
    if (held.empty()) { // the day's first: every row goes in as it is
        db.insertRows(table, withKey(columns, true), key, rows);
        return;
    }
    std::vector<Row> fresh;
    std::vector<std::int64_t> stale;
    for (const Row& row : rows) {
        auto it = held.find(std::get<std::int64_t>(row[0])); // converted as Form::Int
        if (it != held.end()) {
            const bool same = it->second == row;
            // Removed whether it is the same or not: a changed row is marked for deletion just
            // below and must not be counted again among the leftovers.
            held.erase(it);
            if (same)
                continue;
            // A changed row goes on both lists, to be deleted and inserted anew. With 1, 2 and 3
            // held, an incoming 1 that is the same, a changed 2 and a new 4 give the stale ids 2
            // and 3 and the fresh rows 2 and 4.
            stale.push_back(std::get<std::int64_t>(row[0]));
        }
        fresh.push_back(row);
    }
    for (const auto& [id, row] : held)
        stale.push_back(id);
    // Within the bound of parameters a statement takes on either engine.
    constexpr std::size_t kChunk = 500;
    // 1200 stale ids make three statements, of 500, 500 and 200. With no stale ids no DELETE is
    // run.
    for (std::size_t from = 0; from < stale.size(); from += kChunk) {
        const std::size_t n = std::min(kChunk, stale.size() - from);
        std::string sql = "DELETE FROM " + std::string(table) + where + " AND id IN (";
        // The key's two values are $1 and $2 of the condition, so the ids start at $3, and a full
        // chunk binds 502 parameters.
        Row params = key;
        for (std::size_t i = 0; i < n; ++i) {
            sql += (i ? ", $" : "$") + std::to_string(params.size() + 1);
            params.emplace_back(stale[from + i]);
        }
        db.execute(sql + ")", params);
    }
    // Comes after the deletes, because a changed row has the same id as the one it replaces.
    db.insertRows(table, withKey(columns, true), key, fresh);
}

} // namespace

// Requiring digits first refuses a sign, a space or a decimal point before any conversion. The
// limit of ten characters is the length of the largest 32-bit integer, 2147483647; zero passes the
// digit test and is refused by the last one.
int parseSalesman(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 10 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    const auto value = digits ? tryTextToInt(text) : std::nullopt;
    if (!value || *value <= 0)
        throw Error("salesman code \"" + text + "\" is not a positive whole number");
    return *value;
}

// For callers that do not need the tables themselves; they are dropped on return.
DeviceData readDataDirectory(const std::string& dir) {
    std::map<std::string, Table> tables;
    return readDataDirectory(dir, tables);
}

// Fills `tables` with what the check read and converts the rows from there. One finding is enough
// to refuse the directory.
DeviceData readDataDirectory(const std::string& dir, std::map<std::string, Table>& tables) {
    // Held until the function returns, so it spans the check and the conversion.
    DirectoryLock lock(dir);
    // The tables the check read are the ones stored: a file replaced since is not read again.
    tables.clear();
    const std::vector<Finding> findings = checkDataDirectory(dir, tables);
    if (!findings.empty())
        throw Error(quotedPath(dir) + ": the data directory has " +
                    std::to_string(findings.size()) + " finding(s), the first: " +
                    findingText(findings.front()) + "; run `routesales-data check " + dir +
                    "` to see them, and collect it when they are put right");
    // Runs between the check and the conversion, with the directory still locked. The hook is
    // copied before the call.
    if (auto hook = gReadHook)
        hook(dir);
    DeviceData data;
    data.sales = readRows(tables, files::kSales, kSaleColumns);
    data.saleItems = readRows(tables, files::kSaleItems, kSaleItemColumns);
    data.payments = readRows(tables, files::kPayments, kPaymentColumns);
    data.articles = readRows(tables, files::kArticles, kArticleColumns);
    data.customers = readRows(tables, files::kCustomers, kCustomerColumns);
    std::vector<Row> company = readRows(tables, files::kCompanyData, kCompanyColumns);
    data.company = company.at(0); // check finds a company file without its one row
    return data;
}

// Wraps storeRows in its own transaction and lock. With conflicts the result carries their texts
// and counts of 0, and the transaction ends without a commit.
CollectResult store(Connection& db, int salesman, const DeviceData& data, const DateTime& now) {
    Transaction transaction(db);
    transaction.lockCollect(salesman); // one collect of a salesman at a time
    CollectResult result = storeRows(db, salesman, data, now);
    if (result.conflicts.empty())
        transaction.commit(); // else rolled back: nothing of a conflicting collect is kept
    return result;
}

// Neither begins nor commits a transaction: the caller must hold one and commit it when
// `conflicts` comes back empty. Otherwise a failure half way would leave some tables written and
// others not.
CollectResult storeRows(Connection& db, int salesman, const DeviceData& data, const DateTime& now) {
    CollectResult result;
    struct Kind {
        const char* table;
        const char* file;
        const std::vector<Column>& columns;
        const std::vector<Row>& rows;
        // Refers into `result`, so the loop below fills the right count without knowing which
        // table it handles.
        int& added;
    };
    const Kind kinds[] = {
        {"sales", files::kSales, kSaleColumns, data.sales, result.sales},
        {"sale_items", files::kSaleItems, kSaleItemColumns, data.saleItems, result.saleItems},
        {"payments", files::kPayments, kPaymentColumns, data.payments, result.payments}};
    // The three tables are compared before the first insert. This gathers the conflicts of all of
    // them, and a conflicting collect returns without having written a row.
    std::vector<std::vector<Row>> fresh;
    for (const Kind& k : kinds)
        fresh.push_back(
            newRows(db, salesman, k.table, k.file, k.columns, k.rows, result.conflicts));
    if (!result.conflicts.empty())
        return result;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        db.insertRows(kinds[i].table, withKey(kinds[i].columns, false),
                      {Value(std::int64_t{salesman})}, fresh[i]);
        // Counts the rows that were new, so collecting the same directory twice reports 0 for
        // these tables the second time.
        kinds[i].added = static_cast<int>(fresh[i].size());
        stepDone(kinds[i].table);
    }

    // The key holds the date without the time, so a second collect on the same day meets the first
    // one's snapshot, while the next day starts another.
    const Row key{Value(std::int64_t{salesman}), Value(isoDate(now))};
    db.execute("DELETE FROM snapshots WHERE salesman = $1 AND taken_on = $2", key);
    // The row is built as salesman, day, time, then the company values.
    Row company = key;
    company.emplace_back(std::in_place_type<std::string>, isoDateTime(now));
    company.insert(company.end(), data.company.begin(), data.company.end());
    std::vector<std::string> companyNames = withKey(kCompanyColumns, true);
    // Index 2 is just behind salesman and taken_on, which matches the place of the time in the row
    // above. Names and values would slip against each other if one were moved alone.
    companyNames.insert(companyNames.begin() + 2, "taken_at");
    db.insertRows("snapshots", companyNames, {company});
    replaceSnapshot(db, "snapshot_articles", kArticleColumns, data.articles, key);
    replaceSnapshot(db, "snapshot_customers", kCustomerColumns, data.customers, key);
    // These are the sizes of the whole snapshot, not the number of rows that changed.
    result.articles = static_cast<int>(data.articles.size());
    result.customers = static_cast<int>(data.customers.size());
    stepDone("snapshot");
    return result;
}

// The code and the target are checked first, then the directory is read, so a bad argument or a
// directory with findings ends the collect before a database is opened or made.
CollectResult collect(const std::string& dataDir, const std::string& salesman,
                      const std::string& target) {
    const int code = parseSalesman(salesman);
    checkTarget(target);
    const DeviceData data = readDataDirectory(dataDir);
    // A new SQLite file takes the target's name only once its first collect has committed; when
    // another collect made the target meanwhile, this one goes into that.
    if (isNewSqliteFile(target)) {
        if (auto hook = gNewDatabaseHook) // a copy: the hook may replace itself
            hook(target);
        CollectResult result;
        // Returning false on a conflict keeps a new file from being taken over as the target. The
        // result is carried out through the captured variable, since the callback returns just a
        // bool.
        const bool taken = fillNewSqliteFile(target, [&](Connection& db) {
            upgradeSchema(db);
            result = store(db, code, data, Now());
            return result.conflicts.empty();
        });
        // Not taken and without conflicts means the target came into being meanwhile. The first
        // result is then dropped and the collect is done again below on the existing database.
        if (taken || !result.conflicts.empty())
            return result;
    }
    auto db = connect(target, false);
    upgradeSchema(*db);
    // The device data read above is used again. Sales that the other collect already stored with
    // the same content are found by id and not added twice.
    return store(*db, code, data, Now());
}

namespace testing {
// Receives the name of the step just done: "sales", "sale_items", "payments" or "snapshot".
// Setting an empty function turns the hook off.
void setStoreHook(std::function<void(const std::string&)> hook) {
    gStoreHook = std::move(hook);
}
void setReadHook(std::function<void(const std::string&)> hook) {
    gReadHook = std::move(hook);
}
// Called with the target when it is to be a new SQLite file, before that file is filled, which
// lets a test create the target in between.
void setNewDatabaseHook(std::function<void(const std::string&)> hook) {
    gNewDatabaseHook = std::move(hook);
}
} // namespace testing

} // namespace rs::office
