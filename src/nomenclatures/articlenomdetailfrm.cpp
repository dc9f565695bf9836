/*
 * Edits one article as plain text in a modal window. A caller clears the window with Reset, fills
 * it through SetId and SetTexts, runs Execute and, when that returns true, collects the typed
 * values with Texts. Nothing here converts, checks or stores a value. The outcome passes through
 * confirmed_, which btnOkClick sets and reject clears, so that Execute can report it after the
 * window has closed.
 */
#include "nomenclatures/articlenomdetailfrm.h"

#include "ui_articlenomdetailfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TArticleNomDetailForm* ArticleNomDetailForm = nullptr;

TArticleNomDetailForm::TArticleNomDetailForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TArticleNomDetailForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 291);
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(ui::pixelFont("Arial", 11));
    for (ui::InputBox* box : findChildren<ui::InputBox*>())
        box->setFont(ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TArticleNomDetailForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this,
                &TArticleNomDetailForm::btnCancelClick);
}

TArticleNomDetailForm::~TArticleNomDetailForm() = default;

void TArticleNomDetailForm::Reset() {
    SetId(0);
    // The search reaches each InputBox of the window, so a box added later is emptied without a
    // change here; SetTexts and Texts name their boxes and would need one.
    for (ui::InputBox* box : findChildren<ui::InputBox*>())
        box->clear();
}

void TArticleNomDetailForm::SetId(std::int32_t id) {
    ui_->lblArticleIdData->setText(QString::number(id));
}

void TArticleNomDetailForm::SetTexts(const ArticleTexts& t) {
    ui_->edArticleNameData->setValue(t.name);
    ui_->edQuantityLeftData->setValue(t.qnt_left);
    ui_->edBarcodeData->setValue(t.barcode);
    ui_->edMeasureData->setValue(t.measure_name);
    ui_->edPriceData->setValue(t.price);
    ui::InputBox* levels[] = {ui_->edPriceData1, ui_->edPriceData2, ui_->edPriceData3,
                              ui_->edPriceData4, ui_->edPriceData5};
    // prices[0] goes to edPriceData1 and prices[4] to edPriceData5. Texts lists the boxes in the
    // same order; if the two differed, prices would change level on a round trip.
    for (std::size_t i = 0; i < 5; ++i)
        levels[i]->setValue(t.prices[i]);
}

ArticleTexts TArticleNomDetailForm::Texts() const {
    ArticleTexts t;
    t.name = ui_->edArticleNameData->value();
    t.qnt_left = ui_->edQuantityLeftData->value();
    t.barcode = ui_->edBarcodeData->value();
    t.measure_name = ui_->edMeasureData->value();
    t.price = ui_->edPriceData->value();
    const ui::InputBox* levels[] = {ui_->edPriceData1, ui_->edPriceData2, ui_->edPriceData3,
                                    ui_->edPriceData4, ui_->edPriceData5};
    for (std::size_t i = 0; i < 5; ++i)
        t.prices[i] = levels[i]->value();
    return t;
}

bool TArticleNomDetailForm::Execute() {
    confirmed_ = false;
    ui::showModal(*this);
    return confirmed_;
}

void TArticleNomDetailForm::FormShow() {
    confirmed_ = false;
    ui_->edArticleNameData->setFocus();
}

void TArticleNomDetailForm::btnOkClick() {
    // Set before accept(), which closes the window without passing through reject(), so the flag
    // is still true when Execute reads it.
    confirmed_ = true;
    accept();
}

void TArticleNomDetailForm::btnCancelClick() {
    reject();
}

void TArticleNomDetailForm::reject() {
    // The close box and Escape cancel too.
    confirmed_ = false;
    QDialog::reject();
}

} // namespace rs
