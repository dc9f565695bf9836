#pragma once

// Realistic data of one salesman over several years, in the layouts of the seven table
// files, for the benchmarks. The same size and seed always give the same tables.

#include "storage/table.h"

#include <cstdint>
#include <string>

namespace rs::bench {

struct DataSize {
    int articles = 2'000;
    int customers = 1'000;
    int sales = 50'000;
    int saleLines = 250'000;
    int payments = 20'000;
};

struct SalesData {
    Table appUsers, articles, customers, sales, saleItems, payments, companyData;
};

SalesData generate(const DataSize& size, std::uint64_t seed = 1);

// Saves the seven tables under their file names into the directory (which must exist).
void writeDataDir(const SalesData& data, const std::string& dir);

} // namespace rs::bench
