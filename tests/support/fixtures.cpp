#include "support/fixtures.h"

#include "storage/datafiles.h"
#include "support/testsupport.h"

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
    return {
        files::headerRow(files::kArticles),
        {"1", "Вафла", "10.000", "1.50", "бр.", "3800001", "", "1.45", "1.25", "1.20", "1.15",
         "1.10"},
        {"2", "Кафе", "5.000", "3.50", "бр.", "1", "", "3.40", "3.10", "3.00", "2.90", "2.80"},
        {"3", "Бонбони", "0.000", "2.00", "кг", "ABC", "", "1.90", "1.80", "1.70", "1.60", "1.50"},
        {"4", "Чай", "2.500", "4.00", "кг", "", "", "3.80", "3.60", "3.40", "3.20", "3.00"}};
}

Rows companyRows(const std::string& nextInvoiceNo) {
    return {files::headerRow(files::kCompanyData),
            {"1", "Търговец ООД", "BG200100", "200100", "Варна, ул. Морска 5", "Петър Петров",
             "052600600", nextInvoiceNo, "Банка ДСК", "STSABGSF", "BG80STSA93000012345678"}};
}

Rows saleRows() {
    return {files::headerRow(files::kSales),
            {"7", "01.03.2025 10:00:00", "9", "40", "3.5", "3.5", "1", "2", "1"}};
}

Rows saleItemRows() {
    return {files::headerRow(files::kSaleItems), {"20", "7", "2", "1", "3.50"}};
}

void writeSaleDataDir(const TempAppDir& dir) {
    writeTable(dir.dataFile(files::kAppUsers),
               {{"code", "name", "password"}, {"1", "Оператор", "1"}});
    writeTable(dir.dataFile(files::kArticles), articleRows());
    writeTable(dir.dataFile(files::kCustomers), customerRows());
    writeTable(dir.dataFile(files::kSales), saleRows());
    writeTable(dir.dataFile(files::kSaleItems), saleItemRows());
    writeTable(dir.dataFile(files::kPayments), {files::headerRow(files::kPayments)});
    writeTable(dir.dataFile(files::kCompanyData), companyRows());
}

Rows reportSaleRows() {
    return {files::headerRow(files::kSales),
            {"1", "05.03.2025 10:00:00", "4", "12", "10", "10", "2", "2", "1"},
            {"2", "05.03.2025 11:30:00", "7", "0", "2.5", "0", "1", "1", "1"},
            {"3", "06.03.2025 09:15:00", "9", "13", "0.25", "0.25", "1", "2", "1"}};
}

Rows paymentRows() {
    return {files::headerRow(files::kPayments),
            {"1", "06.03.2025 12:00:00", "9", "50.00"},
            {"2", "07.03.2025 08:45:00", "4", "100.00"}};
}

Rows stockArticleRows() {
    return {files::headerRow(files::kArticles),
            {"1", "Кафе", "12.500", "5.00", "кг", "3800001", "1", "5.10", "5.20", "5.30", "5.40",
             "5.50"},
            {"2", "Захар", "40.000", "1.80", "кг", "3800002", "1", "1.81", "1.82", "1.83", "1.84",
             "1.85"}};
}

Rows editorArticleRows() {
    return {files::headerRow(files::kArticles),
            {"5", "Вода", "12.5", "3", "бр.", "3800005", "1", "2.9", "2.8", "2.7", "2.6", "2.5"},
            {"41", "Сок", "8.000", "2.40", "бр.", "3800041", "1", "2.30", "2.20", "2.10", "2.00",
             "1.90"},
            {"007", "Бонбони", "1.000", "0.50", "кг", "3800007", "2", "0.50", "0.50", "0.50",
             "0.50", "0.50"},
            {"12", "Кафе", "0.000", "5.00", "пак.", "3800012", "2", "5.00", "5.00", "5.00", "5.00",
             "5.00"}};
}

Rows editorSaleItemRows() {
    return {files::headerRow(files::kSaleItems), {"1", "1", "5", "1.000", "3.00"}};
}

Rows editorSaleRows() {
    return {files::headerRow(files::kSales),
            {"1", "05.03.2025 14:07:09", "4", "1", "3.00", "3.00", "1", "2", "1"}};
}

Rows editorCompanyRows() {
    return {files::headerRow(files::kCompanyData),
            {"1", "Търговец ЕООД", "BG200", "200", "Варна", "Петър Петров", "052 111", "0042",
             "Банка", "BANKBGSF", "BG00BANK1"}};
}

} // namespace rs::test
