// The delete checks of the article and customer lists on years of sales (250,000 sale
// lines), beside the bare load of the same file in the same run, and the article list's
// building. The check's time over the load's is what the user waits beyond the unavoidable.

#include "datagen.h"
#include "harness.h"

#include "base/messages.h"
#include "base/paths.h"
#include "nomenclatures/nomenclatures.h"
#include "storage/datafiles.h"
#include "storage/salecounts.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using rs::Table;

// The data directory, written once; the message boxes answer silently.
void ready() {
    static const bool done = [] {
        fs::path d = rs::bench::scratchPath("nombench");
        fs::create_directories(d / "data");
        rs::setAppDir(d.string());
        rs::setMessageSink([](rs::MessageKind, const std::string&) { return true; });
        rs::bench::writeDataDir(rs::bench::generate(rs::bench::DataSize{}), rs::dataDir());
        return true;
    }();
    (void)done;
}

// An article (customer) that has sale lines (sales), so the delete is refused and the
// benchmark can repeat it on unchanged files.
template <class Count> int withSales(Count count) {
    for (int id = 1; id < 100; ++id)
        if (count(id) > 0)
            return id;
    return -1;
}

void LoadSaleItems(benchmark::State& st) {
    ready();
    for (auto _ : st) {
        Table t;
        rs::LoadSaleItems(t);
        benchmark::DoNotOptimize(t);
    }
}

void CountArticleSales(benchmark::State& st) {
    ready();
    for (auto _ : st)
        benchmark::DoNotOptimize(rs::CountArticleSales(1234));
}

void DeleteArticleRefused(benchmark::State& st) {
    ready();
    const std::string id = std::to_string(withSales(rs::CountArticleSales));
    Table cache;
    for (auto _ : st)
        if (rs::deleteArticle(cache, id))
            st.SkipWithError("the article had no sale lines");
}

void LoadSales(benchmark::State& st) {
    ready();
    for (auto _ : st) {
        Table t;
        rs::LoadSales(t);
        benchmark::DoNotOptimize(t);
    }
}

void CountCustomerSales(benchmark::State& st) {
    ready();
    for (auto _ : st)
        benchmark::DoNotOptimize(rs::CountCustomerSales(123));
}

void DeleteCustomerRefused(benchmark::State& st) {
    ready();
    const std::string id = std::to_string(withSales(rs::CountCustomerSales));
    Table cache;
    for (auto _ : st)
        if (rs::deleteCustomer(cache, id))
            st.SkipWithError("the customer had no sales");
}

void BuildArticleList(benchmark::State& st) {
    ready();
    Table list;
    for (auto _ : st)
        rs::buildArticleList(list);
}

BENCHMARK(LoadSaleItems)->Unit(benchmark::kMillisecond);
BENCHMARK(CountArticleSales)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteArticleRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSales)->Unit(benchmark::kMillisecond);
BENCHMARK(CountCustomerSales)->Unit(benchmark::kMillisecond);
BENCHMARK(DeleteCustomerRefused)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildArticleList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
