#pragma once

// Storing a confirmed sale: every row the sale writes is computed on the five loaded tables
// first, then the five files are replaced as one, so that the data directory holds the whole
// sale or nothing of it. The receipt and the invoice are written only once the sale is stored.

#include "base/datetime.h"
#include "fiscal/commands.h"
#include "fiscal/device.h"
#include "storage/table.h"

#include <cstdint>
#include <string>

namespace rs {

class Sale;
class TCustomer;

// What the payment window hands to the commit.
struct SalePayment {
    std::int32_t invoiceType = 1;   // 1 simple, 2 tax
    std::int32_t paymentType = 2;   // 1 deferred, 2 immediate
    std::int32_t paymentMethod = 1; // 1 cash, 2 bank
    double paidSum = 0;
};

// The settings the printing of a sale reads, with their defaults (those of the settings file).
struct ReceiptSettings {
    std::int32_t ticketWidth = 30;
    std::string fiscalPassword = std::string(fiscal::kFactoryPassword);
    fiscal::DeviceSettings device; // off: the two files only
    std::string journalPath;       // the print-job journal; set by the start-up context
};

// What the commit fixed: the sale's id, its invoice number and date, the payment method.
struct StoredSale {
    std::int32_t id = 0;
    std::int64_t invoiceNo = 0;
    DateTime date;
    std::int32_t paymentMethod = 1;
    // Empty when everything was printed; otherwise what the salesman must be told: the sale is
    // stored, and which paper must be printed again.
    std::string notPrinted;
};

// The five tables a sale changes.
struct SaleFiles {
    Table sales, saleItems, articles, company, customers;
};

// Loads the five files from the data directory, each once. Throws the load errors.
SaleFiles LoadSaleFiles();

// Writes the sale into the loaded tables, in the order sales row, sale_items rows, lowered
// stock, next_invoice_no + 1, raised duty (total - paid, two decimals). Every check comes
// before the first change: an article of a line that is no longer in its row of articles.xml
// (deleted, or moved by another program), a customer no longer in customers.xml, a stock cell
// that is not a number, a missing column throw rs::Error naming it, and the tables are then
// unchanged. Other failures (a missing next_invoice_no, an id that is no number) throw too;
// the tables may then be half changed and must not be written.
StoredSale ApplySale(SaleFiles& files, const TCustomer& customer, const Table& lines, double total,
                     const SalePayment& payment, const DateTime& now);

// LoadSaleFiles, ApplySale with Now(), then one writeFilesTogether of sales.xml,
// sale_items.xml, articles.xml, company_data.xml and customers.xml. On any error nothing is
// stored and the error is thrown on.
StoredSale StoreSale(const TCustomer& customer, const Table& lines, double total,
                     const SalePayment& payment);

// Commits the confirmed sale: StoreSale, then, for an invoice number above 0, the fiscal
// receipt (test_ticket.txt) and the invoice (test_invoice.txt), then Sale::finish.
// A failed store throws rs::Error "Продажбата не е записана: " + the reason, and leaves the
// sale with its lines, so that a new confirm stores it once. A failed print leaves in
// notPrinted that the sale is stored and what must be printed again; the sale stays stored.
// With the device on, the two files are then sent to it as one job of saleJobId; a failure
// leaves in notPrinted that the sale is stored but the receipt is not printed, with the
// device's fault, and the job stays in the journal to be finished by the next print or start.
// A sale already stored is never stored again (rs::Error).
StoredSale CommitSale(Sale& sale, double total, const SalePayment& payment,
                      const ReceiptSettings& settings);

} // namespace rs
