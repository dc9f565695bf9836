/*
 * Moves customers and articles between the text cells of a Table and typed records. Loading finds
 * a row, by id or by position, and converts its cells; writing formats the fields back into a row
 * of the Table passed in, and saving that table is left to the caller. Customers look up their row
 * by id at each write, whereas an article remembers its row number from loading or appending, so
 * it must go back to the same table with its rows unmoved.
 */
#include "records/records.h"

#include "base/error.h"
#include "base/utils.h"
#include "storage/datafiles.h"
#include "storage/table.h"
#include "storage/tables.h"

#include <string>

namespace rs {

namespace {

const char* flag(bool on) {
    return on ? "T" : "F";
}

// The first data row whose id cell is exactly the number's text, or -1.
int rowOfId(const Table& table, std::int32_t id) {
    // A table without an id column counts as having no match, not as an error.
    int c = FindColumn(table, cols::kId);
    return c < 0 ? -1 : FindRow(table, c, std::to_string(id));
}

// Fields are filled one after another, so a number cell that fails to convert leaves the record
// partly filled.
void readCustomerRow(TCustomer& c, const Table& t, int r) {
    c.id = TextToInt(GetCell(t, cols::kId, r));
    c.name = GetCell(t, cols::kName, r);
    c.barcode = GetCell(t, cols::kBarcode, r);
    c.address = GetCell(t, cols::kAddress, r);
    c.bulstat = GetCell(t, cols::kBulstat, r);
    c.duty = TextToNumber(GetCell(t, cols::kDuty, r));
    c.mol = GetCell(t, cols::kMol, r);
    c.obj_address = GetCell(t, cols::kObjAddress, r);
    c.tax_no = GetCell(t, cols::kTaxNo, r);
    c.discount_index = TextToInt(GetCell(t, cols::kDiscountIndex, r));
    // Anything but exactly T, an empty cell included, reads as not registered.
    c.vat_registered = GetCell(t, cols::kVatRegistered, r) == "T";
    c.vat_id = GetCell(t, cols::kVatId, r);
}

std::string priceColumn(int level) {
    return std::string(cols::kPrice) + std::to_string(level);
}

} // namespace

std::string moneyText(double value) {
    return NumberToText(2, value);
}

std::string stockText(double value) {
    return NumberToText(3, value);
}

void TCustomer::Clear() {
    *this = TCustomer{};
}

// Fills in just the id; the other fields stay cleared until one of the loaders runs. The barcode
// is tried first, so code 15 finds customer 3 if that is his barcode, even when a customer with id
// 15 exists.
bool TCustomer::FindByCode(const std::string& code) {
    Clear();
    const std::string path = dataFile(files::kCustomers);
    std::string found;
    if (!LookupValue(path, cols::kId, cols::kBarcode, code, found) &&
        !LookupValue(path, cols::kId, cols::kId, code, found))
        return false;
    id = TextToInt(found);
    return true;
}

void TCustomer::LoadById(std::int32_t customerId) {
    Clear();
    Table t = LoadFiltered(dataFile(files::kCustomers), cols::kId, std::to_string(customerId));
    // Row 0 holds the column names, so fewer than two rows means that no customer matched. This
    // throws where LoadFromTable returns false.
    if (t.rowCount() < 2)
        throw RangeError("Grid index out of range (row 1)");
    readCustomerRow(*this, t, 1);
}

bool TCustomer::LoadFromTable(const Table& table, std::int32_t customerId) {
    Clear();
    int r = rowOfId(table, customerId);
    if (r < 0)
        return false;
    readCustomerRow(*this, table, r);
    return true;
}

// Does nothing, and gives no sign of it, when the table has no row with this id.
void TCustomer::WriteToTable(Table& t) const {
    int r = rowOfId(t, id);
    if (r < 0)
        return;
    SetCell(t, cols::kName, name, r);
    SetCell(t, cols::kBarcode, barcode, r);
    SetCell(t, cols::kTaxNo, tax_no, r);
    SetCell(t, cols::kBulstat, bulstat, r);
    SetCell(t, cols::kAddress, address, r);
    SetCell(t, cols::kMol, mol, r);
    SetCell(t, cols::kObjAddress, obj_address, r);
    SetCell(t, cols::kDuty, moneyText(duty), r);
    SetCell(t, cols::kDiscountIndex, std::to_string(discount_index), r);
    SetCell(t, cols::kVatRegistered, flag(vat_registered), r);
    SetCell(t, cols::kVatId, vat_id, r);
}

void TCustomer::AppendToTable(Table& t) const {
    int r = t.appendRow();
    // The id has to be in place first, because WriteToTable finds the new row by it. It must also
    // be new to the table: the first matching row is the one that gets the fields.
    SetCell(t, cols::kId, std::to_string(id), r);
    WriteToTable(t);
}

void TArticle::Clear() {
    *this = TArticle{};
}

// Fills base_price and customer_price for selling at one level, but leaves price and price1 to
// price5 as they were. WriteToTable stores those, so a record meant for writing back should come
// from LoadFromTable.
void TArticle::LoadFromRow(const Table& t, std::int32_t rowIndex, std::int32_t level) {
    id = TextToInt(GetCell(t, cols::kId, rowIndex));
    name = GetCell(t, cols::kName, rowIndex);
    barcode = GetCell(t, cols::kBarcode, rowIndex);
    base_price = TextToNumber(GetCell(t, cols::kPrice, rowIndex));
    measure_name = GetCell(t, cols::kMeasureName, rowIndex);
    // Level 0 or below means the base price; level 2 reads the column named by priceColumn(2).
    customer_price =
        level <= 0 ? base_price : TextToNumber(GetCell(t, priceColumn(level), rowIndex));
    qnt_left = TextToNumber(GetCell(t, cols::kQntLeft, rowIndex));
    row = rowIndex;
}

// Loads the base price and all five levels for editing, leaving base_price and customer_price
// cleared. A false return leaves an empty record.
bool TArticle::LoadFromTable(const Table& t, std::int32_t articleId) {
    Clear();
    int r = rowOfId(t, articleId);
    if (r < 0)
        return false;
    id = articleId;
    name = GetCell(t, cols::kName, r);
    barcode = GetCell(t, cols::kBarcode, r);
    price = TextToNumber(GetCell(t, cols::kPrice, r));
    measure_name = GetCell(t, cols::kMeasureName, r);
    double* levels[] = {&price1, &price2, &price3, &price4, &price5};
    for (int n = 1; n <= 5; ++n)
        *levels[n - 1] = TextToNumber(GetCell(t, priceColumn(n), r));
    qnt_left = TextToNumber(GetCell(t, cols::kQntLeft, r));
    row = r;
    return true;
}

// Writes to the remembered row without comparing ids, so a stale row number would overwrite
// another article.
void TArticle::WriteToTable(Table& t) const {
    SetCell(t, cols::kName, name, row);
    SetCell(t, cols::kBarcode, barcode, row);
    SetCell(t, cols::kPrice, moneyText(price), row);
    SetCell(t, cols::kMeasureName, measure_name, row);
    SetCell(t, cols::kQntLeft, stockText(qnt_left), row);
    const double levels[] = {price1, price2, price3, price4, price5};
    for (int n = 1; n <= 5; ++n)
        SetCell(t, priceColumn(n), moneyText(levels[n - 1]), row);
}

// Keeps the new row number in the record, so later WriteToTable calls update the same row.
void TArticle::AppendToTable(Table& t) {
    row = t.appendRow();
    SetCell(t, cols::kId, std::to_string(id), row);
    WriteToTable(t);
}

double TArticle::levelPrice(int level) const {
    switch (level) {
    case 1:
        return price1;
    case 2:
        return price2;
    case 3:
        return price3;
    case 4:
        return price4;
    case 5:
        return price5;
    // Level 0 gives 0 here, not the base price as in LoadFromRow.
    default:
        return 0;
    }
}

} // namespace rs
