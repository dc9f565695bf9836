#pragma once

// The counts of sale rows that hold an article or a customer back from deletion. Each call
// loads its file afresh.

namespace rs {

// Number of sale_items.xml rows whose article_id key-matches the number's decimal text; -1
// when the file has no article_id column. Throws the load errors of the file.
int CountArticleSales(int articleId);

// Number of sales.xml rows whose customer_id key-matches the number's decimal text; -1 when
// the file has no customer_id column. Throws the load errors of the file.
int CountCustomerSales(int customerId);

} // namespace rs
