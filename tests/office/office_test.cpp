// The office database on each engine: collect (new rows only, conflicts, kills, bad input)
// and the reports against totals summed here.

#include "officedb.h"

#include "office/collect.h"
#include "office/report.h"
#include "office/schema.h"

#include "base/conversions.h"
#include "base/platform.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rs::office {

// The engine by name in the cases' names and messages.
void PrintTo(Engine engine, std::ostream* out) {
    *out << (engine == Engine::SQLite ? "SQLite" : "PostgreSQL");
}

namespace {

namespace fs = std::filesystem;
using rs::test::errorOf;
using rs::test::Rows;

std::int64_t countOf(Connection& db, const std::string& table) {
    return std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM " + table)[0][0]);
}

class OfficeDb : public test::OfficeCase {
protected:
    CollectResult collect(const std::string& salesman = "3") {
        return office::collect(dataDir(), salesman, db.target());
    }
    // Sale 8 with two lines, and a payment of customer 4.
    void sellMore() {
        append(files::kSales, {{"8", "02.03.2025 09:30:00", "4", "41", "4.6", "2", "2", "1", "1"}});
        append(files::kSaleItems, {{"21", "8", "1", "2", "1.25"}, {"22", "8", "4", "0.5", "4.20"}});
        append(files::kPayments, {{"1", "03.03.2025 12:00:00", "4", "10.00"}});
        rs::test::writeTable(dir.dataFile(files::kCompanyData), rs::test::companyRows("42"));
    }
};

TEST_P(OfficeDb, CollectAddsOnlyWhatTheDatabaseLacks) {
    CollectResult first = collect();
    EXPECT_EQ(first.sales, 1);
    EXPECT_EQ(first.saleItems, 1);
    EXPECT_EQ(first.payments, 0);
    EXPECT_EQ(first.articles, 4);
    EXPECT_EQ(first.customers, 2);
    EXPECT_TRUE(first.conflicts.empty());
    {
        auto c = db.connect();
        EXPECT_EQ(
            c->query("SELECT salesman, id, sale_date, customer_id, invoice_no, sale_total, "
                     "paid_sum, invoice_type, payment_type, payment_method FROM sales"),
            (std::vector<Row>{{std::int64_t{3}, std::int64_t{7}, std::string("2025-03-01 10:00:00"),
                               std::int64_t{9}, std::int64_t{40}, 3.5, 3.5, std::int64_t{1},
                               std::int64_t{2}, std::int64_t{1}}}));
        EXPECT_EQ(c->query("SELECT taken_on, taken_at, name, next_invoice_no FROM snapshots"),
                  (std::vector<Row>{{std::string("2025-03-10"), std::string("2025-03-10 18:00:00"),
                                     std::string("Търговец ООД"), std::int64_t{41}}}));
        EXPECT_EQ(c->query("SELECT name, duty, vat_registered FROM snapshot_customers "
                           "ORDER BY id"),
                  (std::vector<Row>{{std::string("Алфа ООД"), 100.0, std::int64_t{1}},
                                    {std::string("Бета ЕТ"), 99.997, std::int64_t{0}}}));
    }

    const auto once = db.contents();
    CollectResult again = collect();
    EXPECT_EQ(again.sales + again.saleItems + again.payments, 0);
    EXPECT_EQ(db.contents(), once) << "the same directory again changed the database";

    sellMore();
    CollectResult more = collect();
    EXPECT_EQ(more.sales, 1);
    EXPECT_EQ(more.saleItems, 2);
    EXPECT_EQ(more.payments, 1);
    // Another salesman's rows of the same ids are his own.
    CollectResult other = collect("4");
    EXPECT_EQ(other.sales, 2);
    auto c = db.connect();
    EXPECT_EQ(countOf(*c, "sales"), 4);
    EXPECT_EQ(countOf(*c, "sale_items"), 6);
    EXPECT_EQ(countOf(*c, "payments"), 2);
    EXPECT_EQ(countOf(*c, "snapshots"), 2) << "one snapshot a salesman and day";
}

TEST_P(OfficeDb, ASecondCollectOfTheDayLeavesWhatOneCollectOfTheDeviceWouldLeave) {
    collect();
    // The day goes on: a stock and a debt change, an article is removed and another added.
    Rows articles = rs::test::readTable(dir.dataFile(files::kArticles));
    const auto column = [](const Rows& rows, const char* name) {
        return static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), name) -
                                        rows[0].begin());
    };
    articles[1][column(articles, cols::kQntLeft)] = "7.250";
    articles.back()[column(articles, cols::kId)] = "99"; // an article no sale refers to
    rs::test::writeTable(dir.dataFile(files::kArticles), articles);
    Rows customers = rs::test::readTable(dir.dataFile(files::kCustomers));
    customers[2][column(customers, cols::kDuty)] = "12.50";
    rs::test::writeTable(dir.dataFile(files::kCustomers), customers);
    collect();

    fs::create_directories(dir.path() / "once");
    const test::TestDatabase once(GetParam(), dir.path() / "once");
    office::collect(dataDir(), "3", once.target());
    EXPECT_EQ(db.contents(), once.contents());
}

TEST_P(OfficeDb, ARowChangedOnTheDeviceIsAConflictAndNothingIsStored) {
    collect();
    // A device restored from an old backup sells again under the ids it had used.
    Rows sales = rs::test::readTable(dir.dataFile(files::kSales));
    sales[1][4] = "4.5";
    rs::test::writeTable(dir.dataFile(files::kSales), sales);
    Rows items = rs::test::readTable(dir.dataFile(files::kSaleItems));
    items[1][2] = "3";
    rs::test::writeTable(dir.dataFile(files::kSaleItems), items);
    sellMore();
    const auto before = db.contents();

    CollectResult r = collect();
    EXPECT_EQ(r.conflicts,
              (std::vector<std::string>{"sales.xml id 7: sale_total 3.5 there, 4.5 here",
                                        "sale_items.xml id 20: article_id 2 there, 3 here"}));
    EXPECT_EQ(db.contents(), before);
}

#ifndef _WIN32
TEST_P(OfficeDb, AKillDuringACollectLeavesTheDatabaseAsItWas) {
    collect();
    sellMore();
    for (const char* step : {"sales", "sale_items", "payments", "snapshot"}) {
        const auto before = db.contents();
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            testing::setStoreHook([step](const std::string& done) {
                if (done == step)
                    raise(SIGKILL);
            });
            collect();
            _exit(0); // not killed: the parent sees it
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step;
        // A report first, since it opens the database read-only.
        EXPECT_EQ(readReport(db.target(), {}).rows.size(), 1u) << "killed after " << step;
        EXPECT_EQ(db.contents(), before) << "killed after " << step;
    }
    CollectResult after = collect();
    EXPECT_EQ(after.sales, 1) << "the database takes a collect after the kills";
}
#endif

TEST_P(OfficeDb, ATargetThatCannotBeOpenedIsRefused) {
    std::vector<std::string> targets;
    if (GetParam() == Engine::SQLite) {
        fs::create_directory(dir.path() / "a-folder");
        targets = {platform::fromPath(dir.path() / "no-such-folder" / "office.db"),
                   dir.dataFile(files::kSales), // a file that is no database
                   platform::fromPath(dir.path() / "a-folder")};
    } else {
        targets = {"postgresql://clerk:s3cret@/office?host=" +
                       platform::fromPath(dir.path() / "no-server"),
                   test::TestDatabase::postgresUri("no_such_database")};
    }
    const std::string salesBytes = rs::test::readBytes(dir.dataFile(files::kSales));
    for (const std::string& target : targets) {
        const std::string error = errorOf([&] { office::collect(dataDir(), "3", target); });
        EXPECT_EQ(error.rfind("cannot open the database " + maskPassword(target) + ": ", 0), 0u)
            << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "no-such-folder"));
    if (GetParam() == Engine::SQLite) {
        EXPECT_TRUE(fs::is_directory(dir.path() / "a-folder"));
    }
    EXPECT_EQ(rs::test::readBytes(dir.dataFile(files::kSales)), salesBytes);
}

TEST_P(OfficeDb, ANewerDatabaseIsRefusedUntouched) {
    collect();
    db.connect()->execute("UPDATE schema_version SET version = $1", {Value(std::int64_t{99})});
    sellMore();
    const auto before = db.contents();
    EXPECT_NE(errorOf([&] { collect(); })
                  .find("has schema version 99, newer than this tool's " +
                        std::to_string(kSchemaVersion) + "; use a newer routesales-data"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { upgradeSchema(*db.connect()); }).find("schema version 99"),
              std::string::npos);
    EXPECT_EQ(db.contents(), before);
}

// SQLite keeps whatever a cell is given, whatever its column's type: a file from elsewhere may
// hold anything.
class OfficeSqliteFile : public OfficeDb {};

TEST_P(OfficeSqliteFile, ADatabaseHoldingOddCellsIsRefusedUntouched) {
    collect();
    db.connect()->execute("UPDATE sales SET id = $1", {Value(std::string("x7"))});
    sellMore();
    const auto before = db.contents();
    EXPECT_NE(
        errorOf([&] { collect(); }).find("sales holds an id \"x7\" that is not a whole number"),
        std::string::npos);
    EXPECT_EQ(db.contents(), before);
}

// A committed collect stays after a power cut: a rollback journal, flushed with the data
// (FULL = 2), and its removal, which is the commit, flushed into the folder (EXTRA = 3).
TEST_P(OfficeSqliteFile, AWritingConnectionFlushesTheCommitIntoTheFolder) {
    collect();
    auto writer = db.connect();
    EXPECT_EQ(valueText(writer->query("PRAGMA synchronous").at(0).at(0)), "3");
    EXPECT_EQ(valueText(writer->query("PRAGMA journal_mode").at(0).at(0)), "delete");
}

TEST_P(OfficeDb, AFaultyDataDirectoryIsRefusedBeforeTheDatabaseIsOpened) {
    append(files::kSales, {{"7", "02.03.2025 09:30:00", "4", "41", "1", "1", "1", "2", "1"}});
    const std::string error = errorOf([&] { collect(); });
    EXPECT_NE(error.find("run `routesales-data check " + dataDir() + "`"), std::string::npos)
        << error;
    EXPECT_EQ(db.contents(), std::vector<std::string>{}) << "a database was written";
    EXPECT_FALSE(platform::fileExists(db.target()));
}

// Files beside the database that a collect may have left: its temporary file and journal.
std::vector<std::string> leftBeside(const std::string& target) {
    std::vector<std::string> out;
    const fs::path path = platform::toPath(target);
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (platform::fromPath(entry.path().filename())
                    .rfind(platform::fromPath(path.filename()) + ".", 0) == 0 ||
            entry.path().filename() ==
                platform::toPath(platform::fromPath(path.filename()) + "-journal"))
            out.push_back(platform::fromPath(entry.path().filename()));
    return out;
}

// Collect B finds no file, then collect A makes it and commits before B opens anything; B
// fails afterwards, or not, or fails with no A at all.
TEST_P(OfficeSqliteFile, ACollectNeverRemovesADatabaseItDidNotMakeAlone) {
    const struct { bool race, bFails; } cases[] = {{true, false}, {true, true}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.race ? "race" : "alone") + (c.bFails ? ", B fails" : ""));
        fs::remove(platform::toPath(db.target()));
        testing::setNewDatabaseHook([&](const std::string&) {
            testing::setNewDatabaseHook(nullptr);
            if (c.race) {
                EXPECT_EQ(collect("4").sales, 1); // A
            }
            if (c.bFails)
                testing::setStoreHook([](const std::string& step) {
                    if (step == "snapshot")
                        throw Error("the disk is full");
                });
        });
        if (c.bFails)
            EXPECT_EQ(errorOf([&] { collect("3"); }), "the disk is full");
        else
            EXPECT_EQ(collect("3").sales, 1);
        testing::setNewDatabaseHook(nullptr);
        testing::setStoreHook(nullptr);

        EXPECT_EQ(platform::fileExists(db.target()), c.race || !c.bFails);
        EXPECT_EQ(leftBeside(db.target()), std::vector<std::string>{});
        if (!platform::fileExists(db.target()))
            continue;
        std::vector<Row> salesmen;
        if (c.race)
            salesmen.push_back({std::int64_t{4}});
        if (!c.bFails)
            salesmen.insert(salesmen.begin(), Row{std::int64_t{3}});
        EXPECT_EQ(db.connect()->query("SELECT DISTINCT salesman FROM sales ORDER BY 1"), salesmen);
    }
}

#ifndef _WIN32
TEST_P(OfficeSqliteFile, ALinkToNothingIsRefusedAndKept) {
    const fs::path link = dir.path() / "office-link.db", missing = dir.path() / "gone.db";
    fs::create_symlink(missing, link);
    const std::string target = platform::fromPath(link);
    EXPECT_EQ(errorOf([&] { office::collect(dataDir(), "3", target); }),
              "cannot open the database " + target + ": a link to a file that does not exist");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(leftBeside(target), std::vector<std::string>{});
}
#endif

#ifndef _WIN32
// A writer killed after its changes reached the file: only its journal holds the data as
// committed, and a read-only connection cannot put it back itself.
TEST_P(OfficeSqliteFile, AReportAfterAKilledWriterReadsTheCommittedData) {
    collect();
    ReportRequest request;
    request.by = ReportKey::Salesman;
    const Report committed = readReport(db.target(), request);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        auto writer = db.connect();
        writer->execute("PRAGMA cache_size = 1"); // the changes spill into the file at once
        writer->begin();
        writer->execute("DELETE FROM sales");
        writer->execute("CREATE TABLE filler (x)");
        writer->execute("INSERT INTO filler WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT "
                        "i + 1 FROM r WHERE i < 2000) SELECT randomblob(1000) FROM r");
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(platform::fileExists(db.target() + "-journal"));
    EXPECT_EQ(readReport(db.target(), request).rows, committed.rows);
}
#endif

TEST_P(OfficeSqliteFile, AReportByCustomerOrArticleRefusesACellThatIsNoNumber) {
    collect();
    const struct {
        const char* change;
        ReportKey by;
        const char* message;
    } cases[] = {
        {"UPDATE sales SET customer_id = 'x7'", ReportKey::Customer,
         "sales holds a customer_id \"x7\" that is not a whole number"},
        {"UPDATE sales SET paid_sum = 'lots'", ReportKey::Customer,
         "sales holds a paid_sum \"lots\" that is not a number"},
        {"UPDATE sale_items SET given_qnt = ''", ReportKey::Article,
         "sale_items holds a given_qnt \"\" that is not a number"},
    };
    for (const auto& c : cases) {
        auto writer = db.connect();
        writer->begin();
        writer->execute(c.change);
        ReportRequest request;
        request.by = c.by;
        EXPECT_EQ(errorOf([&] { buildReport(*writer, request); }),
                  "database " + db.target() + ": " + c.message)
            << c.change;
        writer->rollback();
    }
}

// A row handed to scan's function is the one query gives; a throw from the function ends the
// statement, which then holds no lock: a writer commits at once.
TEST_P(OfficeDb, AScanHandsTheRowsOfAQueryAndAThrowEndsIt) {
    collect();
    auto reader = db.connect();
    const std::string sql = "SELECT id, sale_date, paid_sum FROM sales ORDER BY id";
    std::vector<Row> scanned;
    reader->scan(sql, {}, [&](Row& row) { scanned.push_back(row); });
    EXPECT_EQ(scanned, reader->query(sql));
    EXPECT_FALSE(scanned.empty());

    int calls = 0;
    EXPECT_THROW(reader->scan(sql, {},
                              [&](Row&) {
                                  ++calls;
                                  throw Error("stop");
                              }),
                 Error);
    EXPECT_EQ(calls, 1);
    auto writer = db.connect();
    writer->begin();
    writer->execute("DELETE FROM payments");
    writer->commit();
    EXPECT_EQ(reader->query(sql), scanned);
}

TEST_P(OfficeDb, WhatACollectStoresIsWhatItChecked) {
    const std::string checked = rs::test::readBytes(dir.dataFile(files::kSales));
    // Replaced between the check and the conversion by a file that check refuses.
    testing::setReadHook([&](const std::string&) {
        append(files::kSales, {{"8", "02.03.2025 09:30:00", "999", "41", "1", "1", "1", "2", "1"}});
    });
    const CollectResult r = collect();
    testing::setReadHook(nullptr);
    EXPECT_EQ(r.sales, 1);
    EXPECT_EQ(db.connect()->query("SELECT id FROM sales"), (std::vector<Row>{{std::int64_t{7}}}));
    EXPECT_NE(errorOf([&] { collect(); }).find("there is no id 999 in customers.xml"),
              std::string::npos)
        << "the replaced file was not one that check refuses";
}

TEST_P(OfficeDb, AReportReadsTheCommittedDataWhileAWriterHoldsTheDatabase) {
    collect();
    ReportRequest request;
    request.by = ReportKey::Salesman;
    const Report committed = readReport(db.target(), request);
    ASSERT_EQ(committed.rows.size(), 1u);
    auto writer = db.connect();
    writer->begin();
    writer->execute("DELETE FROM sales");
    writer->execute("INSERT INTO sales VALUES (9, 1, '2025-03-02 10:00:00', 1, 1, 5, 5, 1, 1, 1)");
    EXPECT_EQ(readReport(db.target(), request).rows, committed.rows);
    writer->rollback();
}

// However its scope is left, a transaction not committed leaves nothing, and the connection
// can begin the next one.
TEST_P(OfficeDb, ATransactionKeepsItsWritesOnlyWhenCommitted) {
    auto conn = db.connect();
    conn->execute("CREATE TABLE t (x INTEGER)");
    enum class End { Scope, Exception, Commit };
    const auto write = [&](std::int64_t x, End end) {
        Transaction transaction(*conn);
        conn->execute("INSERT INTO t VALUES ($1)", {Value(x)});
        if (end == End::Exception)
            throw Error("stopped");
        if (end == End::Commit)
            transaction.commit();
    };
    write(1, End::Scope);
    EXPECT_THROW(write(2, End::Exception), Error);
    write(3, End::Commit);
    EXPECT_EQ(db.connect()->query("SELECT x FROM t"), (std::vector<Row>{{std::int64_t{3}}}));
}

// A transaction whose loss the next run makes good waits for no flush of its commit; on SQLite
// the journal and the data are still flushed in order (FULL = 2), so that no cut damages the
// file. The transactions after it, whether it committed or not, flush as before.
TEST_P(OfficeDb, AnUnflushedTransactionFlushesLessAndOnlyItself) {
    auto conn = db.connect();
    conn->execute("CREATE TABLE t (x INTEGER)");
    const bool sqlite = GetParam() == Engine::SQLite;
    const auto flush = [&] {
        return valueText(
            conn->query(sqlite ? "PRAGMA synchronous" : "SHOW synchronous_commit").at(0).at(0));
    };
    // As the connection began (the tests' server may flush nothing at all).
    const std::string flushed = flush(), unflushed = sqlite ? "2" : "off";
    for (const bool commit : {false, true}) {
        {
            Transaction transaction(*conn, Transaction::Kind::Unflushed);
            EXPECT_EQ(flush(), unflushed);
            conn->execute("INSERT INTO t VALUES ($1)", {Value(std::int64_t{commit})});
            if (commit)
                transaction.commit();
        }
        EXPECT_EQ(flush(), flushed);
    }
    EXPECT_EQ(db.connect()->query("SELECT x FROM t"), (std::vector<Row>{{std::int64_t{1}}}));
}

// ---- reports ----

struct Expected {
    std::int64_t count = 0;
    double total = 0, paid = 0;
};

// Three salesmen's sales, lines and payments over March 2025, collected on two days each; the
// totals that the reports must give, summed here row by row.
class OfficeReports : public OfficeDb {
protected:
    void SetUp() override {
        std::mt19937 rng(24);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto cents = [&](int lo, int hi) { return pick(lo, hi) / 100.0; };
        auto db0 = db.connect();
        upgradeSchema(*db0);
        for (int salesman : {1, 2, 5}) {
            DeviceData d;
            for (int a = 1; a <= 4; ++a)
                d.articles.push_back({std::int64_t{a}, "Артикул " + std::to_string(a), "", "бр.",
                                      1.0, 1.0, 1.0, 1.0, 1.0, 1.0, double(pick(0, 50))});
            for (int c = 1; c <= 5; ++c)
                d.customers.push_back(
                    {std::int64_t{c},
                     "Клиент " + std::to_string(salesman) + "/" + std::to_string(c), "", "", "", "",
                     "", "", "", 0.0, std::int64_t{0}, std::int64_t{0}});
            d.company = {"Фирма", "", "", "", "", "", std::int64_t{1}, "", "", ""};
            int lineId = 0;
            for (int id = 1; id <= 60; ++id) {
                const int day = pick(1, 31), customer = pick(1, 5);
                const std::string date =
                    "2025-03-" + (day < 10 ? "0" : std::string()) + std::to_string(day);
                double total = 0;
                for (int n = pick(1, 3); n > 0; --n) {
                    const int article = pick(1, 4), qnt = pick(1, 5);
                    const double price = cents(50, 900);
                    d.saleItems.push_back({std::int64_t{++lineId}, std::int64_t{id},
                                           std::int64_t{article}, double(qnt), price});
                    total += qnt * price;
                    lines.push_back({salesman, article, date, qnt, qnt * price});
                }
                total = TextToNumber(NumberToText(2, total));
                const double paid = pick(0, 1) ? total : cents(0, 500);
                d.sales.push_back({std::int64_t{id}, date + " 10:00:00", std::int64_t{customer},
                                   std::int64_t{id}, total, paid, std::int64_t{1}, std::int64_t{2},
                                   std::int64_t{1}});
                sales.push_back({salesman, customer, date, total, paid});
            }
            for (int id = 1; id <= 30; ++id) {
                const int day = pick(1, 31), customer = pick(1, 5);
                const double sum = cents(100, 10000);
                const std::string date =
                    "2025-03-" + (day < 10 ? "0" : std::string()) + std::to_string(day);
                d.payments.push_back(
                    {std::int64_t{id}, date + " 12:00:00", std::int64_t{customer}, sum});
                payments.push_back({salesman, customer, date, 0, sum});
            }
            // An earlier snapshot with other stock, then the last one.
            DeviceData early = d;
            for (Row& a : early.articles)
                a.back() = 1000.0;
            store(*db0, salesman, early, {2025, 3, 1, 9, 0, 0});
            store(*db0, salesman, d, {2025, 3, 31, 19, 0, 0});
            stock[salesman] = d.articles;
        }
    }

    struct Line {
        int salesman, article;
        std::string date;
        int qnt;
        double total;
    };
    struct Dated {
        int salesman, customer;
        std::string date;
        double total, paid;
    };
    std::vector<Dated> sales, payments;
    std::vector<Line> lines;
    std::map<int, std::vector<Row>> stock;
};

std::string money(double v) {
    return NumberToText(2, v);
}

TEST_P(OfficeReports, SalesAndPaymentsByEveryKeyMatchTheirRows) {
    const std::string from = "2025-03-05", to = "2025-03-20";
    auto inPeriod = [&](const std::string& date) { return date >= from && date <= to; };
    auto c = db.connect();
    for (int only : {0, 2}) {
        ReportRequest request;
        request.from = parseIsoDate(from);
        request.to = parseIsoDate(to);
        request.salesman = only;
        auto wanted = [&](int salesman) { return only == 0 || salesman == only; };

        for (ReportKey by : {ReportKey::Day, ReportKey::Customer, ReportKey::Salesman}) {
            for (ReportKind kind : {ReportKind::Sales, ReportKind::Payments}) {
                std::map<std::vector<std::string>, Expected> sums;
                for (const Dated& s : kind == ReportKind::Sales ? sales : payments) {
                    if (!inPeriod(s.date) || !wanted(s.salesman))
                        continue;
                    std::vector<std::string> key;
                    if (by == ReportKey::Day)
                        key = {s.date};
                    else if (by == ReportKey::Salesman)
                        key = {std::to_string(s.salesman)};
                    else
                        key = {std::to_string(s.salesman), std::to_string(s.customer)};
                    Expected& e = sums[key];
                    ++e.count;
                    e.total += s.total;
                    e.paid += s.paid;
                }
                std::vector<std::vector<std::string>> expected;
                for (const auto& [key, e] : sums) {
                    auto row = key;
                    row.push_back(std::to_string(e.count));
                    if (kind == ReportKind::Sales) {
                        row.insert(row.end(),
                                   {money(e.total), money(e.paid), money(e.total - e.paid)});
                    } else {
                        row.push_back(money(e.paid));
                    }
                    if (by == ReportKey::Customer)
                        row.push_back("Клиент " + key[0] + "/" + key[1]);
                    expected.push_back(row);
                }
                request.kind = kind;
                request.by = by;
                // The maps order "10" before "2": the report orders salesmen by number.
                auto got = buildReport(*c, request).rows;
                std::sort(got.begin(), got.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(got, expected) << int(kind) << " by " << int(by) << ", salesman " << only;
                EXPECT_FALSE(expected.empty());
            }
        }

        std::map<std::pair<int, int>, std::pair<std::int64_t, std::pair<int, double>>> byArticle;
        for (const Line& l : lines) {
            if (!inPeriod(l.date) || !wanted(l.salesman))
                continue;
            auto& e = byArticle[{l.salesman, l.article}];
            ++e.first;
            e.second.first += l.qnt;
            e.second.second += l.total;
        }
        std::vector<std::vector<std::string>> expected;
        for (const auto& [key, e] : byArticle)
            expected.push_back({std::to_string(key.first), std::to_string(key.second),
                                std::to_string(e.first), NumberToText(3, e.second.first),
                                money(e.second.second), "Артикул " + std::to_string(key.second)});
        request.kind = ReportKind::Sales;
        request.by = ReportKey::Article;
        EXPECT_EQ(buildReport(*c, request).rows, expected) << "salesman " << only;
    }
}

TEST_P(OfficeReports, StockIsEachSalesmansLastSnapshotUpToTheDay) {
    auto c = db.connect();
    ReportRequest request;
    request.kind = ReportKind::Stock;
    std::vector<std::vector<std::string>> last, early;
    for (const auto& [salesman, articles] : stock) {
        for (const Row& a : articles) {
            const std::string id = std::to_string(std::get<std::int64_t>(a[0]));
            last.push_back({std::to_string(salesman), "2025-03-31", id, std::get<std::string>(a[1]),
                            "бр.", NumberToText(3, std::get<double>(a.back()))});
            early.push_back({std::to_string(salesman), "2025-03-01", id,
                             std::get<std::string>(a[1]), "бр.", "1000.000"});
        }
    }
    EXPECT_EQ(buildReport(*c, request).rows, last);
    request.to = parseIsoDate("2025-03-30");
    EXPECT_EQ(buildReport(*c, request).rows, early);
    request.by = ReportKey::Salesman;
    request.salesman = 5;
    EXPECT_EQ(buildReport(*c, request).rows,
              (std::vector<std::vector<std::string>>{{"5", "2025-03-01", "4", "4000.000"}}));
}

TEST_P(OfficeReports, AKeyAReportLacksIsRefused) {
    auto c = db.connect();
    for (auto [kind, by, message] :
         {std::tuple{ReportKind::Payments, ReportKey::Article,
                     "payments report cannot be by article"},
          std::tuple{ReportKind::Stock, ReportKey::Day, "stock report cannot be by day"},
          std::tuple{ReportKind::Stock, ReportKey::Customer,
                     "stock report cannot be by customer"}}) {
        ReportRequest request;
        request.kind = kind;
        request.by = by;
        EXPECT_EQ(errorOf([&] { buildReport(*c, request); }), message);
    }
}

TEST_P(OfficeReports, TheLastDayOfYear9999EndsAPeriod) {
    auto c = db.connect();
    for (ReportKind kind : {ReportKind::Sales, ReportKind::Payments, ReportKind::Stock}) {
        ReportRequest request;
        request.kind = kind;
        const Report all = buildReport(*c, request);
        request.to = parseIsoDate("9999-12-31");
        EXPECT_FALSE(all.rows.empty());
        EXPECT_EQ(buildReport(*c, request).rows, all.rows);
    }
}

// ---- the settlement ----

using Table = std::vector<std::vector<std::string>>;

// Salesman 3's days around 2025-03-10, filled with SQL; salesman 4 holds rows of the same ids
// and times, which must stay out of 3's settlement.
class OfficeSettlement : public OfficeDb {
protected:
    void SetUp() override {
        c = db.connect();
        upgradeSchema(*c);
        for (std::int64_t salesman : {3, 4}) {
            // Office articles 101 and 102 are the device's 1 and 2; 777 has no device id yet.
            for (auto [office, device] : {std::pair{101, 1}, std::pair{102, 2}})
                insert("article_map", {salesman, office, device});
            if (salesman == 4)
                insert("article_map", {salesman, 777, 9});
            load(salesman, 1, "2025-03-08 08:00:00", {{101, 50.0}}); // before the start snapshot
            load(salesman, 2, "2025-03-09 07:00:00", {{101, 4.0}});
            load(salesman, 3, std::nullopt, {{102, 100.0}}); // not applied as far as we know
            load(salesman, 4, "2025-03-10 07:30:00", {{101, 6.0}, {102, -3.0}, {777, 12.0}});
            // A sale at the start snapshot's second is in it.
            sale(salesman, 1, "2025-03-08 18:00:00", 2, 1, 5.0, 5.0, 1);
            sale(salesman, 2, "2025-03-09 10:00:00", 1, 2, 4.0, 4.0, 1);
            sale(salesman, 3, "2025-03-10 09:00:00", 1, 3, 6.0, 6.0, 1);
            sale(salesman, 4, "2025-03-10 11:00:00", 2, 1, 5.0, 0.0, 2);
            sale(salesman, 5, "2025-03-10 12:00:00", 1, 1, 2.5, 1.0, 1);
            // After the day's sync, known from the next day's.
            sale(salesman, 6, "2025-03-10 20:00:00", 1, 1, 2.0, 2.0, 1);
            sale(salesman, 7, "2025-03-11 08:00:00", 1, 4, 8.0, 8.0, 1);
            insert("payments",
                   {salesman, std::int64_t{1}, "2025-03-09 13:00:00", std::int64_t{4}, 7.0});
            insert("payments",
                   {salesman, std::int64_t{2}, "2025-03-10 13:00:00", std::int64_t{4}, 20.0});
            // Articles 1 to 3 at the start; the device made article 4 on the day.
            snapshot(salesman, {2025, 3, 8, 18, 0, 0}, {10, 5, 0});
            snapshot(salesman, {2025, 3, 10, 18, 0, 0}, {14, 0.5, 0, 2});
            snapshot(salesman, {2025, 3, 11, 9, 0, 0}, {1000, 1000, 1000, 1000}, "Ново ");
        }
    }

    void insert(const std::string& table, const Row& values) {
        std::string sql = "INSERT INTO " + table + " VALUES (";
        for (std::size_t i = 1; i <= values.size(); ++i)
            sql += (i > 1 ? ", $" : "$") + std::to_string(i);
        c->execute(sql + ")", values);
    }
    void load(std::int64_t salesman, std::int64_t id, std::optional<std::string> applied,
              const std::vector<std::pair<std::int64_t, double>>& lines) {
        insert("loads", {salesman, id, "2025-03-01 09:00:00",
                         applied ? Value(*applied) : Value(std::monostate{})});
        std::int64_t line = 0;
        for (auto [article, quantity] : lines)
            insert("load_lines", {salesman, id, ++line, article, quantity});
    }
    // A sale of one line (its id the sale's) to customer 4.
    void sale(std::int64_t salesman, std::int64_t id, const std::string& date, std::int64_t article,
              double quantity, double total, double paid, std::int64_t method) {
        insert("sales", {salesman, id, date, std::int64_t{4}, id, total, paid, std::int64_t{1},
                         std::int64_t{method == 1 ? 2 : 1}, method});
        insert("sale_items", {salesman, id, id, article, quantity, total / quantity});
    }
    // The device's articles 1, 2, ... with these stocks, stored as a collect stores them.
    void snapshot(std::int64_t salesman, const DateTime& at, const std::vector<double>& stock,
                  const std::string& names = "") {
        DeviceData d;
        for (std::size_t i = 0; i < stock.size(); ++i)
            d.articles.push_back({std::int64_t(i + 1), names + "Артикул " + std::to_string(i + 1),
                                  "", "бр.", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, stock[i]});
        d.company = {"Фирма", "", "", "", "", "", std::int64_t{1}, "", "", ""};
        store(*c, static_cast<int>(salesman), d, at);
    }

    std::unique_ptr<Connection> c;
};

TEST_P(OfficeSettlement, TheDayFromItsStartSnapshotThroughLoadsAndSalesToTheDevice) {
    const Settlement s = buildSettlement(*c, 3, *parseIsoDate("2025-03-10"));
    EXPECT_EQ(s.startSnapshot, "2025-03-08 18:00:00");
    EXPECT_EQ(s.deviceSnapshot, "2025-03-10 18:00:00");
    EXPECT_EQ(s.articles.header,
              (std::vector<std::string>{"article", "office", "name", "start", "loaded", "sold",
                                        "taken back", "expected", "device", "difference"}));
    // 1: 10 + 4 - 2 at the start; the 20:00 sale is the day's, after the device's sync.
    // 2: the device shows half a unit less than its sales and loads leave.
    // 777: loaded by the office under its own id, which the device does not have.
    EXPECT_EQ(s.articles.rows, (Table{{"1", "101", "Ново Артикул 1", "12.000", "6.000", "5.000",
                                       "0.000", "13.000", "14.000", "0.000"},
                                      {"2", "102", "Ново Артикул 2", "5.000", "0.000", "1.000",
                                       "3.000", "1.000", "0.500", "-0.500"},
                                      {"3", "", "Ново Артикул 3", "0.000", "0.000", "0.000",
                                       "0.000", "0.000", "0.000", "0.000"},
                                      {"4", "", "Ново Артикул 4", "0.000", "0.000", "0.000",
                                       "0.000", "0.000", "2.000", "2.000"},
                                      {"", "777", "", "0.000", "12.000", "0.000", "0.000", "12.000",
                                       "0.000", "-12.000"}}));
    EXPECT_EQ(s.money.header,
              (std::vector<std::string>{"payment", "count", "total", "paid", "unpaid"}));
    EXPECT_EQ(s.money.rows, (Table{{"cash", "3", "10.50", "9.00", "1.50"},
                                   {"bank", "1", "5.00", "0.00", "5.00"},
                                   {"debt payments", "1", "", "20.00", ""},
                                   {"cash to hand in", "", "", "29.00", ""}}));

    const std::string text = settlementText(s);
    EXPECT_EQ(text.substr(0, text.find("\n\n")),
              "salesman 3, 2025-03-10: start from the snapshot of 2025-03-08 18:00:00\n"
              "salesman 3, 2025-03-10: device stock of the snapshot of 2025-03-10 18:00:00");
    EXPECT_NE(text.find(reportText(s.articles)), std::string::npos);
    EXPECT_NE(text.find(reportText(s.money)), std::string::npos);
    EXPECT_EQ(readSettlement(db.target(), 3, *parseIsoDate("2025-03-10")).articles.rows,
              s.articles.rows);
}

TEST_P(OfficeSettlement, WithoutAnEarlierSnapshotTheDayStartsFromNothing) {
    const Settlement first = buildSettlement(*c, 3, *parseIsoDate("2025-03-08"));
    EXPECT_EQ(first.startSnapshot, "");
    EXPECT_EQ(first.deviceSnapshot, "2025-03-08 18:00:00");
    // The device's 10 of article 1 were never loaded as far as the office knows.
    EXPECT_EQ(first.articles.rows[0],
              (std::vector<std::string>{"1", "101", "Ново Артикул 1", "0.000", "50.000", "0.000",
                                        "0.000", "50.000", "10.000", "-40.000"}));
    EXPECT_EQ(first.money.rows, (Table{{"cash", "1", "5.00", "5.00", "0.00"},
                                       {"debt payments", "0", "", "0.00", ""},
                                       {"cash to hand in", "", "", "5.00", ""}}));

    const Settlement none = buildSettlement(*c, 5, *parseIsoDate("2025-03-10"));
    EXPECT_EQ(none.deviceSnapshot, "");
    EXPECT_EQ(none.articles.rows, Table{});
    EXPECT_EQ(settlementText(none).substr(0, settlementText(none).find("\n\n")),
              "salesman 5, 2025-03-10: start from no stock, no snapshot before the day\n"
              "salesman 5, 2025-03-10: device stock unknown, no snapshot up to the day");

    // The last day there is: the day's end has no text of the same shape.
    const Settlement last = buildSettlement(*c, 3, *parseIsoDate("9999-12-31"));
    EXPECT_EQ(last.deviceSnapshot, "2025-03-11 09:00:00");
    EXPECT_EQ(last.articles.rows[0][3], "1000.000");
}

TEST_P(OfficeReports, SalesByPaymentMethod) {
    auto c = db.connect();
    c->execute("UPDATE sales SET payment_method = 2 WHERE salesman = 2 AND id <= 10");
    c->execute("UPDATE sales SET payment_method = 7 WHERE salesman = 2 AND id = 11");
    std::map<int, Expected> sums;
    int id = 0;
    for (const Dated& s : sales) {
        if (s.salesman != 2)
            continue;
        ++id;
        Expected& e = sums[id <= 10 ? 2 : id == 11 ? 7 : 1];
        ++e.count;
        e.total += s.total;
        e.paid += s.paid;
    }
    Table expected;
    for (const auto& [method, e] : sums)
        expected.push_back({method == 1   ? "cash"
                            : method == 2 ? "bank"
                                          : "7",
                            std::to_string(e.count), money(e.total), money(e.paid),
                            money(e.total - e.paid)});
    ReportRequest request;
    request.by = ReportKey::Payment;
    request.salesman = 2;
    EXPECT_EQ(buildReport(*c, request).rows, expected);
    request.kind = ReportKind::Payments;
    EXPECT_EQ(errorOf([&] { buildReport(*c, request); }), "payments report cannot be by payment");
}

// The reports by customer and by article as printed: salesman 10 after 2, names from each
// salesman's last snapshot (none for a key it lacks, even when an earlier one has it), a line's
// total at a half cent (0.5 x 0.05, 0.125 x 0.2), sums of several lines, the period's bounds.
TEST_P(OfficeDb, ReportsByCustomerAndByArticleAsPrinted) {
    auto c = db.connect();
    upgradeSchema(*c);
    auto article = [](std::int64_t id, const char* name) {
        return Row{id, name, "", "бр.", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 5.0};
    };
    auto customer = [](std::int64_t id, const char* name) {
        return Row{id, name, "", "", "", "", "", "", "", 0.0, std::int64_t{0}, std::int64_t{0}};
    };
    auto sale = [](std::int64_t id, const char* when, std::int64_t customerId, double total,
                   double paid) {
        return Row{id,
                   when,
                   customerId,
                   id,
                   total,
                   paid,
                   std::int64_t{1},
                   std::int64_t{2},
                   std::int64_t{1}};
    };
    auto line = [](std::int64_t id, std::int64_t saleId, std::int64_t articleId, double qnt,
                   double price) {
        return Row{id, saleId, articleId, qnt, price};
    };
    DeviceData ten;
    ten.company = {"Фирма", "", "", "", "", "", std::int64_t{1}, "", "", ""};
    ten.articles = {article(1, "Хляб на 10")};
    ten.customers = {customer(1, "Клиент на 10")};
    ten.sales = {sale(1, "2025-03-31 23:59:59", 1, 3.3, 3.3)};
    ten.saleItems = {line(1, 1, 1, 3, 1.1)};
    ten.payments = {{std::int64_t{1}, "2025-03-01 00:00:00", std::int64_t{1}, 7.5}};
    store(*c, 10, ten, {2025, 3, 31, 19, 0, 0});

    DeviceData two = ten;
    two.articles = {article(1, "Хляб"), article(2, "Сирене")};
    two.customers = {customer(1, "Иван"), customer(2, "Петър")};
    two.sales = {
        sale(1, "2025-03-05 10:00:00", 1, 0.98, 0.98), sale(2, "2025-03-06 11:00:00", 3, 0.03, 0.0),
        sale(3, "2025-03-07 12:00:00", 1, 2.5, 1.25), sale(4, "2025-04-01 00:00:00", 2, 9.0, 9.0)};
    two.saleItems = {line(1, 1, 1, 0.5, 0.05), line(2, 1, 2, 0.5, 1.9), line(3, 2, 3, 0.125, 0.2),
                     line(4, 3, 1, 2, 1.25), line(5, 4, 1, 1, 9.0)};
    two.payments = {{std::int64_t{1}, "2025-03-10 09:00:00", std::int64_t{1}, 10.0},
                    {std::int64_t{2}, "2025-03-11 09:00:00", std::int64_t{3}, 5.01},
                    {std::int64_t{3}, "2025-03-12 09:00:00", std::int64_t{1}, 0.2}};
    store(*c, 2, two, {2025, 3, 1, 9, 0, 0});
    // The last snapshot: article 2 and customer 2 gone, names changed, article 3 new.
    two.articles = {article(1, "Хляб бял"), article(3, "=Мляко")};
    two.customers = {customer(1, "Иван ЕООД")};
    store(*c, 2, two, {2025, 3, 31, 19, 0, 0});

    ReportRequest request;
    request.from = parseIsoDate("2025-03-01");
    request.to = parseIsoDate("2025-03-31");
    auto text = [&](ReportKind kind, ReportKey by) {
        request.kind = kind;
        request.by = by;
        return reportText(buildReport(*c, request));
    };
    EXPECT_EQ(text(ReportKind::Sales, ReportKey::Customer),
              "salesman  customer  count  total  paid  unpaid  name\n"
              "2         1             2   3.48  2.23    1.25  Иван ЕООД\n"
              "2         3             1   0.03  0.00    0.03  \n"
              "10        1             1   3.30  3.30    0.00  Клиент на 10\n");
    EXPECT_EQ(text(ReportKind::Sales, ReportKey::Article),
              "salesman  article  lines  quantity  total  name\n"
              "2         1            2     2.500   2.52  Хляб бял\n"
              "2         2            1     0.500   0.95  \n"
              "2         3            1     0.125   0.03  =Мляко\n"
              "10        1            1     3.000   3.30  Хляб на 10\n");
    EXPECT_EQ(text(ReportKind::Payments, ReportKey::Customer),
              "salesman  customer  count    sum  name\n"
              "2         1             2  10.20  Иван ЕООД\n"
              "2         3             1   5.01  \n"
              "10        1             1   7.50  Клиент на 10\n");
    request.salesman = 2;
    request.from.reset();
    request.to.reset();
    EXPECT_EQ(text(ReportKind::Sales, ReportKey::Article),
              "salesman  article  lines  quantity  total  name\n"
              "2         1            3     3.500  11.53  Хляб бял\n"
              "2         2            1     0.500   0.95  \n"
              "2         3            1     0.125   0.03  =Мляко\n");
}

// Cases named by engine ("SQLite/OfficeDb.Case/SQLite"), the PostgreSQL ones for their server.
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return ::testing::PrintToString(info.param);
}
INSTANTIATE_TEST_SUITE_P(SQLite, OfficeDb, ::testing::Values(Engine::SQLite), engineName);
INSTANTIATE_TEST_SUITE_P(SQLite, OfficeReports, ::testing::Values(Engine::SQLite), engineName);
INSTANTIATE_TEST_SUITE_P(SQLite, OfficeSqliteFile, ::testing::Values(Engine::SQLite), engineName);
INSTANTIATE_TEST_SUITE_P(SQLite, OfficeSettlement, ::testing::Values(Engine::SQLite), engineName);
#ifdef RS_TEST_POSTGRESQL
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OfficeDb, ::testing::Values(Engine::PostgreSQL), engineName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OfficeReports, ::testing::Values(Engine::PostgreSQL),
                         engineName);
INSTANTIATE_TEST_SUITE_P(PostgreSQL, OfficeSettlement, ::testing::Values(Engine::PostgreSQL),
                         engineName);
#endif

// ---- without a database ----

TEST(Office, SalesmanCodes) {
    for (const char* good : {"1", "42", "007", "2147483647"})
        EXPECT_EQ(parseSalesman(good), std::stoi(good)) << good;
    for (const char* bad : {"", "0", "-3", "+3", " 3", "3 ", "1.5", "abc", "0x10", "$10",
                            "2147483648", "99999999999"})
        EXPECT_EQ(errorOf([&] { parseSalesman(bad); }),
                  std::string("salesman code \"") + bad + "\" is not a positive whole number")
            << bad;
}

TEST(Office, PasswordsAreMaskedInTargets) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://u:pw@host/db", "postgresql://u:***@host/db"},
        {"postgres://u:p%40w@host:5433/db?sslmode=require",
         "postgres://u:***@host:5433/db?sslmode=require"},
        {"postgresql://u@host/db?password=pw&user=x", "postgresql://u@host/db?password=***"},
        {"postgresql:///db?host=/tmp&PASSWORD=pw", "postgresql:///db?host=/tmp&PASSWORD=***"},
        {"postgresql://u:p@ss@host/db", "postgresql://u:***@host/db"},
        {"postgresql://u:p/s?s#w@host/db", "postgresql://u:***@host/db"},
        {"postgresql://h/db?passwor%64=pw&x", "postgresql://h/db?passwor%64=***"},
        {"postgresql://h/db?password=p@w", "postgresql://h/db?password=***"},
        {"postgresql://host/db", "postgresql://host/db"},
        {"/data/office:pw@x.db", "/data/office:pw@x.db"}, // a file name, kept as it is
    };
    for (auto [target, shown] : cases)
        EXPECT_EQ(maskPassword(target), shown) << target;
}

TEST(Office, ReportCellsNeitherRunInASpreadsheetNorFakeRows) {
    Report r{{"customer", "name", "unpaid"}, {false, false, true}, {}};
    const std::vector<std::string> formulas{
        "=HYPERLINK(\"http://x\")", "+1", "-1", "@SUM(A1)", "\tx", "\rx"};
    for (const std::string& name : formulas)
        r.rows.push_back({"-5", name, "-3.00"});
    r.rows.push_back({"7", "Алфа ООД", "2.00"});
    r.rows.push_back({"8", "x\n9  fake  0.00\\", "0.00"});
    const auto csv = reportCsvRows(r);
    ASSERT_EQ(csv.size(), r.rows.size() + 1);
    EXPECT_EQ(csv[0], r.header);
    for (std::size_t i = 0; i < formulas.size(); ++i)
        EXPECT_EQ(csv[i + 1], (std::vector<std::string>{"'-5", "'" + formulas[i], "-3.00"}));
    EXPECT_EQ(csv[formulas.size() + 1], r.rows[formulas.size()]);

    const std::string text = reportText(r);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              static_cast<std::ptrdiff_t>(r.rows.size() + 1));
    EXPECT_NE(text.find("x\\n9  fake  0.00\\\\"), std::string::npos) << text;
    EXPECT_NE(text.find("\\tx"), std::string::npos) << text;
    EXPECT_NE(text.find("\\rx"), std::string::npos) << text;
}

TEST(Office, TargetsThatKeepNothingAreRefused) {
    for (const char* target :
         {"", ":memory:", "file:office.db", "file:x?mode=memory", "FILE:office.db?cache=shared"}) {
        EXPECT_FALSE(targetRefusal(target).empty()) << target;
        EXPECT_EQ(errorOf([&] { connect(target, true); }).rfind("cannot open the database ", 0), 0u)
            << target;
    }
    for (const char* target : {"office.db", "./file:office.db", "postgresql://h/db"})
        EXPECT_EQ(targetRefusal(target), "") << target;
}

TEST(Office, ReportTextAlignsColumns) {
    Report r{{"day", "count", "name"},
             {false, true, false},
             {{"2025-03-01", "7", "Алфа"}, {"2025-03-02", "12", "Бета ЕТ"}}};
    EXPECT_EQ(reportText(r), "day         count  name\n"
                             "2025-03-01      7  Алфа\n"
                             "2025-03-02     12  Бета ЕТ\n");
}

} // namespace
} // namespace rs::office
