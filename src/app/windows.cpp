#include "app/windows.h"

#include "app/loginfrm.h"
#include "app/mainfrm.h"
#include "nomenclatures/articlenomdetailfrm.h"
#include "nomenclatures/companydatafrm.h"
#include "nomenclatures/customernomdetailfrm.h"
#include "nomenclatures/customernomfrm.h"
#include "nomenclatures/nomenclaturefrm.h"
#include "sales/customerfrm.h"

namespace rs {

// The order is the program's creation order; windows still to be built take their place
// in it when they exist (sale, payment type, the report windows).
Windows::Windows(const QString& programFile) {
    MainForm = new TMainForm(programFile);
    LoginForm = new TLoginForm;
    CustomerForm = new TCustomerForm;
    NomenclatureForm = new TNomenclatureForm;
    ArticleNomDetailForm = new TArticleNomDetailForm;
    CustomerNomForm = new TCustomerNomForm;
    CustomerNomDetailForm = new TCustomerNomDetailForm;
    CompanyDataForm = new TCompanyDataForm;
}

Windows::~Windows() {
    delete CompanyDataForm;
    CompanyDataForm = nullptr;
    delete CustomerNomDetailForm;
    CustomerNomDetailForm = nullptr;
    delete CustomerNomForm;
    CustomerNomForm = nullptr;
    delete ArticleNomDetailForm;
    ArticleNomDetailForm = nullptr;
    delete NomenclatureForm;
    NomenclatureForm = nullptr;
    delete CustomerForm;
    CustomerForm = nullptr;
    delete LoginForm;
    LoginForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

} // namespace rs
