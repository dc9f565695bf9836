#pragma once

// The article list, the customer list and the company data: building the lists, taking
// the editors' texts into the records and saving every add, edit and delete at once.
// The windows only show these texts and read them back. Every save goes through the
// table file's safe write; an error is thrown before anything is saved.

#include "base/error.h"
#include "records/records.h"
#include "storage/table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rs {

// The record an editor was opened for is no longer in its file when the change is confirmed
// (deleted or renumbered meanwhile by another program or a restore); nothing was saved.
class RecordGone : public Error {
public:
    using Error::Error;
};

// ---- the lists ----

// Replaces the list by articles.xml shaped for the article list: no in-place editing,
// whole-row selection, only id, name, qnt_left and measure_name (in file order), four
// columns 30, 123, 25 and 35 wide, headed "Код", "Име", "Кол.", "Мярка" by position.
// Throws the load errors of the file.
void buildArticleList(Table& list);

// The same for customers.xml: id, name and barcode (in file order), three columns 30, 123
// and 55 wide, headed "Код", "Име", "Баркод" by position.
void buildCustomerList(Table& list);

// The column-0 text of a data row of the list; nullopt for the heading row, a row outside
// the list, or a list without columns (so Edit and Delete on an empty list do nothing).
std::optional<std::string> listIdAt(const Table& list, int row);

// ---- the article editor ----

// The article editor's texts, in the order of its fields.
struct ArticleTexts {
    std::string name, qnt_left, barcode, measure_name, price;
    std::string prices[5]; // price1 .. price5
};

// The editor's texts of the record: quantity with three decimals, prices with two.
ArticleTexts articleTexts(const TArticle& article);

// Takes the texts into the record: name, barcode, measure_name as typed; qnt_left, price
// and price1..price5 trimmed and read with TextToNumber, in that order. Throws the
// ConversionError of the first field that is not a number; the record is then unchanged.
void takeArticleTexts(TArticle& article, const ArticleTexts& typed);

// Loads articles.xml into the cache and the record with the article of the list's id text
// (read with the plain integer conversion). False when no row has exactly that number as id
// (a stored "007" is not 7); throws the load and conversion errors.
bool beginArticleEdit(Table& cache, TArticle& article, const std::string& listId);

// Loads articles.xml into the cache, clears the record and gives it the next number
// (MaxId + 1, 1 for a file without articles), which it returns. Nothing is saved, so a
// cancelled add uses no number.
std::int32_t beginArticleAdd(Table& cache, TArticle& article);

// Takes the typed texts into the record, then, under the data directory's lock, loads
// articles.xml afresh into the cache, rewrites the row whose id is exactly the record's
// (edit) or appends the record numbered MaxId + 1 of the fresh file (add; the record's id
// becomes that number), saves the cache to articles.xml and empties it: rows written since
// the editor opened are kept. A text that is not a number throws before anything is read;
// an edited row no longer in the file throws RecordGone "Записът с код N вече не е в
// articles.xml. Промените не са записани." and nothing is saved; DataInUse while another
// program holds the lock.
void saveArticleEdit(Table& cache, TArticle& article, const ArticleTexts& typed);
void saveArticleAdd(Table& cache, TArticle& article, const ArticleTexts& typed);

// Deletes the article of the list's id text: while sale_items.xml holds a line of it,
// throws Refusal "Съществуват продажби на стоката.\r\nИзтриването непозволено!" and changes
// nothing; otherwise removes, without asking, the first articles.xml row whose id is exactly the
// list's text (so "007" goes), saves and empties the cache. True when a row was removed.
// The check and the save run under the data directory's lock. Throws the conversion error
// of the id text, the load errors and DataInUse.
bool deleteArticle(Table& cache, const std::string& listId);

// ---- the customer editor ----

// The customer editor's texts.
struct CustomerTexts {
    std::string name, barcode, address, mol, obj_address, tax_no, bulstat, duty, discount_index;
    bool vat_registered = true;
    std::string vat_id;
};

// What the editor shows before every edit and add: empty texts, duty "0.00", price level
// "0", registered for VAT.
CustomerTexts resetCustomerTexts();

// The editor's texts of the record: duty with two decimals, the price level in decimal.
CustomerTexts customerTexts(const TCustomer& customer);

// Takes the texts into the record: the texts as typed, duty trimmed and read with
// TextToNumber, then the price level trimmed and read with the plain integer conversion.
// Throws the ConversionError of the first that fails; the record is then unchanged.
void takeCustomerTexts(TCustomer& customer, const CustomerTexts& typed);

// As the article operations, on customers.xml with the record TCustomer.
bool beginCustomerEdit(Table& cache, TCustomer& customer, const std::string& listId);
std::int32_t beginCustomerAdd(Table& cache, TCustomer& customer);
void saveCustomerEdit(Table& cache, TCustomer& customer, const CustomerTexts& typed);
void saveCustomerAdd(Table& cache, TCustomer& customer, const CustomerTexts& typed);

// Deletes the customer of the list's id text: while sales.xml holds a sale of his, throws
// Refusal "Съществуват продажби на клиента.\r\nИзтриването непозволено!" and changes nothing;
// otherwise as deleteArticle on customers.xml.
bool deleteCustomer(Table& cache, const std::string& listId);

// ---- what the two editors share ----

// One box of an editor: the column it edits and its text, or for a check box its flag.
struct EditorField {
    const char* column;
    std::string* text = nullptr;
    bool* flag = nullptr;
};

// The fields of the editor's texts by column name, in the order of the editor's boxes.
std::vector<EditorField> editorFields(ArticleTexts& texts);
std::vector<EditorField> editorFields(CustomerTexts& texts);

// What the article editor shows before every edit and add: every text empty.
ArticleTexts resetArticleTexts();

// One nomenclature: its list, its record's texts and its operations, as above.
template <class Record, class Texts> struct Nomenclature {
    void (*buildList)(Table& list);
    Texts (*resetTexts)();
    Texts (*textsOf)(const Record& record);
    bool (*beginEdit)(Table& cache, Record& record, const std::string& listId);
    std::int32_t (*beginAdd)(Table& cache, Record& record);
    void (*saveEdit)(Table& cache, Record& record, const Texts& typed);
    void (*saveAdd)(Table& cache, Record& record, const Texts& typed);
    bool (*remove)(Table& cache, const std::string& listId);
};

extern const Nomenclature<TArticle, ArticleTexts> kArticleNomenclature;
extern const Nomenclature<TCustomer, CustomerTexts> kCustomerNomenclature;

// ---- the company data ----

// The company window's texts, top to bottom.
struct CompanyTexts {
    std::string name, tax_no, bulstat, address, mol, tel, next_invoice_no, bank_name, bic_code,
        iban;
};

// What the window shows before a load: empty texts, next invoice number "1".
CompanyTexts resetCompanyTexts();

// Empties the cache, loads company_data.xml into it and returns the texts of its last row
// (a missing column gives an empty text). A file without a data row gives the reset texts.
// Throws the load errors; the cache is then empty.
CompanyTexts loadCompanyData(Table& cache);

// Writes the texts into the last row of the cache (columns the table lacks are skipped),
// next_invoice_no read with the plain integer conversion (32-bit, not trimmed) and written
// in decimal, and saves the cache to company_data.xml. A file without a data row gets one,
// with id 1, so the column names are never overwritten; an empty cache (a failed load)
// saves nothing. A next invoice number that is not such an integer throws before anything
// is written or saved.
void storeCompanyData(Table& cache, const CompanyTexts& typed);

} // namespace rs
