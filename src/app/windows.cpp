#include "app/windows.h"

#include "app/loginfrm.h"
#include "app/mainfrm.h"
#include "reports/fiskreportsfrm.h"
#include "reports/reportchoosefrm.h"
#include "reports/reportfrm.h"
#include "reports/reportparamfrm.h"
#include "sales/customerfrm.h"

namespace rs {

// The order is the program's creation order; windows still to be built take their place
// in it when they exist (sale, payment type, the report windows, the list windows).
Windows::Windows(const QString& programFile) {
    MainForm = new TMainForm(programFile);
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
    delete MainForm;
    MainForm = nullptr;
}

} // namespace rs
