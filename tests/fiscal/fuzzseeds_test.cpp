// The fiscal fuzz target's corpus replayed through the target's own entry, so that every input
// it ever found stays checked in each build; and the corpus still holds what it is meant to.

#include "fiscal/journal.h"
#include "fiscal/printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using namespace rs::fiscal;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isReceipt(const std::string& bytes) {
    try {
        jobPartOf(parseCommandList(bytes));
        return true;
    } catch (const FiscalError&) {
        return false;
    }
}

bool isJournal(const std::string& bytes) {
    try {
        decodeJournal(bytes);
        return true;
    } catch (const FiscalError&) {
        return false;
    }
}

TEST(FiscalFuzzSeeds, EveryOneGoesThroughTheFuzzEntry) {
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(fs::path(RS_FISCAL_SEEDS)))
        if (entry.is_regular_file())
            seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    int receipts = 0, journals = 0;
    for (const auto& seed : seeds) {
        const std::string bytes = slurp(seed);
        // The entry aborts on a broken rule; the sanitizers of the dev-asan build watch it too.
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::string name = seed.filename().string();
        if (name.starts_with("list_ok_")) {
            EXPECT_TRUE(isReceipt(bytes)) << name;
        } else if (name.starts_with("list_bad_")) {
            EXPECT_FALSE(isReceipt(bytes)) << name;
        }
        receipts += isReceipt(bytes) ? 1 : 0;
        journals += isJournal(bytes) ? 1 : 0;
    }
    EXPECT_GE(receipts, 4) << "the corpus has lost the program's lists";
    EXPECT_GE(journals, 1) << "the corpus has lost its journals";
}

} // namespace
