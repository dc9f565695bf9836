/*
 * Turns a finished sale into changes of five data files, then into a receipt and an invoice.
 * StoreSale locks the data folder, loads fresh tables, lets ApplySale check and change them in
 * memory, and writes them together. CommitSale wraps this and divides the work in two: an error
 * before the files are written is thrown and the sale can be tried again, while a printing error
 * afterwards is reported in notPrinted, because the sale already exists. The Sale object must stay
 * filled until the papers are made.
 */
#include "sales/salecommit.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/utils.h"
#include "fiscal/device.h"
#include "printing/printing.h"
#include "records/records.h"
#include "sales/ledger.h"
#include "sales/sale.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tables.h"

#include <string>
#include <utility>
#include <vector>

namespace rs {

namespace {

int requireColumn(const Table& t, const char* file, const char* column) {
    int c = FindColumn(t, column);
    // A missing column is reported by file and name here, before its index of -1 could be used to
    // read a cell.
    if (c < 0)
        throw Error(std::string("В ") + file + " няма поле " + column + ".");
    return c;
}

// The stock rows of the lines in a fresh load of articles.xml, checked against the rows the
// sale window read them from: another program may have deleted or moved an article since.
std::vector<int> stockRows(const Table& articles, const Table& lines) {
    const int idCol = requireColumn(articles, files::kArticles, cols::kId);
    const int qntCol = requireColumn(articles, files::kArticles, cols::kQntLeft);
    std::vector<int> rows;
    for (int l = 1; l < lines.rowCount(); ++l) {
        const std::string& id = lines.cell(kLineId, l);
        const auto r = tryTextToInt(lines.cell(kLineRow, l));
        // The order of these tests matters: the row number must be known to exist and lie within
        // the table before its cell is read. The id must then match, or the stock of another
        // article would be lowered.
        if (!r || *r < 1 || *r >= articles.rowCount() || articles.cell(idCol, *r) != id) {
            // The search just picks the message: the article is gone, or it is still there on
            // another row.
            if (FindRow(articles, idCol, id) < 0)
                throw Error("Стоката с код " + id + " вече я няма в articles.xml.");
            throw Error("Стоката с код " + id +
                        " вече не е на своя ред в articles.xml: файлът е променен след "
                        "началото на продажбата.");
        }
        const std::string& stock = articles.cell(qntCol, *r);
        try {
            TextToNumber(stock);
        } catch (const ConversionError&) {
            throw Error("Наличността на стоката с код " + id + " в articles.xml не е число: \"" +
                        stock + "\".");
        }
        // One row is stored per line, so sale line l is found at index l - 1.
        rows.push_back(*r);
    }
    return rows;
}

void checkCustomer(const Table& customers, int customerId) {
    const int idCol = requireColumn(customers, files::kCustomers, cols::kId);
    const int dutyCol = requireColumn(customers, files::kCustomers, cols::kDuty);
    const int r = FindRow(customers, idCol, std::to_string(customerId));
    if (r < 0)
        throw Error("Клиентът с номер " + std::to_string(customerId) +
                    " вече го няма в customers.xml.");
    const std::string& duty = customers.cell(dutyCol, r);
    // raiseDuty would fail on the same text with a bare conversion error; testing it here gives a
    // message that names the customer.
    try {
        TextToNumber(duty);
    } catch (const ConversionError&) {
        throw Error("Задължението на клиента с номер " + std::to_string(customerId) +
                    " в customers.xml не е число: \"" + duty + "\".");
    }
}

// Writes the receipt and the invoice; false after saying in s.notPrinted which one must be
// printed again.
bool printFiles(const Sale& sale, StoredSale& s, double total, const ReceiptSettings& settings) {
    // Names the paper being worked on, so that a failure message points to the right one.
    const char* what = "касовата бележка";
    std::string failure;
    // Made first and written together: their folder is flushed once for both.
    std::vector<std::pair<std::string, std::string>> papers;
    try {
        papers.emplace_back(appDir() + kTicketFile,
                            FiscalReceiptBytes(total, settings.fiscalPassword));
        what = "фактурата";
        InvoiceSale invoice{s.invoiceNo,
                            s.date,
                            total,
                            s.paymentMethod,
                            sale.customer(),
                            {},
                            sale.articles(),
                            settings.ticketWidth,
                            true};
        // Each invoice line carries the article's row number, which refers to the article table
        // passed in the same structure, so both must come from the same load.
        for (int l = 1; l < sale.lines().rowCount(); ++l)
            invoice.lines.push_back({sale.lines().cell(kLineRow, l),
                                     sale.lines().cell(kLineQuantity, l),
                                     sale.lines().cell(kLinePrice, l)});
        papers.emplace_back(appDir() + kInvoiceFile, InvoiceBytes(invoice));
    } catch (const std::exception& e) {
        // If just the invoice failed, the receipt is already in papers and is still written below.
        failure = e.what();
    }
    std::size_t written = 0;
    try {
        writeFilesInTurn(papers, &written);
    } catch (const std::exception& e) {
        // The count of files written tells which one failed: 0 means the receipt, since it was
        // added first. This replaces an earlier failure text.
        what = written == 0 ? "касовата бележка" : "фактурата";
        failure = e.what();
    }
    if (failure.empty())
        return true;
    s.notPrinted = std::string("Продажбата е записана, но ") + what +
                   " не е отпечатана: " + failure + "\r\nНе въвеждайте продажбата отново; " + what +
                   " трябва да се отпечата повторно.";
    return false;
}

} // namespace

// The caller should hold the directory lock, as StoreSale does, so that the five tables belong to
// the same moment.
SaleFiles LoadSaleFiles() {
    SaleFiles f;
    LoadSales(f.sales);
    LoadSaleItems(f.saleItems);
    LoadArticles(f.articles);
    LoadCompanyData(f.company);
    LoadCustomers(f.customers);
    return f;
}

StoredSale ApplySale(SaleFiles& f, const TCustomer& customer, const Table& lines, double total,
                     const SalePayment& payment, const DateTime& now) {
    StoredSale s;
    // Loaded from the data files: the rows read for the last sale's ids are not read again.
    s.id = MaxId(f.sales, dataFile(files::kSales)) + 1;
    s.invoiceNo = nextInvoiceNo(f.company);
    s.date = now;
    s.paymentMethod = payment.paymentMethod;
    // The highest item id is taken once and counted up per line: after 120, two lines get 121 and
    // 122.
    int lineId = MaxId(f.saleItems, dataFile(files::kSaleItems));
    // Both checks run before the first table is changed, so a refused sale leaves the loaded
    // tables as they were.
    const std::vector<int> rows = stockRows(f.articles, lines);
    checkCustomer(f.customers, customer.id);

    const std::string saleId = std::to_string(s.id);
    AppendRow(f.sales,
              {cols::kId, cols::kSaleDate, cols::kCustomerId, cols::kInvoiceNo, cols::kSaleTotal,
               cols::kPaidSum, cols::kInvoiceType, cols::kPaymentType, cols::kPaymentMethod},
              {saleId, DateTimeToText(s.date), std::to_string(customer.id),
               std::to_string(s.invoiceNo), NumberToText(-1, total),
               NumberToText(-1, payment.paidSum), std::to_string(payment.invoiceType),
               std::to_string(payment.paymentType), std::to_string(payment.paymentMethod)});

    const int qntCol = FindColumn(f.articles, cols::kQntLeft);
    for (int l = 1; l < lines.rowCount(); ++l) {
        AppendRow(f.saleItems,
                  {cols::kId, cols::kSaleId, cols::kArticleId, cols::kGivenQnt, cols::kSalePrice},
                  {std::to_string(++lineId), saleId, lines.cell(kLineId, l),
                   lines.cell(kLineQuantity, l), lines.cell(kLinePrice, l)});
        const double quantity = TextToNumber(lines.cell(kLineQuantity, l));
        const int r = rows[static_cast<std::size_t>(l - 1)];
        // The stock is taken from the fresh load and not from the sale window's copy, so changes
        // saved by other programs since then are kept: 8 now in the file and 3 sold gives 5.
        f.articles.setCell(qntCol, r,
                           quantityText(TextToNumber(f.articles.cell(qntCol, r)) + -quantity));
    }
    // The number used by this sale is advanced in the same write as the sale row, so the two
    // cannot drift apart: 41 used, 42 stored.
    setNextInvoiceNo(f.company, s.invoiceNo + 1);
    // Just the unpaid part becomes debt: a total of 100 with 60 paid adds 40, and a sale paid in
    // full adds 0.
    raiseDuty(f.customers, customer.id, total - payment.paidSum);
    return s;
}

StoredSale StoreSale(const TCustomer& customer, const Table& lines, double total,
                     const SalePayment& payment) {
    // Held from the first read to the last write, so no other program's change falls between.
    DirectoryLock lock(dataDir());
    SaleFiles f = LoadSaleFiles();
    StoredSale s = ApplySale(f, customer, lines, total, payment, Now());
    // A sale touches all five files, so they are written as one change; a sale row without its
    // stock or debt change would leave the records contradicting each other.
    writeFilesTogether({tableWrite(f.sales, dataFile(files::kSales)),
                        tableWrite(f.saleItems, dataFile(files::kSaleItems)),
                        tableWrite(f.articles, dataFile(files::kArticles)),
                        tableWrite(f.company, dataFile(files::kCompanyData)),
                        tableWrite(f.customers, dataFile(files::kCustomers))});
    return s;
}

StoredSale CommitSale(Sale& sale, double total, const SalePayment& payment,
                      const ReceiptSettings& settings) {
    // Stops a second call from storing the same lines twice; the flag is reset by Sale::start.
    if (sale.stored())
        throw Error("Продажбата вече е записана.");
    StoredSale s;
    try {
        s = StoreSale(sale.customer(), sale.lines(), total, payment);
    } catch (const std::exception& e) {
        throw Error(std::string("Продажбата не е записана: ") + e.what());
    }
    // Set as soon as the files are written and before printing, so a printing problem cannot lead
    // to the sale being stored again. The directory lock has been released by now too, so a slow
    // device does not block other programs.
    sale.markStored();
    // The order counts: without a positive invoice number nothing is printed, the two files are
    // written even when the device is disabled, and the device is used just when both were
    // written.
    if (s.invoiceNo > 0 && printFiles(sale, s, total, settings) && settings.device.enabled) {
        try {
            // The job carries the identities of the two files, so that sending them by hand
            // finds it instead of printing the sale again.
            std::vector<std::string> files;
            const auto parts =
                fiscal::jobFromFiles({appDir() + kTicketFile, appDir() + kInvoiceFile}, &files);
            // The job id is derived from the stored sale's id, which ties the print job to that
            // sale.
            const std::string id = fiscal::saleJobId(s.id);
            fiscal::printJob(settings.device, settings.journalPath, id, parts, id, files);
        } catch (const fiscal::JobSetAside& e) {
            // Unlike the general handler below, this message does not promise that printing will
            // be completed later.
            s.notPrinted =
                std::string("Продажбата е записана, но касовата бележка не е отпечатана: ") +
                e.what() + "\r\nНе въвеждайте продажбата отново.";
        } catch (const std::exception& e) {
            s.notPrinted =
                std::string("Продажбата е записана, но касовата бележка не е отпечатана: ") +
                e.what() +
                "\r\nНе въвеждайте продажбата отново; печатът ще бъде довършен при "
                "следващия печат или при следващото стартиране на програмата.";
        }
    }
    // Comes last because printFiles reads the lines and the article table that this empties. It
    // also runs after a failed print, since the sale is stored either way.
    sale.finish();
    return s;
}

} // namespace rs
