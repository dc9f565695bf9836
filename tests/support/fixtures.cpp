#include "support/fixtures.h"

#include "storage/datafiles.h"

namespace rs::test {

Rows customerRows(const std::string& alfaDuty) {
    return {files::headerRow(files::kCustomers),
            {"4", "Алфа ООД", "ABC123", "София", "111", "BG111", "", "Иван", "ул. Първа 1",
             alfaDuty, "2", "T"},
            {"9", "Бета ЕТ", "C9", "Пловдив", "222", "", "", "", "", "99.997", "0", "F"}};
}

Rows shortCustomerRows() {
    return {{"id", "name", "barcode", "duty"},
            {"1", "Иван Петров", "111", "2.25"},
            {"2", "ЕТ Мария", "222", "0.00"},
            {"3", "Склад", "333", ""}};
}

Rows articleRows() {
    return {files::headerRow(files::kArticles),
            {"5", "Вода", "12.5", "3", "бр.", "3800005", "1", "2.9", "2.8", "2.7", "2.6", "2.5"},
            {"41", "Сок", "8.000", "2.40", "бр.", "3800041", "1", "2.30", "2.20", "2.10", "2.00",
             "1.90"},
            {"007", "Бонбони", "1.000", "0.50", "кг", "3800007", "2", "0.50", "0.50", "0.50",
             "0.50", "0.50"},
            {"12", "Кафе", "0.000", "5.00", "пак.", "3800012", "2", "5.00", "5.00", "5.00", "5.00",
             "5.00"}};
}

Rows saleItemRows() {
    return {files::headerRow(files::kSaleItems), {"1", "1", "5", "1.000", "3.00"}};
}

Rows saleRows() {
    return {files::headerRow(files::kSales),
            {"1", "05.03.2025 14:07:09", "4", "1", "3.00", "3.00", "1", "2", "1"}};
}

Rows companyRows() {
    return {files::headerRow(files::kCompanyData),
            {"1", "Търговец ЕООД", "BG200", "200", "Варна", "Петър Петров", "052 111", "0042",
             "Банка", "BANKBGSF", "BG00BANK1"}};
}

} // namespace rs::test
