#pragma once

// Small data rows shared by the tests of every window and operation that reads them.

#include <string>
#include <vector>

namespace rs::test {

using Rows = std::vector<std::vector<std::string>>;

// customers.xml: "Алфа ООД" (id 4, card ABC123, price level 2, VAT-registered) with the given
// duty, and "Бета ЕТ" (id 9, card C9, level 0, duty 99.997: a third decimal that rounding shows).
Rows customerRows(const std::string& alfaDuty = "100.00");

// A customers table with only id, name, barcode and duty: 1 (duty 2.25), 2 (0.00) and 3 (an
// empty duty, which is no number).
Rows shortCustomerRows();

// sales.xml: three sales of 10 (customer 4), 2.5 (customer 7, whom no one is) and 0.25
// (customer 9).
Rows saleRows();

// payments.xml: 50.00 from customer 9, then 100.00 from customer 4.
Rows paymentRows();

// articles.xml: two articles, "Кафе" (id 1) and "Захар" (id 2), with their stock.
Rows articleRows();

} // namespace rs::test
