// The office database: collecting a year of one salesman's data (50,000 sales, 250,000 sale
// lines, 20,000 payments) into an empty database, beside its floor, the bare bulk insert of the
// same rows through the same engine; and the sales report by customer for one month over ten
// salesmen's years (2.5 million sale lines), beside the bare fetch of that month's sales rows.
// SQLite always; PostgreSQL when RS_PGSERVER names a running tests/office/pgserver state.

#include "datagen.h"
#include "harness.h"

#include "office/collect.h"
#include "office/report.h"
#include "office/schema.h"

#include "base/error.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace rs::office;

namespace {

struct Year {
    fs::path dir;
    DeviceData data;

    Year() {
        dir = rs::bench::scratchPath("office-bench");
        fs::create_directories(dir / "data");
        rs::bench::writeDataDir(rs::bench::generate({}), (dir / "data").string());
        data = readDataDirectory((dir / "data").string());
    }
    ~Year() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dataDir() const { return (dir / "data").string(); }
};

Year& year() {
    static Year y;
    return y;
}

// A new, empty database of the engine for each run; nullopt when PostgreSQL is not there.
class Targets {
public:
    std::optional<std::string> fresh(Engine engine) {
        ++count_;
        if (engine == Engine::SQLite) {
            const fs::path file = year().dir / ("office" + std::to_string(count_) + ".db");
            return file.string();
        }
        const std::string server = rs::bench::pgServerUri();
        if (server.empty() || !postgresAvailable())
            return std::nullopt;
        const std::string name = "bench" + std::to_string(count_);
        // A name made here: CREATE DATABASE takes no parameter.
        connect(server, false)->execute("CREATE DATABASE " + name);
        return rs::bench::withDatabase(server, name);
    }

private:
    int count_ = 0;
};

Targets& targets() {
    static Targets t;
    return t;
}

std::optional<std::string> freshOrSkip(benchmark::State& state, Engine engine) {
    auto target = targets().fresh(engine);
    if (!target)
        state.SkipWithError("no PostgreSQL server (RS_PGSERVER)");
    return target;
}

std::vector<Row> keyed(const std::vector<Row>& rows) {
    std::vector<Row> out;
    out.reserve(rows.size());
    for (const Row& r : rows) {
        Row k{Value(std::int64_t{1})};
        k.insert(k.end(), r.begin(), r.end());
        out.push_back(std::move(k));
    }
    return out;
}

// The whole command: check and load of the data directory, the lookup of what the database
// holds, the inserts and the snapshot, one transaction.
void Collect(benchmark::State& state, Engine engine) {
    const Year& y = year();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = freshOrSkip(state, engine);
        if (!target)
            break;
        upgradeSchema(*connect(*target, true));
        state.ResumeTiming();
        CollectResult r = collect(y.dataDir(), "1", *target);
        benchmark::DoNotOptimize(r);
    }
}

// The floor: the same sales, sale lines and payments, already converted, inserted in one
// transaction into the same empty tables with the engine's bulk path, and nothing else.
void BareInsert(benchmark::State& state, Engine engine) {
    const Year& y = year();
    const auto sales = keyed(y.data.sales), items = keyed(y.data.saleItems),
               payments = keyed(y.data.payments);
    for (auto _ : state) {
        state.PauseTiming();
        auto target = freshOrSkip(state, engine);
        if (!target)
            break;
        auto db = connect(*target, true);
        upgradeSchema(*db);
        state.ResumeTiming();
        db->begin();
        db->insertRows("sales",
                       {"salesman", "id", "sale_date", "customer_id", "invoice_no", "sale_total",
                        "paid_sum", "invoice_type", "payment_type", "payment_method"},
                       sales);
        db->insertRows("sale_items",
                       {"salesman", "id", "sale_id", "article_id", "given_qnt", "sale_price"},
                       items);
        db->insertRows("payments", {"salesman", "id", "payment_date", "customer_id", "paid_sum"},
                       payments);
        db->commit();
    }
}

// The check and load of the data directory alone: what the collect spends before the database.
void ReadDataDirectory(benchmark::State& state) {
    const Year& y = year();
    for (auto _ : state)
        benchmark::DoNotOptimize(readDataDirectory(y.dataDir()));
}

// A connection to ten salesmen's years (the one year under ten codes) in a database of the
// engine, filled at the first call; nullptr, the benchmark skipped, without the engine.
std::unique_ptr<Connection> tenYears(benchmark::State& state, Engine engine) {
    static std::map<Engine, std::optional<std::string>> filled;
    auto it = filled.find(engine);
    if (it == filled.end()) {
        auto target = targets().fresh(engine);
        if (target) {
            auto db = connect(*target, true);
            upgradeSchema(*db);
            for (int salesman = 1; salesman <= 10; ++salesman)
                store(*db, salesman, year().data, {2026, 12, 15, 18, 0, 0});
        }
        it = filled.emplace(engine, target).first;
    }
    if (!it->second) {
        state.SkipWithError("no PostgreSQL server (RS_PGSERVER)");
        return nullptr;
    }
    return connect(*it->second, false);
}

const char* const kMonthFrom = "2022-03-01";
const char* const kMonthTo = "2022-03-31";

void SalesByCustomerOneMonth(benchmark::State& state, Engine engine) {
    auto db = tenYears(state, engine);
    if (!db)
        return;
    ReportRequest request;
    request.kind = ReportKind::Sales;
    request.by = ReportKey::Customer;
    request.from = rs::parseIsoDate(kMonthFrom);
    request.to = rs::parseIsoDate(kMonthTo);
    std::size_t rows = 0;
    for (auto _ : state) {
        Report r = buildReport(*db, request);
        rows = r.rows.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The floor: the month's sales rows fetched as they are, without grouping or names.
void MonthOfSalesFetched(benchmark::State& state, Engine engine) {
    auto db = tenYears(state, engine);
    if (!db)
        return;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = db->query("SELECT salesman, customer_id, sale_total, paid_sum FROM sales "
                           "WHERE sale_date >= $1 AND sale_date < $2",
                           {Value(std::string(kMonthFrom)), Value(std::string("2022-04-01"))});
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

} // namespace

BENCHMARK(ReadDataDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Collect, SQLite, Engine::SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BareInsert, SQLite, Engine::SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Collect, PostgreSQL, Engine::PostgreSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BareInsert, PostgreSQL, Engine::PostgreSQL)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(SalesByCustomerOneMonth, SQLite, Engine::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MonthOfSalesFetched, SQLite, Engine::SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SalesByCustomerOneMonth, PostgreSQL, Engine::PostgreSQL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MonthOfSalesFetched, PostgreSQL, Engine::PostgreSQL)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
