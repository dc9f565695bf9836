/*
 * Holds a sale while it is being typed in and decides what may go into it. start copies the
 * customer and loads the articles; then SelectArticle makes one article current and AcceptQuantity
 * turns it into a line, over and over. The totals are computed afresh from the texts in the lines
 * table. articles_ and list_ have the same row order, and currentLine_ follows the current
 * article's line, so changes to the tables must keep these in step.
 */
#include "sales/sale.h"

#include "base/error.h"
#include "base/text.h"
#include "base/utils.h"
#include "printing/printing.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <string>

namespace rs {

namespace {

const char* const kTitles[] = {"Код", "Име", "Кол.", "Цена", ""};
// The zero width hides the fifth column, which holds the barcode in the article list and the
// article's row number in the sale lines.
const int kWidths[] = {30, 105, 25, 37, 0};
constexpr int kColumns = 5;
constexpr int kListBarcode = 4;
constexpr int kBarcodeInFile = 5;
constexpr int kPrice1InFile = 7;

// The look of both grids: a title row, whole-row selection, grid lines, row height 15.
void setUpGrid(Table& t, bool resizableColumns) {
    // This is also how both grids are emptied: just the title row 0 remains, so data rows start at
    // 1.
    t.clear();
    t.setColCount(kColumns);
    t.setRowCount(1);
    t.setFixedCols(0);
    t.setFixedRows(1);
    t.setDefaultColWidth(35);
    t.setDefaultRowHeight(15);
    GridOptions options;
    for (GridOption o : {GridOption::FixedVertLine, GridOption::FixedHorzLine, GridOption::VertLine,
                         GridOption::HorzLine, GridOption::RowSelect, GridOption::SmoothScroll})
        options.set(static_cast<std::size_t>(o));
    options.set(static_cast<std::size_t>(GridOption::ColSizing), resizableColumns);
    t.setOptions(options);
    for (int c = 0; c < kColumns; ++c) {
        t.setCell(c, 0, kTitles[c]);
        t.setColWidth(c, kWidths[c]);
    }
}

std::string levelColumn(int level) {
    // Level 0 gives "price" and level 2 gives "price2".
    return level <= 0 ? std::string(cols::kPrice) : cols::kPrice + std::to_string(level);
}

} // namespace

std::string quantityText(double q) {
    return NumberToText(-1, q);
}

Sale::Sale() {
    setUpGrid(lines_, false);
    setUpGrid(list_, true);
}

void Sale::start(const TCustomer& customer) {
    // Set before FillArticleList, which picks the price column by this customer's discount level.
    customer_ = customer;
    stored_ = false;
    setUpGrid(lines_, false);
    ClearArticle();
    FillArticleList();
}

void Sale::FillArticleList() {
    setUpGrid(list_, true);
    articles_.clear();
    Table loaded;
    LoadArticles(loaded);
    // The list skips the file's columns 4 and 6. The article table keeps column 4, which holds
    // measure_name: the panel and the invoice read it by name.
    const int n = customer_.discount_index;
    // At level 2 the price comes from file column 7 + 2 - 1 = 8; at level 0 it comes from column
    // 3.
    const int listed[kColumns] = {0, 1, 2, n > 0 ? kPrice1InFile + n - 1 : 3, kBarcodeInFile};
    for (int r = 1; r < loaded.rowCount(); ++r) {
        // One list row is added per file row, in file order, so a row number found in list_ is
        // valid in articles_ too. SelectArticle relies on this; sorting or filtering the list
        // would make it load the wrong article.
        int row = list_.appendRow();
        for (int c = 0; c < kColumns; ++c)
            if (listed[c] < loaded.colCount())
                list_.setCell(c, row, loaded.cell(listed[c], r));
    }
    articles_ = std::move(loaded);
}

void Sale::ClearArticle() {
    article_.Clear();
    currentLine_ = -1;
}

void Sale::readArticle(int row) {
    // A cell that is no number names itself, rather than leaving the salesman with a bare
    // conversion error about a text he never typed.
    const std::string id = GetCell(articles_, cols::kId, row);
    // Builds the refusal without throwing it, so both checks below share one wording.
    auto refuse = [&](const std::string& column, const std::string& cell) {
        return Refusal("Стоката с код " + id + " има невалидна стойност в articles.xml, поле " +
                       column + ": \"" + cell + "\"!");
    };
    if (!tryTextToInt(id))
        throw refuse(cols::kId, id);
    for (const std::string& column :
         {std::string(cols::kPrice), levelColumn(customer_.discount_index),
          std::string(cols::kQntLeft)}) {
        const std::string cell = GetCell(articles_, column, row);
        try {
            // The value is dropped; the call is there for its exception. The cells are tested
            // before LoadFromRow reads the row, so the message can name the bad one.
            TextToNumber(cell);
        } catch (const ConversionError&) {
            throw refuse(column, cell);
        }
    }
    article_.LoadFromRow(articles_, row, customer_.discount_index);
}

void Sale::SelectArticle(std::string_view code) {
    code = text::trim(code);
    // Cleared before the search, so a failed search does not leave the previous article ready for
    // AcceptQuantity.
    ClearArticle();
    int row = -1;
    // An empty code would match every article without a barcode.
    if (!code.empty()) {
        row = FindRow(list_, kListBarcode, code);
        if (row < 0)
            row = FindRow(list_, kLineId, code);
    }
    if (row < 0)
        throw Refusal("Не е намерена стока с код/баркод: " + std::string(code) + "!");
    try {
        readArticle(row);
    } catch (const Refusal&) {
        ClearArticle();
        throw;
    }
    // An article already in the sale gets its line here, which makes AcceptQuantity change that
    // line instead of adding a second one.
    currentLine_ = FindRow(lines_, kLineId, std::to_string(article_.id));
}

std::string Sale::proposedQuantity() const {
    if (currentLine_ >= 0)
        return lines_.cell(kLineQuantity, currentLine_);
    return article_.qnt_left > 0 ? "1" : "0";
}

void Sale::AcceptQuantity(std::string_view text) {
    if (article_.id == -1)
        throw NoArticleChosen("Не е избрана стока!");
    double q = 0;
    try {
        q = TextToNumber(text::trim(text));
    } catch (const ConversionError&) {
        throw QuantityRefused("Количеството трябва да е число!");
    }
    // Negating q > 0 also refuses NaN. With a stock of 5, a quantity of 5 passes and 6 is refused.
    // The quantity replaces the line's old one, so it is compared with the full stock: a line of 3
    // changed to 5 needs 5, not 8.
    if (!(q > 0) || article_.qnt_left - q < 0)
        throw QuantityRefused("Недостатъчна наличност!");
    if (currentLine_ < 0) {
        int row = lines_.appendRow();
        lines_.setCell(kLineId, row, std::to_string(article_.id));
        lines_.setCell(kLineName, row, article_.name);
        lines_.setCell(kLineQuantity, row, quantityText(q));
        lines_.setCell(kLinePrice, row, NumberToText(2, article_.customer_price));
        // The row number is kept for the commit, which checks the article there again, and for the
        // invoice.
        lines_.setCell(kLineRow, row, std::to_string(article_.row));
    } else {
        lines_.setCell(kLineQuantity, currentLine_, quantityText(q));
    }
    ClearArticle();
}

bool Sale::DeleteLine(int row) {
    if (row < 1 || row >= lines_.rowCount())
        return false;
    lines_.deleteRow(row);
    // Lines below the deleted one have moved up, so the remembered index may be out of date.
    currentLine_ = FindRow(lines_, kLineId, std::to_string(article_.id));
    return true;
}

SaleTotals Sale::RecomputeTotals() const {
    SaleTotals t;
    for (int r = 1; r < lines_.rowCount(); ++r) {
        // The total uses the line's price text, already cut to two decimals, so it agrees with
        // what the grid shows: 3 at "1.25" adds 3.75.
        const double q = TextToNumber(lines_.cell(kLineQuantity, r));
        t.stacks += q;
        t.total += q * TextToNumber(lines_.cell(kLinePrice, r));
    }
    t.vat = vatOf(t.total);
    return t;
}

ArticlePanel Sale::RefreshArticlePanel() const {
    const TArticle& a = article_;
    const bool none = a.id == -1;
    ArticlePanel p;
    if (none)
        p.quantity.push_back('0'); // not = "0": GCC 12 at -O2 warns falsely (-Wrestrict)
    else
        p.code = std::to_string(a.id);
    p.name = a.name;
    p.prices = NumberToText(2, a.customer_price) + "," + NumberToText(2, a.base_price);
    p.qntLeft = quantityText(a.qnt_left);
    // A base price of 0 has no percentage; 0 is shown, as for no article.
    const double percent =
        none || a.base_price == 0 ? 0 : (a.base_price - a.customer_price) / a.base_price * 100.0;
    p.discount =
        NumberToText(2, a.base_price - a.customer_price) + "," + NumberToText(2, percent) + "%";
    p.measure = a.measure_name;
    return p;
}

double Sale::fixTotal() const {
    if (!hasLines())
        throw Refusal("Няма изписани позиции!");
    // Going through the displayed text makes the returned amount the very one the user saw, with
    // no hidden further decimals.
    return TextToNumber(NumberToText(2, RecomputeTotals().total));
}

void Sale::finish() {
    // stored_ stays set, so CommitSale keeps refusing this sale until start begins a new one.
    setUpGrid(lines_, false);
    setUpGrid(list_, true);
    articles_.clear();
    ClearArticle();
}

double AcceptPaidSum(std::string_view text, double saleTotal) {
    double sum = 0;
    try {
        sum = TextToNumber(text::trim(text));
    } catch (const ConversionError&) {
        throw Refusal("Сумата трябва да е число!");
    }
    // Zero is accepted and puts the whole sale on the customer's debt; a sum equal to the total
    // leaves none.
    if (sum < 0)
        throw Refusal("Сумата не може да бъде отрицателна!");
    if (sum > saleTotal)
        throw Refusal("Сумата е по-голяма от стойността на продажбата!\r\n"
                      "Предишните задължения могат да се погасяват през точка \"Плащания!\"");
    return sum;
}

} // namespace rs
