#pragma once

// The three reports (stock, sales, payments) built from their table files into a table
// ready to show: columns in display order, Bulgarian titles, widths (0 hides the date),
// customer numbers replaced by the customer's name and registration number, and the total
// line under sales and payments. Nothing here touches a window.

#include "base/datetime.h"
#include "storage/table.h"

#include <string>

namespace rs {

enum ReportKind : int { kStockReport = 0, kSalesReport = 1, kPaymentsReport = 2 };

// "Наличност", "Продажби", "Плащания" for the three kinds, "Справка" for any other.
std::string ReportName(int kind);

// The report name + " дата: " + the date in the short date form of the regional settings.
std::string ReportHeader(int kind, const DateTime& date);

// ---- builders over tables already loaded (row 0 the column names) ----

// articles -> "Код", "Име", "Кол.", "Мярка" (id, name, qnt_left, measure_name). A column the
// file lacks comes back empty in its own place; nothing fails.
void BuildStockReport(Table& report);

// sales -> "Номер", "Дата" (hidden), "Фак.номер", "Сума", "Клиент", "Булстат". Throws
// rs::Error naming the column when the sales or customers table lacks one it needs.
void BuildSalesReport(Table& report, const Table& customers);

// payments -> "Номер", "Дата" (hidden), "Сума", "Клиент", "Булстат". Columns other than
// id, payment_date, customer_id and paid_sum are dropped. Throws like BuildSalesReport.
void BuildPaymentsReport(Table& report, const Table& customers);

// Replaces the customer number in column `col` of every data row by the name of the first
// customer whose id is the same text exactly (letter case counting; 07 is not 7) and puts
// his bulstat into column col + 1; a row without a match keeps the number and gets an
// empty cell. Throws rs::Error when customers lacks id, name or bulstat, RangeError when
// the report has no column col + 1.
void JoinCustomers(Table& report, int col, const Table& customers);

// "Общо: " + the sum of the column titled "Сума" with two decimals; empty when the report
// has no such column. Throws ConversionError for a cell that is not a number (empty too).
std::string ReportTotal(const Table& report);

// ---- from the files of the data directory ----

// Loads the report's table file into `report` (and customers.xml into `store` for the
// join, emptied afterwards), builds the report of that kind and returns its total line.
// Any other kind leaves only an empty title row and gives no total. Throws the load errors
// of the table files and the errors of the builders; `report` is then left as the failure
// found it.
std::string BuildReport(int kind, Table& report, Table& store);

} // namespace rs
