/*
 * Turns key, grid and button events into operations on one Sale object, then shows in labels and
 * grids what the sale answers. An article chosen by code or from a grid row proposes a quantity,
 * and accepting that quantity updates the lines and the totals. Handlers that change the sale's
 * tables must reload the grids showing them. Confirming fixes the total, asks for the payment and
 * commits, in that order, and the window is accepted only after the commit has returned.
 */
#include "sales/salefrm.h"

#include "base/utils.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "ui_salefrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

#include <QHeaderView>

namespace rs {

TSaleForm* SaleForm = nullptr;

namespace {

void setUpGrid(ui::StringGrid& grid, const Table& table, bool resizableColumns) {
    grid.setFont(ui::pixelFont("Arial", 9));
    QPalette palette = grid.palette();
    palette.setColor(QPalette::AlternateBase, QColor(233, 233, 233));
    grid.setPalette(palette);
    grid.setTable(table);
    grid.horizontalHeader()->setSectionResizeMode(resizableColumns ? QHeaderView::Interactive
                                                                   : QHeaderView::Fixed);
    // The style's own minimum width would otherwise stop the user from dragging a column narrower.
    grid.horizontalHeader()->setMinimumSectionSize(0);
    grid.horizontalHeader()->setFixedHeight(15);
    grid.verticalHeader()->setMinimumSectionSize(15);
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

TSaleForm::TSaleForm(QWidget* parent) : ui::Form(parent), ui_(std::make_unique<Ui::TSaleForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 299);
    const QFont tahoma = ui::pixelFont("Tahoma", 9);
    // Reaches every label of the form, so this must follow setupUi, which creates them.
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(tahoma);
    ui::setFonts({ui_->memArticleID, ui_->memQuantity}, tahoma);
    ui::setFonts({ui_->tbSaleItems, ui_->tbArticleNom, ui_->btnDelete, ui_->btnOk, ui_->btnCancel},
                 ui::pixelFont("Arial", 11));
    setUpGrid(*ui_->sgrSaleItems, sale_.lines(), false);
    setUpGrid(*ui_->sgrArticlesNom, sale_.articleList(), true);

    ui::onEvent(ui_->memArticleID, &ui::InputBox::enterPressed, this,
                &TSaleForm::memArticleIDKeyPress);
    ui::onEvent(ui_->memQuantity, &ui::InputBox::enterPressed, this,
                &TSaleForm::memQuantityKeyPress);
    ui::onEvent(ui_->tbSaleItems, &QPushButton::clicked, this, &TSaleForm::tbSaleItemsClick);
    ui::onEvent(ui_->tbArticleNom, &QPushButton::clicked, this, &TSaleForm::tbArticleNomClick);
    ui::onEvent(ui_->btnDelete, &QPushButton::clicked, this, &TSaleForm::btnDeleteClick);
    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TSaleForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TSaleForm::btnCancelClick);
    ui::onEvent(ui_->sgrArticlesNom, &QAbstractItemView::clicked, this,
                &TSaleForm::sgrArticlesNomClick);
    ui::onEvent(ui_->sgrArticlesNom, &QAbstractItemView::doubleClicked, this,
                &TSaleForm::sgrArticlesNomDblClick);
    ui::onEvent(ui_->sgrSaleItems, &QAbstractItemView::doubleClicked, this,
                &TSaleForm::sgrSaleItemsDblClick);
    FormCreate();
}

TSaleForm::~TSaleForm() = default;

// Until a commit replaces it, stored_ has id 0, invoice number 0 and the time the window was
// created.
void TSaleForm::FormCreate() {
    stored_ = StoredSale{};
    stored_.date = Now();
    showLines(true);
}

// When no customer is chosen, settings_ is already replaced and customer_ cleared, but no sale is
// started and the window is not shown.
void TSaleForm::StartSale(const ReceiptSettings& settings) {
    settings_ = settings;
    customer_.Clear();
    if (!ChooseForSale(customer_))
        return;
    ui_->lblCustomerBulstatData->setText(QString::fromStdString(customer_.bulstat));
    sale_.start(customer_);
    refreshGrids();
    sale_.ClearArticle();
    showArticlePanel();
    showLines(true);
    stored_.invoiceNo = 0;
    showTotals();
    ui::showModal(*this);
}

void TSaleForm::FormShow() {
    sale_.setCurrentLine(-1);
    ui_->memArticleID->setFocus();
}

void TSaleForm::refreshGrids() {
    ui_->sgrSaleItems->reload();
    ui_->sgrArticlesNom->reload();
}

// Focus moves to the quantity only when the article was accepted. Only a Refusal is handled here;
// other errors pass to the caller. The article panel is not redrawn, so callers follow with
// showArticlePanel.
void TSaleForm::chooseArticle(std::string_view code) {
    try {
        sale_.SelectArticle(code);
    } catch (const Refusal& e) {
        ShowError(e.what());
        ui_->memArticleID->selectAll();
        ui_->memArticleID->setFocus();
        return;
    }
    ui_->memQuantity->setValue(sale_.proposedQuantity());
    ui_->memQuantity->selectAll();
    ui_->memQuantity->setFocus();
}

void TSaleForm::showArticlePanel() {
    const ArticlePanel p = sale_.RefreshArticlePanel();
    ui_->memArticleID->setValue(p.code);
    // With an article chosen, the box keeps the quantity that chooseArticle proposed or the user
    // typed; id -1 means none is chosen.
    if (sale_.article().id == -1)
        ui_->memQuantity->setValue(p.quantity);
    auto set = [](QLabel* label, const std::string& text) {
        label->setText(QString::fromStdString(text));
    };
    set(ui_->lblArticleNameData, p.name);
    set(ui_->lblPricesData, p.prices);
    set(ui_->lblQntLeftData, p.qntLeft);
    set(ui_->lblDiscountData, p.discount);
    set(ui_->lblMeasureNameData, p.measure);
}

// The two refusals differ in where the user must correct: the article box when none is chosen, the
// quantity box when the number is refused. Both return before anything is redrawn. After success
// the focus goes back to the article box for the next line.
void TSaleForm::addLineOfQuantity() {
    try {
        sale_.AcceptQuantity(ui_->memQuantity->value());
    } catch (const NoArticleChosen& e) {
        ShowError(e.what());
        ui_->memArticleID->selectAll();
        ui_->memArticleID->setFocus();
        return;
    } catch (const QuantityRefused& e) {
        ShowError(e.what());
        ui_->memQuantity->selectAll();
        ui_->memQuantity->setFocus();
        return;
    }
    ui_->sgrSaleItems->reload();
    setDeleteEnabled();
    showArticlePanel();
    showTotals();
    ui_->memArticleID->setFocus();
}

void TSaleForm::showTotals() {
    const SaleTotals t = sale_.RecomputeTotals();
    ui_->lblStacksQnt->setText(QString::fromStdString(NumberToText(2, t.stacks)));
    ui_->lblSaleTotalData->setText(QString::fromStdString(NumberToText(2, t.total)));
    ui_->lblVatData->setText(QString::fromStdString(NumberToText(2, t.vat)));
}

void TSaleForm::showLines(bool lines) {
    linesShown_ = lines;
    ui_->tbSaleItems->setChecked(lines);
    ui_->tbArticleNom->setChecked(!lines);
    ui_->sgrSaleItems->setVisible(lines);
    ui_->sgrArticlesNom->setVisible(!lines);
    setDeleteEnabled();
}

// Deleting acts on the current row of the lines grid, so that grid must be visible as well as hold
// lines. Call this after every change of either.
void TSaleForm::setDeleteEnabled() {
    ui_->btnDelete->setEnabled(linesShown_ && sale_.hasLines());
}

void TSaleForm::memArticleIDKeyPress() {
    chooseArticle(ui_->memArticleID->value());
    showArticlePanel();
}

void TSaleForm::memQuantityKeyPress() {
    addLineOfQuantity();
}

// The click has already toggled the button, so its new state is the wanted view: pressing it while
// the lines are shown gives false and brings up the article list.
void TSaleForm::tbSaleItemsClick() {
    showLines(ui_->tbSaleItems->isChecked());
}

void TSaleForm::tbArticleNomClick() {
    showLines(!linesShown_);
}

// Row 0 is the header, so a table of one row has nothing to choose. Both tables are read at
// kLineId and must keep the article id in that column. The previous article is cleared first, so
// that a refused choice does not leave it selected.
void TSaleForm::selectFromGrid(ui::StringGrid& grid) {
    const int row = grid.currentTableRow();
    const Table& table = &grid == ui_->sgrSaleItems ? sale_.lines() : sale_.articleList();
    if (table.rowCount() < 2 || row < 1)
        return;
    sale_.ClearArticle();
    showArticlePanel();
    chooseArticle(table.cell(kLineId, row));
    showArticlePanel();
}

void TSaleForm::sgrArticlesNomClick() {
    selectFromGrid(*ui_->sgrArticlesNom);
}

// A double click raises clicked first, so the same row is selected again here.
void TSaleForm::sgrArticlesNomDblClick() {
    selectFromGrid(*ui_->sgrArticlesNom);
}

void TSaleForm::sgrSaleItemsDblClick() {
    selectFromGrid(*ui_->sgrSaleItems);
}

void TSaleForm::btnDeleteClick() {
    if (!sale_.DeleteLine(ui_->sgrSaleItems->currentTableRow()))
        return;
    ui_->sgrSaleItems->reload();
    showTotals();
    setDeleteEnabled();
}

void TSaleForm::btnOkClick() {
    // A second click while the payment window or the commit runs, or after the sale is
    // stored, must not start another.
    if (committing_ || sale_.stored())
        return;
    const double total = sale_.fixTotal(); // a Refusal is shown by the handler's guard
    committing_ = true;
    ui_->btnOk->setEnabled(false);
    // Releases the guard on every way out: a cancelled payment, an error thrown by the commit, or
    // success.
    struct Release {
        TSaleForm* form;
        ~Release() {
            form->committing_ = false;
            form->ui_->btnOk->setEnabled(true);
        }
    } release{this};
    if (!PaymentTypeForm->Execute(sale_.customer(), total))
        return;
    // If this throws, stored_ keeps its former value and the window stays open, so OK can be
    // pressed again.
    stored_ = CommitSale(sale_, total, PaymentTypeForm->payment(), settings_);
    // A printing failure does not keep the window open, because the sale is already stored.
    if (!stored_.notPrinted.empty())
        ShowError(stored_.notPrinted);
    refreshGrids();
    accept();
}

// Writes nothing; the commit is reached only through btnOkClick.
void TSaleForm::btnCancelClick() {
    reject();
}

} // namespace rs
