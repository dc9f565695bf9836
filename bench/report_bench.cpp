// The sales report over years of sales (50,000 sales, 2,000 customers): the whole build as
// the report window runs it, beside the load of its two files alone, the build on tables
// already loaded, and the customer join by one map against a search of the customers per
// sale row.

#include "datagen.h"
#include "harness.h"

#include "base/paths.h"
#include "reports/reports.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kSales = 50'000;
constexpr int kCustomers = 2'000;

struct DataSet {
    fs::path dir;
    rs::Table sales, customers;
    // The sales table in the join's shape: customer id in column 4, an empty column 5.
    rs::Table joinInput;

    DataSet() {
        dir = rs::bench::scratchPath("report-bench");
        fs::create_directories(dir / "data");
        rs::setAppDir(dir.string());
        rs::bench::DataSize size;
        size.customers = kCustomers;
        size.sales = kSales;
        size.saleLines = kSales; // sale_items.xml is not read here
        size.articles = 100;
        size.payments = 1;
        rs::bench::writeDataDir(rs::bench::generate(size), (dir / "data").string());
        rs::LoadSales(sales);
        rs::LoadCustomers(customers);
        joinInput = rs::Table::fromRows(
            {{"id", "sale_date", "invoice_no", "sale_total", "customer_id", ""}});
        joinInput.setRowCount(sales.rowCount());
        const int customerCol = rs::FindColumn(sales, rs::cols::kCustomerId);
        for (int r = 1; r < sales.rowCount(); ++r)
            joinInput.setCell(4, r, sales.cell(customerCol, r));
    }
    ~DataSet() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

DataSet& data() {
    static auto set = std::make_unique<DataSet>();
    return *set;
}

void LoadSalesAndCustomers(benchmark::State& state) {
    data();
    for (auto _ : state) {
        rs::Table sales, customers;
        rs::LoadSales(sales);
        rs::LoadCustomers(customers);
        benchmark::DoNotOptimize(sales.rowCount() + customers.rowCount());
    }
}

void SalesReport_FromFiles(benchmark::State& state) {
    data();
    rs::Table report, store;
    std::string total;
    for (auto _ : state) {
        total = rs::BuildReport(rs::kSalesReport, report, store);
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel(total);
}

void SalesReport_FromLoadedTables(benchmark::State& state) {
    const DataSet& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        rs::Table report = d.sales;
        state.ResumeTiming();
        rs::BuildSalesReport(report, d.customers);
        benchmark::DoNotOptimize(rs::ReportTotal(report));
    }
}

void Join_OneMap(benchmark::State& state) {
    const DataSet& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        rs::Table report = d.joinInput;
        state.ResumeTiming();
        rs::JoinCustomers(report, 4, d.customers);
        benchmark::DoNotOptimize(report.cell(4, 1));
    }
}

// The join as a search of the customers table from the top for every sale row.
void Join_SearchPerRow(benchmark::State& state) {
    const DataSet& d = data();
    const int id = rs::FindColumn(d.customers, "id");
    const int name = rs::FindColumn(d.customers, "name");
    const int bulstat = rs::FindColumn(d.customers, "bulstat");
    for (auto _ : state) {
        state.PauseTiming();
        rs::Table report = d.joinInput;
        state.ResumeTiming();
        for (int r = 1; r < report.rowCount(); ++r) {
            int found = rs::FindRow(d.customers, id, report.cell(4, r));
            if (found > 0) {
                report.setCell(4, r, d.customers.cell(name, found));
                report.setCell(5, r, d.customers.cell(bulstat, found));
            }
        }
        benchmark::DoNotOptimize(report.cell(4, 1));
    }
}

} // namespace

BENCHMARK(LoadSalesAndCustomers)->Unit(benchmark::kMillisecond);
BENCHMARK(SalesReport_FromFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(SalesReport_FromLoadedTables)->Unit(benchmark::kMillisecond);
BENCHMARK(Join_OneMap)->Unit(benchmark::kMillisecond);
BENCHMARK(Join_SearchPerRow)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
