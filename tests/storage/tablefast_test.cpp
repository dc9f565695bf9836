/*
 * Checks the shortcuts that spare a full XML parse of a table file, and the row sharing that makes
 * table copies cheap, against plainer ways to the same result. Saved or hand-edited documents go
 * through parseTable or LoadTable, and the outcome is compared with fullParse of the same bytes.
 * Because a correct table does not show which path produced it, the tests also read the counters
 * ownFormLoads, stampedLoads and the cache hits. Those counters run on from test to test, so their
 * differences are compared. The cache outlives a test too, so the tests that call LoadTable clear
 * it first.
 */
#include "base/error.h"
#include "base/platform.h"
#include "storage/fileio.h"
#include "storage/tablecache.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::expectSameTable;
using test::makeTable;
using test::rowsOf;

// A table with a bit of everything the saver writes.
Table richTable() {
    // Other tests edit the saved text of this table by exact match, so its cells and their order
    // matter. Entries run column by column and skip empty cells: cell1 to cell4 are the first
    // column, cell5 to cell7 the second, cell8 to cell10 the third and cell11 the header "empty".
    // Changing a cell here can shift those numbers.
    Table t = makeTable({
        {"id", "name", "note", "empty"},
        {"1", "Фирма \"Лъч\" & син <ООД>", "tab\there\r\nnew line", ""},
        {"2", "€ – „кавички“ №5", "", ""},
        {"3", "", "x", ""},
    });
    // One width but two heights, so the file has both a group with a single entry and a group with
    // several.
    t.setColWidth(1, 120);
    t.setRowHeight(2, 33);
    t.setRowHeight(3, 40);
    t.setOption(GridOption::RowSelect, true);
    t.setCurrent(2, 3);
    t.setTopLeft(1, 2);
    return t;
}

// The full parse alone.
Table fullParse(std::string_view bytes) {
    // The switch stays as set after this function returns, so it is turned back on along both ways
    // out. Left off, it would make later tests that expect ownFormLoads to rise fail.
    detail::setOwnFormEnabled(false);
    Table t;
    try {
        // The same file name as in the direct parseTable calls of the tests, so that error texts
        // can be compared word for word.
        parseTable(t, bytes, "test.xml");
    } catch (...) {
        detail::setOwnFormEnabled(true);
        throw;
    }
    detail::setOwnFormEnabled(true);
    return t;
}

// Copies share their rows until one writes: every change of either side stays its own.
TEST(TableCopies, AreIndependentWhicheverSideChanges) {
    // The lambdas capture nothing and so convert to plain function pointers. A new method that
    // changes rows belongs in this list.
    const struct {
        const char* name;
        void (*change)(Table&);
    } cases[] = {
        {"setCell", [](Table& t) { t.setCell(1, 1, "changed"); }},
        {"setColCount", [](Table& t) { t.setColCount(1); }},
        {"setRowCount", [](Table& t) { t.setRowCount(5); }},
        {"insertRow", [](Table& t) { t.insertRow(1); }},
        {"deleteRow", [](Table& t) { t.deleteRow(1); }},
        {"removeRows", [](Table& t) { t.removeRows([](int r) { return r == 2; }); }},
        {"insertColumn", [](Table& t) { t.insertColumn(0); }},
        {"deleteColumn", [](Table& t) { t.deleteColumn(0); }},
        {"clearCells", [](Table& t) { t.clearCells(); }},
        {"clear", [](Table& t) { t.clear(); }},
    };
    const std::vector<std::vector<std::string>> rows = {{"id", "name"}, {"1", "a"}, {"2", "b"}};
    for (const auto& c : cases) {
        // Sharing must be undone from either side: first the copy is changed and the original
        // checked, then the other way round.
        for (bool changeCopy : {true, false}) {
            Table original = makeTable(rows);
            Table copy = original;
            c.change(changeCopy ? copy : original);
            // The side left alone must still hold the starting rows.
            EXPECT_EQ(rowsOf(changeCopy ? original : copy), rows) << c.name;
            // The same change on a table that shares with no one gives the expected result, so a
            // write to shared rows must also have its full effect.
            Table expected = makeTable(rows);
            c.change(expected);
            EXPECT_EQ(rowsOf(changeCopy ? copy : original), rowsOf(expected)) << c.name;
        }
    }
    // New rows start empty and are written one by one.
    Table t(2, 3);
    // Only row 1 is written. Were the new rows one common empty row, the "x" would show up in row
    // 2 as well.
    t.setCell(0, 1, "x");
    EXPECT_EQ(t.cell(0, 2), "");
    EXPECT_EQ(t.cell(0, 1), "x");
}

TEST(TableFileQuickLoad, AFileTheProgramWroteLoadsThroughTheQuickReader) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("rich.xml");
    Table saved = richTable();
    SaveTable(saved, path);
    // Saving leaves the table in the cache. Without this the load would be served from there and
    // the quick reader would not run.
    clearTableCache();

    // Taken after the save and right before the load, so the rise of one below belongs to this
    // load.
    const auto before = detail::ownFormLoads();
    Table loaded;
    LoadTable(loaded, path);
    EXPECT_EQ(detail::ownFormLoads(), before + 1);
    // The expected table is parsed from the bytes on disk and not taken from the saved one, so
    // both readers are judged on the same input.
    expectSameTable(loaded, fullParse(test::readBytes(path)), "quick and full");
    EXPECT_EQ(loaded.cell(1, 1), "Фирма \"Лъч\" & син <ООД>");
    EXPECT_EQ(loaded.cell(2, 1), "tab\there\r\nnew line");
    EXPECT_EQ(loaded.rowHeight(2), 33);
    EXPECT_EQ(loaded.colWidth(1), 120);
}

TEST(TableFileQuickLoad, SingleEntriesAndSelectionAlsoGoQuick) {
    // Three of the four cells have text, hence the cellcount of 3 looked for below; width and
    // height have one entry each.
    Table t = makeTable({{"a", "b"}, {"", "x"}});
    t.setColWidth(0, 10);
    t.setRowHeight(1, 5);
    t.setOption(GridOption::RangeSelect, true);
    t.setSelection({1, 1, 1, 1});
    const std::string bytes = serializeTable(t);
    // One entry of each group: written inline.
    ASSERT_NE(bytes.find("<cells cellcount=\"3\">"), std::string::npos);
    // A single cell with text: its entry follows the group's opening tag with no line break, a
    // layout the quick reader has to accept as well.
    Table one = makeTable({{"", ""}, {"", "x"}});
    const std::string inlined = serializeTable(one);
    ASSERT_NE(inlined.find("<cells cellcount=\"1\"><cell1 "), std::string::npos);
    for (const std::string& doc : {bytes, inlined}) {
        const auto before = detail::ownFormLoads();
        Table quick;
        parseTable(quick, doc, "test.xml");
        EXPECT_EQ(detail::ownFormLoads(), before + 1);
        expectSameTable(quick, fullParse(doc), doc);
    }
}

// Entry, row and column numbers move up past 9, 99 and 999, with gaps where a cell is empty:
// the quick reader still takes the file.
TEST(TableFileQuickLoad, NumbersPastEachPowerOfTenGoQuick) {
    // 12 columns of 120 rows make 1440 cells, of which 206 stay empty, so entry numbers run to
    // 1234, rows to 119 and columns to 11. In column 0 the first gap is row 3, in column 1 it is
    // row 2, so the gaps do not line up.
    Table t(12, 120);
    for (int c = 0; c < t.colCount(); ++c)
        for (int r = 0; r < t.rowCount(); ++r)
            if ((r + c) % 7 != 3)
                t.setCell(c, r, std::to_string(c) + ":" + std::to_string(r));
    const std::string doc = serializeTable(t);
    // Guards the setup: with fewer entries the step from three to four digits would go untested.
    ASSERT_NE(doc.find("<cell1000 "), std::string::npos);
    const auto before = detail::ownFormLoads();
    Table quick;
    parseTable(quick, doc, "test.xml");
    EXPECT_EQ(detail::ownFormLoads(), before + 1);
    expectSameTable(quick, fullParse(doc), "quick and full");
}

// Whatever is not exactly the saver's form goes to the full parse, which gives the same
// table or the same error as always.
TEST(TableFileQuickLoad, EverythingElseGoesToTheFullParse) {
    const std::string own = serializeTable(richTable());
    // Changes the first match only. A text that is not found fails the test but does not stop it,
    // because a fatal assertion cannot be used in a function that returns a value; the document
    // then comes back unedited.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = own;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    // Each document differs from the saver's output in one place, some still valid XML and some
    // not. The number cases sit on edges: the table has rows 0 to 3, so row 4 is just outside;
    // 2147483648 is one more than a 32-bit int holds; the count of 11 cells becomes 111.
    const struct {
        const char* name;
        std::string doc;
    } cases[] = {
        {"declared encoding",
         replaced("<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")},
        {"byte order mark", "\xEF\xBB\xBF" + own},
        {"doctype", replaced("<CONFIG>", "<!DOCTYPE CONFIG []><CONFIG>")},
        {"comment", replaced("<CONFIG>", "<!-- x --><CONFIG>")},
        {"escape the saver never writes", replaced("&lt;ООД>", "&#60;ООД&gt;")},
        {"cells out of order",
         replaced("cell1 row=\"0\" text=\"id\"", "cell1 row=\"9\" text=\"id\"")},
        {"cell outside the table", replaced("row=\"3\" text=\"x\"", "row=\"4\" text=\"x\"")},
        {"wrong count", replaced("cellcount=\"", "cellcount=\"1")},
        {"invalid UTF-8", replaced("Фирма", "\xD0\x28ирма")},
        {"overlong UTF-8", replaced("id", "\xC1\xA9")},
        {"not an XML character", replaced("№5", "\xEF\xBF\xBE")},
        {"raw control character", replaced("x\"", "\x01\"")},
        {"LF line ends", replaced("<CONFIG>\r\n", "<CONFIG>\n")},
        {"leading zero", replaced("rowcount=\"4\"", "rowcount=\"04\"")},
        {"entry number with a leading zero", replaced("<cell2 row", "<cell02 row")},
        {"entry number with a digit more", replaced("<cell1 row", "<cell10 row")},
        {"row with a leading zero", replaced("<cell2 row=\"1\"", "<cell2 row=\"01\"")},
        {"column with a leading zero",
         replaced("row=\"1\" text=\"1\" column=\"0\"", "row=\"1\" text=\"1\" column=\"00\"")},
        {"minus zero", replaced("defaultcolwidth=\"64\"", "defaultcolwidth=\"-0\"")},
        {"past an int", replaced("defaultcolwidth=\"64\"", "defaultcolwidth=\"2147483648\"")},
        {"eleven digits", replaced("defaultcolwidth=\"64\"", "defaultcolwidth=\"10000000064\"")},
        {"trailing comment", own + "<!-- after -->"},
        {"truncated", own.substr(0, own.size() - 5)},
        {"other version", replaced("version=\"3\"", "version=\"2\"")},
    };
    for (const auto& c : cases) {
        // fullParse runs between this reading and the check, so the check also shows that the full
        // parse does not raise the counter.
        const auto before = detail::ownFormLoads();
        std::string expectedError, actualError;
        Table expected, actual;
        // An empty error text stands for a parse that did not throw, so one path failing where the
        // other succeeds shows up as differing texts.
        try {
            expected = fullParse(c.doc);
        } catch (const Error& e) {
            expectedError = e.what();
        }
        try {
            parseTable(actual, c.doc, "test.xml");
        } catch (const Error& e) {
            actualError = e.what();
        }
        // An unchanged count means the quick reader did not take the document.
        EXPECT_EQ(detail::ownFormLoads(), before) << c.name;
        EXPECT_EQ(actualError, expectedError) << c.name;
        // Compared after errors too. When fullParse throws, the assignment does not happen and
        // expected is still a new Table, so parseTable must also leave its target like a new one
        // when it fails.
        expectSameTable(actual, expected, c.name);
    }
}

// Of two entries for one cell the full parse keeps the lower number; so must the quick
// reader, whether the second entry follows the first or comes later.
TEST(TableFileQuickLoad, ACellListedTwiceKeepsItsFirstEntry) {
    const std::string own = serializeTable(richTable());
    // Each edit moves one entry onto a cell that an earlier entry already names. In the first,
    // cell2 goes from row 1 to row 0, where cell1 has put "id"; in the last, cell8 moves to column
    // 1 and meets the "name" of cell5. The text expected is that of the earlier entry.
    const struct {
        const char* name;
        std::string from, to;
        int col, row;
        const char* text;
    } cases[] = {
        {"next entry", "<cell2 row=\"1\" text=\"1\"", "<cell2 row=\"0\" text=\"1\"", 0, 0, "id"},
        {"last of its column", "<cell4 row=\"3\" text=\"3\"", "<cell4 row=\"2\" text=\"3\"", 0, 2,
         "2"},
        {"in a later column", "<cell8 row=\"0\" text=\"note\" column=\"2\"",
         "<cell8 row=\"0\" text=\"note\" column=\"1\"", 1, 0, "name"},
    };
    for (const auto& c : cases) {
        std::string doc = own;
        const auto at = doc.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        doc.replace(at, c.from.size(), c.to);
        Table t;
        parseTable(t, doc, "test.xml");
        // Checked against a written-out text as well as the full parse, so both readers going
        // wrong in the same way would still be noticed.
        EXPECT_EQ(t.cell(c.col, c.row), c.text) << c.name;
        expectSameTable(t, fullParse(doc), c.name);
    }
}

TEST(TableFileQuickLoad, OutOfRepertoireTextsBecomeQuestionMarksAsInTheFullParse) {
    Table t = makeTable({{"a"}, {"日本 ok"}, {"\xC2\x85"}});
    const std::string bytes = serializeTable(t);
    const auto before = detail::ownFormLoads();
    Table quick;
    parseTable(quick, bytes, "test.xml");
    EXPECT_EQ(detail::ownFormLoads(), before + 1);
    // One question mark for each character, not for each byte: the two characters take six bytes
    // in UTF-8.
    EXPECT_EQ(quick.cell(0, 1), "?? ok");
    expectSameTable(quick, fullParse(bytes), "repertoire");
}

TEST(TableCache, AnUnchangedFileIsNotParsedAgainAndCallersGetTheirOwnTable) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml");
    test::writeTable(path, {{"id", "name"}, {"1", "one"}});
    // Makes the first load below a real parse, so that the second is the one that shows the cache
    // at work.
    clearTableCache();

    Table first;
    LoadTable(first, path);
    // Read after the first load, so any further rise would mean the file was parsed again.
    const auto parses = detail::ownFormLoads();
    const auto hits = tableCacheStats().hits;
    Table second;
    LoadTable(second, path);
    EXPECT_EQ(detail::ownFormLoads(), parses);
    EXPECT_EQ(tableCacheStats().hits, hits + 1);
    expectSameTable(second, first, "hit");

    // Changes a table that came from the cache, in a cell and in its row count. The third load
    // must show neither change, and the first table must keep its cell.
    second.setCell(1, 1, "changed");
    second.appendRow();
    Table third;
    LoadTable(third, path);
    EXPECT_EQ(third.cell(1, 1), "one");
    EXPECT_EQ(third.rowCount(), 2);
    EXPECT_EQ(first.cell(1, 1), "one");
}

TEST(TableCache, AnEditInPlaceOfTheSameSizeAndTimestampIsSeen) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml");
    test::writeTable(path, {{"id", "name"}, {"1", "one"}});
    clearTableCache();
    Table t;
    LoadTable(t, path);
    const auto stamp = fs::last_write_time(path);

    std::string bytes = test::readBytes(path);
    const auto at = bytes.find("\"one\"");
    ASSERT_NE(at, std::string::npos);
    // The new text is as long as the old, five characters with the quotes, so the file size cannot
    // give the edit away.
    bytes.replace(at, 5, "\"two\"");
    {
        // In place, as an editor that rewrites the file's bytes would.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // Opening for both reading and writing does not truncate, so the same file is overwritten
        // from its start. The block closes the stream, and with it writes out the data, before the
        // time is set back.
        f.seekp(0);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Has to follow the closing of the stream, as a later write would move the time again.
    fs::last_write_time(path, stamp);
    // Confirms that size and modification time really match the old ones; otherwise the load could
    // notice the edit by those alone.
    ASSERT_EQ(fs::file_size(path), bytes.size());
    ASSERT_EQ(fs::last_write_time(path), stamp);

    const auto stamped = detail::stampedLoads();
    Table again;
    LoadTable(again, path);
    EXPECT_EQ(again.cell(1, 1), "two");
    // Loaded just after its last change: its stamp is not taken for its bytes.
    EXPECT_EQ(detail::stampedLoads(), stamped);
}

TEST(TableCache, ALoadAfterItsOwnSaveGoesByTheStampUntilAnotherFileTakesThePlace) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml"), other = dir.dataFile("other.xml");
    clearTableCache();
    Table t = makeTable({{"id", "name"}, {"1", "one"}});
    Table o = makeTable({{"a"}, {"b"}});
    // Alone, and written together with another file.
    for (bool together : {false, true}) {
        if (together)
            writeFilesTogether({tableWrite(t, path), tableWrite(o, other)});
        else
            SaveTable(t, path);
        const auto stamped = detail::stampedLoads();
        Table again;
        LoadTable(again, path);
        // The load right after a save is answered by the file's stamp, and the full parse of the
        // bytes confirms that the answer is right.
        EXPECT_EQ(detail::stampedLoads(), stamped + 1) << together;
        expectSameTable(again, fullParse(test::readBytes(path)), "stamped");

        // Bytes of the same size renamed over it, as a safe save does, its time set back.
        const auto time = fs::last_write_time(path);
        std::string bytes = test::readBytes(path);
        const auto at = bytes.find("\"one\"");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 5, "\"two\"");
        // Written beside the target, so the rename stays within one directory and puts a different
        // file under the old name.
        test::writeBytes(dir.path() / "t.new", bytes);
        fs::rename(dir.path() / "t.new", path);
        fs::last_write_time(path, time);
        Table replaced;
        LoadTable(replaced, path);
        EXPECT_EQ(replaced.cell(1, 1), "two") << together;
        // Still the count from the first load: the replaced file was not accepted by its stamp.
        EXPECT_EQ(detail::stampedLoads(), stamped + 1) << together;
    }
}

TEST(TableCache, AStampIsSettledOnlyWhenTheFilesLastChangeLiesSecondsBack) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml");
    test::writeTable(path, {{"a"}});
    const auto fresh = platform::fileStamp(path);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(platform::settledStamp(*fresh));
    // Works on a copy of a real stamp, so the test need not wait for a file to age.
    platform::FileStamp old = *fresh;
    old.changed /= 2; // decades back, whatever the unit
    EXPECT_TRUE(platform::settledStamp(old));
    old.changed = 0; // a file system without change times
    EXPECT_FALSE(platform::settledStamp(old));
    // Neither a missing file nor a directory has a stamp.
    EXPECT_FALSE(platform::fileStamp(dir.dataFile("none.xml")));
    EXPECT_FALSE(platform::fileStamp(platform::fromPath(dir.path())));
}

TEST(TableCache, ASaveRefreshesTheCache) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("rich.xml");
    clearTableCache();
    Table t = richTable();
    SaveTable(t, path);
    // Read after the save, so only what the load does is counted.
    const auto parses = detail::ownFormLoads();
    const auto hits = tableCacheStats().hits;
    Table loaded;
    LoadTable(loaded, path);
    EXPECT_EQ(detail::ownFormLoads(), parses);
    EXPECT_EQ(tableCacheStats().hits, hits + 1);
    expectSameTable(loaded, fullParse(test::readBytes(path)), "after save");

    // Written together with another file.
    loaded.setCell(1, 3, "new");
    Table other = makeTable({{"a"}, {"b"}});
    const std::string otherPath = dir.dataFile("other.xml");
    writeFilesTogether({tableWrite(loaded, path), tableWrite(other, otherPath)});
    Table again;
    LoadTable(again, path);
    // Two hits since the first save, one for each load: writing together with another file must
    // refresh the entry too, or this load would have to parse.
    EXPECT_EQ(tableCacheStats().hits, hits + 2);
    EXPECT_EQ(detail::ownFormLoads(), parses);
    expectSameTable(again, fullParse(test::readBytes(path)), "after writing together");
    EXPECT_EQ(again.cell(1, 3), "new");
}

TEST(TableCache, AWriteThatFailsLeavesTheOldContent) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml");
    test::writeTable(path, {{"id"}, {"1"}});
    clearTableCache();
    Table t;
    LoadTable(t, path);
    t.setCell(0, 1, "2");
    // Armed just for this save and disarmed before the load, so later writes go through.
    testing::failNthWrite(1);
    EXPECT_THROW(SaveTable(t, path), Error);
    testing::failNthWrite(0);
    Table again;
    LoadTable(again, path);
    // The table in memory says "2". Getting "1" shows that the failed save changed neither the
    // file nor what the cache answers for it.
    EXPECT_EQ(again.cell(0, 1), "1");
}

TEST(TableCache, ATableThatDoesNotLoadBackAsItIsIsParsedFromItsFile) {
    test::TempAppDir dir;
    const std::string path = dir.dataFile("t.xml");
    clearTableCache();
    // Each change gives a table that differs from what its own file loads as, so caching the saved
    // table itself would hand callers something the file does not say.
    const struct {
        const char* name;
        void (*change)(Table&);
    } cases[] = {
        {"default row height", [](Table& t) { t.setDefaultRowHeight(30); }},
        {"width equal to the default", [](Table& t) { t.setColWidth(0, t.defaultColWidth()); }},
        {"control character", [](Table& t) { t.setCell(0, 1, "a\x01"); }},
        {"outside the code page", [](Table& t) { t.setCell(0, 1, "日本"); }},
        {"selection apart from the current cell",
         [](Table& t) {
             t.setOption(GridOption::RangeSelect, false);
             t.setSelection({0, 0, 1, 1});
         }},
    };
    for (const auto& c : cases) {
        Table t = makeTable({{"id", "n"}, {"1", "x"}});
        c.change(t);
        EXPECT_FALSE(detail::loadsBackUnchanged(t)) << c.name;
        // The cases share one path, so an entry left over from the case before would show up as a
        // wrong table.
        SaveTable(t, path);
        Table loaded;
        LoadTable(loaded, path);
        // The measure is the file as parsed, not the table that was saved.
        expectSameTable(loaded, fullParse(test::readBytes(path)), c.name);
    }
    // The same table without a change does load back as it is, which ties the refusals above to
    // the changes and not to the starting table.
    Table plain = makeTable({{"id", "n"}, {"1", "x"}});
    EXPECT_TRUE(detail::loadsBackUnchanged(plain));
}

TEST(TableCache, StaysWithinItsBounds) {
    test::TempAppDir dir;
    clearTableCache();
    // Four more files than the cache keeps, each with its own path and content, so that older
    // entries have to make way.
    for (std::size_t i = 0; i < detail::kCacheFiles + 4; ++i) {
        const std::string path = dir.dataFile("t" + std::to_string(i) + ".xml");
        test::writeTable(path, {{"id"}, {std::to_string(i)}});
        Table t;
        LoadTable(t, path);
    }
    // Exactly full and not merely within the limit: tables this small must be bounded by the
    // number of files, not by their bytes.
    EXPECT_EQ(tableCacheStats().files, detail::kCacheFiles);
    // Without this, a byte count stuck at zero would pass the upper bound below.
    EXPECT_GT(tableCacheStats().heapBytes, 0u);
    EXPECT_LE(tableCacheStats().heapBytes, detail::kCacheHeapBytes);
}

} // namespace
} // namespace rs
