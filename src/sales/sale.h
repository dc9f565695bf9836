#pragma once

// The sale being entered, in memory: the customer, the article list at his price level, the
// sale lines and the totals. The sale window only reads and shows it; nothing here writes a
// file.

#include "base/error.h"
#include "records/records.h"
#include "storage/table.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace rs {

// The three totals of the sale lines (unrounded; shown with two decimals).
struct SaleTotals {
    double stacks = 0; // sum of the quantities, whatever their units
    double total = 0;  // sum of quantity x unit price, not rounded per line
    double vat = 0;    // the VAT contained in the total (vatOf)
};

// The texts of the article panel of the sale window.
struct ArticlePanel {
    std::string code;     // empty when no article is current
    std::string quantity; // "0" when no article is current, else left unchanged (empty)
    std::string name;
    std::string prices;   // "4.50,5.00": customer price, base price
    std::string qntLeft;  // general number form
    std::string discount; // "0.50,10.00%": amount and percentage against the base price
    std::string measure;
};

// The sale lines table: columns "Код", "Име", "Кол.", "Цена" and a hidden one holding the
// article's row in the article table.
enum SaleLineColumn { kLineId = 0, kLineName = 1, kLineQuantity = 2, kLinePrice = 3, kLineRow = 4 };

// The quantity was typed with no article chosen; the window goes back to the code box.
class NoArticleChosen : public Refusal {
public:
    using Refusal::Refusal;
};

// The quantity is no number or more than the stock; the window stays in the quantity box.
class QuantityRefused : public Refusal {
public:
    using Refusal::Refusal;
};

class Sale {
public:
    Sale();

    // A new sale for the customer: no lines, no current article, the article list filled
    // from articles.xml at the customer's price level. Throws the load errors of the file;
    // the sale then has no articles and no lines.
    void start(const TCustomer& customer);

    // Loads articles.xml into the article table and lists the articles by the file's column
    // positions: 0 id, 1 name, 2 qnt_left, 3 price (for level n >= 1 the column n + 6, price<n>),
    // 5 barcode (hidden). Throws the load errors of the file.
    void FillArticleList();

    const TCustomer& customer() const { return customer_; }
    const Table& lines() const { return lines_; }
    const Table& articleList() const { return list_; }
    const Table& articles() const { return articles_; }
    const TArticle& article() const { return article_; }
    // The sale line of the current article; -1 when it has none.
    int currentLine() const { return currentLine_; }
    void setCurrentLine(int row) { currentLine_ = row; }
    bool hasLines() const { return lines_.rowCount() > 1; }

    // No current article (id -1).
    void ClearArticle();

    // Makes the article whose barcode, or else whose number, is exactly the code (trimmed) the
    // current one, at the customer's price level, and finds its line. Not found (also for
    // an empty code): throws Refusal "Не е намерена стока с код/баркод: <code>!". An article
    // whose number, price or stock cell is not a number throws Refusal naming the cell. The
    // article stays cleared on a refusal.
    void SelectArticle(std::string_view code);

    // The quantity the quantity box proposes for the current article: its line's quantity,
    // else "1" when it is in stock and "0" when not.
    std::string proposedQuantity() const;

    // Turns the quantity text (trimmed) into a new line, or into the new quantity of the
    // article's line (its price kept), and clears the current article. Refused, with nothing
    // changed: no current article (NoArticleChosen "Не е избрана стока!"); a text that is not
    // a number (QuantityRefused "Количеството трябва да е число!"), a quantity not above 0 or
    // above the stock of the article table as loaded (QuantityRefused "Недостатъчна
    // наличност!").
    void AcceptQuantity(std::string_view text);

    // Removes the sale line at the table row (false when it is no data row) and finds the
    // current article's line again.
    bool DeleteLine(int row);

    SaleTotals RecomputeTotals() const;

    // The texts of the article panel for the current article.
    ArticlePanel RefreshArticlePanel() const;

    // The total as the user sees it, in two decimals, for the confirm; throws Refusal "Няма
    // изписани позиции!" when there are no lines.
    double fixTotal() const;

    // Once the sale is in the files: no second commit of the same lines may happen.
    void markStored() { stored_ = true; }
    bool stored() const { return stored_; }
    // After a commit and its printing: the lines, the list and the article table emptied.
    void finish();

private:
    void readArticle(int row);

    TCustomer customer_;
    Table articles_; // articles.xml as loaded when the sale started
    Table list_;
    Table lines_;
    TArticle article_;
    int currentLine_ = -1;
    bool stored_ = false;
};

// The general number form of a quantity, as the lines and the stock hold it.
std::string quantityText(double q);

// The paid sum of the payment window, trimmed. Throws Refusal: not a number ("Сумата трябва
// да е число!"), below 0 ("Сумата не може да бъде отрицателна!"), above the sale total (the
// two-line message pointing to "Плащания!").
double AcceptPaidSum(std::string_view text, double saleTotal);

} // namespace rs
