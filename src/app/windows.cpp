#include "app/windows.h"

#include "app/loginfrm.h"
#include "app/mainfrm.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "sales/salefrm.h"

namespace rs {

// The order is the program's creation order; windows still to be built take their place
// in it when they exist (the report windows, the list windows).
Windows::Windows(const QString& programFile) {
    MainForm = new TMainForm(programFile);
    SaleForm = new TSaleForm;
    PaymentTypeForm = new TPaymentTypeForm;
    LoginForm = new TLoginForm;
    CustomerForm = new TCustomerForm;
}

Windows::~Windows() {
    delete CustomerForm;
    CustomerForm = nullptr;
    delete LoginForm;
    LoginForm = nullptr;
    delete PaymentTypeForm;
    PaymentTypeForm = nullptr;
    delete SaleForm;
    SaleForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

} // namespace rs
