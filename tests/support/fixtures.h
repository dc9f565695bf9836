#pragma once

// Small data rows shared by the tests of every window and operation that reads them.

#include <string>
#include <vector>

namespace rs::test {

class TempAppDir;

using Rows = std::vector<std::vector<std::string>>;

// customers.xml: "Алфа ООД" (id 4, card ABC123, price level 2, VAT-registered) with the given
// duty, and "Бета ЕТ" (id 9, card C9, level 0, duty 99.997: a third decimal that rounding shows).
Rows customerRows(const std::string& alfaDuty = "100.00");

// A customers table with only id, name, barcode and duty: 1 (duty 2.25), 2 (0.00) and 3 (an
// empty duty, which is no number).
Rows shortCustomerRows();

// articles.xml, in the file's own column positions:
//   1 "Вафла"   stock 10.000, price 1.50, barcode 3800001, price2 1.25
//   2 "Кафе"    stock 5.000,  price 3.50, barcode "1" (article 1's number), price2 3.10
//   3 "Бонбони" stock 0.000,  price 2.00, barcode ABC, price2 1.80
//   4 "Чай"     stock 2.500,  price 4.00, no barcode, price2 3.60, measure "кг"
Rows articleRows();

// company_data.xml: the seller (id 1) with the given next invoice number.
Rows companyRows(const std::string& nextInvoiceNo = "41");

// sales.xml holding sale 7 of customer 9; sale_items.xml holding its one line (id 20).
Rows saleRows();
Rows saleItemRows();

// The seven files of a sale's tests in the directory's data folder: operator "1" (password
// "1"), articleRows, customerRows, saleRows, saleItemRows, no payments, companyRows.
void writeSaleDataDir(const TempAppDir& dir);

// sales.xml: three sales of 10 (customer 4), 2.5 (customer 7, whom no one is) and 0.25
// (customer 9).
Rows reportSaleRows();

// payments.xml: 50.00 from customer 9, then 100.00 from customer 4.
Rows paymentRows();

// articles.xml: two articles, "Кафе" (id 1) and "Захар" (id 2), with their stock.
Rows stockArticleRows();

// The editors' rows:
// articles.xml: ids 5 (stock 12.5, price 3: texts that the editor shows in its own forms),
// 41 (the largest, with gaps below), 007 (a leading zero) and 12, in that order.
Rows editorArticleRows();

// sale_items.xml with one line, of article 5.
Rows editorSaleItemRows();

// sales.xml with one sale, of customer 4 ("Алфа ООД" of customerRows).
Rows editorSaleRows();

// company_data.xml: one row, id 1, next invoice number "0042".
Rows editorCompanyRows();

} // namespace rs::test
