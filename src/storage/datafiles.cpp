/*
 * Keeps two hand-written tables, the list of data files and the header row for each file name.
 * Each is built on the first call and handed out by reference, so callers share one copy. Neither
 * is derived from the other: a new data file needs an entry in both.
 */
#include "storage/datafiles.h"

#include <map>

namespace rs::files {

const std::vector<std::string>& all() {
    static const std::vector<std::string> names = {kAppUsers,  kArticles, kCustomers,  kSales,
                                                   kSaleItems, kPayments, kCompanyData};
    return names;
}

const std::vector<std::string>& headerRow(const std::string& file) {
    using namespace cols;
    // articles.xml is read by position: 0 id, 1 name, 2 qnt_left, 3 price, 5 barcode,
    // 7..11 price1..price5; 4 and 6 are never read by position.
    static const std::map<std::string, std::vector<std::string>> headers = {
        {kAppUsers, {"code", "name", "password"}},
        {kArticles,
         {kId, kName, kQntLeft, kPrice, kMeasureName, kBarcode, "article_group", "price1", "price2",
          "price3", "price4", "price5"}},
        {kCustomers,
         {kId, kName, kBarcode, kAddress, kBulstat, kTaxNo, kVatId, kMol, kObjAddress, kDuty,
          kDiscountIndex, kVatRegistered}},
        {kSales,
         {kId, kSaleDate, kCustomerId, kInvoiceNo, kSaleTotal, kPaidSum, kInvoiceType, kPaymentType,
          kPaymentMethod}},
        {kSaleItems, {kId, kSaleId, kArticleId, kGivenQnt, kSalePrice}},
        {kPayments, {kId, kPaymentDate, kCustomerId, kPaidSum}},
        {kOfficeRecord, {"kind", "office_id", "device_id", "at", "note"}},
        {kCompanyData,
         {kId, kName, kTaxNo, kBulstat, kAddress, kMol, kTel, kNextInvoiceNo, kBankName, kBicCode,
          kIban}},
    };
    // The function returns a reference, so the empty row must outlive the call; a local vector
    // would leave the caller with a dangling one.
    static const std::vector<std::string> none;
    // The match is exact and on the bare name: "sales.xml" finds its nine columns, while
    // "data/sales.xml" or "Sales.xml" gets the empty row.
    auto it = headers.find(file);
    return it == headers.end() ? none : it->second;
}

} // namespace rs::files
