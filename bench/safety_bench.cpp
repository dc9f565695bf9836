// What the crash safety costs: a change of two files through writeFilesTogether (commit
// record, lock, old bytes kept for a restore) against two plain writeFile calls, on the
// payments and customers files of realistic data, written to disk in the build tree.
//
// `safety_bench --peak=KIND` instead loads one generated file of nearly the largest size a
// table file may have and prints the process's peak resident set, for the memory bound of
// the table-file reader. KIND: cells (the most cells with text), text (one huge text),
// expand (entity references up to the expansion limit), deep (nesting to the limit),
// laughs (entity references past the expansion limit), check (`check` of seven tiny files
// that declare the largest counts the format allows).
//
// Check_Data runs the data check over a directory of years of data, beside its floor,
// Check_BareLoads: reading and parsing the same seven files, which the check must do.

#include "datagen.h"

#include "base/error.h"
#include "storage/datacheck.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "storage/tablefile.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Files {
    std::string dir, payments, customers, paymentsBytes, customersBytes;
};

const Files& files() {
    static const Files f = [] {
        rs::bench::DataSize size;
        rs::bench::SalesData data = rs::bench::generate(size);
        Files out;
        out.dir = (fs::current_path() / "safety_bench_data").string();
        fs::create_directories(out.dir);
        out.payments = out.dir + "/payments.xml";
        out.customers = out.dir + "/customers.xml";
        out.paymentsBytes = rs::serializeTable(data.payments);
        out.customersBytes = rs::serializeTable(data.customers);
        rs::writeFile(out.payments, out.paymentsBytes);
        rs::writeFile(out.customers, out.customersBytes);
        return out;
    }();
    return f;
}

void Change_TwoFilesTogether(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state)
        rs::writeFilesTogether({{f.payments, f.paymentsBytes}, {f.customers, f.customersBytes}});
    state.SetLabel(std::to_string((f.paymentsBytes.size() + f.customersBytes.size()) / 1000) +
                   " kB");
}

void Change_TwoPlainWrites(benchmark::State& state) {
    const Files& f = files();
    for (auto _ : state) {
        rs::writeFile(f.payments, f.paymentsBytes);
        rs::writeFile(f.customers, f.customersBytes);
    }
}

// Years of data in the seven files, on disk once.
const std::string& checkDir() {
    static const std::string dir = [] {
        const std::string d = (fs::current_path() / "safety_bench_check").string();
        fs::create_directories(d);
        rs::bench::writeDataDir(rs::bench::generate(rs::bench::DataSize{}), d);
        return d;
    }();
    return dir;
}

void Check_Data(benchmark::State& state) {
    std::size_t findings = 0;
    for (auto _ : state)
        findings = rs::checkDataDirectory(checkDir()).size();
    state.SetLabel(std::to_string(findings) + " findings");
}

void Check_BareLoads(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& name : rs::files::all()) {
            rs::Table t;
            rs::parseTable(t, rs::readFile(checkDir() + "/" + name), name);
            benchmark::DoNotOptimize(t);
        }
}

BENCHMARK(Check_Data)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Check_BareLoads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Change_TwoFilesTogether)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Change_TwoPlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t kTarget = (std::size_t{256} << 20) - (std::size_t{1} << 20);

std::string head(int cols, int rows, int cells) {
    return "<CONFIG><grid version=\"3\"><saveoptions create=\"True\" content=\"True\"/>"
           "<design columncount=\"" +
           std::to_string(cols) + "\" rowcount=\"" + std::to_string(rows) +
           "\"/><content><cells cellcount=\"" + std::to_string(cells) + "\">";
}
const char* const kTail = "</cells></content></grid></CONFIG>";

std::string hostile(const std::string& kind) {
    std::string doc;
    doc.reserve(kTarget + 4096);
    if (kind == "cells") {
        // 4,000,000 cells (the limit), each text as long as the size limit allows.
        const int cols = 4, rows = 1'000'000;
        doc += head(cols, rows, cols * rows);
        const std::size_t per = kTarget / (std::size_t{cols} * rows);
        int k = 0;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                std::string cell = "<cell" + std::to_string(++k) + " column=\"" +
                                   std::to_string(c) + "\" row=\"" + std::to_string(r) +
                                   "\" text=\"";
                cell += std::string(per > cell.size() + 3 ? per - cell.size() - 3 : 1, 'x');
                doc += cell + "\"/>";
            }
    } else if (kind == "text") {
        doc += head(1, 1, 1) + "<cell1 column=\"0\" row=\"0\" text=\"";
        doc.append(kTarget - doc.size(), 'x');
        doc += "\"/>";
    } else if (kind == "expand" || kind == "laughs") {
        // A 16-byte entity in 3-byte references: spread out, the text stays just within
        // twice the file (expand); back to back, it would go far past it (laughs).
        doc += "<!DOCTYPE CONFIG [<!ENTITY w \"wwwwwwwwwwwwwwww\">]>" + head(1, 1, 1) +
               "<cell1 column=\"0\" row=\"0\" text=\"";
        const std::string unit = kind == "expand" ? "&w;" + std::string(15, ' ') : "&w;";
        while (doc.size() + unit.size() + 8 < kTarget)
            doc += unit;
        doc += "\"/>";
    } else if (kind == "deep") {
        doc += head(1, 1, 0);
        while (doc.size() + 8 < kTarget)
            doc += "<design>";
    } else {
        return {};
    }
    doc += kTail;
    return doc;
}

// Seven files of a header row each, declaring as many rows as the format allows.
int peakOfCheck() {
    const std::string dir = (fs::current_path() / "safety_bench_counts").string();
    fs::create_directories(dir);
    std::uintmax_t bytes = 0;
    for (const std::string& name : rs::files::all()) {
        const auto& header = rs::files::headerRow(name);
        rs::Table t(static_cast<int>(header.size()), 1);
        for (std::size_t c = 0; c < header.size(); ++c)
            t.setCell(static_cast<int>(c), 0, header[c]);
        t.setRowCount(static_cast<int>(
            std::min<std::size_t>(1'000'000, 4'000'000 / std::max<std::size_t>(header.size(), 1))));
        rs::writeFile(dir + "/" + name, rs::serializeTable(t));
        bytes += fs::file_size(dir + "/" + name);
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const std::size_t findings = rs::checkDataDirectory(dir).size();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("check  files %.1f kB: %zu findings in %.2f s, peak resident set %.1f MB (%.1f MB "
                "before the check)\n",
                static_cast<double>(bytes) / 1e3, findings, seconds,
                static_cast<double>(after.ru_maxrss) / 1e3,
                static_cast<double>(before.ru_maxrss) / 1e3);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

int peak(const std::string& kind) {
    if (kind == "check")
        return peakOfCheck();
    std::string doc = hostile(kind);
    if (doc.empty()) {
        std::fprintf(stderr, "safety_bench: unknown kind '%s'\n", kind.c_str());
        return 2;
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string outcome = "loaded";
    {
        rs::Table t;
        try {
            rs::parseTable(t, doc, kind);
        } catch (const rs::Error& e) {
            outcome = std::string(e.what()).substr(0, 160);
        }
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The document itself is held by the caller (LoadTableFromFile reads it whole).
    const double file = static_cast<double>(doc.size()) / 1e6;
    const double peakMb = static_cast<double>(after.ru_maxrss) / 1e3;
    std::printf("%-6s file %.1f MB: peak resident set %.1f MB (%.2fx the file; %.1f MB before "
                "the load); %s\n",
                kind.c_str(), file, peakMb, peakMb / file,
                static_cast<double>(before.ru_maxrss) / 1e3, outcome.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0)
        return peak(argv[1] + 7);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(files().dir, ec);
    fs::remove_all(fs::current_path() / "safety_bench_check", ec);
    return 0;
}
