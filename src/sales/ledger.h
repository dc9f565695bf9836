#pragma once

// The money and numbering kept in the data files: customers' debts, payment rows, the next
// invoice number and the counts of sales that hold an article or a customer back from deletion.
// The functions on a Table change only that table; the others load each file they need once
// and save what they change at once.

#include "storage/salecounts.h" // CountArticleSales, CountCustomerSales

#include <cstdint>

namespace rs {

class Table;

// ---- on loaded tables ----

// Adds the amount (negative lowers it) to the duty of the customer's first row whose id
// key-matches, and writes the sum with two decimals into every row whose id is exactly the
// customer's. A missing column throws findValue's rs::Error (shown once, by the caller's
// window); an unknown customer or a duty that is not a number, ConversionError; the table
// is unchanged then.
void raiseDuty(Table& customers, int customerId, double amount);

// Appends a payment row: id = MaxId + 1, now, the customer, the amount in two decimals.
void appendPayment(Table& payments, int customerId, double amount);

// next_invoice_no of the first row whose id key-matches "1". A missing column throws
// findValue's rs::Error; no such row or a text that is no number, ConversionError.
std::int64_t nextInvoiceNo(const Table& company);
// Writes next_invoice_no into the row(s) whose id is exactly "1"; RangeError when a column
// is missing.
void setNextInvoiceNo(Table& company, std::int64_t value);

// ---- on the data files ----

// A debt payment as one change: the payment row and the lowered duty are written together
// or, when any step fails, neither file changes. Errors are thrown on.
void RecordDebtPayment(int customerId, double amount);

} // namespace rs
