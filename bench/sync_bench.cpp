// The sync between a device and the office, each beside its floor, measured side by side in
// the same run (the machines are shared and noisy, so only ratios are compared):
//   - a first sync: 5,000 articles and 2,000 customers down to an empty device;
//   - a daily sync: a day's 1,000 sale lines up, 100 changed prices and a 200-line load down;
// each floor the rows the sync stores in the office (the maps, the snapshot, the sales)
// bulk-inserted in one transaction and the device files it writes written once, as one change;
//   - 20 salesmen's daily syncs at once into one PostgreSQL database, beside the same syncs one
//     after another.
//
//   sync_bench [--rounds=N]
//
// Each line: operation, rows, operation's median time, floor's median time, median ratio,
// goal. PostgreSQL lines appear when RS_PGSERVER names a running tests/office/pgserver state.

#include "datagen.h"
#include "harness.h"

#include "office/catalogue.h"
#include "office/schema.h"
#include "office/sync.h"

#include "base/error.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablecache.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace of = rs::office;

namespace {

int gRounds = 3;
constexpr int kArticles = 5'000, kCustomers = 2'000, kSales = 250, kSaleLines = 1'000;
constexpr int kPrices = 100, kLoadLines = 200, kSalesmen = 20;

using rs::bench::fresh;
using rs::bench::Side;

void line(const std::string& name, int rows, const Side& op, const Side& floor, double goal) {
    // As the table's lines: a quick sync gets more rounds, up to about two seconds of them, so
    // that a disk's burst of writing back moves its median less.
    rs::bench::compare(name, rows, op, floor, goal, gRounds, 2'000);
}

void copyDir(const fs::path& from, const fs::path& to) {
    fresh(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// One engine's databases: a template made once, and copies of it to sync into.
class Databases {
public:
    Databases(of::Engine engine, fs::path root, std::string server)
        : engine_(engine), root_(std::move(root)), server_(std::move(server)) {}

    of::Engine engine() const { return engine_; }
    std::string target(const std::string& name) const {
        if (engine_ == of::Engine::SQLite)
            return (root_ / (name + ".db")).string();
        return rs::bench::withDatabase(server_, name);
    }
    // A new, empty database of the name.
    std::string create(const std::string& name) {
        drop(name);
        if (engine_ == of::Engine::PostgreSQL)
            of::connect(server_, false)->execute("CREATE DATABASE " + name);
        return target(name);
    }
    // The database `name` as a copy of `from`, which no one is connected to.
    std::string copy(const std::string& from, const std::string& name) {
        drop(name);
        if (engine_ == of::Engine::SQLite)
            fs::copy_file(target(from), target(name));
        else // names made here: CREATE DATABASE takes no parameter
            of::connect(server_, false)->execute("CREATE DATABASE " + name + " TEMPLATE " + from);
        return target(name);
    }
    void drop(const std::string& name) {
        if (engine_ == of::Engine::SQLite) {
            std::error_code ec;
            fs::remove(target(name), ec);
            fs::remove(target(name) + "-journal", ec);
        } else {
            of::connect(server_, false)->execute("DROP DATABASE IF EXISTS " + name);
        }
    }

private:
    of::Engine engine_;
    fs::path root_;
    std::string server_;
};

std::vector<std::vector<std::string>> rowsOf(const rs::Table& t) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < t.rowCount(); ++r)
        rows.push_back(t.rowCells(r));
    return rows;
}

// The table's rows for an office import: the office's ids empty (new rows), the device-owned
// column left out.
std::vector<std::vector<std::string>> forImport(const rs::Table& t, const char* deviceOwned) {
    auto rows = rowsOf(t);
    const auto& header = rows[0];
    const auto owned = std::find(header.begin(), header.end(), deviceOwned) - header.begin();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0)
            rows[r][0].clear();
        rows[r].erase(rows[r].begin() + owned);
    }
    return rows;
}

rs::Table headerOnly(const rs::Table& t) {
    return rs::Table::fromRows({t.rowCells(0)});
}

void save(const rs::Table& table, const fs::path& file) {
    rs::Table t = table;
    rs::SaveTable(t, file.string());
}

std::vector<std::string> columnsOf(of::Connection& db, of::Engine engine,
                                   const std::string& table) {
    const auto rows =
        engine == of::Engine::SQLite
            ? db.query("SELECT name FROM pragma_table_info($1) ORDER BY cid", {of::Value(table)})
            : db.query("SELECT column_name FROM information_schema.columns WHERE table_name = $1 "
                       "AND table_schema = current_schema() ORDER BY ordinal_position",
                       {of::Value(table)});
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(std::get<std::string>(r[0]));
    return out;
}

// The rows a sync stored in the office, by table, and the device files it wrote: the floor
// inserts and writes the same.
struct Written {
    struct Rows {
        std::string table;
        std::vector<std::string> columns;
        std::vector<of::Row> rows;
    };
    std::vector<Rows> office;
    std::vector<rs::FileWrite> device; // bytes by file name
    int count = 0;
};

Written capture(const std::string& target, of::Engine engine, int salesman,
                const std::vector<std::string>& tables, const fs::path& dataDir,
                const std::vector<const char*>& files) {
    Written w;
    auto db = of::connect(target, false);
    for (const std::string& t : tables) {
        Written::Rows rows{t, columnsOf(*db, engine, t), {}};
        rows.rows = db->query("SELECT * FROM " + t + " WHERE salesman = $1",
                              {of::Value(std::int64_t{salesman})});
        w.count += static_cast<int>(rows.rows.size());
        w.office.push_back(std::move(rows));
    }
    for (const char* f : files)
        w.device.push_back({f, rs::readFile((dataDir / f).string())});
    return w;
}

// The floor's database made ready: the captured tables' rows of the salesman removed, so that
// the floor adds them all again.
void clearWritten(const std::string& target, const Written& w, int salesman) {
    auto db = of::connect(target, false);
    for (const auto& t : w.office)
        db->execute("DELETE FROM " + t.table + " WHERE salesman = $1",
                    {of::Value(std::int64_t{salesman})});
}

// The captured bytes are lent to the write, not copied: the floor holds no copy of its own.
void writeFloor(const std::string& target, Written& w, const fs::path& dataDir) {
    auto db = of::connect(target, false);
    db->begin();
    for (const auto& t : w.office)
        db->insertRows(t.table, t.columns, t.rows);
    db->commit();
    std::vector<rs::FileWrite> writes;
    for (auto& f : w.device)
        writes.push_back({(dataDir / f.path).string(), std::move(f.bytes)});
    struct GiveBack {
        Written& w;
        std::vector<rs::FileWrite>& writes;
        ~GiveBack() {
            for (std::size_t i = 0; i < writes.size(); ++i)
                w.device[i].bytes = std::move(writes[i].bytes);
        }
    } giveBack{w, writes};
    rs::writeFilesTogether(writes);
}

struct Setup {
    fs::path root;
    rs::bench::SalesData data;
    fs::path emptyDevice; // a device before its first sync: no articles, customers or sales

    Setup() {
        root = rs::bench::scratchPath("sync-bench");
        fs::create_directories(root);
        data = rs::bench::generate({kArticles, kCustomers, kSales, kSaleLines, 0});
        emptyDevice = root / "empty";
        fs::create_directories(emptyDevice);
        rs::bench::SalesData empty = data;
        empty.articles = headerOnly(data.articles);
        empty.customers = headerOnly(data.customers);
        empty.sales = headerOnly(data.sales);
        empty.saleItems = headerOnly(data.saleItems);
        rs::bench::writeDataDir(empty, emptyDevice.string());
    }
    ~Setup() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The office's catalogue: the 5,000 articles, the 2,000 customers on the route of each of the
// salesmen.
void officeCatalogue(const std::string& target, const Setup& s, int salesmen) {
    auto db = of::connect(target, true);
    of::upgradeSchema(*db);
    of::importCatalogue(*db, of::Catalogue::Articles,
                        forImport(s.data.articles, rs::cols::kQntLeft), "articles", 0);
    of::importCatalogue(*db, of::Catalogue::Customers, forImport(s.data.customers, "duty"),
                        "customers", 1);
    for (int salesman = 2; salesman <= salesmen; ++salesman)
        db->execute("INSERT INTO routes (salesman, customer_id) SELECT $1, id FROM "
                    "office_customers",
                    {of::Value(std::int64_t{salesman})});
}

// The office's day: 100 new prices, and a 200-line load for each salesman.
void officeDay(const std::string& target, int salesmen) {
    auto db = of::connect(target, false);
    std::vector<std::vector<std::string>> prices{{"id", "price"}};
    for (int i = 1; i <= kPrices; ++i)
        prices.push_back(
            {std::to_string(i * 47 % kArticles + 1), std::to_string(i % 9 + 1) + ".25"});
    of::importCatalogue(*db, of::Catalogue::Articles, prices, "prices", 0);
    std::vector<std::vector<std::string>> load{{"article_id", "quantity"}};
    for (int i = 1; i <= kLoadLines; ++i)
        load.push_back({std::to_string(i * 23 % kArticles + 1), std::to_string(i % 12 + 1)});
    for (int salesman = 1; salesman <= salesmen; ++salesman)
        of::storeLoad(*db, salesman, load, "load", "2026-03-16 07:00:00");
}

// The device's day: 1,000 sale lines of 250 sales.
void deviceDay(const fs::path& dir, const Setup& s) {
    save(s.data.sales, dir / rs::files::kSales);
    save(s.data.saleItems, dir / rs::files::kSaleItems);
}

const std::vector<std::string> kFirstTables = {"article_map", "customer_map", "snapshots",
                                               "snapshot_articles", "snapshot_customers"};
const std::vector<std::string> kDailyTables = {"sales", "sale_items", "snapshots",
                                               "snapshot_articles", "snapshot_customers"};

void syncs(Databases& dbs, const Setup& s) {
    const std::string tag = dbs.engine() == of::Engine::SQLite ? "sqlite" : "postgresql";
    const fs::path dir = s.root / tag;
    const fs::path device = dir / "device", floorDevice = dir / "floor";
    fs::create_directories(dir);

    // First sync: the office's catalogue down to an empty device.
    const std::string base = dbs.create("sb_first_" + tag);
    officeCatalogue(base, s, 1);
    std::string target;
    Written first;
    line("sync-first-" + tag, kArticles + kCustomers,
         {[&] {
              copyDir(s.emptyDevice, device);
              target = dbs.copy("sb_first_" + tag, "sb_op_" + tag);
              rs::clearTableCache(); // a sync is a program of its own: it starts with none
          },
          [&] { of::sync(device.string(), "1", target); }},
         {[&] {
              if (first.office.empty())
                  first = capture(
                      target, dbs.engine(), 1, kFirstTables, device,
                      {rs::files::kArticles, rs::files::kCustomers, rs::files::kOfficeRecord});
              copyDir(s.emptyDevice, floorDevice);
              target = dbs.copy("sb_first_" + tag, "sb_floor_" + tag);
          },
          [&] { writeFloor(target, first, floorDevice); }},
         2.0);

    // Daily sync: from the state after the first sync, a day of sales up, prices and a load
    // down.
    const fs::path synced = dir / "synced";
    copyDir(s.emptyDevice, synced);
    const std::string day = dbs.copy("sb_first_" + tag, "sb_day_" + tag);
    of::sync(synced.string(), "1", day);
    officeDay(day, 1);
    deviceDay(synced, s);
    Written daily;
    line("sync-daily-" + tag, kSaleLines + kPrices + kLoadLines,
         {[&] {
              copyDir(synced, device);
              target = dbs.copy("sb_day_" + tag, "sb_op_" + tag);
              rs::clearTableCache();
          },
          [&] { of::sync(device.string(), "1", target); }},
         {[&] {
              if (daily.office.empty())
                  daily = capture(target, dbs.engine(), 1, kDailyTables, device,
                                  {rs::files::kArticles, rs::files::kOfficeRecord});
              copyDir(synced, floorDevice);
              target = dbs.copy("sb_day_" + tag, "sb_floor_" + tag);
              clearWritten(target, daily, 1);
          },
          [&] { writeFloor(target, daily, floorDevice); }},
         2.0);
    for (const char* name : {"sb_first_", "sb_day_", "sb_op_", "sb_floor_"})
        dbs.drop(name + tag);
}

// 20 salesmen's daily syncs into one database: all at once, beside one after another.
void manySalesmen(Databases& dbs, const Setup& s) {
    const fs::path dir = s.root / "many";
    std::vector<fs::path> synced, devices;
    const std::string base = dbs.create("sb_many");
    officeCatalogue(base, s, kSalesmen);
    for (int salesman = 1; salesman <= kSalesmen; ++salesman) {
        synced.push_back(dir / ("synced" + std::to_string(salesman)));
        devices.push_back(dir / ("device" + std::to_string(salesman)));
        copyDir(s.emptyDevice, synced.back());
        of::sync(synced.back().string(), std::to_string(salesman), base);
        deviceDay(synced.back(), s);
    }
    officeDay(base, kSalesmen);
    std::string target;
    auto prepare = [&] {
        for (std::size_t i = 0; i < synced.size(); ++i)
            copyDir(synced[i], devices[i]);
        target = dbs.copy("sb_many", "sb_many_run");
        rs::clearTableCache();
    };
    auto one = [&](std::size_t i) { of::sync(devices[i].string(), std::to_string(i + 1), target); };
    line("sync-20-salesmen-at-once", kSalesmen * (kSaleLines + kPrices + kLoadLines),
         {prepare,
          [&] {
              std::vector<std::thread> threads;
              for (std::size_t i = 0; i < devices.size(); ++i)
                  threads.emplace_back(one, i);
              for (auto& t : threads)
                  t.join();
          }},
         {prepare,
          [&] {
              for (std::size_t i = 0; i < devices.size(); ++i)
                  one(i);
          }},
         1.0);
    dbs.drop("sb_many_run");
    dbs.drop("sb_many");
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            gRounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            std::fprintf(stderr, "usage: sync_bench [--rounds=N]\n");
            return 2;
        }
    }
    try {
        Setup s;
        Databases sqlite(of::Engine::SQLite, s.root, "");
        syncs(sqlite, s);
        const std::string server = rs::bench::pgServerUri();
        if (server.empty() || !of::postgresAvailable()) {
            std::fprintf(stderr, "sync_bench: no PostgreSQL server (RS_PGSERVER); its lines are "
                                 "left out\n");
            return 0;
        }
        Databases pg(of::Engine::PostgreSQL, s.root, server);
        syncs(pg, s);
        manySalesmen(pg, s);
    } catch (const rs::Error& e) {
        std::fprintf(stderr, "sync_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
