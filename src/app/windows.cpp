/*
 * Builds and tears down the program's windows through global pointers; the Windows object has no
 * fields of its own. The constructor passes the program file to the main window alone and fills
 * the globals one after another, and the destructor runs through them backwards. The form headers
 * are needed here because new and delete require the complete classes.
 */
#include "app/windows.h"

#include "app/loginfrm.h"
#include "app/mainfrm.h"
#include "nomenclatures/companydatafrm.h"
#include "nomenclatures/nomenclaturewindows.h"
#include "reports/fiskreportsfrm.h"
#include "reports/reportchoosefrm.h"
#include "reports/reportfrm.h"
#include "reports/reportparamfrm.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "sales/salefrm.h"

namespace rs {

// The program's creation order.
Windows::Windows(const QString& programFile) {
    // While a form's constructor runs, the globals assigned further down are not yet set.
    MainForm = new TMainForm(programFile);
    SaleForm = new TSaleForm;
    PaymentTypeForm = new TPaymentTypeForm;
    ReportForm = new TReportForm;
    ReportChooseForm = new TReportChooseForm;
    FiskReportsForm = new TFiskReportsForm;
    ReportParamForm = new TReportParamForm;
    LoginForm = new TLoginForm;
    CustomerForm = new TCustomerForm;
    NomenclatureForm = new TNomenclatureForm;
    ArticleNomDetailForm = new TArticleNomDetailForm;
    CustomerNomForm = new TCustomerNomForm;
    CustomerNomDetailForm = new TCustomerNomDetailForm;
    CompanyDataForm = new TCompanyDataForm;
}

// Each global is cleared right after its delete, so destructors that run later find null there,
// not a dangling pointer. A window added to the constructor belongs at the mirrored place here.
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
    delete ReportParamForm;
    ReportParamForm = nullptr;
    delete FiskReportsForm;
    FiskReportsForm = nullptr;
    delete ReportChooseForm;
    ReportChooseForm = nullptr;
    delete ReportForm;
    ReportForm = nullptr;
    delete PaymentTypeForm;
    PaymentTypeForm = nullptr;
    delete SaleForm;
    SaleForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

} // namespace rs
