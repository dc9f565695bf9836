/*
 * Turns spreadsheet rows into office catalogue rows and van loads, and catalogue rows back into
 * spreadsheet rows. The field lists at the top drive both directions: they give the column names,
 * the order of values in a Row and the conversion of each cell. Both writers check the header
 * first, then open a transaction, take a lock, read what the office holds and go through the
 * lines. A refused line throws before the commit is reached, so the lines handled before it are
 * not kept either. The export reads in a transaction of its own and ends it without a commit.
 */
#include "office/catalogue.h"

#include "base/conversions.h"
#include "base/error.h"
#include "records/records.h"
#include "storage/datafiles.h"

#include <map>
#include <set>

namespace rs::office {

namespace {

// The order is relied on: field f sits at index f + 1 of a Row, behind the id, and is parameter f
// + 2 of the update. The name has to stay first, because importCatalogue reads row[1] as the name
// and as a string.
const std::vector<Field> kArticleFields{
    {cols::kName, FieldKind::Text},        {cols::kBarcode, FieldKind::Text},
    {cols::kMeasureName, FieldKind::Text}, {"article_group", FieldKind::Text},
    {cols::kPrice, FieldKind::Number},     {"price1", FieldKind::Number},
    {"price2", FieldKind::Number},         {"price3", FieldKind::Number},
    {"price4", FieldKind::Number},         {"price5", FieldKind::Number}};
// The same order rule holds here, with the name first. The last two fields are held as integers,
// so their empty value is an integer 0 and not an empty string.
const std::vector<Field> kCustomerFields{{cols::kName, FieldKind::Text},
                                         {cols::kBarcode, FieldKind::Text},
                                         {cols::kAddress, FieldKind::Text},
                                         {cols::kBulstat, FieldKind::Text},
                                         {cols::kTaxNo, FieldKind::Text},
                                         {cols::kVatId, FieldKind::Text},
                                         {cols::kMol, FieldKind::Text},
                                         {cols::kObjAddress, FieldKind::Text},
                                         {cols::kDiscountIndex, FieldKind::Level},
                                         {cols::kVatRegistered, FieldKind::Flag}};

// A bad line of the document: nothing of it is stored.
[[noreturn]] void refuse(const std::string& location, std::size_t row, const std::string& column,
                         const std::string& why) {
    std::string where = location + ", line " + std::to_string(row + 1);
    if (!column.empty())
        where += ", column \"" + column + "\"";
    // Callers rely on this not returning. They go on to use the value or index just checked
    // without testing it again.
    throw Error(where + ": " + why + "; nothing was stored");
}

// A spreadsheet set to the comma as its decimal separator saves its CSV with ";" between
// columns: the whole header is then one column's name.
std::string unknownColumn(const std::string& name, const std::string& why) {
    // A header such as "id;name;price" arrives as one cell holding that whole text. A semicolon in
    // an unknown name is therefore taken as the sign of the wrong separator, and the hint is added
    // to the reason.
    if (name.find(';') == std::string::npos)
        return why;
    return why + " (the columns are separated by \";\": save the file with \",\" between "
                 "columns and \".\" in numbers)";
}

// MAX without GROUP BY gives one row even over no matching rows, with NULL in it. That case goes
// through intOf; the test for an empty result covers queries that return no row.
std::int64_t largestId(Connection& db, const std::string& sql, const Row& params = {}) {
    const auto rows = db.query(sql, params);
    return rows.empty() ? 0 : intOf(rows[0][0]);
}

} // namespace

const std::vector<Field>& officeFields(Catalogue which) {
    return which == Catalogue::Articles ? kArticleFields : kCustomerFields;
}
// The id comes first, which is what shifts each field by one against its index in officeFields.
// The SELECT, INSERT and export header are built from this list, so they agree on the order.
std::vector<std::string> officeColumns(Catalogue which) {
    std::vector<std::string> names{cols::kId};
    for (const Field& f : officeFields(which))
        names.push_back(f.name);
    return names;
}
// The type matters as much as the value: a number has to be a double and a level or flag an
// int64_t, the same types that cellValue returns.
Value emptyValue(FieldKind kind) {
    return kind == FieldKind::Text     ? Value(std::string())
           : kind == FieldKind::Number ? Value(0.0)
                                       : Value(std::int64_t{0});
}
const char* officeTable(Catalogue which) {
    return which == Catalogue::Articles ? "office_articles" : "office_customers";
}
const char* deviceFile(Catalogue which) {
    return which == Catalogue::Articles ? files::kArticles : files::kCustomers;
}
const char* deviceOwnedColumn(Catalogue which) {
    return which == Catalogue::Articles ? cols::kQntLeft : cols::kDuty;
}
const char* mapTable(Catalogue which) {
    return which == Catalogue::Articles ? "article_map" : "customer_map";
}

// The match is exact, so "Articles" or a text with a space around it gives nullopt.
std::optional<Catalogue> parseCatalogue(const std::string& text) {
    if (text == "articles")
        return Catalogue::Articles;
    if (text == "customers")
        return Catalogue::Customers;
    return std::nullopt;
}

// The inverse of cellValue for the values it produces. It also accepts a value of another type
// than the kind suggests, as a database may hand one back, and then falls back on valueText.
std::string cellText(const Value& value, FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                          : valueText(value);
    case FieldKind::Number:
        // Every number the office owns is a price: in the form the program's editor writes.
        if (std::holds_alternative<double>(value))
            return moneyText(std::get<double>(value));
        // A whole price may be held as an integer. Converting it first gives 3 and 3.0 the same
        // text.
        if (std::holds_alternative<std::int64_t>(value))
            return moneyText(static_cast<double>(std::get<std::int64_t>(value)));
        return valueText(value);
    case FieldKind::Level:
        return valueText(value);
    case FieldKind::Flag:
        return intOf(value) != 0 ? "T" : "F";
    }
    return {};
}

// On failure the reason goes to `why` if the caller gave one; on success `why` is left as it was.
std::optional<Value> cellValue(const std::string& cell, FieldKind kind, std::string* why) {
    auto no = [&](const std::string& reason) -> std::optional<Value> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    switch (kind) {
    case FieldKind::Text:
        return Value(cell);
    case FieldKind::Number:
        try {
            // The sign is tested before rounding, so -0.001 is refused although it would round to
            // 0. The rounding goes through the money text and back, so 2.349 becomes the same
            // double as a cell of 2.35 and compares equal to it.
            const double v = TextToNumber(cell);
            if (v < 0)
                return no("\"" + cell + "\" is below 0");
            // The price the device will hold, to the cent.
            return Value(TextToNumber(moneyText(v)));
        } catch (const ConversionError&) {
            return no("\"" + cell + "\" is not a number with \".\"");
        }
    case FieldKind::Level: {
        // The bounds are inclusive: 0 and 5 pass, -1 and 6 are refused with the same reason as a
        // text that is no integer.
        const auto v = tryTextToInt(cell);
        if (!v || *v < 0 || *v > 5)
            return no("\"" + cell + "\" is not a price level 0 to 5");
        return Value(std::int64_t{*v});
    }
    case FieldKind::Flag:
        // An empty cell is refused as well, so a file that has a flag column must fill it on each
        // line, new rows included.
        if (cell == "T" || cell == "F")
            return Value(std::int64_t{cell == "T"});
        return no("\"" + cell + "\" is neither T nor F");
    }
    return no("unknown kind");
}

// Works in two passes: the header is mapped to fields before the database is touched, then each
// line is laid over the held row, or over an empty one, and compared with what was there. Only a
// difference leads to an update, so importing an unedited export counts its rows as unchanged.
ImportReport importCatalogue(Connection& db, Catalogue which,
                             const std::vector<std::vector<std::string>>& rows,
                             const std::string& location, int salesman) {
    const std::vector<Field>& fields = officeFields(which);
    if (rows.empty())
        refuse(location, 0, "", "the file holds no header row");
    // Where each field's column is in the file; -1 when left out.
    std::vector<int> at(fields.size(), -1);
    // Stays -1 when the file has no id column. The id cell of each line then reads as empty, and
    // each line adds a new row.
    int idAt = -1;
    ImportReport report;
    std::set<std::string> seen;
    const auto& header = rows[0];
    for (std::size_t c = 0; c < header.size(); ++c) {
        const std::string& name = header[c];
        // This test comes before the others, so a repeated id or device-owned column is refused
        // too, not just a repeated field.
        if (!seen.insert(name).second)
            refuse(location, 0, name, "the column is named twice");
        if (name == cols::kId) {
            idAt = static_cast<int>(c);
            continue;
        }
        // The column is accepted so that a device's own export can be imported, but it gets no
        // entry in `at`, and its cells are not looked at later.
        if (name == deviceOwnedColumn(which)) {
            report.ignored.push_back(name);
            continue;
        }
        bool known = false;
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (name == fields[f].name) {
                at[f] = static_cast<int>(c);
                known = true;
            }
        if (!known)
            refuse(location, 0, name,
                   unknownColumn(name, "not a column of " + std::string(deviceFile(which))));
    }

    const std::vector<std::string> names = officeColumns(which);
    const std::string table = officeTable(which);

    Transaction transaction(db);
    // Taken before the rows are read, because the next id and the comparison of old and new values
    // both rest on that reading.
    transaction.lockCatalogue();
    std::map<std::int64_t, Row> held;
    for (Row& row : db.query("SELECT " + columnList(names) + " FROM " + table)) {
        // The id is read out first, since the row is moved into the map on the next line.
        const std::int64_t id = intOf(row[0]);
        held.emplace(id, std::move(row));
    }
    // The map is ordered by id, so its last key is the largest: held ids 3 and 7 give 8, and an
    // empty table starts at 1.
    std::int64_t nextId = held.empty() ? 1 : held.rbegin()->first + 1;
    // Holds the ids written in the file. New rows need no entry: their ids lie above the held
    // ones, and a written id must be among the held ones.
    std::set<std::int64_t> given;
    std::vector<Row> added;
    std::vector<std::int64_t> touched; // ids put on the route
    std::string update = "UPDATE " + table + " SET ";
    // The id is $1 and field f is $(f + 2), so the first field is $2 and the tenth is $11. That is
    // the order of a Row, which can thus be passed to the update as it stands.
    for (std::size_t f = 0; f < fields.size(); ++f)
        update += std::string(f ? ", " : "") + fields[f].name + " = $" + std::to_string(f + 2);
    update += " WHERE id = $1";

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& cells = rows[r];
        // With a header of one column, a single empty cell is a real line and not a blank one, so
        // it is not skipped here.
        if (cells.size() == 1 && cells[0].empty() && rows[0].size() > 1)
            continue; // a blank line
        if (cells.size() > header.size())
            refuse(location, r, "", "the line has more fields than the header");
        // A line may be shorter than the header: its missing cells read as empty, and so does a
        // column the file does not have (-1). For a text column the file does have, an empty cell
        // replaces the held text with an empty one.
        auto cell = [&](int c) -> std::string {
            return c >= 0 && static_cast<std::size_t>(c) < cells.size()
                       ? cells[static_cast<std::size_t>(c)]
                       : std::string();
        };
        const std::string idText = cell(idAt);
        Row row;
        bool isNew = idText.empty();
        if (isNew) {
            // Ids are given in file order. A later refusal undoes the inserts, so the numbers used
            // up here do not matter.
            row.emplace_back(nextId++);
            for (const Field& f : fields)
                row.push_back(emptyValue(f.kind));
        } else {
            const auto id = tryTextToInt(idText);
            if (!id || *id <= 0)
                refuse(location, r, cols::kId, "\"" + idText + "\" is not a positive whole number");
            // Rows added by this same import are not entered in `held`, so a line cannot refer to
            // one by the id it is about to get.
            auto it = held.find(*id);
            if (it == held.end())
                refuse(location, r, cols::kId,
                       "the office has no " +
                           std::string(which == Catalogue::Articles ? "article" : "customer") +
                           " of id " + idText + " (leave the id empty for a new one)");
            if (!given.insert(*id).second)
                refuse(location, r, cols::kId, "id " + idText + " is on an earlier line too");
            // Starting from a copy of the held row is what keeps the values of columns the file
            // leaves out.
            row = it->second;
        }
        const Row before = row;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (at[f] < 0)
                continue;
            std::string why;
            auto v = cellValue(cell(at[f]), fields[f].kind, &why);
            if (!v)
                refuse(location, r, fields[f].name, why);
            row[f + 1] = *v;
        }
        const std::string idShown = std::to_string(intOf(row[0]));
        if (isNew) {
            // Checked after the cells are laid in, so it catches both an empty name cell and a
            // file without a name column.
            if (std::get<std::string>(row[1]).empty())
                refuse(location, r, cols::kName, "a new row needs a name");
            db.insertRows(table, names, {row});
            ++report.added;
            report.lines.push_back("added id " + idShown + " \"" + std::get<std::string>(row[1]) +
                                   "\"");
        } else if (row != before) {
            // The comparison covers the whole row. When a line repeats what is held, no statement
            // is run for it.
            db.execute(update, row);
            ++report.changed;
            std::string what;
            for (std::size_t f = 0; f < fields.size(); ++f)
                if (row[f + 1] != before[f + 1])
                    what += (what.empty() ? "" : ", ") + std::string(fields[f].name) + " \"" +
                            cellText(before[f + 1], fields[f].kind) + "\" -> \"" +
                            cellText(row[f + 1], fields[f].kind) + "\"";
            report.lines.push_back("changed id " + idShown + ": " + what);
        } else {
            ++report.unchanged;
        }
        // Unchanged rows count too, so a list of existing customers can be imported just to put
        // them on a route.
        touched.push_back(intOf(row[0]));
    }
    if (which == Catalogue::Customers && salesman != 0) {
        // Starts with the customers already on the route. The insert below succeeds just for those
        // not yet in the set, so no pair of salesman and customer is stored twice.
        std::set<std::int64_t> onRoute;
        for (const Row& r : db.query("SELECT customer_id FROM routes WHERE salesman = $1",
                                     {Value(std::int64_t{salesman})}))
            onRoute.insert(intOf(r[0]));
        std::vector<Row> fresh;
        for (std::int64_t id : touched)
            if (onRoute.insert(id).second)
                fresh.push_back({Value(std::int64_t{salesman}), Value(id)});
        db.insertRows("routes", {"salesman", "customer_id"}, fresh);
        report.routed = static_cast<int>(fresh.size());
    }
    transaction.commit();
    return report;
}

// Uses the same columns and cell forms that importCatalogue reads, so the result can be edited and
// imported again.
std::vector<std::vector<std::string>> exportCatalogue(Connection& db, Catalogue which) {
    const std::vector<Field>& fields = officeFields(which);
    const std::vector<std::string> names = officeColumns(which);
    std::vector<std::vector<std::string>> out{names};
    Transaction transaction(db, Transaction::Kind::Read);
    for (const Row& row :
         db.query("SELECT " + columnList(names) + " FROM " + officeTable(which) + " ORDER BY id")) {
        std::vector<std::string> cells{valueText(row[0])};
        for (std::size_t f = 0; f < fields.size(); ++f)
            cells.push_back(cellText(row[f + 1], fields[f].kind));
        out.push_back(std::move(cells));
    }
    // Nothing was written, so ending with a rollback loses nothing.
    transaction.rollback();
    return out;
}

// Checks the header, then builds the lines in memory and writes the load after the last of them
// has passed.
LoadReport storeLoad(Connection& db, int salesman,
                     const std::vector<std::vector<std::string>>& rows, const std::string& location,
                     const std::string& createdAt) {
    if (rows.empty())
        refuse(location, 0, "", "the file holds no header row");
    int articleAt = -1, quantityAt = -1;
    for (std::size_t c = 0; c < rows[0].size(); ++c) {
        const std::string& name = rows[0][c];
        if (name != cols::kArticleId && name != "quantity")
            refuse(location, 0, name,
                   unknownColumn(name, "a load has the columns article_id and quantity only"));
        // The two columns may stand in either order. The reference picks the position to fill, and
        // a position already filled means the name came twice.
        int& slot = name == cols::kArticleId ? articleAt : quantityAt;
        if (slot >= 0)
            refuse(location, 0, name, "the column is named twice");
        slot = static_cast<int>(c);
    }
    if (articleAt < 0 || quantityAt < 0)
        refuse(location, 0, articleAt < 0 ? cols::kArticleId : "quantity", "the column is missing");

    Transaction transaction(db);
    transaction.lockCollect(salesman); // one writer of the salesman's loads at a time
    std::set<std::int64_t> articles;
    for (const Row& r : db.query("SELECT id FROM office_articles"))
        articles.insert(intOf(r[0]));
    // Read under the lock taken above, so that two loads for one salesman do not get the same
    // number.
    const std::int64_t id = largestId(db, "SELECT MAX(id) FROM loads WHERE salesman = $1",
                                      {Value(std::int64_t{salesman})}) +
                            1;
    std::vector<Row> lines;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto& cells = rows[r];
        if (cells.size() == 1 && cells[0].empty())
            continue;
        // Stricter than the catalogue import: a short line is refused too. This also keeps the two
        // cell lookups below within the line.
        if (cells.size() != rows[0].size())
            refuse(location, r, "",
                   "the line has " + std::to_string(cells.size()) + " field(s), the header " +
                       std::to_string(rows[0].size()));
        const std::string& articleText = cells[static_cast<std::size_t>(articleAt)];
        const std::string& quantityText = cells[static_cast<std::size_t>(quantityAt)];
        const auto article = tryTextToInt(articleText);
        if (!article || !articles.count(*article))
            refuse(location, r, cols::kArticleId,
                   "the office has no article of id \"" + articleText + "\"");
        double quantity = 0;
        try {
            quantity = TextToNumber(quantityText);
        } catch (const ConversionError&) {
            refuse(location, r, "quantity", "\"" + quantityText + "\" is not a number with \".\"");
        }
        // Just zero is refused here; a negative quantity goes on as goods taken back.
        if (quantity == 0)
            refuse(location, r, "quantity", "a quantity of 0 loads nothing");
        // Numbered by the lines kept so far, so blank lines leave no gap: two lines with a blank
        // one between them become 1 and 2. An article may stand on several lines.
        lines.push_back({Value(std::int64_t{salesman}), Value(id),
                         Value(static_cast<std::int64_t>(lines.size() + 1)),
                         Value(std::int64_t{*article}), Value(quantity)});
    }
    if (lines.empty())
        refuse(location, rows.size() - 1, "", "the load has no lines");
    db.insertRows("loads", {"salesman", "id", "created_at"},
                  {{Value(std::int64_t{salesman}), Value(id), Value(createdAt)}});
    db.insertRows("load_lines", {"salesman", "load_id", "line", "article_id", "quantity"}, lines);
    transaction.commit();
    return {static_cast<int>(id), static_cast<int>(lines.size())};
}

} // namespace rs::office
