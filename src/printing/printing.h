#pragma once

// The two command lists for the fiscal device (the sale receipt and the invoice printed as a
// non-fiscal receipt) and the invoice's text layout. Widths and lengths count characters.

#include "base/utils.h"
#include "records/records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

class Table;

using TextLines = std::vector<std::string>;

// ---- fiscal command lists ----

// The two command-list files, in the application directory.
inline constexpr const char* kTicketFile = "test_ticket.txt";
inline constexpr const char* kInvoiceFile = "test_invoice.txt";

// fiscal::commandLine of the code and data. CR, LF and every other control character of the data
// but TAB become a space each, so that no data can end the line. Never fails.
std::string FiscalCommandLine(std::int32_t code, std::string_view data);

// The text with every control character, TAB included, replaced by a space: what a text from
// outside (a table cell, a setting) becomes inside command data.
std::string CommandText(std::string_view s);

// The four lines of the sale receipt: open (operator 1, the password, till 1), the whole total
// as one line "ПЛАЩАНЕ" in VAT group Б, the total paid, close.
TextLines FiscalReceiptLines(double total, std::string_view fiscalPassword);

// Writes FiscalReceiptLines to appDir() + "test_ticket.txt". Throws rs::Error when the file
// cannot be written; the old file then stays as it was.
void WriteFiscalReceipt(double total, std::string_view fiscalPassword);
// The bytes WriteFiscalReceipt writes; throws as it does.
std::string FiscalReceiptBytes(double total, std::string_view fiscalPassword);

// Each line becomes a non-fiscal text command (its control characters, TAB included, turned
// into spaces; nothing trimmed), between the open and the close command: n + 2 lines.
void WrapNonFiscalText(TextLines& lines);

// The file form of a command list: each line in Windows-1251 bytes followed by CR LF.
std::string CommandListBytes(const TextLines& lines);

// Replaces the file with CommandListBytes (rs::writeFile: never half-written).
void WriteCommandList(const std::string& path, const TextLines& lines);

// ---- text layout (w is a width in characters) ----

// s after (w - length) / 2 - 1 spaces (one place left of the true centre), padded to w with
// spaces; s unchanged when it has w characters or more.
std::string CenterText(std::string_view s, int w);

// The first w characters of s (s when it is not longer; the empty text for w <= 0).
std::string CutText(std::string_view s, int w);

// label, spaces, value, w characters in all; label and value glued when they do not fit.
std::string LabelValueLine(std::string_view label, std::string_view value, int w);

// Replaces the list by the pieces of w characters of s, cut wherever the width falls (the last
// piece shorter); nothing trimmed; no line for an empty s. Throws rs::Error for w < 1.
void WrapText(std::string_view s, int w, TextLines& list);

// ---- invoice ----

// Widths that an invoice accepts; any other is refused with rs::Error.
inline constexpr int kMinLineWidth = 1;
inline constexpr int kMaxLineWidth = 1000;

// Loads company_data.xml and appends the seller's six lines (name, address, mol, bank, BIC,
// IBAN after their labels), each wrapped at w. Returns the seller's mol. Throws the load
// errors of the file, RangeError when it has no data row, rs::Error for w < 1.
std::string AddCompanyHeader(TextLines& lines, int w);

// One sold article as the sale window's grid holds it: the article's row in the sale's article
// table, the quantity and the unit price, all as text.
struct InvoiceLine {
    std::string articleRow;
    std::string quantity;
    std::string unitPrice;
};

// The committed sale that the invoice states.
struct InvoiceSale {
    std::int64_t invoiceNo = 0;
    DateTime date;
    double total = 0;
    std::int32_t paymentMethod = 1; // 1 cash, anything else bank transfer
    TCustomer customer;
    std::vector<InvoiceLine> lines;
    const Table& articles;
    std::int32_t width = 30;
    bool original = true;
};

// The VAT a total holds at the 20 % rate: total / 6; the rest of the total is the tax base.
double vatOf(double total);

// The invoice text, one entry a printed line. Throws rs::Error for a width outside
// kMinLineWidth..kMaxLineWidth, ConversionError for a sale line whose row, quantity or unit
// price is not a number, RangeError for a row outside the article table, and the errors of
// AddCompanyHeader. A base price of 0 shows a discount of 0.00%.
TextLines InvoiceLines(const InvoiceSale& sale);

// InvoiceLines as a non-fiscal print, written to appDir() + "test_invoice.txt". On any error
// the file is not touched.
void WriteInvoice(const InvoiceSale& sale);
// The bytes WriteInvoice writes; throws as it does.
std::string InvoiceBytes(const InvoiceSale& sale);

} // namespace rs
