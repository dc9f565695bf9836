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

} // namespace rs::test
