/*
 * Edits one customer in a modal window that exchanges a CustomerTexts with its caller. The caller
 * resets and fills the window, runs Execute, and reads Texts if the result is true; storing is
 * left to the caller. confirmed_ carries the result from the button handlers to Execute, and each
 * way of cancelling clears it in reject.
 */
#include "nomenclatures/customernomdetailfrm.h"

#include "ui_customernomdetailfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TCustomerNomDetailForm* CustomerNomDetailForm = nullptr;

TCustomerNomDetailForm::TCustomerNomDetailForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TCustomerNomDetailForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 297);
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(ui::pixelFont("Arial", 11));
    for (ui::InputBox* box : findChildren<ui::InputBox*>())
        box->setFont(ui::pixelFont("Arial", 11));
    ui_->cbVatRegistered->setFont(ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TCustomerNomDetailForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this,
                &TCustomerNomDetailForm::btnCancelClick);
}

TCustomerNomDetailForm::~TCustomerNomDetailForm() = default;

void TCustomerNomDetailForm::Reset() {
    SetId(0);
    // Goes through SetTexts rather than clearing the boxes, because an empty customer is not all
    // blanks: the debt starts as "0.00", the price level as "0", and the VAT box has to be ticked.
    SetTexts(resetCustomerTexts());
}

// The number is display only: Texts does not return it, so the caller has to remember which
// customer is being edited.
void TCustomerNomDetailForm::SetId(std::int32_t id) {
    ui_->lblCustomerIdData->setText(QString::number(id));
}

void TCustomerNomDetailForm::SetTexts(const CustomerTexts& t) {
    ui_->edCustomerNameData->setValue(t.name);
    ui_->edBarcodeData->setValue(t.barcode);
    ui_->edAddressData->setValue(t.address);
    ui_->edMOLData->setValue(t.mol);
    ui_->edObjAddressData->setValue(t.obj_address);
    ui_->edTaxNoData->setValue(t.tax_no);
    ui_->edBulstatData->setValue(t.bulstat);
    ui_->edDutyData->setValue(t.duty);
    ui_->edDiscountIndexData->setValue(t.discount_index);
    ui_->cbVatRegistered->setChecked(t.vat_registered);
    ui_->edVatID->setValue(t.vat_id);
}

CustomerTexts TCustomerNomDetailForm::Texts() const {
    CustomerTexts t;
    t.name = ui_->edCustomerNameData->value();
    t.barcode = ui_->edBarcodeData->value();
    t.address = ui_->edAddressData->value();
    t.mol = ui_->edMOLData->value();
    t.obj_address = ui_->edObjAddressData->value();
    t.tax_no = ui_->edTaxNoData->value();
    t.bulstat = ui_->edBulstatData->value();
    t.duty = ui_->edDutyData->value();
    t.discount_index = ui_->edDiscountIndexData->value();
    t.vat_registered = ui_->cbVatRegistered->isChecked();
    t.vat_id = ui_->edVatID->value();
    return t;
}

bool TCustomerNomDetailForm::Execute() {
    // Dropped before each showing, so an OK from an earlier customer cannot count as confirmation
    // of this one.
    confirmed_ = false;
    ui::showModal(*this);
    return confirmed_;
}

void TCustomerNomDetailForm::FormShow() {
    confirmed_ = false;
    ui_->edCustomerNameData->setFocus();
}

void TCustomerNomDetailForm::btnOkClick() {
    confirmed_ = true;
    accept();
}

void TCustomerNomDetailForm::btnCancelClick() {
    reject();
}

void TCustomerNomDetailForm::reject() {
    // The close box and Escape cancel too.
    confirmed_ = false;
    // The base version is named explicitly because reject() is virtual: an unqualified call would
    // come straight back here and recurse without end.
    QDialog::reject();
}

} // namespace rs
