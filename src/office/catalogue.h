#pragma once

// The office's documents: its catalogue of articles and customers (the office owns their
// names, codes and prices), the salesmen's routes, and the van loads; read from and written to
// the CSV rows of a spreadsheet.

#include "office/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace rs::office {

enum class Catalogue { Articles, Customers };

// How a field is held: as a table file's cell and as a database value.
enum class FieldKind {
    Text,   // the text; a string
    Number, // a number with "."; a double
    Level,  // a price level 0 to 5; an integer
    Flag,   // "T" or "F"; 1 or 0
};

struct Field {
    const char* name; // the column of the table file and of the office table
    FieldKind kind;
};

// The fields the office owns, in the order of its table's columns after the id:
//   articles: name, barcode, measure_name, article_group, price, price1 .. price5;
//   customers: name, barcode, address, bulstat, tax_no, vat_id, mol, obj_address,
//   discount_index, vat_registered.
const std::vector<Field>& officeFields(Catalogue which);
// The office table's columns: "id", then each office field's.
std::vector<std::string> officeColumns(Catalogue which);
// A field's value where there is none to take: "" for text, 0 otherwise.
Value emptyValue(FieldKind kind);
// The office's table ("office_articles", "office_customers"), the device's file
// ("articles.xml", "customers.xml"), the device-owned column the office never writes
// ("qnt_left", "duty") and the mapping table ("article_map", "customer_map").
const char* officeTable(Catalogue which);
const char* deviceFile(Catalogue which);
const char* deviceOwnedColumn(Catalogue which);
const char* mapTable(Catalogue which);

// The table file's cell of a value of the kind, as the program writes it ("T"/"F" for a flag, a
// number in money form: moneyText).
std::string cellText(const Value& value, FieldKind kind);
// The value of a cell of the kind (a number rounded to the cent, as the device holds it);
// nullopt when it does not convert (a negative number, a
// level outside 0 to 5, a flag other than "T" or "F" included) with the reason in `why`.
std::optional<Value> cellValue(const std::string& cell, FieldKind kind, std::string* why = nullptr);

// Parses "articles" and "customers"; nullopt otherwise.
std::optional<Catalogue> parseCatalogue(const std::string& text);

struct ImportReport {
    int added = 0, changed = 0, unchanged = 0;
    int routed = 0;                   // customers newly put on the salesman's route
    std::vector<std::string> lines;   // "added id N ...", "changed id N: field A -> B, ..."
    std::vector<std::string> ignored; // device-owned columns the file held, not stored
};

// Adds and updates the office's rows from CSV rows (row 0 the column names of the device file's
// export; "id" the office id, empty for a new row, which gets the largest id + 1; a column left
// out keeps the office's value, a new row's is empty or 0), in one transaction. Customers go on
// the salesman's route when `salesman` is not 0 (articles are every salesman's: give 0). A bad
// cell throws rs::Error "LOCATION, line N, column "C": reason; nothing was stored" (line 1 the
// header), as does an unknown or repeated column, an id the office lacks or one given twice,
// and a new row without a name; nothing is stored then. The schema must be current.
ImportReport importCatalogue(Connection& db, Catalogue which,
                             const std::vector<std::vector<std::string>>& rows,
                             const std::string& location, int salesman);

// The office's rows as CSV rows: "id" and the office's fields, the header first, by id.
std::vector<std::vector<std::string>> exportCatalogue(Connection& db, Catalogue which);

struct LoadReport {
    int id = 0, lines = 0;
};

// Stores a van load for the salesman from CSV rows "article_id,quantity" (the header first; the
// office's article id; a quantity below 0 takes goods back), numbered the salesman's largest
// load id + 1, dated `createdAt` ('yyyy-mm-dd HH:nn:ss'). A bad line throws as importCatalogue
// (an article the office lacks, a quantity of 0 or not a number, a load without lines).
LoadReport storeLoad(Connection& db, int salesman,
                     const std::vector<std::vector<std::string>>& rows, const std::string& location,
                     const std::string& createdAt);

} // namespace rs::office
