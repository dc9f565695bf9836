#include "nomenclatures/nomenclatures.h"

#include "base/paths.h"
#include "base/text.h"
#include "base/utils.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/salecounts.h"
#include "storage/tables.h"

#include <array>
#include <vector>

namespace rs {

namespace {

struct ListColumn {
    const char* name;
    const char* heading;
    int width;
};

// Shapes a freshly loaded table into a list: the columns are kept by name in file order,
// then sized and headed by position, as the list has always been shown.
template <std::size_t N> void shapeList(Table& list, const std::array<ListColumn, N>& columns) {
    list.setOption(GridOption::Editing, false);
    list.setOption(GridOption::RowSelect, true);
    std::vector<std::string> names;
    for (const ListColumn& c : columns)
        names.emplace_back(c.name);
    KeepColumns(list, names);
    list.setColCount(static_cast<int>(N));
    if (list.rowCount() == 0)
        list.setRowCount(1);
    for (std::size_t i = 0; i < N; ++i) {
        const int col = static_cast<int>(i);
        list.setColWidth(col, columns[i].width);
        list.setCell(col, 0, columns[i].heading);
    }
}

std::string trimmed(const std::string& s) {
    return std::string(text::trim(s));
}

void loadFresh(Table& cache, void (*load)(Table&)) {
    cache.clear();
    load(cache);
}

// A new record numbered after the largest id of the freshly loaded file; nothing is saved.
template <class Record> std::int32_t beginAdd(Table& cache, Record& record, void (*load)(Table&)) {
    loadFresh(cache, load);
    record.Clear();
    record.id = MaxId(cache) + 1;
    return record.id;
}

// The first data row whose id is exactly the number's text; -1 when none.
int rowOfId(const Table& table, std::int32_t id) {
    return FindRow(table, FindColumn(table, cols::kId), std::to_string(id));
}

// An article is written into the row it is told; a customer finds his row by id himself.
void placeAt(TArticle& article, int row) {
    article.row = row;
}
void placeAt(TCustomer&, int) {}

// Takes the typed texts (nothing changes when one does not convert), then, under the data
// directory's lock, reads the file afresh and applies the change to what is there now: the
// editor may have been open for a while, and whatever was written meanwhile must survive.
template <class Record, class Texts>
void saveRecord(Table& cache, Record& record, const Texts& typed,
                void (*take)(Record&, const Texts&), bool append, void (*load)(Table&),
                void (*save)(Table&), const char* file) {
    take(record, typed);
    DirectoryLock lock(dataDir());
    loadFresh(cache, load);
    if (append) {
        // Numbered now, not when the editor opened, so a record added meanwhile keeps its id.
        record.id = MaxId(cache) + 1;
        record.AppendToTable(cache);
    } else {
        const int row = rowOfId(cache, record.id);
        if (row < 1) {
            cache.clear();
            throw RecordGone("Записът с код " + std::to_string(record.id) + " вече не е в " + file +
                             ". Промените не са записани.");
        }
        placeAt(record, row);
        record.WriteToTable(cache);
    }
    save(cache);
    cache.clear();
}

// Removes the first data row whose id is exactly the list's text and saves the table.
bool deleteRowOf(Table& cache, const std::string& listId, void (*load)(Table&),
                 void (*save)(Table&)) {
    loadFresh(cache, load);
    const int row = FindRow(cache, FindColumn(cache, cols::kId), listId);
    if (row < 1) {
        cache.clear();
        return false;
    }
    cache.deleteRow(row);
    save(cache);
    cache.clear();
    return true;
}

const char* const kArticleHasSales = "Съществуват продажби на стоката.\r\nИзтриването непозволено!";
const char* const kCustomerHasSales =
    "Съществуват продажби на клиента.\r\nИзтриването непозволено!";

} // namespace

// ---- the lists ----

void buildArticleList(Table& list) {
    loadFresh(list, LoadArticles);
    shapeList(list, std::array<ListColumn, 4>{{{cols::kId, "Код", 30},
                                               {cols::kName, "Име", 123},
                                               {cols::kQntLeft, "Кол.", 25},
                                               {cols::kMeasureName, "Мярка", 35}}});
}

void buildCustomerList(Table& list) {
    loadFresh(list, LoadCustomers);
    shapeList(list, std::array<ListColumn, 3>{{{cols::kId, "Код", 30},
                                               {cols::kName, "Име", 123},
                                               {cols::kBarcode, "Баркод", 55}}});
}

std::optional<std::string> listIdAt(const Table& list, int row) {
    if (row < 1 || row >= list.rowCount() || list.colCount() < 1)
        return std::nullopt;
    return list.cell(0, row);
}

// ---- articles ----

ArticleTexts articleTexts(const TArticle& a) {
    ArticleTexts t;
    t.name = a.name;
    t.qnt_left = stockText(a.qnt_left);
    t.barcode = a.barcode;
    t.measure_name = a.measure_name;
    t.price = moneyText(a.price);
    const double levels[] = {a.price1, a.price2, a.price3, a.price4, a.price5};
    for (std::size_t i = 0; i < 5; ++i)
        t.prices[i] = moneyText(levels[i]);
    return t;
}

void takeArticleTexts(TArticle& article, const ArticleTexts& typed) {
    TArticle a = article;
    a.name = typed.name;
    a.barcode = typed.barcode;
    a.measure_name = typed.measure_name;
    a.qnt_left = TextToNumber(trimmed(typed.qnt_left));
    a.price = TextToNumber(trimmed(typed.price));
    double* levels[] = {&a.price1, &a.price2, &a.price3, &a.price4, &a.price5};
    for (std::size_t i = 0; i < 5; ++i)
        *levels[i] = TextToNumber(trimmed(typed.prices[i]));
    article = a;
}

bool beginArticleEdit(Table& cache, TArticle& article, const std::string& listId) {
    loadFresh(cache, LoadArticles);
    return article.LoadFromTable(cache, TextToInt(listId));
}

std::int32_t beginArticleAdd(Table& cache, TArticle& article) {
    return beginAdd(cache, article, LoadArticles);
}

void saveArticleEdit(Table& cache, TArticle& article, const ArticleTexts& typed) {
    saveRecord(cache, article, typed, takeArticleTexts, false, LoadArticles, SaveArticles,
               files::kArticles);
}

void saveArticleAdd(Table& cache, TArticle& article, const ArticleTexts& typed) {
    saveRecord(cache, article, typed, takeArticleTexts, true, LoadArticles, SaveArticles,
               files::kArticles);
}

bool deleteArticle(Table& cache, const std::string& listId) {
    // Held over the sale-line check too, so no sale of the article slips in between.
    DirectoryLock lock(dataDir());
    if (CountArticleSales(TextToInt(listId)) > 0)
        throw Refusal(kArticleHasSales);
    return deleteRowOf(cache, listId, LoadArticles, SaveArticles);
}

// ---- customers ----

CustomerTexts resetCustomerTexts() {
    CustomerTexts t;
    // Moved in, not assigned from a literal: GCC 12 at -O2 takes that for an overlapping copy.
    t.duty = std::string("0.00");
    t.discount_index = std::string("0");
    t.vat_registered = true;
    return t;
}

CustomerTexts customerTexts(const TCustomer& c) {
    CustomerTexts t;
    t.name = c.name;
    t.barcode = c.barcode;
    t.address = c.address;
    t.mol = c.mol;
    t.obj_address = c.obj_address;
    t.tax_no = c.tax_no;
    t.bulstat = c.bulstat;
    t.duty = moneyText(c.duty);
    t.discount_index = std::to_string(c.discount_index);
    t.vat_registered = c.vat_registered;
    t.vat_id = c.vat_id;
    return t;
}

void takeCustomerTexts(TCustomer& customer, const CustomerTexts& typed) {
    TCustomer c = customer;
    c.name = typed.name;
    c.barcode = typed.barcode;
    c.tax_no = typed.tax_no;
    c.bulstat = typed.bulstat;
    c.address = typed.address;
    c.mol = typed.mol;
    c.obj_address = typed.obj_address;
    c.duty = TextToNumber(trimmed(typed.duty));
    c.discount_index = TextToInt(trimmed(typed.discount_index));
    c.vat_registered = typed.vat_registered;
    c.vat_id = typed.vat_id;
    customer = c;
}

bool beginCustomerEdit(Table& cache, TCustomer& customer, const std::string& listId) {
    loadFresh(cache, LoadCustomers);
    return customer.LoadFromTable(cache, TextToInt(listId));
}

std::int32_t beginCustomerAdd(Table& cache, TCustomer& customer) {
    return beginAdd(cache, customer, LoadCustomers);
}

void saveCustomerEdit(Table& cache, TCustomer& customer, const CustomerTexts& typed) {
    saveRecord(cache, customer, typed, takeCustomerTexts, false, LoadCustomers, SaveCustomers,
               files::kCustomers);
}

void saveCustomerAdd(Table& cache, TCustomer& customer, const CustomerTexts& typed) {
    saveRecord(cache, customer, typed, takeCustomerTexts, true, LoadCustomers, SaveCustomers,
               files::kCustomers);
}

bool deleteCustomer(Table& cache, const std::string& listId) {
    DirectoryLock lock(dataDir());
    if (CountCustomerSales(TextToInt(listId)) > 0)
        throw Refusal(kCustomerHasSales);
    return deleteRowOf(cache, listId, LoadCustomers, SaveCustomers);
}

// ---- what the two editors share ----

std::vector<EditorField> editorFields(ArticleTexts& t) {
    return {{cols::kName, &t.name},       {cols::kQntLeft, &t.qnt_left},
            {cols::kBarcode, &t.barcode}, {cols::kMeasureName, &t.measure_name},
            {cols::kPrice, &t.price},     {"price1", &t.prices[0]},
            {"price2", &t.prices[1]},     {"price3", &t.prices[2]},
            {"price4", &t.prices[3]},     {"price5", &t.prices[4]}};
}

std::vector<EditorField> editorFields(CustomerTexts& t) {
    return {{cols::kName, &t.name},
            {cols::kBarcode, &t.barcode},
            {cols::kAddress, &t.address},
            {cols::kMol, &t.mol},
            {cols::kObjAddress, &t.obj_address},
            {cols::kTaxNo, &t.tax_no},
            {cols::kBulstat, &t.bulstat},
            {cols::kDuty, &t.duty},
            {cols::kDiscountIndex, &t.discount_index},
            {cols::kVatRegistered, nullptr, &t.vat_registered},
            {cols::kVatId, &t.vat_id}};
}

ArticleTexts resetArticleTexts() {
    return {};
}

const Nomenclature<TArticle, ArticleTexts> kArticleNomenclature{
    buildArticleList, resetArticleTexts, articleTexts,   beginArticleEdit,
    beginArticleAdd,  saveArticleEdit,   saveArticleAdd, deleteArticle};

const Nomenclature<TCustomer, CustomerTexts> kCustomerNomenclature{
    buildCustomerList, resetCustomerTexts, customerTexts,   beginCustomerEdit,
    beginCustomerAdd,  saveCustomerEdit,   saveCustomerAdd, deleteCustomer};

// ---- company data ----

namespace {

// The company window's columns, top to bottom, with their texts.
template <class Texts> auto companyFields(Texts& t) {
    return std::array<std::pair<const char*, decltype(&t.name)>, 10>{{
        {cols::kName, &t.name},
        {cols::kTaxNo, &t.tax_no},
        {cols::kBulstat, &t.bulstat},
        {cols::kAddress, &t.address},
        {cols::kMol, &t.mol},
        {cols::kTel, &t.tel},
        {cols::kNextInvoiceNo, &t.next_invoice_no},
        {cols::kBankName, &t.bank_name},
        {cols::kBicCode, &t.bic_code},
        {cols::kIban, &t.iban},
    }};
}

const char* const kCompanyRowId = "1";

} // namespace

CompanyTexts resetCompanyTexts() {
    CompanyTexts t;
    t.next_invoice_no = std::string("1");
    return t;
}

CompanyTexts loadCompanyData(Table& cache) {
    loadFresh(cache, LoadCompanyData);
    const int r = cache.rowCount() - 1;
    if (r < 1)
        return resetCompanyTexts();
    CompanyTexts t;
    for (auto& [column, text] : companyFields(t))
        *text = GetCell(cache, column, r);
    return t;
}

void storeCompanyData(Table& cache, const CompanyTexts& typed) {
    CompanyTexts t = typed;
    t.next_invoice_no = std::to_string(TextToInt(typed.next_invoice_no));
    if (cache.rowCount() == 0)
        return;
    if (cache.rowCount() == 1) {
        // The window edits the last row; with only the column names that would be row 0.
        SetCell(cache, cols::kId, kCompanyRowId, cache.appendRow());
    }
    const int r = cache.rowCount() - 1;
    for (auto& [column, text] : companyFields(t))
        SetCell(cache, column, *text, r);
    SaveCompanyData(cache);
}

} // namespace rs
