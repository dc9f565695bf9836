#pragma once

#include "records/records.h"
#include "storage/table.h"
#include "widgets/form.h"

#include <memory>

namespace Ui {
class TCustomerNomForm;
}

namespace rs {

// The customer list: add, edit and delete customers of customers.xml.
class TCustomerNomForm : public ui::Form {
    Q_OBJECT
public:
    explicit TCustomerNomForm(QWidget* parent = nullptr);
    ~TCustomerNomForm() override;

private:
    void FormShow() override;
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnCloseClick();

    std::unique_ptr<Ui::TCustomerNomForm> ui_;
    Table list_;         // what sgrCustomersNom shows
    TCustomer customer_; // the editor actions' working record
};

extern TCustomerNomForm* CustomerNomForm;

} // namespace rs
