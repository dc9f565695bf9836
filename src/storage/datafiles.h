#pragma once

// The seven table files of the data directory and the column names the program uses.

namespace rs::files {
inline constexpr const char* kAppUsers = "appusers.xml";
inline constexpr const char* kArticles = "articles.xml";
inline constexpr const char* kCustomers = "customers.xml";
inline constexpr const char* kSales = "sales.xml";
inline constexpr const char* kSaleItems = "sale_items.xml";
inline constexpr const char* kPayments = "payments.xml";
inline constexpr const char* kCompanyData = "company_data.xml";
// Not one of the seven: what the device applied of the office's changes (routesales-data
// sync writes it); the program never reads it, backups and restores carry it when present.
inline constexpr const char* kOfficeRecord = "office.xml";
} // namespace rs::files

namespace rs::cols {
inline constexpr const char* kId = "id";
inline constexpr const char* kName = "name";
inline constexpr const char* kBarcode = "barcode";
// articles.xml
inline constexpr const char* kMeasureName = "measure_name";
inline constexpr const char* kPrice = "price"; // price1 .. price5 follow the same stem
inline constexpr const char* kQntLeft = "qnt_left";
// customers.xml
inline constexpr const char* kAddress = "address";
inline constexpr const char* kBulstat = "bulstat";
inline constexpr const char* kTaxNo = "tax_no";
inline constexpr const char* kVatId = "vat_id";
inline constexpr const char* kMol = "mol";
inline constexpr const char* kObjAddress = "obj_address";
inline constexpr const char* kDuty = "duty";
inline constexpr const char* kDiscountIndex = "discount_index";
inline constexpr const char* kVatRegistered = "vat_registered";
// sales.xml
inline constexpr const char* kSaleDate = "sale_date";
inline constexpr const char* kCustomerId = "customer_id";
inline constexpr const char* kInvoiceNo = "invoice_no";
inline constexpr const char* kSaleTotal = "sale_total";
inline constexpr const char* kPaidSum = "paid_sum";
inline constexpr const char* kInvoiceType = "invoice_type";
inline constexpr const char* kPaymentType = "payment_type";
inline constexpr const char* kPaymentMethod = "payment_method";
// sale_items.xml
inline constexpr const char* kSaleId = "sale_id";
inline constexpr const char* kArticleId = "article_id";
inline constexpr const char* kGivenQnt = "given_qnt";
inline constexpr const char* kSalePrice = "sale_price";
// payments.xml
inline constexpr const char* kPaymentDate = "payment_date";
// company_data.xml
inline constexpr const char* kTel = "tel";
inline constexpr const char* kNextInvoiceNo = "next_invoice_no";
inline constexpr const char* kBankName = "bank_name";
inline constexpr const char* kBicCode = "bic_code";
inline constexpr const char* kIban = "iban";
} // namespace rs::cols

#include <string>
#include <vector>

namespace rs::files {
// The seven file names, in a fixed order.
const std::vector<std::string>& all();
// The header row a new file of that name gets (its columns in the positions the program
// relies on), office.xml's too; empty for an unknown name.
const std::vector<std::string>& headerRow(const std::string& file);
} // namespace rs::files
