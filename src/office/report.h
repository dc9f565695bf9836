#pragma once

// report: totals over the office database by period and key.

#include "base/datetime.h"
#include "office/connection.h"

#include <optional>
#include <string>
#include <vector>

namespace rs::office {

enum class ReportKind { Sales, Payments, Stock };
enum class ReportKey { Day, Customer, Article, Salesman, Payment };

struct ReportRequest {
    ReportKind kind = ReportKind::Sales;
    // Empty: the kind's default (day for sales and payments, article for stock).
    std::optional<ReportKey> by;
    // Whole days, both included; stock reads the last snapshot on or before `to`.
    std::optional<DateTime> from, to;
    int salesman = 0; // 0: every salesman
};

struct Report {
    std::vector<std::string> header;
    std::vector<bool> numeric; // right-aligned in the text form
    std::vector<std::vector<std::string>> rows;
};

// Parses "sales", "payments", "stock" and "day", "customer", "article", "salesman", "payment";
// nullopt for anything else.
std::optional<ReportKind> parseReportKind(const std::string& text);
std::optional<ReportKey> parseReportKey(const std::string& text);

// The rows, ordered by the key:
//   sales by day, customer, salesman or payment method ("cash", "bank", another code as its
//     number): count, total, paid, unpaid (total - paid) of the sales;
//   sales by article: the sale lines' count, quantity and total (quantity x price), payment
//     being the sale's and not the line's;
//   payments by day, customer or salesman: count, sum;
//   stock by article: each salesman's last snapshot, one row an article, with its quantity;
//     by salesman: the snapshot's date, article count and total quantity.
// Customers and articles are each salesman's own (his device numbers them), so their key
// includes the salesman; their names come from his last snapshot. Money has two decimals,
// quantities three. Throws rs::Error "KIND report cannot be by KEY" for a key the kind lacks,
// and "database NAME: TABLE holds a COLUMN "VALUE" that is not a whole number" (or "a number")
// for such a cell in the rows of a report by customer or by article.
Report buildReport(Connection& db, const ReportRequest& request);

// What is wrong with the request whatever the database holds, for a wrong usage message; empty
// when nothing is: a key the kind lacks ("KIND report cannot be by KEY"), and a stock report
// given --from.
std::string requestRefusal(const ReportRequest& request);

// The whole command: the database opened for reading only, its schema checked (one without
// collected data, an older and a newer one refused, nothing written) and the report built in
// one read-only transaction, which sees the data committed when it began and waits on no
// writer but one committing.
Report readReport(const std::string& target, const ReportRequest& request);

// ---- the settlement of one salesman's day (docs/office-database.md) ----

// Every time is the device's own; a sale or load dated at a snapshot's second counts as in it.
struct Settlement {
    int salesman = 0;
    std::string day; // yyyy-mm-dd
    // The moment (taken_at) of the snapshot the day starts from, the salesman's last one taken
    // before the day; empty when there is none, and the day then starts from no stock.
    std::string startSnapshot;
    // The moment of the device's last sync or collect up to the day, his last snapshot taken on
    // or before it; empty when there is none.
    std::string deviceSnapshot;
    // One row an article: article (the device's id; empty for an office article the device has
    // no id for yet), office (the office's id; empty when not mapped), name (from the last
    // snapshot), start (the start snapshot's stock plus the loads applied and minus the sales
    // made after it and before the day), loaded and taken back (the day's loads applied, above
    // and below zero), sold (the day's sale lines), expected (start + loaded - sold - taken
    // back), device (the device snapshot's stock), difference (device minus what the start
    // snapshot, the loads and the sales give for the device snapshot's moment: 0 when the
    // office knows every change of the device's stock). Device articles by id first, then the
    // office articles not mapped, by office id.
    Report articles;
    // The day's sales by payment method (the sales report by payment), then "debt payments"
    // (count and sum of the day's payments) and "cash to hand in" (cash sales' paid sum plus
    // the debt payments, in the paid column).
    Report money;
};

// The settlement of the salesman's day. Reads only; throws as Connection::query.
Settlement buildSettlement(Connection& db, int salesman, const DateTime& day);

// The whole command, read as readReport reads.
Settlement readSettlement(const std::string& target, int salesman, const DateTime& day);

// Two lines on the snapshots used, then the articles and the money as reportText shows them,
// a blank line before each.
std::string settlementText(const Settlement& settlement);

// The rows of the CSV form, the header first. A cell of a text column (customer, article and
// measure names, the keys and the days) that begins with "=", "+", "-", "@", TAB or CR
// gets a "'" before it, so that a spreadsheet shows it as text and never runs it as a
// formula; the number columns are the program's own numbers and stay as they are.
std::vector<std::vector<std::string>> reportCsvRows(const Report& report);

// An aligned table: the header, then the rows, columns two spaces apart, numbers right-aligned,
// widths counted in characters; LF ends every line. A control character in a cell shows as an
// escape (\n, \r, \t, \xHH) and a backslash as \\, so that no cell can start a line of
// its own.
std::string reportText(const Report& report);

} // namespace rs::office
