#pragma once

// What the customer window decides and stores; the window only reads and shows.

#include <string>
#include <string_view>

namespace rs {

class TCustomer;

// Finds the customer by card barcode or number (the code untrimmed) and loads all his
// fields. Not found: shows "Не е намерен клиент с този код!" and leaves the record cleared.
bool LookUpCustomer(TCustomer& customer, const std::string& code);

// Takes a payment of the amount text (trimmed, then TextToNumber) against the loaded
// customer's debt as it was loaded. A negative amount shows "Стойността не може да бъде
// отрицателна!", one above the debt "Сумата надхвърля задълженията на клиента!"; both give
// false and store nothing. Otherwise the payment row and the lowered debt are written
// together (RecordDebtPayment) and the result is true. A text that is not a number and a
// failed write are thrown on, with nothing stored.
bool TakeDebtPayment(const TCustomer& customer, std::string_view amountText);

} // namespace rs
