/*
 * Collects the payment terms of a sale in a modal window and hands them over as a SalePayment.
 * Execute stores the customer and the total, FormShow turns them into the starting state of the
 * controls, and btnOkClick reads the controls back into payment_. confirmed_ tells whether the
 * last showing ended with OK.
 */
#include "sales/paymenttypefrm.h"

#include "base/utils.h"
#include "records/records.h"
#include "sales/sale.h"
#include "ui_paymenttypefrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TPaymentTypeForm* PaymentTypeForm = nullptr;

TPaymentTypeForm::TPaymentTypeForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TPaymentTypeForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 262);
    const QFont arial11 = ui::pixelFont("Arial", 11);
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(arial11);
    for (QRadioButton* rb : findChildren<QRadioButton*>())
        rb->setFont(arial11);
    ui_->memPaid->setFont(arial11);
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->rbDelayed, &QRadioButton::toggled, this, &TPaymentTypeForm::rbDelayedChange);
    ui::onEvent(ui_->rbDelayed, &QRadioButton::clicked, this, &TPaymentTypeForm::rbDelayedClick);
    ui::onEvent(ui_->memPaid, &ui::InputBox::enterPressed, this,
                &TPaymentTypeForm::memPaidKeyPress);
    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TPaymentTypeForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TPaymentTypeForm::btnCancelClick);
    FormCreate();
}

TPaymentTypeForm::~TPaymentTypeForm() = default;

void TPaymentTypeForm::FormCreate() {
    // The zero codes are distinct from the 1 and 2 that btnOkClick stores, so an unconfirmed
    // choice can be recognised.
    payment_ = SalePayment{0, 0, 0, 0};
    confirmed_ = false;
}

bool TPaymentTypeForm::Execute(const TCustomer& customer, double saleTotal) {
    // Just the address is kept, so the customer must stay alive while the window is shown.
    customer_ = &customer;
    saleTotal_ = saleTotal;
    ui::showModal(*this);
    return confirmed_;
}

void TPaymentTypeForm::FormShow() {
    confirmed_ = false;
    const bool vat = customer_ && customer_->vat_registered;
    ui_->rbSimpleInvoice->setEnabled(!vat);
    ui_->rbTaxInvoice->setEnabled(vat);
    (vat ? ui_->rbTaxInvoice : ui_->rbSimpleInvoice)->setChecked(true);
    ui_->rbNow->setChecked(true);
    // Called directly because Qt emits toggled only on a change: if "now" was already checked, the
    // bank button would otherwise keep its old state.
    rbDelayedChange();
    const double duty = customer_ ? customer_->duty : 0;
    ui_->lblDutyData->setText(QString::fromStdString(NumberToText(2, duty)));
    ui_->lblSaleTotal->setText(QString::fromStdString(NumberToText(2, saleTotal_)));
    // Full payment is proposed. AcceptPaidSum compares this text with saleTotal_, so the total
    // should come already rounded to two decimals, as Sale::fixTotal returns it.
    ui_->memPaid->setValue(NumberToText(2, saleTotal_));
    ui_->memPaid->selectAll();
    ui_->memPaid->setFocus();
}

void TPaymentTypeForm::rbDelayedChange() {
    // Paying now is paying cash; a bank transfer can only be deferred.
    if (ui_->rbNow->isChecked()) {
        // Bank may have been picked while payment was delayed; switching to cash keeps a disabled
        // button from remaining the choice.
        ui_->rbCash->setChecked(true);
        ui_->rbBank->setEnabled(false);
    } else {
        ui_->rbBank->setEnabled(true);
    }
}

void TPaymentTypeForm::btnOkClick() {
    double paid = 0;
    try {
        paid = AcceptPaidSum(ui_->memPaid->value(), saleTotal_);
    } catch (const Refusal& e) {
        ShowError(e.what());
        ui_->memPaid->selectAll();
        ui_->memPaid->setFocus();
        return;
    }
    payment_.paidSum = paid;
    // Each pair of buttons becomes a code of 1 or 2: a tax invoice paid now in cash gives
    // invoiceType 2, paymentType 2 and paymentMethod 1.
    payment_.invoiceType = ui_->rbSimpleInvoice->isChecked() ? 1 : 2;
    payment_.paymentType = ui_->rbDelayed->isChecked() ? 1 : 2;
    payment_.paymentMethod = ui_->rbCash->isChecked() ? 1 : 2;
    confirmed_ = true;
    accept();
}

void TPaymentTypeForm::btnCancelClick() {
    reject();
}

void TPaymentTypeForm::reject() {
    // payment_ still holds the last confirmed choice after a cancel, so callers must check
    // confirmed_ or the result of Execute.
    confirmed_ = false;
    QDialog::reject();
}

} // namespace rs
