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

// articles.xml: ids 5 (stock 12.5, price 3: texts that the editor shows in its own forms),
// 41 (the largest, with gaps below), 007 (a leading zero) and 12, in that order.
Rows articleRows();

// sale_items.xml with one line, of article 5.
Rows saleItemRows();

// sales.xml with one sale, of customer 4 ("Алфа ООД" of customerRows).
Rows saleRows();

// company_data.xml: one row, id 1, next invoice number "0042".
Rows companyRows();

} // namespace rs::test
