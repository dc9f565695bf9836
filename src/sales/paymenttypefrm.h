#pragma once

#include "sales/salecommit.h"
#include "widgets/form.h"

#include <memory>

namespace Ui {
class TPaymentTypeForm;
}

namespace rs {

class TCustomer;

// Asks when and how the customer pays and how much now; shows the invoice type, which the
// customer's VAT registration fixes. Stores nothing.
class TPaymentTypeForm : public ui::Form {
    Q_OBJECT
public:
    explicit TPaymentTypeForm(QWidget* parent = nullptr);
    ~TPaymentTypeForm() override;

    // Shows the window modally for the customer and the sale total; true when confirmed.
    bool Execute(const TCustomer& customer, double saleTotal);

    // The confirmed choice (codes 0 and paid sum 0 before the first confirm).
    const SalePayment& payment() const { return payment_; }
    bool confirmed() const { return confirmed_; }

    void reject() override;

private:
    void FormCreate();
    void FormShow() override;
    void rbDelayedChange();
    void rbDelayedClick() {}
    void memPaidKeyPress() {}
    void btnOkClick();
    void btnCancelClick();

    std::unique_ptr<Ui::TPaymentTypeForm> ui_;
    const TCustomer* customer_ = nullptr;
    double saleTotal_ = 0;
    SalePayment payment_;
    bool confirmed_ = false;
};

extern TPaymentTypeForm* PaymentTypeForm;

} // namespace rs
