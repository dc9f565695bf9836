#pragma once

// What the customer window decides and stores; the window only reads and shows.

#include <string>
#include <string_view>

namespace rs {

class TCustomer;

// Finds the customer by card barcode or number (the code untrimmed) and loads all his
// fields. Not found: throws Refusal "Не е намерен клиент с този код!", the record cleared
// (an unreadable customers.xml has then shown LookupValue's reading errors first).
void LookUpCustomer(TCustomer& customer, const std::string& code);

// Takes a payment of the amount text (trimmed, then TextToNumber) against the loaded
// customer's debt as it was loaded. A negative amount throws Refusal "Стойността не може да
// бъде отрицателна!", one above the debt Refusal "Сумата надхвърля задълженията на
// клиента!"; nothing is stored then. Otherwise the payment row and the lowered debt are
// written together (RecordDebtPayment). A text that is not a number and a failed write are
// thrown on, with nothing stored.
void TakeDebtPayment(const TCustomer& customer, std::string_view amountText);

} // namespace rs
