// The fast paths give what the plain paths give (the rule in storage/tablefile.h), checked
// on every seed of the fuzz corpus: the quick reader against the full parse, a load through
// the table cache against the full parse of the file's bytes, the two-pass cell writer
// against the plain walk, and the append writer against the whole save.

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

// The reader that keeps row 0 alone takes exactly what the quick reader takes, each seed and
// the saver's bytes of it, and gives the same table but for the cells below row 0.
TEST(FastPaths, TheHeaderReaderTakesWhatTheQuickReaderTakes) {
    int taken = 0;
    for (const fs::path& file : seeds()) {
        const std::string bytes = test::readBytes(file);
        std::vector<std::string> inputs{bytes};
        const Outcome full = fullParse(bytes, "seed.xml");
        if (full.error.empty())
            inputs.push_back(serializeTable(full.table));
        for (const std::string& input : inputs) {
            const std::string name = file.filename().string() + (input == bytes ? "" : " saved");
            Table quick, header;
            const bool quickTook = detail::parseOwnForm(quick, input);
            ASSERT_EQ(detail::parseOwnFormHeader(header, input), quickTook) << name;
            if (!quickTook)
                continue;
            ++taken;
            for (int r = 1; r < quick.rowCount(); ++r)
                for (int c = 0; c < quick.colCount(); ++c)
                    quick.setCell(c, r, "");
            expectSameTable(header, quick, name);
        }
    }
    EXPECT_GT(taken, 3);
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

// Rows added to a table, as the cases of the append writer lay them out: each row's cells by
// column, "" for an empty one.
using Rows = std::vector<std::vector<std::string>>;

Table grown(const Table& base, const Rows& rows) {
    Table t = base;
    for (const auto& cells : rows) {
        const int r = t.appendRow();
        for (std::size_t c = 0; c < cells.size() && c < static_cast<std::size_t>(t.colCount()); ++c)
            t.setCell(static_cast<int>(c), r, cells[c]);
    }
    return t;
}

// Every seed and fixture that loads, and small tables with empty columns, each grown by rows
// of several shapes: the append writer's bytes are the whole save's, or it declines.
TEST(FastPaths, TheAppendWriterWritesTheWholeSavesBytes) {
    std::vector<std::pair<std::string, Table>> bases;
    std::vector<fs::path> files = seeds();
    for (const char* f : {"table_example.xml", "table_example_utf16le.xml"})
        files.push_back(fs::path(RS_FIXTURES) / f);
    for (const fs::path& file : files) {
        const Outcome full = fullParse(test::readBytes(file), "seed.xml");
        if (full.error.empty())
            bases.emplace_back(file.filename().string(), full.table);
    }
    bases.emplace_back("empty middle column", Table::fromRows({{"a", "", "c"}, {"x", "", "z"}}));
    bases.emplace_back("one column", Table::fromRows({{"id"}, {"1"}, {"2"}}));
    // Columns long enough to be searched by halving, one with a line far longer than the rest.
    std::vector<std::vector<std::string>> long_ = {{"id", "name", "note", "sum"}};
    for (int i = 1; i <= 300; ++i)
        long_.push_back({std::to_string(i), i % 7 ? "Име " + std::to_string(i) : "",
                         i == 150 ? std::string(4000, 'w')
                         : i % 2  ? ""
                                  : "a\"b",
                         std::to_string(i * 3)});
    bases.emplace_back("three hundred rows", Table::fromRows(long_));
    Rows many;
    for (int i = 0; i < 120; ++i)
        many.push_back({std::to_string(i), i % 3 ? "" : "ц", "", "&<\"" + std::to_string(i)});
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"nothing", {}},
        {"one full row", {{"1", "Хляб \"Добруджа\"", "a&b<c", "tab\there", "line\r\nbreak"}}},
        {"an empty row", {{}}},
        {"the second column only", {{"", "b"}, {"", "", ""}, {"", "d"}}},
        {"the last column only", {{"", "", "", "", "", "", "", "", "z"}}},
        {"numbers growing a digit", many},
    };
    int fast = 0;
    for (const auto& [name, base] : bases) {
        const std::string baseBytes = serializeTable(base);
        const bool listed = baseBytes.find("<cell2 ") != std::string::npos;
        for (const auto& [shape, rows] : cases) {
            Table t = grown(base, rows);
            // The attributes come from the table, whatever the base said.
            if (t.rowCount() > 0)
                t.setRowHeight(t.rowCount() - 1, 31);
            const auto made = detail::serializeAppended(base, baseBytes, t);
            EXPECT_EQ(made.has_value(), listed) << name << ", " << shape;
            if (made) {
                EXPECT_EQ(*made, serializeTable(t)) << name << ", " << shape;
                ++fast;
            }
            // Made in the base's own bytes: with no room to spare, and with room, which it
            // then fills instead of a buffer of its own.
            EXPECT_EQ(detail::serializeAppendedInPlace(base, std::string(baseBytes), t), made)
                << name << ", " << shape << ", in place";
            std::string roomy;
            roomy.reserve(2 * baseBytes.size() + (std::size_t{1} << 16));
            roomy.assign(baseBytes);
            const char* const room = roomy.data();
            const auto inRoom = detail::serializeAppendedInPlace(base, std::move(roomy), t);
            EXPECT_EQ(inRoom, made) << name << ", " << shape << ", in room";
            if (inRoom) {
                EXPECT_EQ(inRoom->data(), room) << name << ", " << shape;
            }
            // What the cache learns of the grown table from its new rows alone.
            const detail::CacheFacts whole = detail::cacheFacts(t);
            const detail::CacheFacts grownFacts =
                detail::cacheFactsGrown(base, detail::cacheFacts(base), t);
            EXPECT_EQ(grownFacts.loadsBack, whole.loadsBack && detail::cacheFacts(base).loadsBack)
                << name << ", " << shape;
            if (grownFacts.loadsBack) {
                EXPECT_EQ(grownFacts.heapBytes, whole.heapBytes) << name << ", " << shape;
                EXPECT_EQ(grownFacts.cells, whole.cells) << name << ", " << shape;
            }
        }
        if (!listed || base.rowCount() < 2)
            continue;
        // A base row written or a column added: it declines.
        Table changed = grown(base, cases[1].second);
        changed.setCell(0, 1, base.cell(0, 1) + "x");
        EXPECT_FALSE(detail::serializeAppended(base, baseBytes, changed)) << name;
        EXPECT_FALSE(detail::serializeAppendedInPlace(base, std::string(baseBytes), changed))
            << name;
        Table wider = grown(base, cases[1].second);
        wider.insertColumn(wider.colCount());
        EXPECT_FALSE(detail::serializeAppended(base, baseBytes, wider)) << name;
    }
    EXPECT_GT(fast, 20);

    // Through the files: a save, a load, rows added and the save of a change (as a sale
    // commits) is made from the kept bytes, and the file holds the whole save's bytes.
    test::TempAppDir dir;
    const std::string path = dir.dataFile("grown.xml");
    Table first = bases.back().second;
    SaveTable(first, path);
    Table loaded;
    LoadTable(loaded, path);
    Table t = grown(loaded, cases[1].second);
    const auto appended = detail::appendedSaves();
    writeFilesTogether({tableWrite(t, path), tableWrite(first, dir.dataFile("other.xml"))});
    EXPECT_EQ(detail::appendedSaves(), appended + 1);
    EXPECT_EQ(test::readBytes(path), serializeTable(t));
    Table again = grown(t, many);
    SaveTable(again, path);
    EXPECT_EQ(detail::appendedSaves(), appended + 2);
    EXPECT_EQ(test::readBytes(path), serializeTable(again));
    // The sums taken while the bytes were made: the next load finds the table held, and a
    // change's checksum is the bytes' own.
    const auto hits = tableCacheStats().hits;
    expectSameOutcome(loadFile(path), fullParse(test::readBytes(path), path), "grown");
    EXPECT_EQ(tableCacheStats().hits, hits + 1);
    Table more = grown(again, cases[1].second);
    std::string bytes;
    std::uint32_t crc = 0;
    tableWrite(more, path).make(bytes, crc);
    EXPECT_EQ(detail::appendedSaves(), appended + 3);
    EXPECT_EQ(bytes, serializeTable(more));
    EXPECT_EQ(crc, crc32(bytes));
    clearTableCache();
    // The switch hands the table to the whole save.
    detail::setAppendWriterEnabled(false);
    EXPECT_FALSE(detail::serializeAppended(bases.back().second, serializeTable(bases.back().second),
                                           bases.back().second));
    detail::setAppendWriterEnabled(true);
}

// What the cache learns of a table with cells written from the rows that differ alone: the
// same as a walk over the whole table. The append writer makes its bytes from the base's when
// only texts changed, the whole save's bytes.
TEST(FastPaths, TheFactsOfAChangedTableComeFromItsChangedRows) {
    std::vector<std::vector<std::string>> rows = {{"id", "name", "qnt_left"}};
    for (int i = 1; i <= 50; ++i)
        rows.push_back({std::to_string(i), i % 4 ? "Стока " + std::to_string(i) : "", "12.5"});
    const Table base = Table::fromRows(rows);
    const detail::CacheFacts baseFacts = detail::cacheFacts(base);
    ASSERT_TRUE(baseFacts.loadsBack);
    const struct {
        const char* name;
        void (*change)(Table&);
        bool rewritten; // the append writer takes it
    } cases[] = {
        {"nothing", [](Table&) {}, true},
        {"a cell rewritten", [](Table& t) { t.setCell(2, 5, "11.75"); }, true},
        {"a long text", [](Table& t) { t.setCell(1, 7, std::string(300, 'x')); }, true},
        {"a cell emptied", [](Table& t) { t.setCell(1, 1, ""); }, false},
        {"an empty cell filled", [](Table& t) { t.setCell(1, 4, "нова"); }, false},
        {"outside the code page", [](Table& t) { t.setCell(1, 9, "日本"); }, true},
        {"a control character", [](Table& t) { t.setCell(2, 9, "a\x01"); }, true},
        {"first, last and header cells",
         [](Table& t) {
             t.setCell(0, 0, "ID<\"&");
             t.setCell(0, 1, "1\t");
             t.setCell(2, 50, "9");
             t.setCell(2, 49, "");
             t.setCell(2, 49, "x");
         },
         true},
        {"rewritten and grown",
         [](Table& t) {
             t.setCell(2, 50, "0");
             t.setCell(0, t.appendRow(), "51");
         },
         false},
        {"a row taken away", [](Table& t) { t.deleteRow(3); }, false},
        {"a column added", [](Table& t) { t.insertColumn(t.colCount()); }, false},
    };
    const std::string baseBytes = serializeTable(base);
    for (const auto& c : cases) {
        Table t = base;
        c.change(t);
        const detail::CacheFacts whole = detail::cacheFacts(t),
                                 changed = detail::cacheFactsChanged(base, baseFacts, t);
        EXPECT_EQ(changed.loadsBack, whole.loadsBack) << c.name;
        EXPECT_EQ(changed.heapBytes, whole.heapBytes) << c.name;
        EXPECT_EQ(changed.cells, whole.cells) << c.name;
        const auto made = detail::serializeChanged(base, baseBytes, t);
        EXPECT_EQ(made.has_value(), c.rewritten) << c.name;
        if (made) {
            EXPECT_EQ(*made, serializeTable(t)) << c.name;
        }
        // Bytes that do not hold the base's text where a cell was rewritten are refused.
        if (made && t.cell(2, 5) != base.cell(2, 5)) {
            Table other = base;
            other.setCell(2, 5, "12.6");
            EXPECT_FALSE(detail::serializeChanged(base, serializeTable(other), t)) << c.name;
        }
    }
    // Every seed that loads, its first and last cells and one between rewritten.
    int taken = 0;
    for (const fs::path& file : seeds()) {
        Outcome full = fullParse(test::readBytes(file), "seed.xml");
        if (!full.error.empty())
            continue;
        Table t = full.table;
        std::vector<std::pair<int, int>> filled;
        for (int r = 0; r < t.rowCount(); ++r)
            for (int col = 0; col < t.colCount(); ++col)
                if (!t.cell(col, r).empty())
                    filled.emplace_back(col, r);
        for (std::size_t i : {std::size_t{0}, filled.size() / 2, filled.size() - 1})
            if (i < filled.size())
                t.setCell(filled[i].first, filled[i].second,
                          "&\"" + t.cell(filled[i].first, filled[i].second) + "<");
        const auto made = detail::serializeChanged(full.table, serializeTable(full.table), t);
        EXPECT_EQ(made.has_value(), filled.size() >= 2) << file.filename();
        if (made) {
            EXPECT_EQ(*made, serializeTable(t)) << file.filename();
            ++taken;
        }
    }
    EXPECT_GT(taken, 10);
    // The switch hands the table to the whole save.
    detail::setAppendWriterEnabled(false);
    EXPECT_FALSE(detail::serializeChanged(base, baseBytes, base));
    detail::setAppendWriterEnabled(true);

    // Through the files: a loaded table with a cell written is saved from the kept bytes.
    test::TempAppDir dir;
    const std::string path = dir.dataFile("changed.xml");
    Table first = base;
    SaveTable(first, path);
    Table loaded;
    LoadTable(loaded, path);
    loaded.setCell(2, 5, "10.25");
    const auto appended = detail::appendedSaves();
    writeFilesTogether({tableWrite(loaded, path), tableWrite(first, dir.dataFile("other.xml"))});
    EXPECT_EQ(detail::appendedSaves(), appended + 1);
    EXPECT_EQ(test::readBytes(path), serializeTable(loaded));
    clearTableCache();
}

} // namespace
} // namespace rs
