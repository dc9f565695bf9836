/*
 * Finds the customer for a typed code and checks a payment against his debt before the ledger
 * stores it.
 */
#include "sales/debtpayment.h"

#include "base/error.h"
#include "base/text.h"
#include "base/utils.h"
#include "records/records.h"
#include "sales/ledger.h"

namespace rs {

void LookUpCustomer(TCustomer& customer, const std::string& code) {
    if (!customer.FindByCode(code))
        throw Refusal("Не е намерен клиент с този код!");
    customer.LoadById(customer.id);
}

void TakeDebtPayment(const TCustomer& customer, std::string_view amountText) {
    double amount = TextToNumber(text::trim(amountText));
    if (amount < 0)
        throw Refusal("Стойността не може да бъде отрицателна!");
    // Paying the debt exactly is allowed: with a duty of 50, an amount of 50 passes and 51 is
    // refused.
    if (customer.duty - amount < 0)
        throw Refusal("Сумата надхвърля задълженията на клиента!");
    RecordDebtPayment(customer.id, amount);
}

} // namespace rs
