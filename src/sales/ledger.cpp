/*
 * Changes debts, payment rows and the invoice counter as cells of loaded tables, converting
 * between text and numbers on the way. RecordDebtPayment combines two of these steps into a
 * complete change on disk, while the other functions leave loading, locking and saving to their
 * caller.
 */
#include "sales/ledger.h"

#include "base/paths.h"
#include "base/utils.h"
#include "records/records.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tables.h"

#include <string>

namespace rs {

namespace {

const char* const kCompanyId = "1";

Table loaded(const char* file) {
    Table t;
    LoadTable(t, dataFile(file));
    return t;
}

} // namespace

void raiseDuty(Table& customers, int customerId, double amount) {
    const std::string id = std::to_string(customerId);
    // An unknown customer has no duty: the empty text fails as a number, as it always has.
    const std::string duty =
        findValue(customers, dataFile(files::kCustomers), cols::kDuty, cols::kId, id).value_or("");
    // The sum is computed from the first matching row: a duty of "50.00" with an amount of -20 is
    // written as "30.00".
    UpdateCells(customers, cols::kDuty, moneyText(TextToNumber(duty) + amount), cols::kId, id);
}

void appendPayment(Table& payments, int customerId, double amount) {
    int id = MaxId(payments) + 1;
    AppendRow(
        payments, {cols::kId, cols::kPaymentDate, cols::kCustomerId, cols::kPaidSum},
        {std::to_string(id), DateTimeToText(Now()), std::to_string(customerId), moneyText(amount)});
}

// This just reads the number; the caller must advance it with setNextInvoiceNo, or the next sale
// gets the same one.
std::int64_t nextInvoiceNo(const Table& company) {
    return TextToInt64(findValue(company, dataFile(files::kCompanyData), cols::kNextInvoiceNo,
                                 cols::kId, kCompanyId)
                           .value_or(""));
}

void setNextInvoiceNo(Table& company, std::int64_t value) {
    UpdateCells(company, cols::kNextInvoiceNo, std::to_string(value), cols::kId, kCompanyId);
}

void RecordDebtPayment(int customerId, double amount) {
    // Held from the first read to the last write, so no other program's change falls between.
    DirectoryLock lock(dataDir());
    Table payments = loaded(files::kPayments);
    appendPayment(payments, customerId, amount);
    Table customers = loaded(files::kCustomers);
    raiseDuty(customers, customerId, -amount);
    // Both tables have been changed in memory by now, so a bad duty text has already thrown before
    // a file is touched.
    writeFilesTogether({tableWrite(payments, dataFile(files::kPayments)),
                        tableWrite(customers, dataFile(files::kCustomers))});
}

} // namespace rs
