// Every operation beside its floor, the work it cannot avoid, measured side by side in the
// same run (the machines are shared and noisy, so only ratios are compared): each round runs
// the operation and then its floor (at least --rounds rounds, more for a quick operation), and
// a line gives the median of each and the median of the rounds' ratios, for a year of one
// salesman's data (250,000 sale lines) and a tenth of it.
//
//   floors [--rounds=N] [--lines=N] [--only=NAME] [--whole-saves]
//
// Each line: operation, sale lines, operation's median time, floor's median time, median
// ratio, goal. PostgreSQL lines appear when RS_PGSERVER names a running tests/office/pgserver
// state. The exit status is 0 whether or not a goal is met.

#include "datagen.h"
#include "harness.h"

#include "base/datetime.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/platform.h"
#include "office/collect.h"
#include "office/report.h"
#include "office/schema.h"
#include "printing/printing.h"
#include "records/records.h"
#include "reports/reports.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/archive.h"
#include "storage/backup.h"
#include "storage/datacheck.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablecache.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
namespace of = rs::office;

namespace {

int gRounds = 5;
std::string gOnly;
int gLines = 0; // 0: both sizes

using rs::bench::fresh;
using rs::bench::Side;

// Whether --only leaves a line of the name: a group's setup is skipped otherwise.
bool wanted(const std::string& name) {
    return gOnly.empty() || name.find(gOnly) != std::string::npos ||
           gOnly.find(name) != std::string::npos;
}

void line(const std::string& name, int lines, const Side& op, const Side& floor, double goal,
          int rounds = gRounds) {
    if (!gOnly.empty() && name.find(gOnly) == std::string::npos)
        return;
    // A quick operation gets more rounds, up to about two seconds of them.
    rs::bench::compare(name, lines, op, floor, goal, rounds, 2'000);
}

std::string bytesOf(const std::string& path) {
    return rs::readFile(path);
}

// The seven files read and parsed, as every operation that reads them must.
void loadSeven(const std::string& dir) {
    for (const std::string& name : rs::files::all()) {
        rs::Table t;
        rs::parseTable(t, rs::readFile(dir + "/" + name), name);
        benchmark::DoNotOptimize(t);
    }
}

struct Size {
    int lines;
    fs::path root; // appDir: data/ and the work folders beside it
    std::string data() const { return (root / "data").string(); }
};

void saleLines(const Size& s) {
    const int customers = 2'000;
    int customer = 1;
    std::optional<rs::Sale> sale;
    std::vector<rs::FileWrite> writes;
    std::vector<std::pair<std::string, std::string>> papers;
    std::vector<std::string> names = {rs::files::kSales, rs::files::kSaleItems,
                                      rs::files::kArticles, rs::files::kCompanyData,
                                      rs::files::kCustomers};
    const fs::path floorDir = s.root / "floor-commit";
    line("sale-commit", s.lines,
         {[&] {
              sale.emplace();
              rs::bench::enterSale(*sale, customer);
              customer = customer % customers + 1;
          },
          [&] {
              const double total = sale->fixTotal();
              rs::StoredSale stored = rs::CommitSale(*sale, total, {1, 1, 1, total / 2}, {});
              benchmark::DoNotOptimize(stored);
          }},
         // Writing the five files once, as one change, and the receipt and the invoice, their
         // bytes made already.
         {[&] {
              fs::create_directories(floorDir);
              writes.clear();
              for (const auto& n : names)
                  writes.push_back({(floorDir / n).string(), bytesOf(s.data() + "/" + n)});
              papers.clear();
              for (const char* n : {rs::kTicketFile, rs::kInvoiceFile})
                  papers.emplace_back((floorDir / n).string(), bytesOf(rs::appDir() + n));
          },
          [&] {
              rs::writeFilesTogether(writes);
              rs::writeFilesInTurn(papers);
          }},
         1.5);
}

void reports(const Size& s) {
    struct Kind {
        const char* name;
        int kind;
        std::vector<const char*> files;
    };
    const Kind kinds[] = {
        {"report-sales", rs::kSalesReport, {rs::files::kSales, rs::files::kCustomers}},
        {"report-payments", rs::kPaymentsReport, {rs::files::kPayments, rs::files::kCustomers}},
        {"report-stock", rs::kStockReport, {rs::files::kArticles}},
    };
    for (const Kind& k : kinds) {
        // A report as the first one a program makes, its files not yet held: a held file's
        // load looks at the file's stamp alone, which is no measure of a report's work.
        line(k.name, s.lines,
             {[] { rs::clearTableCache(); },
              [&] {
                  rs::Table report, store;
                  benchmark::DoNotOptimize(rs::BuildReport(k.kind, report, store));
              }},
             // The load of its files: read and parsed.
             {nullptr,
              [&] {
                  for (const char* f : k.files) {
                      rs::Table t;
                      rs::parseTable(t, rs::readFile(rs::dataFile(f)), f);
                      benchmark::DoNotOptimize(t);
                  }
              }},
             1.5);
    }
}

void check(const Size& s) {
    line("check", s.lines,
         {nullptr, [&] { benchmark::DoNotOptimize(rs::checkDataDirectory(s.data())); }},
         {nullptr, [&] { loadSeven(s.data()); }}, 1.5);
}

// Reading the seven files and writing each into `dest` (made anew).
void copySeven(const std::string& from, const fs::path& dest) {
    fs::create_directories(dest);
    for (const std::string& name : rs::files::all())
        rs::writeFile((dest / name).string(), rs::readFile(from + "/" + name));
}

void backupRestore(const Size& s) {
    const fs::path backups = s.root / "backups", copy = backups / "copy",
                   floorDir = s.root / "floor-copy";
    line("backup", s.lines,
         {[&] { fresh(backups); }, [&] { rs::backupDataFiles(s.data(), copy.string()); }},
         {[&] { fresh(floorDir); }, [&] { copySeven(s.data(), floorDir / "copy"); }}, 1.5);

    if (!wanted("restore"))
        return;
    // Restoring a backup of the same files: the files it keeps for an undo, then the seven
    // replaced as one change.
    const fs::path source = s.root / "restore-source";
    fresh(source);
    rs::backupDataFiles(s.data(), (source / "day").string());
    std::vector<rs::FileWrite> writes;
    const fs::path target = s.root / "floor-restore";
    line("restore", s.lines,
         {[&] { fresh(backups); }, [&] { rs::restoreBackup((source / "day").string(), s.data()); }},
         {[&] {
              fresh(floorDir);
              fresh(target);
              writes.clear();
          },
          [&] {
              // The undo kept as a restore keeps it: a second name of each file where the
              // file system makes one.
              const fs::path undo = floorDir / "undo";
              fs::create_directories(undo);
              for (const std::string& name : rs::files::all())
                  rs::linkOrCopyFile(s.data() + "/" + name, (undo / name).string());
              rs::platform::syncDirectory(undo.string());
              for (const std::string& name : rs::files::all())
                  writes.push_back(
                      {(target / name).string(), rs::readFile((source / "day" / name).string())});
              rs::writeFilesTogether(writes);
          }},
         1.5);
}

void archive(const Size& s) {
    if (!wanted("archive"))
        return;
    // The day of the middle sale: about half the sales and payments move.
    rs::Table sales;
    rs::LoadSales(sales);
    const std::string when = sales.cell(1, sales.rowCount() / 2);
    const std::optional<rs::DateTime> middle = rs::parseDateTimeText(when);
    if (!middle)
        std::abort();
    const fs::path work = s.root / "archive-data", into = s.root / "archive";
    auto prepare = [&] {
        fresh(work);
        for (const std::string& name : rs::files::all())
            fs::copy_file(s.data() + "/" + name, work / name);
        std::error_code ec;
        fs::remove_all(into, ec);
    };
    // What the archive writes: its seven files and the data directory's three.
    prepare();
    rs::archiveBefore(work.string(), *middle, into.string());
    std::vector<rs::FileWrite> archived, kept;
    for (const std::string& name : rs::files::all())
        archived.push_back(
            {(s.root / "floor-archive" / name).string(), rs::readFile((into / name).string())});
    for (const char* name : {rs::files::kSales, rs::files::kSaleItems, rs::files::kPayments})
        kept.push_back(
            {(s.root / "floor-kept" / name).string(), rs::readFile((work / name).string())});
    line("archive", s.lines,
         {prepare, [&] { rs::archiveBefore(work.string(), *middle, into.string()); }},
         // Reading the seven files, then writing the archive's seven and the data's three, each
         // set as one change.
         {[&] {
              fresh(s.root / "floor-archive");
              fresh(s.root / "floor-kept");
          },
          [&] {
              loadSeven(s.data());
              rs::writeFilesTogether(archived);
              rs::writeFilesTogether(kept);
          }},
         2.0);
}

// A new, empty database of the engine; nullopt for PostgreSQL without a server.
std::optional<std::string> freshDatabase(of::Engine engine, const Size& s) {
    static int count = 0;
    ++count;
    if (engine == of::Engine::SQLite) {
        const fs::path file = s.root / ("office" + std::to_string(count) + ".db");
        std::error_code ec;
        fs::remove(file, ec);
        return file.string();
    }
    const std::string server = rs::bench::pgServerUri();
    if (server.empty() || !of::postgresAvailable())
        return std::nullopt;
    const std::string name = "floors" + std::to_string(count);
    // A name made here: CREATE DATABASE takes no parameter.
    of::connect(server, false)->execute("CREATE DATABASE " + name);
    return rs::bench::withDatabase(server, name);
}

std::vector<of::Row> keyed(const std::vector<of::Row>& rows) {
    std::vector<of::Row> out;
    out.reserve(rows.size());
    for (const of::Row& r : rows) {
        of::Row k{of::Value(std::int64_t{1})};
        k.insert(k.end(), r.begin(), r.end());
        out.push_back(std::move(k));
    }
    return out;
}

void office(const Size& s, of::Engine engine, const char* engineName) {
    if (!wanted("office"))
        return;
    if (!freshDatabase(engine, s))
        return;
    const std::string suffix = std::string("-") + engineName;
    const of::DeviceData data = of::readDataDirectory(s.data());
    const auto sales = keyed(data.sales), items = keyed(data.saleItems),
               payments = keyed(data.payments);
    std::string target;
    auto newDatabase = [&] {
        target = *freshDatabase(engine, s);
        of::upgradeSchema(*of::connect(target, true));
    };
    line("office-collect" + suffix, s.lines,
         {newDatabase, [&] { benchmark::DoNotOptimize(of::collect(s.data(), "1", target)); }},
         // Reading the data directory once, and the bulk insert of its rows.
         {newDatabase,
          [&] {
              benchmark::DoNotOptimize(of::readDataDirectory(s.data()));
              auto db = of::connect(target, false);
              db->begin();
              db->insertRows("sales",
                             {"salesman", "id", "sale_date", "customer_id", "invoice_no",
                              "sale_total", "paid_sum", "invoice_type", "payment_type",
                              "payment_method"},
                             sales);
              db->insertRows("sale_items",
                             {"salesman", "id", "sale_id", "article_id", "given_qnt", "sale_price"},
                             items);
              db->insertRows("payments",
                             {"salesman", "id", "payment_date", "customer_id", "paid_sum"},
                             payments);
              db->commit();
          }},
         1.5, 3);

    // Ten salesmen's data (the one directory under ten codes); a report over one month.
    const std::string ten = *freshDatabase(engine, s);
    {
        auto db = of::connect(ten, true);
        of::upgradeSchema(*db);
        for (int salesman = 1; salesman <= 10; ++salesman)
            of::store(*db, salesman, data, {2026, 12, 15, 18, 0, 0});
    }
    auto db = of::connect(ten, false);
    const of::Row month = {of::Value(std::string("2021-03-01")),
                           of::Value(std::string("2021-04-01"))};
    auto report = [&](of::ReportKey key) {
        of::ReportRequest r;
        r.kind = of::ReportKind::Sales;
        r.by = key;
        r.from = rs::parseIsoDate("2021-03-01");
        r.to = rs::parseIsoDate("2021-03-31");
        return Side{nullptr, [&db, r] { benchmark::DoNotOptimize(of::buildReport(*db, r)); }};
    };
    // Fetching the rows the report shows: the period's rows, and the names of each salesman's
    // last snapshot, which the report shows beside its keys. A range of a salesman's snapshot
    // is the cheapest fetch of his names: a seek a key (a join, or the keys as an array) was
    // measured slower on both engines.
    auto names = [&db](const char* table) {
        for (const of::Row& snapshot :
             db->query("SELECT salesman, MAX(taken_on) FROM snapshots GROUP BY salesman"))
            benchmark::DoNotOptimize(db->query(std::string("SELECT id, name FROM ") + table +
                                                   " WHERE salesman = $1 AND taken_on = $2",
                                               snapshot));
    };
    line("office-by-customer" + suffix, s.lines, report(of::ReportKey::Customer),
         {nullptr,
          [&] {
              benchmark::DoNotOptimize(
                  db->query("SELECT salesman, customer_id, sale_total, paid_sum FROM sales "
                            "WHERE sale_date >= $1 AND sale_date < $2",
                            month));
              names("snapshot_customers");
          }},
         2.0);
    line("office-by-article" + suffix, s.lines, report(of::ReportKey::Article),
         {nullptr,
          [&] {
              benchmark::DoNotOptimize(db->query(
                  "SELECT i.salesman, i.article_id, i.given_qnt, i.sale_price FROM sales s "
                  "JOIN sale_items i ON i.salesman = s.salesman AND i.sale_id = s.id "
                  "WHERE s.sale_date >= $1 AND s.sale_date < $2",
                  month));
              names("snapshot_articles");
          }},
         2.0);
}

void run(int lines) {
    Size s{lines, rs::bench::scratchPath("floors-" + std::to_string(lines))};
    fresh(s.root / "data");
    rs::setAppDir(s.root.string());
    rs::bench::DataSize size;
    size.articles = 2'000;
    size.customers = 2'000;
    size.saleLines = lines;
    size.sales = lines / 5;
    size.payments = lines * 2 / 25;
    rs::bench::writeDataDir(rs::bench::generate(size), s.data());
    rs::clearTableCache();

    saleLines(s);
    reports(s);
    check(s);
    backupRestore(s);
    archive(s);
    office(s, of::Engine::SQLite, "sqlite");
    office(s, of::Engine::PostgreSQL, "postgresql");

    std::error_code ec;
    fs::remove_all(s.root, ec);
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            gRounds = std::max(1, std::atoi(argv[i] + 9));
        } else if (std::strncmp(argv[i], "--lines=", 8) == 0) {
            gLines = std::atoi(argv[i] + 8);
        } else if (std::strcmp(argv[i], "--whole-saves") == 0) {
            // The append writer off: every save written whole, to compare.
            rs::detail::setAppendWriterEnabled(false);
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            gOnly = argv[i] + 7;
        } else {
            std::fprintf(stderr,
                         "usage: floors [--rounds=N] [--lines=N] [--only=NAME] [--whole-saves]\n");
            return 2;
        }
    }
    // Messages would only slow the runs; none is expected.
    rs::setMessageSink([](rs::MessageKind, const std::string& text) {
        std::cerr << text << '\n';
        return true;
    });
    std::printf("%-30s %7s %11s %11s %7s %6s\n", "operation", "lines", "median", "floor", "ratio",
                "goal");
    for (int lines : {25'000, 250'000})
        if (gLines == 0 || gLines == lines)
            run(lines);
    return 0;
}
