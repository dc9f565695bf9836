// The whole sale commit (five files loaded, changed and replaced as one, then the receipt and
// the invoice) on years of one salesman's data, next to one load and one save of each file
// the commit rewrites.

#include "datagen.h"
#include "harness.h"

#include "base/messages.h"
#include "base/paths.h"
#include "records/records.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/datafiles.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using rs::Table;

// The benchmark data directory, written once: 2,000 articles, 2,000 customers, 50,000 sales
// with 250,000 sale lines.
const std::string& dataDirReady() {
    static const std::string dir = [] {
        fs::path d = rs::bench::scratchPath("salebench");
        fs::create_directories(d / "data");
        rs::setAppDir(d.string());
        rs::bench::DataSize size;
        size.articles = 2'000;
        size.customers = 2'000;
        size.sales = 50'000;
        size.saleLines = 250'000;
        rs::bench::writeDataDir(rs::bench::generate(size), rs::dataDir());
        // Messages would only slow the runs; none is expected.
        rs::setMessageSink([](rs::MessageKind, const std::string& text) {
            std::cerr << text << '\n';
            return true;
        });
        return rs::dataDir();
    }();
    return dir;
}

void CommitSale(benchmark::State& st) {
    dataDirReady();
    int customer = 1;
    for (auto _ : st) {
        st.PauseTiming();
        rs::Sale sale;
        rs::bench::enterSale(sale, customer);
        customer = customer % 2'000 + 1;
        const double total = sale.fixTotal();
        st.ResumeTiming();
        rs::StoredSale stored = rs::CommitSale(sale, total, {1, 1, 1, total / 2}, {});
        benchmark::DoNotOptimize(stored);
    }
}
BENCHMARK(CommitSale)->Unit(benchmark::kMillisecond)->MinTime(5.0);

void LoadFile(benchmark::State& st, const char* file) {
    const std::string path = dataDirReady() + file;
    for (auto _ : st) {
        Table t;
        rs::LoadTable(t, path);
        benchmark::DoNotOptimize(t);
    }
}

void SaveFile(benchmark::State& st, const char* file) {
    const std::string path = dataDirReady() + file;
    Table t;
    rs::LoadTable(t, path);
    for (auto _ : st)
        rs::SaveTable(t, path);
}

#define RS_FILE_BENCH(name, file)                                                                  \
    BENCHMARK_CAPTURE(LoadFile, name, file)->Unit(benchmark::kMillisecond);                        \
    BENCHMARK_CAPTURE(SaveFile, name, file)->Unit(benchmark::kMillisecond)

RS_FILE_BENCH(sales, rs::files::kSales);
RS_FILE_BENCH(sale_items, rs::files::kSaleItems);
RS_FILE_BENCH(articles, rs::files::kArticles);
RS_FILE_BENCH(company_data, rs::files::kCompanyData);
RS_FILE_BENCH(customers, rs::files::kCustomers);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(fs::path(dataDirReady()).parent_path().parent_path(), ignored);
    return 0;
}
