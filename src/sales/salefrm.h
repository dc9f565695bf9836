#pragma once

#include "sales/sale.h"
#include "sales/salecommit.h"
#include "widgets/form.h"

#include <memory>

namespace Ui {
class TSaleForm;
}

namespace rs::ui {
class StringGrid;
}

namespace rs {

// The sale window: articles by code, barcode or from the list, a quantity each, the running
// totals; confirming asks for the payment and commits the sale.
class TSaleForm : public ui::Form {
    Q_OBJECT
public:
    explicit TSaleForm(QWidget* parent = nullptr);
    ~TSaleForm() override;

    // Chooses the customer and, when one was chosen, shows the window for a new sale. The
    // settings are those the receipt and the invoice are printed with.
    void StartSale(const ReceiptSettings& settings);

    const Sale& sale() const { return sale_; }
    // What the last commit fixed (invoice number, date, payment method).
    const StoredSale& storedSale() const { return stored_; }

private:
    void FormCreate();
    void FormShow() override;
    void memArticleIDKeyPress();
    void memQuantityKeyPress();
    void tbSaleItemsClick();
    void tbArticleNomClick();
    void btnDeleteClick();
    void btnOkClick();
    void btnCancelClick();
    void sgrArticlesNomClick();
    void sgrArticlesNomDblClick();
    void sgrSaleItemsDblClick();
    void selectFromGrid(ui::StringGrid& grid);

    // The window's side of the sale's operations of the same meaning: they call the sale,
    // then move the focus and show what it changed.
    void chooseArticle(std::string_view code);
    void showArticlePanel();
    void addLineOfQuantity();
    void showTotals();
    void showLines(bool lines);
    void setDeleteEnabled();
    void refreshGrids();

    std::unique_ptr<Ui::TSaleForm> ui_;
    Sale sale_;
    ReceiptSettings settings_;
    StoredSale stored_;
    TCustomer customer_;
    bool linesShown_ = true;
    bool committing_ = false;
};

extern TSaleForm* SaleForm;

} // namespace rs
