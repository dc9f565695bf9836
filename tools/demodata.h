#pragma once

// The content of a fresh data directory: header rows only, or a small believable shop
// (two operators, a company, articles and customers) to try the program with.

#include "storage/table.h"

#include <string>

namespace rs::datatool {

// The demo operators, named in the README.
inline constexpr const char* kDemoOperator1Code = "1";
inline constexpr const char* kDemoOperator1Password = "1111";
inline constexpr const char* kDemoOperator2Code = "2";
inline constexpr const char* kDemoOperator2Password = "2222";
inline constexpr int kDemoNextInvoiceNo = 1001;

// A new table holding only the file's header row. Throws rs::Error for an unknown name.
Table headerTable(const std::string& file);

// The demo content of one of the seven files (the header row alone for sales, sale lines
// and payments). Throws rs::Error for an unknown name.
Table demoTable(const std::string& file);

// The EAN-13 check digit of twelve digits.
char ean13CheckDigit(const std::string& twelveDigits);

} // namespace rs::datatool
