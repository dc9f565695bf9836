#include "sales/debtpayment.h"

#include "base/text.h"
#include "base/utils.h"
#include "records/records.h"
#include "sales/ledger.h"

namespace rs {

bool LookUpCustomer(TCustomer& customer, const std::string& code) {
    if (!customer.FindByCode(code)) {
        ShowError("Не е намерен клиент с този код!");
        return false;
    }
    customer.LoadById(customer.id);
    return true;
}

bool TakeDebtPayment(const TCustomer& customer, std::string_view amountText) {
    double amount = TextToNumber(text::trim(amountText));
    if (amount < 0) {
        ShowError("Стойността не може да бъде отрицателна!");
        return false;
    }
    if (customer.duty - amount < 0) {
        ShowError("Сумата надхвърля задълженията на клиента!");
        return false;
    }
    RecordDebtPayment(customer.id, amount);
    return true;
}

} // namespace rs
