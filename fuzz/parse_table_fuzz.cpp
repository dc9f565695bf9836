// Loads arbitrary bytes as a table file. Besides the sanitizers' checks:
// - whatever loads must save to bytes that load back to the same table;
// - whenever the quick reader of our own form takes the bytes, the full Expat parse must
//   take them too and give the very same table;
// - a table that the cache would hold after a save must come back from its saved bytes;
// - the two-pass cell writer must write the plain walk's bytes;
// - the append writer must write the whole save's bytes of the table with a row added, and
//   of the table with cells rewritten;
// - the reader of row 0 alone takes exactly what the quick reader takes.

#include "base/error.h"
#include "storage/table.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool sameTable(const rs::Table& a, const rs::Table& b) {
    if (a.colCount() != b.colCount() || a.rowCount() != b.rowCount() ||
        a.fixedCols() != b.fixedCols() || a.fixedRows() != b.fixedRows() ||
        a.defaultColWidth() != b.defaultColWidth() ||
        a.defaultRowHeight() != b.defaultRowHeight() || a.options() != b.options() ||
        a.topLeftCol() != b.topLeftCol() || a.topLeftRow() != b.topLeftRow() ||
        a.col() != b.col() || a.row() != b.row() || !(a.selection() == b.selection()))
        return false;
    for (int c = 0; c < a.colCount(); ++c)
        if (a.colWidth(c) != b.colWidth(c))
            return false;
    for (int r = 0; r < a.rowCount(); ++r)
        if (a.rowHeight(r) != b.rowHeight(r) || a.rowCells(r) != b.rowCells(r))
            return false;
    return true;
}

// How many inputs the quick reader took, printed when the run ends.
std::size_t gQuick = 0, gInputs = 0;
const bool gReport = [] {
    std::atexit(
        [] { std::fprintf(stderr, "quick reader took %zu of %zu inputs\n", gQuick, gInputs); });
    return true;
}();

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The full parse alone, with the quick reader out of the way.
bool fullParse(rs::Table& table, std::string_view bytes) {
    rs::detail::setOwnFormEnabled(false);
    try {
        rs::parseTable(table, bytes, "fuzz.xml");
    } catch (const rs::Error&) {
        rs::detail::setOwnFormEnabled(true);
        return false;
    }
    rs::detail::setOwnFormEnabled(true);
    return true;
}

// The quick reader takes only what the full parse takes, and reads it the same.
void compareReaders(std::string_view bytes) {
    rs::Table quick;
    const bool quickTook = rs::detail::parseOwnForm(quick, bytes);
    ++gInputs;
    gQuick += quickTook ? 1 : 0;
    rs::Table header;
    if (rs::detail::parseOwnFormHeader(header, bytes) != quickTook)
        fail("the header reader and the quick reader take different documents");
    if (!quickTook)
        return;
    rs::Table full;
    if (!fullParse(full, bytes))
        fail("the quick reader took a document that the full parse refuses");
    if (!sameTable(quick, full))
        fail("the quick reader and the full parse give different tables");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    compareReaders(bytes);
    rs::Table table;
    if (!fullParse(table, bytes))
        return 0;

    if (rs::detail::loadsBackUnchanged(table)) {
        rs::Table back;
        if (!fullParse(back, rs::serializeTable(table)) || !sameTable(back, table))
            fail("a table said to load back unchanged does not");
    }

    // The load reads the default row height under another name than the save writes it.
    table.setDefaultRowHeight(20);
    const std::string saved = rs::serializeTable(table);
    rs::detail::setTwoPassWriterEnabled(false);
    const std::string plain = rs::serializeTable(table);
    rs::detail::setTwoPassWriterEnabled(true);
    if (plain != saved)
        fail("the two-pass writer and the plain walk write different bytes");
    // The append writer: the table with a row added, made from the saved bytes, gives the
    // whole save's bytes.
    rs::Table grown = table;
    const int added = grown.appendRow();
    for (int c = 0; c < grown.colCount(); ++c)
        if ((size >> (c % 8)) & 1)
            grown.setCell(c, added, table.rowCount() > 0 ? table.cell(c, 0) : "x");
    const auto fast = rs::detail::serializeAppended(table, saved, grown);
    if (fast && *fast != rs::serializeTable(grown))
        fail("the append writer and the whole save write different bytes");
    if (rs::detail::serializeAppendedInPlace(table, std::string(saved), grown) != fast)
        fail("the append writer in place and apart write different bytes");
    // And for cells rewritten in place: the whole save's bytes of the rewritten table.
    rs::Table rewritten = table;
    for (int r = 0; r < rewritten.rowCount(); ++r)
        for (int c = 0; c < rewritten.colCount(); ++c)
            if (!rewritten.cell(c, r).empty() && ((size >> ((r + c) % 8)) & 1))
                rewritten.setCell(c, r, rewritten.cell(c, r) + (r % 2 ? "&\"" : ""));
    const auto patched = rs::detail::serializeChanged(table, saved, rewritten);
    if (patched && *patched != rs::serializeTable(rewritten))
        fail("the append writer of rewritten cells and the whole save write different bytes");
    rs::Table again;
    if (!fullParse(again, saved))
        fail("saved table does not load");
    if (rs::serializeTable(again) != saved)
        fail("saved table loads differently");
    // Our own bytes: the quick reader must take them and agree.
    rs::Table quickAgain;
    if (!rs::detail::parseOwnForm(quickAgain, saved))
        fail("the quick reader refuses bytes that the saver wrote");
    if (!sameTable(quickAgain, again))
        fail("the quick reader reads the saver's bytes differently");

    // Near misses of our own form: the saved bytes with a few bytes changed, put in or taken
    // out where the input says. Random bytes seldom keep the exact form; these mostly do.
    std::string near = saved;
    for (std::size_t i = 0; i + 4 <= size && i < 16; i += 4) {
        std::size_t at = (data[i] | static_cast<std::size_t>(data[i + 1]) << 8) % (near.size() + 1);
        // Half of the changes go into a cell text, where the reader has the most to decide.
        const std::size_t text = near.find(" text=\"", at);
        if (data[i + 3] & 4 && text != std::string::npos)
            at = text + 7 + data[i] % 4;
        const char byte = static_cast<char>(data[i + 2]);
        switch (data[i + 3] % 3) {
        case 0:
            if (at < near.size())
                near[at] = byte;
            break;
        case 1:
            near.insert(at, 1, byte);
            break;
        default:
            if (at < near.size())
                near.erase(at, 1);
        }
        compareReaders(near);
    }
    return 0;
}
