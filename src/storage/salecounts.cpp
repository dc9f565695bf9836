#include "storage/salecounts.h"

#include "base/text.h"
#include "storage/datafiles.h"
#include "storage/table.h"
#include "storage/tables.h"

#include <string>

namespace rs {

namespace {

int countRows(const char* file, const char* column, int id) {
    Table t;
    LoadTable(t, dataFile(file));
    const int c = FindColumn(t, column);
    if (c < 0)
        return -1;
    // Counting in place: filtering would move every kept row of a large file for nothing.
    const std::string key = std::to_string(id);
    int count = 0;
    for (int r = 1; r < t.rowCount(); ++r)
        if (text::equalsIgnoreCase(t.cell(c, r), key))
            ++count;
    return count;
}

} // namespace

int CountArticleSales(int articleId) {
    return countRows(files::kSaleItems, cols::kArticleId, articleId);
}

int CountCustomerSales(int customerId) {
    return countRows(files::kSales, cols::kCustomerId, customerId);
}

} // namespace rs
