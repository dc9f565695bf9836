#include "app/windows.h"

#include "app/loginfrm.h"
#include "app/mainfrm.h"
#include "reports/fiskreportsfrm.h"
#include "reports/reportchoosefrm.h"
#include "reports/reportfrm.h"
#include "reports/reportparamfrm.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "sales/salefrm.h"

namespace rs {

// The order is the program's creation order; the list windows take their place in it
// when they exist.
Windows::Windows(const QString& programFile) {
    MainForm = new TMainForm(programFile);
    SaleForm = new TSaleForm;
    PaymentTypeForm = new TPaymentTypeForm;
    ReportForm = new TReportForm;
    ReportChooseForm = new TReportChooseForm;
    FiskReportsForm = new TFiskReportsForm;
    ReportParamForm = new TReportParamForm;
    LoginForm = new TLoginForm;
    CustomerForm = new TCustomerForm;
}

Windows::~Windows() {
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
