#pragma once

#include "widgets/form.h"

#include <memory>

namespace Ui {
class TCustomerForm;
}

namespace rs {

class TCustomer;

// Finds a customer by card barcode or number and shows his data; in payment mode also
// takes a payment against his debt.
class TCustomerForm : public ui::Form {
    Q_OBJECT
public:
    enum class Mode { Customer, Payment };

    explicit TCustomerForm(QWidget* parent = nullptr);
    ~TCustomerForm() override;

    // Shows the window modally for the (cleared) record; true when a customer was chosen
    // and, in payment mode, the payment stored.
    bool Execute(TCustomer& customer, Mode mode);

    void reject() override;

private:
    void FormCreate();
    void FormShow() override;
    void memCustomerBarcodeKeyPress();
    void memPaymentsKeyPress() {}
    void btnOkClick();
    void btnCancelClick();
    bool lookUp();
    void showCustomer();
    void setPaymentLayout(bool payment);

    std::unique_ptr<Ui::TCustomerForm> ui_;
    TCustomer* customer_ = nullptr;
    Mode mode_ = Mode::Customer;
    bool result_ = false;
};

extern TCustomerForm* CustomerForm;

// The customer window for the record: customer mode for a sale, payment mode for a debt
// payment. They live here, not in the record, to keep the records free of windows.
bool ChooseForSale(TCustomer& customer);
bool TakePayment(TCustomer& customer);

} // namespace rs
