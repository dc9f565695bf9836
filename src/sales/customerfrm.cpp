/*
 * Runs one modal window for two jobs: picking the customer of a sale, and taking money against a
 * customer's debt. ChooseForSale and TakePayment call Execute through the global CustomerForm,
 * which must point to a form by then. Execute keeps a pointer to the caller's record and sets up
 * the layout; lookUp fills that record from the typed code, and btnOkClick finishes the job. The
 * outcome travels back in result_, which reject clears again.
 */
#include "sales/customerfrm.h"

#include "base/utils.h"
#include "records/records.h"
#include "sales/debtpayment.h"
#include "ui_customerfrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TCustomerForm* CustomerForm = nullptr;

namespace {
constexpr int kWidth = 240;
constexpr int kHeight = 220;
constexpr int kPaymentExtraHeight = 10;
constexpr int kPaymentButtonShift = 15;
} // namespace

TCustomerForm::TCustomerForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TCustomerForm>()) {
    ui_->setupUi(this);
    setUpWindow(kWidth, kHeight);
    // The label names matter here: an object name ending in "Data" marks a label that shows a
    // value and changes its font, so a new value label needs that ending.
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(ui::pixelFont("Tahoma", 9, label->objectName().endsWith("Data")));
    ui::setFonts({ui_->memCustomerBarcode, ui_->memPayments}, ui::pixelFont("Arial", 11));
    ui::setFonts({ui_->btnOk, ui_->btnCancel}, ui::pixelFont("Arial", 13));

    ui::onEvent(ui_->memCustomerBarcode, &ui::InputBox::enterPressed, this,
                &TCustomerForm::memCustomerBarcodeKeyPress);
    ui::onEvent(ui_->memPayments, &ui::InputBox::enterPressed, this,
                &TCustomerForm::memPaymentsKeyPress);
    ui::onEvent(ui_->btnOk, &QPushButton::clicked, this, &TCustomerForm::btnOkClick);
    ui::onEvent(ui_->btnCancel, &QPushButton::clicked, this, &TCustomerForm::btnCancelClick);
    FormCreate();
}

TCustomerForm::~TCustomerForm() = default;

void TCustomerForm::FormCreate() {
    result_ = false;
    mode_ = Mode::Customer;
}

// The record must outlive the call, since lookUp writes straight into it while the window is open.
// A cancelled window can therefore still leave a loaded customer in the record; the return value
// tells whether he was chosen.
bool TCustomerForm::Execute(TCustomer& customer, Mode mode) {
    customer_ = &customer;
    mode_ = mode;
    result_ = false;
    setPaymentLayout(mode == Mode::Payment);
    showCustomer();
    ui::showModal(*this);
    // The form object is reused, so the payment fields are hidden again before the next showing.
    setPaymentLayout(false);
    return result_;
}

void TCustomerForm::setPaymentLayout(bool payment) {
    setWindowTitle(QString::fromUtf8(payment ? "Плащане" : "Клиент"));
    setFixedSize(kWidth, kHeight + (payment ? kPaymentExtraHeight : 0));
    // Customer mode puts the buttons at 183 in a window 220 high; payment mode puts them at 183 +
    // 15 = 198 in one 230 high, which makes room for the amount box.
    int buttonTop = 183 + (payment ? kPaymentButtonShift : 0);
    ui_->btnOk->move(ui_->btnOk->x(), buttonTop);
    ui_->btnCancel->move(ui_->btnCancel->x(), buttonTop);
    ui_->lblPayments->setVisible(payment);
    ui_->memPayments->setVisible(payment);
}

void TCustomerForm::showCustomer() {
    auto set = [](QLabel* label, const std::string& text) {
        label->setText(QString::fromStdString(text));
    };
    ui_->memCustomerBarcode->setValue(customer_->barcode);
    set(ui_->lblNameData, customer_->name);
    set(ui_->lblTaxNoData, customer_->tax_no);
    set(ui_->lblBulstatData, customer_->bulstat);
    set(ui_->lblAddressData, customer_->address);
    set(ui_->lblMolData, customer_->mol);
    set(ui_->lblObjAddressData, customer_->obj_address);
    set(ui_->lblDutyData, NumberToText(2, customer_->duty));
}

void TCustomerForm::FormShow() {
    ui_->memCustomerBarcode->setFocus();
}

bool TCustomerForm::lookUp() {
    // The earlier outcome and the shown fields are wiped first, so a failed search cannot leave
    // the previous customer on screen or counted as chosen.
    result_ = false;
    for (QLabel* label : {ui_->lblNameData, ui_->lblTaxNoData, ui_->lblBulstatData,
                          ui_->lblAddressData, ui_->lblMolData, ui_->lblObjAddressData})
        label->setText(QStringLiteral("..."));
    ui_->lblDutyData->setText(QStringLiteral("0"));
    try {
        LookUpCustomer(*customer_, ui_->memCustomerBarcode->value());
    } catch (const Refusal& e) {
        ShowError(e.what());
        ui_->memCustomerBarcode->setFocus();
        ui_->memCustomerBarcode->selectAll();
        return false;
    }
    result_ = true;
    // This also writes the record's barcode back into the code box, replacing a customer number
    // that was typed there.
    showCustomer();
    if (mode_ == Mode::Payment) {
        ui_->memPayments->setFocus();
        ui_->memPayments->selectAll();
    }
    return true;
}

void TCustomerForm::memCustomerBarcodeKeyPress() {
    lookUp();
}

void TCustomerForm::btnOkClick() {
    // An id of -1 means no customer is loaded yet, so OK does the search itself and Enter in the
    // code box is not required.
    if (customer_->id == -1 && !lookUp())
        return;
    if (mode_ == Mode::Payment) {
        try {
            TakeDebtPayment(*customer_, ui_->memPayments->value());
        } catch (const Refusal& e) {
            ShowError(e.what());
            // The window stays open with the customer still loaded, so just the amount has to be
            // typed again.
            ui_->memPayments->setFocus();
            ui_->memPayments->selectAll();
            return;
        }
    }
    result_ = true;
    accept();
}

void TCustomerForm::btnCancelClick() {
    reject();
}

void TCustomerForm::reject() {
    // The close box and Escape come here too: no way out but OK chooses a customer.
    result_ = false;
    QDialog::reject();
}

bool ChooseForSale(TCustomer& customer) {
    return CustomerForm->Execute(customer, TCustomerForm::Mode::Customer);
}

bool TakePayment(TCustomer& customer) {
    return CustomerForm->Execute(customer, TCustomerForm::Mode::Payment);
}

} // namespace rs
