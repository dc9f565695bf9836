// The fast paths give what the plain paths give (the rule in storage/tablefile.h), checked
// on every seed of the fuzz corpus: the quick reader against the full parse, a load through
// the table cache against the full parse of the file's bytes, and the two-pass cell writer
// against the plain walk.

#include "base/checksum.h"
#include "base/error.h"
#include "storage/commit.h"
#include "storage/tablecache.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::expectSameTable;

const fs::path kSeeds = RS_FUZZ_SEEDS;

std::vector<fs::path> seeds() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kSeeds))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// A fast path turned off for the guard's lifetime, whatever ends the test.
class Plain {
public:
    Plain() {
        detail::setOwnFormEnabled(false);
        detail::setTwoPassWriterEnabled(false);
    }
    ~Plain() {
        detail::setOwnFormEnabled(true);
        detail::setTwoPassWriterEnabled(true);
    }
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
};

// A load's result: the table, or the failure's text.
struct Outcome {
    Table table;
    std::string error;
};

template <typename Load> Outcome outcomeOf(Load load) {
    Outcome o;
    try {
        load(o.table);
    } catch (const Error& e) {
        o.error = e.what();
    }
    return o;
}

Outcome fullParse(std::string_view bytes, const std::string& location) {
    Plain plain;
    return outcomeOf([&](Table& t) { parseTable(t, bytes, location); });
}

Outcome quickParse(std::string_view bytes, const std::string& location) {
    return outcomeOf([&](Table& t) { parseTable(t, bytes, location); });
}

Outcome loadFile(const std::string& path) {
    return outcomeOf([&](Table& t) { LoadTable(t, path); });
}

void expectSameOutcome(const Outcome& actual, const Outcome& expected, const std::string& what) {
    EXPECT_EQ(actual.error, expected.error) << what;
    if (actual.error.empty() && expected.error.empty())
        expectSameTable(actual.table, expected.table, what);
}

TEST(FastPaths, TheCorpusHoldsTheNearMisses) {
    std::vector<std::string> names;
    for (const fs::path& file : seeds())
        names.push_back(file.filename().string());
    ASSERT_GE(names.size(), 10u) << kSeeds;
    for (const char* name : {"own_form_cell_twice.xml", "own_form_cell_twice_apart.xml",
                             "own_form_count_blank.xml", "own_form_count_huge.xml"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Each seed, and the saver's bytes of what it loads to: the quick reader takes only what
// the full parse reads the same, and fails nowhere the full parse loads.
TEST(FastPaths, TheQuickReaderGivesTheFullParse) {
    const auto before = detail::ownFormLoads();
    for (const fs::path& file : seeds()) {
        const std::string bytes = test::readBytes(file);
        const Outcome full = fullParse(bytes, "seed.xml");
        expectSameOutcome(quickParse(bytes, "seed.xml"), full, file.filename().string());
        if (!full.error.empty())
            continue;
        const std::string saved = serializeTable(full.table);
        expectSameOutcome(quickParse(saved, "saved.xml"), fullParse(saved, "saved.xml"),
                          file.filename().string() + " saved");
    }
    // Else the comparison above would only ever have met the full parse.
    EXPECT_GT(detail::ownFormLoads(), before);
}

// A file loaded once, loaded again unchanged (the table held), and saved and loaded again
// (the saved table held): always the full parse of the file's present bytes.
TEST(FastPaths, ALoadThroughTheCacheGivesTheFullParseOfTheFile) {
    const auto hits = tableCacheStats().hits;
    for (const fs::path& file : seeds()) {
        const std::string name = file.filename().string();
        test::TempAppDir dir;
        const std::string path = dir.dataFile("seed.xml");
        test::writeBytes(path, test::readBytes(file));
        clearTableCache();
        const Outcome full = fullParse(test::readBytes(path), path);
        const Outcome first = loadFile(path);
        expectSameOutcome(first, full, name + " first load");
        expectSameOutcome(loadFile(path), full, name + " second load");
        if (!first.error.empty())
            continue;
        Table saved = first.table;
        SaveTable(saved, path);
        expectSameOutcome(loadFile(path), fullParse(test::readBytes(path), path),
                          name + " load after the save");
        // What the save takes in its one pass is what the separate walks give.
        std::string bytes;
        std::uint32_t crc = 0;
        tableWrite(saved, path).make(bytes, crc);
        EXPECT_EQ(bytes, serializeTable(saved)) << name;
        EXPECT_EQ(crc, crc32(bytes)) << name;
        const detail::CacheFacts facts = detail::cacheFacts(saved);
        EXPECT_EQ(facts.loadsBack, detail::loadsBackUnchanged(saved)) << name;
        EXPECT_EQ(facts.heapBytes, facts.loadsBack ? detail::tableHeapBytes(saved) : 0) << name;
    }
    EXPECT_GT(tableCacheStats().hits, hits);
}

TEST(FastPaths, TheTwoPassWriterWritesThePlainWalksBytes) {
    bool manyCells = false;
    for (const fs::path& file : seeds()) {
        const Outcome full = fullParse(test::readBytes(file), "seed.xml");
        if (!full.error.empty())
            continue;
        const std::string fast = serializeTable(full.table);
        std::string plain;
        {
            Plain off;
            plain = serializeTable(full.table);
        }
        EXPECT_EQ(fast, plain) << file.filename().string();
        manyCells = manyCells || fast.find("<cell2 ") != std::string::npos;
    }
    // The two-pass writer writes only tables of two cells or more.
    EXPECT_TRUE(manyCells);
}

} // namespace
} // namespace rs
