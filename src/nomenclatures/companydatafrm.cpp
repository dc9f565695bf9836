/*
 * Shows the seller company's data for editing and hands it over for storing on OK. Each showing
 * blanks the boxes and the table, then loads both again; OK passes that same table, with the texts
 * now in the boxes, to storeCompanyData. sgrCompanyData therefore links the two events and must
 * keep the loaded rows while the window is open.
 */
#include "nomenclatures/companydatafrm.h"

#include "ui_companydatafrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TCompanyDataForm* CompanyDataForm = nullptr;

TCompanyDataForm::TCompanyDataForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TCompanyDataForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 300);
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(ui::pixelFont("Arial", 11));
    for (ui::InputBox* box : findChildren<ui::InputBox*>())
        box->setFont(ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TCompanyDataForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TCompanyDataForm::btnCancelClick);
}

TCompanyDataForm::~TCompanyDataForm() = default;

void TCompanyDataForm::setTexts(const CompanyTexts& t) {
    ui_->edNameData->setValue(t.name);
    ui_->edTaxNoData->setValue(t.tax_no);
    ui_->edBulstatData->setValue(t.bulstat);
    ui_->edAddressData->setValue(t.address);
    ui_->edMOLData->setValue(t.mol);
    ui_->edTelData->setValue(t.tel);
    ui_->edNextInvoiceNoData->setValue(t.next_invoice_no);
    ui_->edBankNameData->setValue(t.bank_name);
    ui_->edBicCodeData->setValue(t.bic_code);
    ui_->edIBANData->setValue(t.iban);
}

// Starts from a fresh CompanyTexts, so a field that setTexts shows but this method omits would
// reach storeCompanyData with its default value instead of the loaded one. Extend both together.
CompanyTexts TCompanyDataForm::texts() const {
    CompanyTexts t;
    t.name = ui_->edNameData->value();
    t.tax_no = ui_->edTaxNoData->value();
    t.bulstat = ui_->edBulstatData->value();
    t.address = ui_->edAddressData->value();
    t.mol = ui_->edMOLData->value();
    t.tel = ui_->edTelData->value();
    t.next_invoice_no = ui_->edNextInvoiceNoData->value();
    t.bank_name = ui_->edBankNameData->value();
    t.bic_code = ui_->edBicCodeData->value();
    t.iban = ui_->edIBANData->value();
    return t;
}

void TCompanyDataForm::FormShow() {
    // The boxes are blanked before the load: if loadCompanyData throws, the second setTexts never
    // runs, and the values of an earlier showing must not remain visible.
    setTexts(resetCompanyTexts());
    sgrCompanyData.clear(); // a failed load must leave nothing that a confirm could save
    setTexts(loadCompanyData(sgrCompanyData));
}

void TCompanyDataForm::btnOkClick() {
    // A number that does not convert throws here: the window stays open with the typed values.
    storeCompanyData(sgrCompanyData, texts());
    // Reached only when storeCompanyData has returned normally, so the window never closes as
    // accepted after a store that threw.
    accept();
}

void TCompanyDataForm::btnCancelClick() {
    reject();
}

} // namespace rs
