#pragma once

#include "nomenclatures/nomenclatures.h"
#include "storage/table.h"
#include "widgets/form.h"

#include <memory>

namespace Ui {
class TCompanyDataForm;
}

namespace rs {

// The seller company's data and the next invoice number: the last row of company_data.xml.
class TCompanyDataForm : public ui::Form {
    Q_OBJECT
public:
    explicit TCompanyDataForm(QWidget* parent = nullptr);
    ~TCompanyDataForm() override;

    // sgrCompanyData: company_data.xml while the window is open.
    Table sgrCompanyData;

private:
    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();
    void setTexts(const CompanyTexts& texts);
    CompanyTexts texts() const;

    std::unique_ptr<Ui::TCompanyDataForm> ui_;
};

extern TCompanyDataForm* CompanyDataForm;

} // namespace rs
