#include "storage/tablefast.h"

#include "base/text.h"
#include "storage/limits.h"
#include "storage/table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace rs::detail {

namespace {

// The full parse refuses documents past these; such a file is left to it, so that it fails
// there with its own message.
using limits::kMaxCells;
using limits::kMaxCols;
using limits::kMaxEntries;
using limits::kMaxRows;
constexpr std::size_t kMaxFileBytes = limits::kMaxTableFileBytes;

std::atomic<std::uint64_t> gOwnFormLoads{0};
std::atomic<bool> gOwnFormEnabled{true};

// What a byte of an attribute value is to the reader.
enum Kind : unsigned char { Plain, Quote, Amp, NonAscii, Bad };

constexpr std::array<unsigned char, 256> kinds = [] {
    std::array<unsigned char, 256> k{};
    for (std::size_t b = 0; b < 256; ++b)
        k[b] = b < 0x20 || b == '<' ? Bad : b >= 0x80 ? NonAscii : Plain;
    k[static_cast<std::size_t>('"')] = Quote;
    k[static_cast<std::size_t>('&')] = Amp;
    return k;
}();

// Decodes one UTF-8 sequence at p (p[0] >= 0x80) that Expat takes as an XML character;
// 0 for anything else.
char32_t xmlChar(const char*& p, const char* end) {
    auto u = [](char c) { return static_cast<unsigned char>(c); };
    const unsigned char b0 = u(p[0]);
    int extra;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07u;
    } else {
        return 0;
    }
    if (end - p <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((u(p[i]) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (u(p[i]) & 0x3Fu);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF)
        return 0;
    p += extra + 1;
    return cp;
}

// Code points that Windows-1251 holds beyond ASCII and the basic Cyrillic letters.
bool inCp1251High(char32_t cp) {
    static constexpr char32_t kOthers[] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E,
        0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC,
        0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
        0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    if (cp >= 0x0410 && cp <= 0x044F)
        return true;
    return std::find(std::begin(kOthers), std::end(kOthers), cp) != std::end(kOthers);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool at(std::string_view s) const {
        return static_cast<std::size_t>(end_ - p_) >= s.size() &&
               std::memcmp(p_, s.data(), s.size()) == 0;
    }
    bool lit(std::string_view s) {
        if (!at(s))
            return false;
        p_ += s.size();
        return true;
    }
    // A literal of the markup, its length known when compiled: compared by a word or two
    // rather than by a call, for each cell's few of them.
    template <std::size_t N> bool lit(const char (&s)[N]) {
        constexpr std::size_t n = N - 1;
        if (static_cast<std::size_t>(end_ - p_) < n || !same<n>(p_, s))
            return false;
        p_ += n;
        return true;
    }
    bool done() const { return p_ == end_; }

    // An int as std::to_chars writes it.
    bool number(int& v) {
        const bool negative = p_ < end_ && *p_ == '-';
        const char* const first = p_ + (negative ? 1 : 0);
        // Eleven digits without a leading zero are past any int: no more are read.
        const char* const stop = first + std::min<std::ptrdiff_t>(end_ - first, 11);
        const char* q = first;
        long long n = 0;
        for (unsigned d; q < stop && (d = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q)
            n = n * 10 + d;
        if (q == first || (*first == '0' && (q - first > 1 || negative)))
            return false;
        if (negative)
            n = -n;
        if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
            return false;
        v = static_cast<int>(n);
        p_ = q;
        return true;
    }
    bool natural(int& v) { return number(v) && v >= 0; }
    bool flag(bool& v) {
        if (lit("True"))
            v = true;
        else if (lit("False"))
            v = false;
        else
            return false;
        return true;
    }

    // The cell text up to its closing quote, with the escapes the saver writes and only
    // characters that Expat would take; the same repertoire fix as the full parse.
    bool text(std::string& out) { return cellText(&out); }

    // text() without keeping the text: true exactly when text() would be.
    bool skipText() { return cellText(nullptr); }

private:
    bool cellText(std::string* kept) {
        const char* q = p_;
        bool escapes = false, nonAscii = false;
        for (;; ++q) {
            if (q == end_)
                return false;
            const unsigned char k = kinds[static_cast<unsigned char>(*q)];
            if (k == Plain)
                continue;
            if (k == Quote)
                break;
            if (k == Bad)
                return false;
            escapes |= k == Amp;
            nonAscii |= k == NonAscii;
        }
        bool inRepertoire = true;
        if (nonAscii) {
            for (const char* r = p_; r < q;) {
                if (static_cast<unsigned char>(*r) < 0x80) {
                    ++r;
                    continue;
                }
                const char32_t cp = xmlChar(r, q);
                if (cp == 0)
                    return false;
                inRepertoire = inRepertoire && inCp1251High(cp);
            }
        }
        if (!kept) {
            // Only the escapes are left to check.
            std::string none;
            for (const char* r = p_; escapes && r < q;) {
                const char* amp =
                    static_cast<const char*>(std::memchr(r, '&', static_cast<std::size_t>(q - r)));
                if (!amp)
                    break;
                r = amp;
                none.clear();
                if (!escape(r, q, none))
                    return false;
            }
            p_ = q;
            return true;
        }
        std::string& out = *kept;
        if (!escapes) {
            out.assign(p_, q);
        } else {
            out.clear();
            out.reserve(static_cast<std::size_t>(q - p_));
            for (const char* r = p_; r < q;) {
                const char* amp =
                    static_cast<const char*>(std::memchr(r, '&', static_cast<std::size_t>(q - r)));
                if (!amp) {
                    out.append(r, q);
                    break;
                }
                out.append(r, amp);
                r = amp;
                if (!escape(r, q, out))
                    return false;
            }
        }
        if (!inRepertoire)
            text::keepRepertoire(out);
        p_ = q;
        return true;
    }

    // The n bytes at p and at s are the same: two words that may overlap, of 8 bytes for n
    // from 8 to 16, of 4 for n from 4 to 7.
    template <std::size_t n> static bool same(const char* p, const char* s) {
        if constexpr (n >= 4 && n <= 16) {
            using Word = std::conditional_t<(n >= 8), std::uint64_t, std::uint32_t>;
            Word a, b, c, d;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, s, sizeof b);
            std::memcpy(&c, p + n - sizeof c, sizeof c);
            std::memcpy(&d, s + n - sizeof d, sizeof d);
            return a == b && c == d;
        } else {
            return std::memcmp(p, s, n) == 0;
        }
    }

    static bool escape(const char*& r, const char* end, std::string& out) {
        static constexpr std::pair<std::string_view, char> kEscapes[] = {
            {"&#x9;", '\t'}, {"&#xA;", '\n'}, {"&#xD;", '\r'},
            {"&quot;", '"'}, {"&amp;", '&'},  {"&lt;", '<'}};
        for (const auto& [name, c] : kEscapes) {
            if (static_cast<std::size_t>(end - r) >= name.size() &&
                std::memcmp(r, name.data(), name.size()) == 0) {
                out += c;
                r += name.size();
                return true;
            }
        }
        return false;
    }

    const char* p_;
    const char* end_;
};

// A numbered entry "<stemK" of a group, K counting from 1, on its own line or inline.
template <class Stem> bool entryStart(Reader& in, const Stem& stem, int k, bool inlined) {
    if (!inlined && !in.lit("        "))
        return false;
    int n = 0;
    return in.lit("<") && in.lit(stem) && in.natural(n) && n == k;
}

// "<columns columncount=..>" or "<rows rowcount=..>" with its entries; absent is fine.
template <typename Apply>
bool sizes(Reader& in, std::string_view group, std::string_view stem, std::string_view valueName,
           int count, long long& entries, Apply apply) {
    const std::string open = "      <" + std::string(group) + " " +
                             std::string(group == "columns" ? "columncount" : "rowcount") + "=\"";
    if (!in.lit(open))
        return true;
    int n = 0;
    if (!in.natural(n) || n < 1 || !in.lit("\">"))
        return false;
    entries += n;
    if (entries > kMaxEntries)
        return false;
    const bool inlined = n == 1;
    if (!inlined && !in.lit("\r\n"))
        return false;
    const std::string valueAttr = "\" " + std::string(valueName) + "=\"";
    for (int k = 1; k <= n; ++k) {
        int index = 0, value = 0;
        if (!entryStart(in, stem, k, inlined) || !in.lit(" index=\"") || !in.natural(index) ||
            index >= count || !in.lit(valueAttr) || !in.number(value) || !in.lit("\"/>") ||
            (!inlined && !in.lit("\r\n")))
            return false;
        apply(index, value);
    }
    return in.lit(inlined ? "</" : "      </") && in.lit(group) && in.lit(">\r\n");
}

// With `allRows` false only row 0's cells are kept; the rest is read and checked all the same.
bool parseInto(Table& t, std::string_view bytes, bool allRows) {
    Reader in(bytes);
    int rows = 0, cols = 0, fixedCols = 0, fixedRows = 0, colWidth = 0, rowHeight = 0;
    if (!in.lit("<?xml version=\"1.0\"?>\r\n<CONFIG>\r\n  <grid version=\"3\">\r\n"
                "    <saveoptions create=\"True\" content=\"True\" position=\"True\"/>\r\n"
                "    <design rowcount=\"") ||
        !in.natural(rows) || !in.lit("\" fixedcols=\"") || !in.number(fixedCols) ||
        !in.lit("\" fixedrows=\"") || !in.number(fixedRows) || !in.lit("\" columncount=\"") ||
        !in.natural(cols) || !in.lit("\" defaultcolwidth=\"") || !in.number(colWidth) ||
        !in.lit("\" defaultRowHeight=\"") || !in.number(rowHeight) || !in.lit("\">\r\n"))
        return false;
    if (cols > kMaxCols || rows > kMaxRows || static_cast<long long>(cols) * rows > kMaxCells)
        return false;

    // The steps of the full parse, in its order.
    t.clear();
    t.setColCount(cols);
    t.setRowCount(rows);
    t.setFixedCols(fixedCols);
    t.setFixedRows(fixedRows);
    // The saver writes the row height under a name that the load does not read.
    t.setDefaultRowHeight(20);
    t.setDefaultColWidth(colWidth);
    long long entries = 0;
    if (!sizes(in, "columns", "column", "width", cols, entries,
               [&](int c, int w) { t.setColWidth(c, w); }) ||
        !sizes(in, "rows", "row", "height", rows, entries,
               [&](int r, int h) { t.setRowHeight(r, h); }))
        return false;

    if (!in.lit("      <options>\r\n"))
        return false;
    GridOptions options;
    const auto& names = gridOptionNames();
    for (std::size_t i = 0; i < kGridOptionCount; ++i) {
        bool on = false;
        if (!in.lit("        <") || !in.lit(names[i]) || !in.lit(" value=\"") || !in.flag(on) ||
            !in.lit("\"/>\r\n"))
            return false;
        options[i] = on;
    }
    if (!in.lit("      </options>\r\n    </design>\r\n"))
        return false;
    t.setOptions(options);

    int col = 0, row = 0, topLeftCol = 0, topLeftRow = 0;
    if (!in.lit("    <position col=\"") || !in.number(col) || !in.lit("\" row=\"") ||
        !in.number(row) || !in.lit("\" topleftcol=\"") || !in.number(topLeftCol) ||
        !in.lit("\" topleftrow=\"") || !in.number(topLeftRow))
        return false;
    CellRect sel;
    const bool selection = in.lit("\"><selection top=\"");
    if (selection) {
        if (!in.number(sel.top) || !in.lit("\" left=\"") || !in.number(sel.left) ||
            !in.lit("\" right=\"") || !in.number(sel.right) || !in.lit("\" bottom=\"") ||
            !in.number(sel.bottom) || !in.lit("\"/></position>\r\n"))
            return false;
    } else if (!in.lit("\"/>\r\n")) {
        return false;
    }
    // The full parse falls back on the current cell for a missing selection; the saver
    // always writes one under RangeSelect.
    if (selection != t.option(GridOption::RangeSelect))
        return false;
    if (topLeftCol >= t.fixedCols() && topLeftRow >= t.fixedRows() && topLeftCol < cols &&
        topLeftRow < rows)
        t.setTopLeft(topLeftCol, topLeftRow);
    if (col >= t.fixedCols() && col < cols && row >= t.fixedRows() && row < rows)
        t.setCurrent(col, row);
    if (selection)
        t.setSelection(sel);

    if (in.lit("    <content>\r\n      <cells cellcount=\"")) {
        int n = 0;
        if (!in.natural(n) || n < 1 || entries + n > kMaxEntries || !in.lit("\">"))
            return false;
        const bool inlined = n == 1;
        if (!inlined && !in.lit("\r\n"))
            return false;
        int lastCol = 0, lastRow = -1;
        std::string cellText;
        for (int k = 1; k <= n; ++k) {
            int c = 0, r = 0;
            if (!entryStart(in, "cell", k, inlined) || !in.lit(" row=\"") || !in.natural(r) ||
                r >= rows || !in.lit("\" text=\"") ||
                !(allRows || r == 0 ? in.text(cellText) : in.skipText()) ||
                !in.lit("\" column=\"") || !in.natural(c) || c >= cols || !in.lit("\"/>") ||
                (!inlined && !in.lit("\r\n")))
                return false;
            // Column by column, each cell once: the order the saver writes.
            if (c < lastCol || (c == lastCol && r <= lastRow))
                return false;
            lastCol = c;
            lastRow = r;
            if (allRows || r == 0)
                t.setCell(c, r, cellText);
        }
        if (!in.lit(inlined ? "</cells>\r\n    </content>\r\n"
                            : "      </cells>\r\n    </content>\r\n"))
            return false;
    }
    return in.lit("  </grid>\r\n</CONFIG>\r\n") && in.done();
}

} // namespace

bool parseOwnForm(Table& table, std::string_view bytes) {
    if (!gOwnFormEnabled || !table.saveFlags.design || !table.saveFlags.content ||
        bytes.size() > kMaxFileBytes)
        return false;
    Table t;
    t.saveFlags = table.saveFlags;
    if (!parseInto(t, bytes, true))
        return false;
    table = std::move(t);
    ++gOwnFormLoads;
    return true;
}

bool parseOwnFormHeader(Table& table, std::string_view bytes) {
    if (!gOwnFormEnabled || bytes.size() > kMaxFileBytes)
        return false;
    Table t;
    if (!parseInto(t, bytes, false))
        return false;
    table = std::move(t);
    return true;
}

std::uint64_t ownFormLoads() {
    return gOwnFormLoads.load();
}

void setOwnFormEnabled(bool on) {
    gOwnFormEnabled = on;
}

namespace {

// A block of the heap costs its size and about 16 bytes of bookkeeping; a row is its
// pointer, its shared block (count and vector) and its cells. Rows shared with another
// table count in full.
constexpr std::size_t kHeapBlock = 16, kSharedRow = 16 + sizeof(std::vector<std::string>);

std::size_t rowHeapBytes(const std::vector<std::string>& cells) {
    return 2 * sizeof(void*) + kSharedRow + 2 * kHeapBlock + cells.capacity() * sizeof(std::string);
}
std::size_t cellHeapBytes(const std::string& s) {
    return s.capacity() >= sizeof(std::string) / 2 ? s.capacity() + 1 + kHeapBlock : 0;
}
// A row's heap and its cells'.
std::size_t rowAndCellsHeapBytes(const std::vector<std::string>& cells) {
    std::size_t bytes = rowHeapBytes(cells);
    for (const std::string& s : cells)
        bytes += cellHeapBytes(s);
    return bytes;
}
std::size_t fixedHeapBytes(const Table& t) {
    return static_cast<std::size_t>(t.colCount() + t.rowCount()) * sizeof(int) * 2;
}

// Whether the table's attributes come back from a load of its bytes; counts their entries.
bool attributesLoadBack(const Table& t, long long& entries) {
    const int cols = t.colCount(), rows = t.rowCount();
    if (cols > kMaxCols || rows > kMaxRows || static_cast<long long>(cols) * rows > kMaxCells)
        return false;
    // The load reads no default row height: it is 20 after every load.
    if (t.defaultRowHeight() != 20)
        return false;
    // An explicit size equal to the default is not saved and comes back as kDefault.
    for (int c = 0; c < cols; ++c) {
        if (t.colWidth(c) == t.defaultColWidth() && t.colWidth(c) != Table::kDefault)
            return false;
        entries += t.colWidth(c) != Table::kDefault ? 1 : 0;
    }
    for (int r = 0; r < rows; ++r) {
        if (t.rowHeight(r) == t.defaultRowHeight())
            return false;
        entries += t.rowHeight(r) != Table::kDefault ? 1 : 0;
    }
    // A position that the load would not take back.
    const bool inside =
        t.col() >= t.fixedCols() && t.col() < cols && t.row() >= t.fixedRows() && t.row() < rows;
    if (!inside || t.topLeftCol() < t.fixedCols() || t.topLeftRow() < t.fixedRows() ||
        t.topLeftCol() >= cols || t.topLeftRow() >= rows)
        return false;
    if (!t.option(GridOption::RangeSelect)) {
        const CellRect current =
            t.option(GridOption::RowSelect)
                ? CellRect{t.fixedCols(), t.row(), std::max(cols - 1, t.fixedCols()), t.row()}
                : CellRect{t.col(), t.row(), t.col(), t.row()};
        if (!(t.selection() == current))
            return false;
    }
    return true;
}

// False for a text that the saver would change or the load would refuse.
bool cellLoadsBack(const std::string& s) {
    bool ascii = true;
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return false;
        ascii = ascii && b < 0x80;
    }
    if (ascii)
        return true;
    const char* end = s.data() + s.size();
    for (const char* p = s.data(); p < end;) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const char32_t cp = xmlChar(p, end);
        if (cp == 0 || !inCp1251High(cp))
            return false;
    }
    return true;
}

// Adds the heap and the cells of a row; false for a cell that does not load back.
bool addRow(const std::vector<std::string>& row, std::size_t& heap, long long& cells) {
    heap += rowHeapBytes(row);
    for (const std::string& s : row) {
        heap += cellHeapBytes(s);
        if (s.empty())
            continue;
        ++cells;
        if (!cellLoadsBack(s))
            return false;
    }
    return true;
}

// addRow for the rows from `first` on.
bool addRows(const Table& t, int first, std::size_t& heap, long long& cells) {
    for (int r = first; r < t.rowCount(); ++r)
        if (!addRow(t.rowCells(r), heap, cells))
            return false;
    return true;
}

} // namespace

CacheFacts cacheFacts(const Table& t) {
    long long entries = 0, cells = 0;
    std::size_t heap = fixedHeapBytes(t);
    if (!attributesLoadBack(t, entries) || !addRows(t, 0, heap, cells) ||
        entries + cells > kMaxEntries)
        return {};
    return {true, heap, cells};
}

CacheFacts cacheFactsGrown(const Table& base, const CacheFacts& baseFacts, const Table& t) {
    long long entries = 0, cells = baseFacts.cells;
    std::size_t heap = baseFacts.heapBytes - fixedHeapBytes(base) + fixedHeapBytes(t);
    if (!baseFacts.loadsBack || t.rowCount() < base.rowCount() || !attributesLoadBack(t, entries) ||
        !addRows(t, base.rowCount(), heap, cells) || entries + cells > kMaxEntries)
        return {};
    return {true, heap, cells};
}

CacheFacts cacheFactsChanged(const Table& base, const CacheFacts& baseFacts, const Table& t) {
    if (!baseFacts.loadsBack || t.colCount() != base.colCount() || t.rowCount() < base.rowCount())
        return cacheFacts(t);
    long long entries = 0, cells = baseFacts.cells;
    std::size_t heap = baseFacts.heapBytes - fixedHeapBytes(base) + fixedHeapBytes(t);
    if (!attributesLoadBack(t, entries))
        return {};
    for (int r = 0; r < base.rowCount(); ++r) {
        if (t.rowEquals(r, base))
            continue;
        const auto& old = base.rowCells(r);
        heap -= rowAndCellsHeapBytes(old);
        for (const std::string& s : old)
            cells -= s.empty() ? 0 : 1;
        if (!addRow(t.rowCells(r), heap, cells))
            return {};
    }
    if (!addRows(t, base.rowCount(), heap, cells) || entries + cells > kMaxEntries)
        return {};
    return {true, heap, cells};
}

bool loadsBackUnchanged(const Table& t) {
    return cacheFacts(t).loadsBack;
}

std::size_t tableHeapBytes(const Table& t) {
    std::size_t bytes = fixedHeapBytes(t);
    for (int r = 0; r < t.rowCount(); ++r)
        bytes += rowAndCellsHeapBytes(t.rowCells(r));
    return bytes;
}

} // namespace rs::detail
