#pragma once

#include "nomenclatures/nomenclatures.h"
#include "widgets/form.h"

#include <cstdint>
#include <memory>

namespace Ui {
class TCustomerNomDetailForm;
}

namespace rs {

// The customer editor: the customer list fills it, shows it and reads it back.
class TCustomerNomDetailForm : public ui::Form {
    Q_OBJECT
public:
    explicit TCustomerNomDetailForm(QWidget* parent = nullptr);
    ~TCustomerNomDetailForm() override;

    // Number "0", texts empty, debt "0.00", price level "0", registered for VAT.
    void Reset();
    void SetId(std::int32_t id);
    void SetTexts(const CustomerTexts& texts);
    CustomerTexts Texts() const;

    // Shows the window modally; true only when it was closed by btnOk.
    bool Execute();

    void reject() override;

    // sgrCustomerCache: the working copy of customers.xml, empty between actions.
    Table sgrCustomerCache;

private:
    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();

    std::unique_ptr<Ui::TCustomerNomDetailForm> ui_;
    bool confirmed_ = false;
};

extern TCustomerNomDetailForm* CustomerNomDetailForm;

} // namespace rs
