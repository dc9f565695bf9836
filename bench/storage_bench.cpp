// Table file load and save on years of sale lines, against a bare pugixml parse and
// serialize of the same bytes in the same run, and a few table operations on big files.
// After the runs a summary gives the ratios (ours / pugixml), the growth from the half size
// to the full size, and the peak heap of one load and one save.

#include "datagen.h"

#include "base/paths.h"
#include "sales/ledger.h"
#include "storage/datafiles.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <unistd.h>

// ---- heap accounting: every operator new and every pugixml allocation ----

namespace {
std::size_t gHeapNow = 0, gHeapPeak = 0;

void* counted(std::size_t n) {
    // The size sits in front of the block, so that a free knows what it gives back.
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!p)
        return nullptr;
    *p = n;
    gHeapNow += n;
    gHeapPeak = std::max(gHeapPeak, gHeapNow);
    return reinterpret_cast<char*>(p) + 16;
}

void uncounted(void* q) {
    if (!q)
        return;
    auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
    gHeapNow -= *p;
    std::free(p);
}

// Peak heap growth while fn runs.
std::size_t peakOf(const std::function<void()>& fn) {
    const std::size_t base = gHeapNow;
    gHeapPeak = gHeapNow;
    fn();
    return gHeapPeak - base;
}
} // namespace

void* operator new(std::size_t n) {
    if (void* p = counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}

namespace {

namespace fs = std::filesystem;
using rs::Table;

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// One data set per size of sale_items.xml, made once.
struct DataSet {
    rs::bench::SalesData data;
    std::string saleItemsBytes;
    pugi::xml_document pugiDoc;
};

const fs::path& workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("routesales-bench-" + std::to_string(::getpid()));
        fs::create_directories(d / "data");
        rs::setAppDir(d.string());
        return d;
    }();
    return dir;
}

DataSet& dataSet(long lines) {
    static std::map<long, std::unique_ptr<DataSet>> sets;
    auto& s = sets[lines];
    if (!s) {
        s = std::make_unique<DataSet>();
        rs::bench::DataSize size;
        size.saleLines = static_cast<int>(lines);
        size.sales = static_cast<int>(lines / 5);
        s->data = rs::bench::generate(size);
        s->saleItemsBytes = rs::serializeTable(s->data.saleItems);
        if (!s->pugiDoc.load_buffer(s->saleItemsBytes.data(), s->saleItemsBytes.size()))
            std::abort();
    }
    return *s;
}

// The full data directory for the table operations.
const std::string& dataDirReady() {
    static const std::string dir = [] {
        workDir();
        rs::bench::writeDataDir(dataSet(250'000).data, rs::dataDir());
        return rs::dataDir();
    }();
    return dir;
}

void setBytes(benchmark::State& st, const DataSet& d) {
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) *
                         static_cast<std::int64_t>(d.saleItemsBytes.size()));
}

void Load_Ours(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    for (auto _ : st) {
        Table t;
        rs::parseTable(t, d.saleItemsBytes, "sale_items.xml");
        benchmark::DoNotOptimize(t);
    }
    setBytes(st, d);
}

void Load_Pugixml(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    for (auto _ : st) {
        pugi::xml_document doc;
        auto ok = doc.load_buffer(d.saleItemsBytes.data(), d.saleItemsBytes.size());
        benchmark::DoNotOptimize(ok);
    }
    setBytes(st, d);
}

// The floor under our load: Expat with empty element handlers.
void Load_ExpatOnly(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    for (auto _ : st) {
        XML_Parser p = XML_ParserCreate("UTF-8");
        XML_SetElementHandler(
            p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
        auto ok =
            XML_Parse(p, d.saleItemsBytes.data(), static_cast<int>(d.saleItemsBytes.size()), 1);
        benchmark::DoNotOptimize(ok);
        XML_ParserFree(p);
    }
    setBytes(st, d);
}

void Save_Ours(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    for (auto _ : st) {
        std::string bytes = rs::serializeTable(d.data.saleItems);
        benchmark::DoNotOptimize(bytes);
    }
    setBytes(st, d);
}

void Save_Pugixml(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    for (auto _ : st) {
        StringWriter w;
        d.pugiDoc.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
        benchmark::DoNotOptimize(w.out);
    }
    setBytes(st, d);
}

// With the file system: read, or temporary file + fsync + rename.
void LoadFile_Ours(benchmark::State& st) {
    const std::string path = dataDirReady() + rs::files::kSaleItems;
    for (auto _ : st) {
        Table t;
        rs::LoadTable(t, path);
        benchmark::DoNotOptimize(t);
    }
}

void SaveFile_Ours(benchmark::State& st) {
    dataDirReady();
    const std::string path = (workDir() / "sale_items_copy.xml").string();
    Table t = dataSet(250'000).data.saleItems;
    for (auto _ : st)
        rs::SaveTable(t, path);
}

void AddPayment(benchmark::State& st) {
    dataDirReady();
    for (auto _ : st)
        rs::AddPayment(17, 25.5);
}

void CountArticleSales(benchmark::State& st) {
    dataDirReady();
    for (auto _ : st)
        benchmark::DoNotOptimize(rs::CountArticleSales(1234));
}

void FilterRows(benchmark::State& st) {
    const Table& all = dataSet(250'000).data.saleItems;
    for (auto _ : st) {
        st.PauseTiming();
        Table t = all;
        st.ResumeTiming();
        rs::FilterRows(t, "article_id", "1234");
        benchmark::DoNotOptimize(t);
    }
}

void MaxId(benchmark::State& st) {
    const Table& all = dataSet(250'000).data.saleItems;
    for (auto _ : st)
        benchmark::DoNotOptimize(rs::MaxId(all));
}

BENCHMARK(Load_Ours)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_Pugixml)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Load_ExpatOnly)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_Ours)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_Pugixml)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(AddPayment)->Unit(benchmark::kMillisecond);
BENCHMARK(CountArticleSales)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterRows)->Unit(benchmark::kMillisecond);
BENCHMARK(MaxId)->Unit(benchmark::kMillisecond);

// Keeps the CPU time of every run for the summary: on a shared machine it wanders less than
// the wall clock.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration) {
                // With repetitions the fastest one counts: the others met more disturbance.
                const double t =
                    r.GetAdjustedCPUTime() * 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
                auto [it, fresh] = ms.emplace(r.run_name.function_name + "/" + r.run_name.args, t);
                if (!fresh)
                    it->second = std::min(it->second, t);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void summary(const Collector& c) {
    auto at = [&](const std::string& name) {
        auto it = c.ms.find(name);
        return it == c.ms.end() ? 0.0 : it->second;
    };
    std::printf("\nSummary (CPU time, ours / pugixml on the same bytes):\n");
    for (long n : {125'000L, 250'000L}) {
        std::string arg = "/";
        arg += std::to_string(n);
        if (at("Load_Pugixml" + arg) > 0)
            std::printf("  %6ld sale lines, %5.1f MB: load %.2fx (%.1f / %.1f ms), save %.2fx "
                        "(%.1f / %.1f ms)\n",
                        n, static_cast<double>(dataSet(n).saleItemsBytes.size()) / 1e6,
                        at("Load_Ours" + arg) / at("Load_Pugixml" + arg), at("Load_Ours" + arg),
                        at("Load_Pugixml" + arg), at("Save_Ours" + arg) / at("Save_Pugixml" + arg),
                        at("Save_Ours" + arg), at("Save_Pugixml" + arg));
        if (at("Load_ExpatOnly" + arg) > 0)
            std::printf("  %6ld sale lines: Expat alone / pugixml load %.2fx\n", n,
                        at("Load_ExpatOnly" + arg) / at("Load_Pugixml" + arg));
    }
    for (const char* name : {"Load_Ours", "Save_Ours", "Load_Pugixml", "Save_Pugixml"}) {
        const double half = at(std::string(name) + "/125000");
        const double full = at(std::string(name) + "/250000");
        if (half > 0)
            std::printf("  %-13s twice the lines: %.2fx the time (linear 2.00, n log n ~2.12)\n",
                        name, full / half);
    }

    DataSet& d = dataSet(250'000);
    const std::size_t load = peakOf([&] {
        Table t;
        rs::parseTable(t, d.saleItemsBytes, "sale_items.xml");
    });
    const std::size_t pugiLoad = peakOf([&] {
        pugi::xml_document doc;
        doc.load_buffer(d.saleItemsBytes.data(), d.saleItemsBytes.size());
    });
    const std::size_t save = peakOf([&] { rs::serializeTable(d.data.saleItems); });
    const std::size_t table = peakOf([&] { Table t = d.data.saleItems; });
    std::printf("Peak heap, 250000 lines (file %.1f MB, not counted):\n"
                "  load %.1f MB (table alone %.1f MB; pugixml document %.1f MB), save %.1f MB\n",
                static_cast<double>(d.saleItemsBytes.size()) / 1e6, static_cast<double>(load) / 1e6,
                static_cast<double>(table) / 1e6, static_cast<double>(pugiLoad) / 1e6,
                static_cast<double>(save) / 1e6);
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    std::printf("Process peak resident set: %.1f MB\n", static_cast<double>(ru.ru_maxrss) / 1e3);
}

} // namespace

int main(int argc, char** argv) {
    pugi::set_memory_management_functions(counted, uncounted);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    summary(collector);
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(workDir(), ec);
    return 0;
}
