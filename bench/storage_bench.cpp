// Table file load and save on years of sale lines, against a bare pugixml parse and
// serialize of the same bytes in the same run, the whole commit of a sale against the floor
// of writing its bytes once, and a few table operations on big files. After the runs a
// summary gives the ratios (ours / pugixml; min, median and max over the repetitions), the
// growth from the half size to the full size, and the peak heap of loads and saves.

#include "datagen.h"
#include "harness.h"

#include "base/conversions.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "sales/ledger.h"
#include "storage/archive.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablecache.h"
#include "storage/tablefile.h"
#include "storage/tables.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <vector>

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
        fs::path d = rs::bench::scratchPath("bench");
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

// The same file after a sale of five lines, made from the bytes before it (the sale commit's
// save of sale_items.xml), beside Save_Ours.
void Save_Appended(benchmark::State& st) {
    DataSet& d = dataSet(st.range(0));
    const Table& base = d.data.saleItems;
    Table t = base;
    for (int i = 0; i < 5; ++i) {
        const int r = t.appendRow();
        for (int c = 0; c < t.colCount(); ++c)
            t.setCell(c, r, base.cell(c, 1 + i));
    }
    for (auto _ : st) {
        auto bytes = rs::detail::serializeAppended(base, d.saleItemsBytes, t);
        if (!bytes)
            st.SkipWithError("the append writer declined");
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

// With the file system: read, or temporary file + fsync + rename. The first load of a file
// parses it; the next ones find it unchanged in the cache.
void LoadFile_First(benchmark::State& st) {
    const std::string path = dataDirReady() + rs::files::kSaleItems;
    for (auto _ : st) {
        rs::clearTableCache();
        Table t;
        rs::LoadTable(t, path);
        benchmark::DoNotOptimize(t);
    }
}

void LoadFile_Cached(benchmark::State& st) {
    const std::string path = dataDirReady() + rs::files::kSaleItems;
    Table warm;
    rs::LoadTable(warm, path);
    for (auto _ : st) {
        Table t;
        rs::LoadTable(t, path);
        benchmark::DoNotOptimize(t);
    }
}

// ---- the commit of one sale: load, change and save the five files it changes ----

struct CommitFiles {
    std::vector<std::string> paths; // sales, sale_items, articles, company_data, customers
    std::vector<std::string> bytes; // their bytes as first written, for the floor
};

const CommitFiles& commitFiles(long lines) {
    static std::map<long, CommitFiles> sets;
    auto& f = sets[lines];
    if (f.paths.empty()) {
        const fs::path dir = workDir() / ("commit-" + std::to_string(lines));
        fs::create_directories(dir);
        DataSet& d = dataSet(lines);
        const std::pair<const Table*, const char*> five[] = {
            {&d.data.sales, rs::files::kSales},
            {&d.data.saleItems, rs::files::kSaleItems},
            {&d.data.articles, rs::files::kArticles},
            {&d.data.companyData, rs::files::kCompanyData},
            {&d.data.customers, rs::files::kCustomers},
        };
        for (const auto& [table, name] : five) {
            Table t = *table;
            f.paths.push_back((dir / name).string());
            t.saveFlags = rs::SaveFlags{};
            f.bytes.push_back(rs::serializeTable(t));
            rs::writeFile(f.paths.back(), f.bytes.back());
        }
    }
    return f;
}

// One sale of five lines on the five files: loaded, changed, written together.
void commitOneSale(const std::vector<std::string>& paths) {
    Table sales, items, articles, company, customers;
    rs::LoadTable(sales, paths[0]);
    rs::LoadTable(items, paths[1]);
    rs::LoadTable(articles, paths[2]);
    rs::LoadTable(company, paths[3]);
    rs::LoadTable(customers, paths[4]);
    // Its row, its lines, stock, the invoice number, the debt.
    const int saleId = rs::MaxId(sales) + 1;
    const int sale = sales.appendRow();
    sales.setCell(0, sale, std::to_string(saleId));
    sales.setCell(4, sale, "12.50");
    int lineId = rs::MaxId(items);
    for (int k = 0; k < 5; ++k) {
        const int line = items.appendRow();
        items.setCell(0, line, std::to_string(++lineId));
        items.setCell(1, line, std::to_string(saleId));
        items.setCell(2, line, std::to_string(1 + k));
        items.setCell(3, line, "1");
        items.setCell(4, line, "2.50");
    }
    for (int k = 1; k <= 5; ++k)
        articles.setCell(2, k, std::to_string(sale % 1000));
    company.setCell(company.colCount() - 1, 1, std::to_string(saleId + 1));
    customers.setCell(9, 1 + sale % (customers.rowCount() - 1), "12.50");
    std::vector<rs::FileWrite> writes;
    writes.reserve(5);
    writes.push_back(rs::tableWrite(sales, paths[0]));
    writes.push_back(rs::tableWrite(items, paths[1]));
    writes.push_back(rs::tableWrite(articles, paths[2]));
    writes.push_back(rs::tableWrite(company, paths[3]));
    writes.push_back(rs::tableWrite(customers, paths[4]));
    rs::writeFilesTogether(writes);
}

void SaleCommit(benchmark::State& st) {
    const CommitFiles& f = commitFiles(st.range(0));
    Table warm;
    for (const auto& p : f.paths)
        rs::LoadTable(warm, p);
    for (auto _ : st)
        commitOneSale(f.paths);
}

// The floor: the same five files' bytes written once each (temporary file, flush, rename).
void SaleCommitFloor(benchmark::State& st) {
    const CommitFiles& f = commitFiles(st.range(0));
    const fs::path dir = workDir() / ("floor-" + std::to_string(st.range(0)));
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (const auto& p : f.paths)
        paths.push_back((dir / fs::path(p).filename()).string());
    for (auto _ : st)
        for (std::size_t i = 0; i < paths.size(); ++i)
            rs::writeFile(paths[i], f.bytes[i]);
}

// ---- the archive: 200,000 of 250,000 sale lines moved out ----

// The first day that stays when the sales of about the first 200,000 lines leave.
rs::Day archiveDay() {
    const Table& items = dataSet(250'000).data.saleItems;
    const Table& sales = dataSet(250'000).data.sales;
    const int sale = rs::TextToInt(items.cell(1, 200'000));
    return *rs::parseDateTimeText(sales.cell(1, sale)); // sale ids are their rows
}

const fs::path& archiveSource() {
    static const fs::path dir = [] {
        const fs::path d = workDir() / "archive-source";
        fs::create_directories(d);
        rs::bench::writeDataDir(dataSet(250'000).data, d.string());
        return d;
    }();
    return dir;
}

// A fresh copy of the full data directory, and no archive.
void freshArchiveRun(const fs::path& data, const fs::path& archive) {
    fs::remove_all(archive);
    fs::remove_all(data);
    fs::create_directories(data);
    for (const std::string& name : rs::files::all())
        fs::copy_file(archiveSource() / name, data / name);
}

const fs::path kArchiveData = "archive-run-data", kArchiveTo = "archive-run-archive";

void Archive(benchmark::State& st) {
    const fs::path data = workDir() / kArchiveData, archive = workDir() / kArchiveTo;
    const rs::Day day = archiveDay();
    for (auto _ : st) {
        st.PauseTiming();
        freshArchiveRun(data, archive);
        st.ResumeTiming();
        const rs::ArchiveResult r = rs::archiveBefore(data.string(), day, archive.string());
        st.counters["lines_moved"] = r.saleItems;
    }
}

// The floor: each file the archive writes (seven in the archive, three in the data
// directory) written once with its bytes.
void ArchiveFloor(benchmark::State& st) {
    const fs::path data = workDir() / kArchiveData, archive = workDir() / kArchiveTo;
    freshArchiveRun(data, archive);
    rs::archiveBefore(data.string(), archiveDay(), archive.string());
    std::vector<std::pair<std::string, std::string>> files; // name in the floor dir, bytes
    for (const std::string& name : rs::files::all())
        files.emplace_back("archive-" + name, rs::readFile((archive / name).string()));
    for (const char* name : {rs::files::kSales, rs::files::kSaleItems, rs::files::kPayments})
        files.emplace_back(std::string("data-") + name, rs::readFile((data / name).string()));
    const fs::path floor = workDir() / "archive-floor";
    fs::create_directories(floor);
    for (auto _ : st)
        for (const auto& [name, bytes] : files)
            rs::writeFile((floor / name).string(), bytes);
}

// The same sale as SaleCommit/250000, on the data directory after the archive.
void SaleCommitArchived(benchmark::State& st) {
    static const std::vector<std::string> paths = [] {
        const fs::path data = workDir() / "archived-data";
        freshArchiveRun(data, workDir() / "archived-archive");
        rs::archiveBefore(data.string(), archiveDay(), (workDir() / "archived-archive").string());
        std::vector<std::string> p;
        for (const char* name : {rs::files::kSales, rs::files::kSaleItems, rs::files::kArticles,
                                 rs::files::kCompanyData, rs::files::kCustomers})
            p.push_back((data / name).string());
        return p;
    }();
    Table warm;
    for (const auto& p : paths)
        rs::LoadTable(warm, p);
    for (auto _ : st)
        commitOneSale(paths);
}

void SaveFile_Ours(benchmark::State& st) {
    dataDirReady();
    const std::string path = (workDir() / "sale_items_copy.xml").string();
    Table t = dataSet(250'000).data.saleItems;
    for (auto _ : st)
        rs::SaveTable(t, path);
}

// The payment row and the lowered duty, written together as the program does.
void DebtPayment(benchmark::State& st) {
    dataDirReady();
    for (auto _ : st)
        rs::RecordDebtPayment(17, 25.5);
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
BENCHMARK(Save_Appended)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(Save_Pugixml)->Arg(125'000)->Arg(250'000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFile_First)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadFile_Cached)->Unit(benchmark::kMillisecond);
BENCHMARK(SaleCommit)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(250'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SaleCommitFloor)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(250'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Archive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArchiveFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaleCommitArchived)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveFile_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(DebtPayment)->Unit(benchmark::kMillisecond);
BENCHMARK(CountArticleSales)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterRows)->Unit(benchmark::kMillisecond);
BENCHMARK(MaxId)->Unit(benchmark::kMillisecond);

// Keeps the time of every repetition for the summary: CPU time for the parses and
// serializations (on a shared machine it wanders less than the wall clock), wall time for
// what waits on the disk.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration) {
                const std::string& fn = r.run_name.function_name;
                const bool wall = fn.rfind("SaleCommit", 0) == 0 || fn.rfind("Archive", 0) == 0;
                const double t = (wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()) * 1e3 /
                                 benchmark::GetTimeUnitMultiplier(r.time_unit);
                std::string name = r.benchmark_name();
                const auto wallMark = name.find("/real_time");
                if (wallMark != std::string::npos)
                    name.erase(wallMark);
                ms[name].push_back(t);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

void summary(const Collector& c) {
    auto times = [&](const std::string& name) {
        auto it = c.ms.find(name);
        return it == c.ms.end() ? std::vector<double>{} : it->second;
    };
    // Repetition by repetition, so that both sides of a ratio met the same machine.
    auto ratios = [&](const std::string& a, const std::string& b) {
        const auto x = times(a), y = times(b);
        std::vector<double> r;
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            r.push_back(x[i] / y[i]);
        return spreadOf(r);
    };
    auto print = [](const char* what, const Spread& s) {
        std::printf("  %-44s min %.2fx  median %.2fx  max %.2fx\n", what, s.min, s.median, s.max);
    };
    std::printf("\nSummary (CPU time; ratios per repetition, min / median / max):\n");
    for (long n : {125'000L, 250'000L}) {
        std::string arg = "/";
        arg += std::to_string(n);
        if (times("Load_Pugixml" + arg).empty())
            continue;
        std::printf(" %ld sale lines, %.1f MB: ours %.1f ms, pugixml %.1f ms (medians)\n", n,
                    static_cast<double>(dataSet(n).saleItemsBytes.size()) / 1e6,
                    spreadOf(times("Load_Ours" + arg)).median,
                    spreadOf(times("Load_Pugixml" + arg)).median);
        print("load ours / pugixml load_buffer", ratios("Load_Ours" + arg, "Load_Pugixml" + arg));
        print("save ours / pugixml save", ratios("Save_Ours" + arg, "Save_Pugixml" + arg));
        if (!times("Load_ExpatOnly" + arg).empty())
            print("Expat alone / pugixml load_buffer",
                  ratios("Load_ExpatOnly" + arg, "Load_Pugixml" + arg));
    }
    for (const char* name : {"Load_Ours", "Save_Ours", "Load_Pugixml", "Save_Pugixml"}) {
        const std::string label = std::string(name) + " twice the lines (250k / 125k)";
        if (!times(std::string(name) + "/125000").empty())
            print(label.c_str(),
                  ratios(std::string(name) + "/250000", std::string(name) + "/125000"));
    }
    if (!times("SaleCommit/1000").empty()) {
        std::printf(" Sale commit (wall time, five files loaded, changed, written together):\n");
        for (long n : {1'000L, 10'000L, 100'000L, 250'000L}) {
            std::string arg = "/";
            arg += std::to_string(n);
            const Spread ours = spreadOf(times("SaleCommit" + arg));
            const Spread floor = spreadOf(times("SaleCommitFloor" + arg));
            const Spread r = ratios("SaleCommit" + arg, "SaleCommitFloor" + arg);
            std::printf("  %6ld lines: commit %.1f ms, floor %.1f ms (medians); commit / floor "
                        "min %.2fx median %.2fx max %.2fx\n",
                        n, ours.median, floor.median, r.min, r.median, r.max);
        }
    }

    if (!times("Archive").empty() && !times("ArchiveFloor").empty()) {
        const Spread a = spreadOf(times("Archive")), floor = spreadOf(times("ArchiveFloor"));
        const Spread r = ratios("Archive", "ArchiveFloor");
        std::printf(" Archive of the lines before %04d-%02d-%02d, 250000 lines (wall time):\n"
                    "  archive %.1f ms, floor (its ten files written once) %.1f ms (medians); "
                    "archive / floor min %.2fx median %.2fx max %.2fx\n",
                    archiveDay().year, archiveDay().month, archiveDay().day, a.median, floor.median,
                    r.min, r.median, r.max);
    }
    if (!times("SaleCommitArchived").empty() && !times("SaleCommit/250000").empty()) {
        const Spread after = spreadOf(times("SaleCommitArchived"));
        const Spread r = ratios("SaleCommitArchived", "SaleCommit/250000");
        std::printf(" Sale after the archive: %.1f ms (median); after / before (250000 lines) "
                    "min %.2fx median %.2fx max %.2fx\n",
                    after.median, r.min, r.median, r.max);
    }

    // A commit's peak heap against the five finished tables it holds, at 250000 lines, the
    // table cache holding the files' tables as it does from one sale to the next (their rows
    // shared with the tables loaded from it, so not counted twice).
    {
        const CommitFiles& f = commitFiles(250'000);
        rs::clearTableCache();
        const std::size_t base = gHeapNow;
        {
            std::vector<Table> held(5);
            for (std::size_t i = 0; i < 5; ++i)
                rs::LoadTable(held[i], f.paths[i]);
        }
        const std::size_t tables = gHeapNow - base;
        const std::size_t peak = peakOf([&] { commitOneSale(f.paths); });
        std::printf("Peak heap of a sale commit at 250000 lines: %.1f MB, %.2fx the five "
                    "finished tables it holds (%.1f MB)\n",
                    static_cast<double>(peak) / 1e6,
                    static_cast<double>(peak) / static_cast<double>(tables),
                    static_cast<double>(tables) / 1e6);
    }

    DataSet& d = dataSet(250'000);
    // The finished table: what the loaded table still holds when the load is over.
    std::size_t load = 0, table = 0;
    {
        const std::size_t base = gHeapNow;
        gHeapPeak = gHeapNow;
        Table t;
        rs::parseTable(t, d.saleItemsBytes, "sale_items.xml");
        load = gHeapPeak - base;
        table = gHeapNow - base;
    }
    const std::size_t pugiLoad = peakOf([&] {
        pugi::xml_document doc;
        doc.load_buffer(d.saleItemsBytes.data(), d.saleItemsBytes.size());
    });
    const std::size_t save = peakOf([&] { rs::serializeTable(d.data.saleItems); });
    const std::size_t pugiSave = peakOf([&] {
        StringWriter w;
        d.pugiDoc.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
    });
    const rs::TableCacheStats runs = rs::tableCacheStats();
    std::printf("Table cache over the runs: %llu hits, %llu misses\n",
                static_cast<unsigned long long>(runs.hits),
                static_cast<unsigned long long>(runs.misses));
    std::size_t held = 0;
    {
        const std::string path = dataDirReady() + rs::files::kSaleItems;
        rs::clearTableCache();
        Table t;
        rs::LoadTable(t, path);
        held = rs::tableCacheStats().heapBytes;
    }
    std::printf("Peak heap, 250000 lines (file %.1f MB, not counted):\n"
                "  load: ours %.1f MB (%.2fx the finished table of %.1f MB), pugixml %.1f MB\n"
                "  save: ours %.1f MB, pugixml %.1f MB\n"
                "  cache: %.1f MB held for the sale_items table\n",
                static_cast<double>(d.saleItemsBytes.size()) / 1e6, static_cast<double>(load) / 1e6,
                static_cast<double>(load) / static_cast<double>(table),
                static_cast<double>(table) / 1e6, static_cast<double>(pugiLoad) / 1e6,
                static_cast<double>(save) / 1e6, static_cast<double>(pugiSave) / 1e6,
                static_cast<double>(held) / 1e6);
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
