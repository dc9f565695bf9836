#include "storage/tablefile.h"

#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/utils.h"
#include "storage/fileio.h"
#include "storage/limits.h"
#include "storage/table.h"
#include "storage/tablecache.h"
#include "storage/tablefast.h"

// Expat is built with DTD support; its header declares the entity-bomb limits only then.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

namespace rs {

// ---------------------------------------------------------------- writing

namespace detail {

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '&' || c == '<';
}

// What an attribute value holds in place of a character that needs escaping.
std::string_view escapeOf(unsigned char c) {
    switch (c) {
    case '\t':
        return "&#x9;";
    case '\n':
        return "&#xA;";
    case '\r':
        return "&#xD;";
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    default:
        // XML 1.0 cannot hold the other control characters at all.
        return "?";
    }
}

// The place of the first character at or after `from` that needs escaping; v.size() when none.
// Eight characters at a time: cells are mostly plain, and a record's digests are long.
std::size_t nextEscape(std::string_view v, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    // Whether x holds a byte below n (n <= 128); below 1, a zero byte.
    auto below = [](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
    std::size_t i = from;
    for (; i + 8 <= v.size(); i += 8) {
        std::uint64_t x;
        std::memcpy(&x, v.data() + i, 8);
        if (below(x, 0x20) | below(x ^ (kOnes * '"'), 1) | below(x ^ (kOnes * '&'), 1) |
            below(x ^ (kOnes * '<'), 1))
            break;
    }
    for (; i < v.size(); ++i)
        if (needsEscape(static_cast<unsigned char>(v[i])))
            return i;
    return v.size();
}

std::size_t escapedSize(std::string_view v) {
    std::size_t n = v.size();
    for (std::size_t i = nextEscape(v, 0); i < v.size(); i = nextEscape(v, i + 1))
        n += escapeOf(static_cast<unsigned char>(v[i])).size() - 1;
    return n;
}

char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

char* putEscaped(char* p, std::string_view v) {
    std::size_t plain = 0;
    for (std::size_t i = nextEscape(v, 0); i < v.size(); i = nextEscape(v, i + 1)) {
        p = put(p, v.substr(plain, i - plain));
        p = put(p, escapeOf(static_cast<unsigned char>(v[i])));
        plain = i + 1;
    }
    return put(p, v.substr(plain));
}

std::size_t digitCount(long long n) {
    std::size_t d = 1;
    for (; n >= 10; n /= 10)
        ++d;
    return d;
}

// The digits of all the numbers 1..n written out.
std::size_t digitsUpTo(long long n) {
    std::size_t total = 0;
    for (long long low = 1, d = 1; low <= n; low *= 10, ++d)
        total += static_cast<std::size_t>((std::min(n, low * 10 - 1) - low + 1) * d);
    return total;
}

// An empty buffer with room for `size` bytes. Years of sale lines make tens of megabytes, most
// of a save's time in page faults: a buffer that large asks for large pages before anything
// touches it.
std::string roomFor(std::size_t size) {
    std::string out;
    out.reserve(size);
    if (out.capacity() >= (std::size_t{4} << 20))
        platform::preferLargePages(out.data(), out.capacity());
    return out;
}

// A whole number's decimal text, as an entry's row and column are written, held with it.
class NumberText {
public:
    explicit NumberText(long long n)
        : size_(static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, n).ptr -
                                         text_)) {}
    std::string_view view() const { return {text_, size_}; }

private:
    char text_[24];
    std::size_t size_;
};

// The bytes of an entry besides its three numbers and its text.
constexpr std::size_t kCellFixed = 42;
constexpr std::string_view kCellStart = "        <cell";

// One entry of the list of two or more cells, "<cellK row=.. text=.. column=../>" on its line.
char* putCell(char* p, long long k, std::string_view row, std::string_view text,
              std::string_view column) {
    p = put(p, kCellStart);
    p = std::to_chars(p, p + 24, k).ptr;
    p = put(p, " row=\"");
    p = put(p, row);
    p = put(p, "\" text=\"");
    p = putEscaped(p, text);
    p = put(p, "\" column=\"");
    p = put(p, column);
    return put(p, "\"/>\r\n");
}

// The entries "<cellK row=.. text=.. column=../>" of two or more cells, numbered down the
// columns. The file lists them column by column while the table keeps rows, so each column's
// place in the output is measured first and both passes then walk the rows in order: a walk
// down a column would miss the cache on every row.
class CellWriter {
public:
    explicit CellWriter(const Table& t) : t_(t), cols_(static_cast<std::size_t>(t.colCount())) {
        for (int r = 0; r < t.rowCount(); ++r) {
            const auto& cells = t.rowCells(r);
            const std::size_t rowDigits = digitCount(r);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c].empty())
                    continue;
                ++cols_[c].count;
                cols_[c].bytes += rowDigits + escapedSize(cells[c]);
            }
        }
        long long k = 0;
        for (std::size_t c = 0; c < cols_.size(); ++c) {
            Column& col = cols_[c];
            col.firstK = k;
            const long long lastK = k + col.count;
            col.bytes += static_cast<std::size_t>(col.count) *
                             (kCellFixed + digitCount(static_cast<long long>(c))) +
                         digitsUpTo(lastK) - digitsUpTo(k);
            k = lastK;
            size_ += col.bytes;
        }
        cellCount_ = k;
    }

    long long cellCount() const { return cellCount_; }
    std::size_t size() const { return size_; }

    // Writes exactly size() bytes at out.
    void write(char* out) {
        std::vector<char*> at(cols_.size());
        for (std::size_t c = 0; c < cols_.size(); ++c) {
            at[c] = out;
            out += cols_[c].bytes;
        }
        std::vector<long long> k(cols_.size());
        for (std::size_t c = 0; c < cols_.size(); ++c)
            k[c] = cols_[c].firstK;
        std::vector<NumberText> colText;
        colText.reserve(cols_.size());
        for (std::size_t c = 0; c < cols_.size(); ++c)
            colText.emplace_back(static_cast<long long>(c));
        for (int r = 0; r < t_.rowCount(); ++r) {
            const auto& cells = t_.rowCells(r);
            const NumberText row(r);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                if (cells[c].empty())
                    continue;
                at[c] = putCell(at[c], ++k[c], row.view(), cells[c], colText[c].view());
            }
        }
    }

private:
    struct Column {
        long long count = 0, firstK = 0;
        std::size_t bytes = 0;
    };
    const Table& t_;
    std::vector<Column> cols_;
    long long cellCount_ = 0;
    std::size_t size_ = 0;
};

std::atomic<bool> gTwoPassWriter{true};

void setTwoPassWriterEnabled(bool on) {
    gTwoPassWriter = on;
}

class XmlWriter {
public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    void indent(int level) { out_.append(static_cast<std::size_t>(level) * 2, ' '); }

    // "<name" (or "<stemK") after the indentation of its level.
    void open(int level, std::string_view name) {
        indent(level);
        out_ += '<';
        out_ += name;
    }
    void open(int level, std::string_view stem, int k) {
        open(level, stem);
        number(k);
    }

    void attr(std::string_view name, std::string_view value) {
        start(name);
        escape(value);
        out_ += '"';
    }
    void attr(std::string_view name, int value) {
        start(name);
        number(value);
        out_ += '"';
    }
    void attr(std::string_view name, bool value) {
        attr(name, std::string_view(value ? "True" : "False"));
    }

private:
    void start(std::string_view name) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
    }
    void number(int value) {
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, res.ptr);
    }
    void escape(std::string_view v) {
        std::size_t plain = 0; // start of the run not yet copied
        for (std::size_t i = nextEscape(v, 0); i < v.size(); i = nextEscape(v, i + 1)) {
            out_.append(v.data() + plain, i - plain);
            plain = i + 1;
            out_ += escapeOf(static_cast<unsigned char>(v[i]));
        }
        out_.append(v.data() + plain, v.size() - plain);
    }

    std::string& out_;
};

} // namespace detail

namespace detail {

// An element with a single child that has none is written on one line with it: the grid,
// when it holds only its save options.
bool inlineGrid(const SaveFlags& f, int cellCount) {
    return !f.design && !f.position && cellCount == 0;
}

// Everything before the cells' entries: the declaration, the grid with its save options,
// design and position, and with cells "<content>" and "<cells cellcount="N"" (without ">").
void writeHead(std::string& out, const Table& t, int cellCount) {
    const SaveFlags& f = t.saveFlags;
    XmlWriter w(out);
    const bool gridInline = inlineGrid(f, cellCount);
    out += "<?xml version=\"1.0\"?>\r\n<CONFIG>\r\n";
    w.open(1, "grid");
    w.attr("version", 3);
    out += gridInline ? ">" : ">\r\n";
    // Attributes go by name length, then code units: create, content, position.
    w.open(gridInline ? 0 : 2, "saveoptions");
    w.attr("create", f.design);
    w.attr("content", f.content);
    w.attr("position", f.position);
    out += gridInline ? "/></grid>\r\n" : "/>\r\n";

    if (f.design) {
        w.open(2, "design");
        w.attr("rowcount", t.rowCount());
        w.attr("fixedcols", t.fixedCols());
        w.attr("fixedrows", t.fixedRows());
        w.attr("columncount", t.colCount());
        w.attr("defaultcolwidth", t.defaultColWidth());
        w.attr("defaultRowHeight", t.defaultRowHeight());
        out += ">\r\n";

        auto sizes = [&](std::string_view group, std::string_view countName, std::string_view item,
                         std::string_view valueName, int count, int deflt, auto sizeOf) {
            std::vector<std::pair<int, int>> items;
            for (int i = 0; i < count; ++i) {
                int v = sizeOf(i);
                if (v != Table::kDefault && v != deflt)
                    items.emplace_back(i, v);
            }
            if (items.empty())
                return;
            w.open(3, group);
            w.attr(countName, static_cast<int>(items.size()));
            out += '>';
            const bool inlined = items.size() == 1;
            if (!inlined)
                out += "\r\n";
            for (std::size_t k = 0; k < items.size(); ++k) {
                w.open(inlined ? 0 : 4, item, static_cast<int>(k + 1));
                w.attr("index", items[k].first);
                w.attr(valueName, items[k].second);
                out += inlined ? "/>" : "/>\r\n";
            }
            if (!inlined)
                w.indent(3);
            out += "</";
            out += group;
            out += ">\r\n";
        };
        sizes("columns", "columncount", "column", "width", t.colCount(), t.defaultColWidth(),
              [&](int c) { return t.colWidth(c); });
        sizes("rows", "rowcount", "row", "height", t.rowCount(), t.defaultRowHeight(),
              [&](int r) { return t.rowHeight(r); });

        out += "      <options>\r\n";
        const auto& names = gridOptionNames();
        for (std::size_t i = 0; i < kGridOptionCount; ++i) {
            w.open(4, names[i]);
            w.attr("value", t.options()[i]);
            out += "/>\r\n";
        }
        out += "      </options>\r\n    </design>\r\n";
    }

    if (f.position) {
        w.open(2, "position");
        w.attr("col", t.col());
        w.attr("row", t.row());
        w.attr("topleftcol", t.topLeftCol());
        w.attr("topleftrow", t.topLeftRow());
        if (t.option(GridOption::RangeSelect)) {
            const CellRect& s = t.selection();
            out += "><selection";
            w.attr("top", s.top);
            w.attr("left", s.left);
            w.attr("right", s.right);
            w.attr("bottom", s.bottom);
            out += "/></position>\r\n";
        } else {
            out += "/>\r\n";
        }
    }

    if (cellCount > 0) {
        out += "    <content>\r\n";
        w.open(3, "cells");
        w.attr("cellcount", cellCount);
    }
}

// Everything after the cells' closing tag.
void writeTail(std::string& out, const Table& t, int cellCount) {
    if (cellCount > 0)
        out += "    </content>\r\n";
    if (!inlineGrid(t.saveFlags, cellCount))
        out += "  </grid>\r\n";
    out += "</CONFIG>\r\n";
}

std::atomic<bool> gAppendWriter{true};

void setAppendWriterEnabled(bool on) {
    gAppendWriter = on;
}

namespace {

// The cell list as the two-pass writer lays it out (two or more entries, one a line): where it
// starts and how it ends.
constexpr std::string_view kCellList = "    <content>\r\n      <cells cellcount=\"";
constexpr std::string_view kCellListTail =
    "      </cells>\r\n    </content>\r\n  </grid>\r\n</CONFIG>\r\n";

struct CellListStart {
    std::size_t at;  // where the first entry's line starts
    long long count; // the entries the list says it holds
};

// The start of the bytes' cell list; nullopt when they hold none of two or more entries.
std::optional<CellListStart> cellListStart(std::string_view bytes) {
    const char* const end = bytes.data() + bytes.size();
    const std::size_t list = bytes.find(kCellList);
    if (list == std::string_view::npos)
        return std::nullopt;
    long long count = 0;
    const char* in = bytes.data() + list + kCellList.size();
    const auto counted = std::from_chars(in, end, count);
    in = counted.ptr;
    if (counted.ec != std::errc{} || count < 2 || end - in < 4 ||
        std::string_view(in, 4) != "\">\r\n")
        return std::nullopt;
    return CellListStart{static_cast<std::size_t>(in + 4 - bytes.data()), count};
}

// Where the entries that start at `from` end: before the list's tail, which ends the bytes at
// `end`; nullptr when they do not end so.
const char* cellListEnd(const char* from, const char* end) {
    if (static_cast<std::size_t>(end - from) < kCellListTail.size() ||
        std::string_view(end - kCellListTail.size(), kCellListTail.size()) != kCellListTail)
        return nullptr;
    return end - kCellListTail.size();
}

// The '\n' that ends the line starting there; nullptr when none comes before listEnd.
const char* lineEndBefore(const char* line, const char* listEnd) {
    return static_cast<const char*>(
        std::memchr(line, '\n', static_cast<std::size_t>(listEnd - line)));
}

// The number of the entry whose line starts there; 0 when it is none.
long long entryNumber(const char* line, const char* listEnd) {
    if (listEnd - line < static_cast<std::ptrdiff_t>(kCellStart.size()) ||
        std::memcmp(line, kCellStart.data(), kCellStart.size()) != 0)
        return 0;
    long long n = 0;
    const auto read = std::from_chars(line + kCellStart.size(), listEnd, n);
    return read.ec == std::errc{} && read.ptr < listEnd && *read.ptr == ' ' ? n : 0;
}

// serializeAppended's work. With `own` set, the base's bytes are those `own` holds and the new
// ones are made in them: the list of entries moves first to the right by a bound of its growth,
// so that each piece is then written at or before the place it is read from.
std::optional<std::string>
appendedBytes(const Table& base, std::string_view baseBytes, std::string* own, const Table& t,
              const std::function<void(std::string_view made)>& progress) {
    const int oldRows = base.rowCount(), rows = t.rowCount();
    if (!gAppendWriter || !gTwoPassWriter || !t.saveFlags.content ||
        t.colCount() != base.colCount() || rows < oldRows)
        return std::nullopt;
    for (int r = 0; r < oldRows; ++r)
        if (!t.rowEquals(r, base))
            return std::nullopt;

    // The list of the base's entries: two or more, so one a line.
    const char* const baseEnd = baseBytes.data() + baseBytes.size();
    const std::optional<CellListStart> start = cellListStart(baseBytes);
    if (!start)
        return std::nullopt;
    const long long baseCount = start->count;
    const char* in = baseBytes.data() + start->at;

    // The new rows' entries: their count, and their bytes besides their numbers.
    const std::size_t cols = static_cast<std::size_t>(t.colCount());
    long long added = 0;
    std::size_t addedBytes = 0;
    for (int r = oldRows; r < rows; ++r) {
        const auto& cells = t.rowCells(r);
        for (std::size_t c = 0; c < cols; ++c)
            if (!cells[c].empty()) {
                ++added;
                addedBytes += kCellFixed + digitCount(r) + digitCount(static_cast<long long>(c)) +
                              escapedSize(cells[c]);
            }
    }
    const long long total = baseCount + added;
    if (total > std::numeric_limits<int>::max())
        return std::nullopt;

    // How much the entries can grow: the new ones, and a digit of an old number for each power
    // of ten that the number passes as it moves up by the count of the new ones.
    const std::size_t growth = addedBytes + 2 * static_cast<std::size_t>(added) * digitCount(total);
    std::string out;
    char* p = nullptr;
    const char* end = baseEnd;
    if (own) {
        std::string head;
        writeHead(head, t, static_cast<int>(total));
        head += ">\r\n";
        const std::size_t from = static_cast<std::size_t>(in - baseBytes.data()),
                          size = own->size();
        const std::size_t shift = growth + (head.size() > from ? head.size() - from : 0);
        if (size + shift > own->capacity()) {
            // Copied into a new buffer rather than reserved in place: the copy is what touches
            // its pages, so they are asked for first.
            std::string grown = roomFor(size + shift + size / 64);
            grown.append(*own);
            *own = std::move(grown);
        }
        own->resize(size + shift);
        std::memmove(own->data() + from + shift, own->data() + from, size - from);
        std::memcpy(own->data(), head.data(), head.size());
        out = std::move(*own);
        in = out.data() + from + shift;
        end = out.data() + size + shift;
        p = out.data() + head.size();
    } else {
        out = roomFor(baseBytes.size() + growth + 4096);
        writeHead(out, t, static_cast<int>(total));
        out += ">\r\n";
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(end - in) + growth);
        p = out.data() + at;
    }

    // Tells `progress` of each piece made.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const char* told = p;
    auto tell = [&] {
        if (progress && static_cast<std::size_t>(p - told) >= kPiece) {
            progress(std::string_view(out.data(), static_cast<std::size_t>(p - out.data())));
            told = p;
        }
    };
    long long k = 0;     // the entries written
    std::size_t col = 0; // the first column whose new entries are still to come
    // The new rows' entries of the columns before `upTo`, after the base's entries of each.
    auto addColumnsBefore = [&](std::size_t upTo) {
        for (; col < upTo; ++col) {
            const NumberText column(static_cast<long long>(col));
            for (int r = oldRows; r < rows; ++r) {
                const std::string& text = t.rowCells(r)[col];
                if (text.empty())
                    continue;
                p = putCell(p, ++k, NumberText(r).view(), text, column.view());
            }
        }
    };
    // The base's entries lie column after column, each one a line ending in ` column="C"/>`:
    // where each column's lines end is found by halving, without reading the lines between.
    const char* const listEnd = cellListEnd(in, end);
    if (!listEnd)
        return std::nullopt;
    auto lineEnd = [&](const char* line) { return lineEndBefore(line, listEnd); };
    constexpr std::string_view kColumnEnd = "\"/>\r\n";
    // The column of the line that starts there; cols when it is not an entry's line.
    auto columnOf = [&](const char* line) -> std::size_t {
        const char* nl = lineEnd(line);
        if (!nl || nl + 1 - line < static_cast<std::ptrdiff_t>(kCellStart.size() + 16) ||
            std::string_view(nl + 1 - kColumnEnd.size(), kColumnEnd.size()) != kColumnEnd)
            return cols;
        const char* last = nl + 1 - kColumnEnd.size();
        const char* digits = last;
        while (digits > line && digits[-1] >= '0' && digits[-1] <= '9')
            --digits;
        std::size_t c = cols;
        if (std::from_chars(digits, last, c).ptr != last)
            return cols;
        return c;
    };
    auto numberOf = [&](const char* line) { return entryNumber(line, listEnd); };
    // The first line at or after `from` of a column after c.
    auto columnEnd = [&](const char* from, std::size_t c) -> const char* {
        const char *lo = from, *hi = listEnd;
        while (hi - lo > 512) {
            const char* nl = lineEnd(lo + (hi - lo) / 2);
            if (!nl || nl + 1 >= hi)
                break;
            if (columnOf(nl + 1) > c)
                hi = nl + 1;
            else
                lo = lineEnd(nl + 1) + 1;
        }
        while (lo < hi && columnOf(lo) <= c)
            lo = lineEnd(lo) + 1;
        return lo;
    };

    long long kBase = 0; // the base's entries passed
    for (const char* line = in; line < listEnd;) {
        const std::size_t c = columnOf(line);
        if (c >= cols || c < col)
            return std::nullopt;
        addColumnsBefore(c);
        const char* segmentEnd = columnEnd(line, c);
        // The column's entries, numbered on from those before; the last line tells how many.
        const char* lastLine = segmentEnd - 1;
        while (lastLine > line && lastLine[-1] != '\n')
            --lastLine;
        const long long first = numberOf(line), last = numberOf(lastLine);
        if (first != kBase + 1 || last < first)
            return std::nullopt;
        if (k == kBase) {
            // Nothing new before it: the column's lines stay as they are.
            for (const char* from = line; from < segmentEnd;) {
                const std::size_t n = std::min(kPiece, static_cast<std::size_t>(segmentEnd - from));
                std::memmove(p, from, n);
                p += n;
                from += n;
                tell();
            }
            k += last - kBase;
            kBase = last;
        } else {
            // Each line again with its new number: it moves down by the new entries before.
            std::size_t digits = digitCount(first);
            long long nextWidth = 1;
            for (std::size_t i = 0; i < digits; ++i)
                nextWidth *= 10;
            while (line < segmentEnd) {
                if (++kBase == nextWidth) {
                    ++digits;
                    nextWidth *= 10;
                }
                const char* rest = line + kCellStart.size() + digits;
                const char* nl = rest < segmentEnd ? lineEnd(rest) : nullptr;
                if (!nl || nl >= segmentEnd || *rest != ' ')
                    return std::nullopt;
                p = put(p, kCellStart);
                p = std::to_chars(p, p + 24, ++k).ptr;
                const auto n = static_cast<std::size_t>(nl + 1 - rest);
                std::memmove(p, rest, n);
                p += n;
                line = nl + 1;
                tell();
            }
            if (kBase != last)
                return std::nullopt;
        }
        line = segmentEnd;
    }
    if (kBase != baseCount)
        return std::nullopt;
    addColumnsBefore(cols);
    out.resize(static_cast<std::size_t>(p - out.data()));
    out += "      </cells>\r\n";
    writeTail(out, t, static_cast<int>(total));
    return out;
}

} // namespace

std::optional<std::string> serializeChanged(const Table& base, std::string_view baseBytes,
                                            const Table& t) {
    const int rows = t.rowCount();
    if (!gAppendWriter || !gTwoPassWriter || !t.saveFlags.content ||
        t.colCount() != base.colCount() || rows != base.rowCount())
        return std::nullopt;
    const std::size_t cols = static_cast<std::size_t>(t.colCount());
    struct Change {
        int row;
        std::size_t col;
        long long k = 0;
    };
    std::vector<Change> changes;
    for (int r = 0; r < rows; ++r) {
        if (t.rowEquals(r, base))
            continue;
        const auto &was = base.rowCells(r), &now = t.rowCells(r);
        for (std::size_t c = 0; c < cols; ++c) {
            if (was[c] == now[c])
                continue;
            // A cell emptied or filled moves the numbers of the entries after it.
            if (was[c].empty() || now[c].empty())
                return std::nullopt;
            changes.push_back({r, c});
        }
    }
    // Each changed entry's number: the entries of the columns before it, then those above it.
    std::vector<long long> inColumn(cols, 0);
    std::size_t next = 0;
    for (int r = 0; r < rows; ++r) {
        const auto& cells = t.rowCells(r);
        for (std::size_t c = 0; c < cols; ++c) {
            if (cells[c].empty())
                continue;
            ++inColumn[c];
            if (next < changes.size() && changes[next].row == r && changes[next].col == c)
                changes[next++].k = inColumn[c];
        }
    }
    long long total = 0;
    std::vector<long long> before(cols, 0);
    for (std::size_t c = 0; c < cols; ++c) {
        before[c] = total;
        total += inColumn[c];
    }
    for (Change& ch : changes)
        ch.k += before[ch.col];
    std::sort(changes.begin(), changes.end(),
              [](const Change& a, const Change& b) { return a.k < b.k; });

    const std::optional<CellListStart> start = cellListStart(baseBytes);
    if (!start || start->count != total || total > std::numeric_limits<int>::max())
        return std::nullopt;
    const char* const in = baseBytes.data() + start->at;
    const char* const listEnd = cellListEnd(in, baseBytes.data() + baseBytes.size());
    if (!listEnd)
        return std::nullopt;
    auto lineEnd = [&](const char* line) { return lineEndBefore(line, listEnd); };
    auto numberOf = [&](const char* line) { return entryNumber(line, listEnd); };

    std::string out;
    out.reserve(baseBytes.size() + 4096);
    writeHead(out, t, static_cast<int>(total));
    out += ">\r\n";
    const char* copied = in;
    std::string line;
    for (const Change& ch : changes) {
        // The entry's line, found by halving: the lines run in the order of their numbers.
        const char *lo = copied, *hi = listEnd;
        while (hi - lo > 512) {
            const char* nl = lineEnd(lo + (hi - lo) / 2);
            if (!nl || nl + 1 >= hi)
                break;
            const long long n = numberOf(nl + 1);
            if (n == 0)
                return std::nullopt;
            if (n > ch.k)
                hi = nl + 1;
            else
                lo = nl + 1;
        }
        while (lo < hi && numberOf(lo) != 0 && numberOf(lo) < ch.k) {
            const char* nl = lineEnd(lo);
            if (!nl)
                return std::nullopt;
            lo = nl + 1;
        }
        // It must read exactly as the base's cell is written, or the bytes are not the base's.
        const NumberText rowText(ch.row), colText(static_cast<long long>(ch.col));
        const std::string_view row = rowText.view(), column = colText.view();
        const std::string& was = base.rowCells(ch.row)[ch.col];
        const std::string& now = t.rowCells(ch.row)[ch.col];
        line.resize(kCellFixed + 24 + row.size() + column.size() +
                    std::max(escapedSize(was), escapedSize(now)));
        const std::size_t wasSize =
            static_cast<std::size_t>(putCell(line.data(), ch.k, row, was, column) - line.data());
        if (lo >= hi || static_cast<std::size_t>(listEnd - lo) < wasSize ||
            std::string_view(lo, wasSize) != std::string_view(line.data(), wasSize))
            return std::nullopt;
        out.append(copied, lo);
        const std::size_t nowSize =
            static_cast<std::size_t>(putCell(line.data(), ch.k, row, now, column) - line.data());
        out.append(line.data(), nowSize);
        copied = lo + wasSize;
    }
    out.append(copied, listEnd);
    out += "      </cells>\r\n";
    writeTail(out, t, static_cast<int>(total));
    return out;
}

std::optional<std::string>
serializeAppended(const Table& base, std::string_view baseBytes, const Table& t,
                  const std::function<void(std::string_view made)>& progress) {
    return appendedBytes(base, baseBytes, nullptr, t, progress);
}

std::optional<std::string>
serializeAppendedInPlace(const Table& base, std::string&& baseBytes, const Table& t,
                         const std::function<void(std::string_view made)>& progress) {
    std::string own = std::move(baseBytes);
    return appendedBytes(base, own, &own, t, progress);
}

} // namespace detail

std::string serializeTable(const Table& t) {
    const SaveFlags& f = t.saveFlags;

    // The two-pass writer takes two or more cells; one cell goes inline, by the plain walk.
    std::optional<detail::CellWriter> cells;
    int cellCount = 0;
    if (f.content && detail::gTwoPassWriter) {
        cells.emplace(t);
        cellCount = static_cast<int>(cells->cellCount());
        if (cellCount < 2)
            cells.reset();
    } else if (f.content) {
        for (int r = 0; r < t.rowCount(); ++r)
            for (const std::string& text : t.rowCells(r))
                cellCount += text.empty() ? 0 : 1;
    }
    std::string out = detail::roomFor(4096 + (cells ? cells->size() : 0));
    detail::writeHead(out, t, cellCount);
    if (cellCount > 0) {
        if (cells) {
            out += ">\r\n";
            const std::size_t at = out.size();
            out.resize(at + cells->size());
            cells->write(out.data() + at);
            out += "      </cells>\r\n";
        } else {
            // The plain walk: down each column in turn, the order of the numbers.
            detail::XmlWriter w(out);
            const bool inlined = cellCount == 1;
            out += inlined ? ">" : ">\r\n";
            int k = 0;
            for (int c = 0; c < t.colCount(); ++c) {
                for (int r = 0; r < t.rowCount(); ++r) {
                    const std::string& text = t.rowCells(r)[static_cast<std::size_t>(c)];
                    if (text.empty())
                        continue;
                    w.open(inlined ? 0 : 4, "cell", ++k);
                    w.attr("row", r);
                    w.attr("text", text);
                    w.attr("column", c);
                    out += inlined ? "/>" : "/>\r\n";
                }
            }
            out += inlined ? "</cells>\r\n" : "      </cells>\r\n";
        }
    }
    detail::writeTail(out, t, cellCount);
    return out;
}

void SaveTableToFile(const Table& table, const std::string& path) {
    // Held before the write: a write that fails leaves the file's bytes other than these.
    std::string bytes;
    std::uint64_t held = 0;
    detail::makeSaved(path, table, bytes, &held);
    writeFile(path, bytes);
    detail::keepSavedBytes(path, held, std::move(bytes));
    detail::stampSaved(path, held);
}

// ---------------------------------------------------------------- reading

namespace detail {

// Limits for files from elsewhere: past them a load fails with a clear error instead of
// exhausting memory. The largest real file (years of sale lines) stays far below them.
constexpr std::size_t kMaxFileBytes = limits::kMaxTableFileBytes;
using limits::kMaxCells;
using limits::kMaxCols;
using limits::kMaxRows;
constexpr std::size_t kMaxEntries = limits::kMaxEntries; // numbered elements kept while parsing
// The format nests 6 deep; anything far deeper is not a table file, and Expat's own stack
// would grow with it.
constexpr std::size_t kMaxDepth = 256;
// Entity references may make the kept texts at most this many times the document's size
// (plus a little for small files), so that memory stays a fixed multiple of the file size.
constexpr std::size_t kMaxExpansion = 2;
constexpr std::size_t kExpansionAllowance = std::size_t{1} << 20;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The elements a load reads. Each has one parent kind, and a path always follows the first
// sibling of a name, so a flag per kind tells whether an element is the one a path reaches.
enum class Node : unsigned char {
    Ignored,
    Root,
    Grid,
    SaveOptions,
    Design,
    Columns,
    Rows,
    Options,
    Position,
    Selection,
    Content,
    Cells,
    Column, // numbered entries: columnK, rowK, cellK
    Row,
    Cell,
    Option, // + option index
};
constexpr std::size_t kSingles = static_cast<std::size_t>(Node::Column);

struct SizeEntry {
    int k, index, size;
};

struct CellEntry {
    int k, column, row;
    std::uint32_t textAt, textLength; // in Document::texts, as the document holds it (UTF-8)
};

struct Document {
    std::string rootName;
    std::array<Attributes, kSingles> singles;
    std::array<Attributes, kGridOptionCount> options;
    std::array<bool, kSingles + kGridOptionCount> seen{};
    std::vector<SizeEntry> columns, rows;
    std::vector<CellEntry> cells;
    std::string texts; // the cell texts one after the other: one allocation, not one a cell

    const std::string* attr(Node node, std::string_view name) const {
        return find(singles[static_cast<std::size_t>(node)], name);
    }
    static const std::string* find(const Attributes& attrs, std::string_view name) {
        for (const auto& [n, v] : attrs)
            if (n == name)
                return &v;
        return nullptr;
    }
};

// The number k of a numbered name ("cell12"), written as decimal without leading zeros;
// 0 when the name is not the stem and such a number.
int entryNumber(std::string_view name, std::string_view stem) {
    if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem)
        return 0;
    std::string_view digits = name.substr(stem.size());
    if (digits[0] == '0' || digits.size() > 10)
        return 0;
    long long k = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        k = k * 10 + (c - '0');
    }
    return k <= 0x7FFFFFFF ? static_cast<int>(k) : 0;
}

// get integer of the configuration tree: the default when missing or not an integer.
int toInt(const std::string* v, int deflt) {
    return v ? tryTextToInt(*v).value_or(deflt) : deflt;
}

// A count of the design: as toInt, but an integer beyond the 32-bit range is kept as "too
// large" rather than falling back to the default; a table that big is refused, not shrunk.
// Any other text that is no integer (a blank after the digits, say) takes the default.
struct Count {
    int value;
    std::string text; // as the file gives it, for the message
    bool tooLarge;
};
Count toCount(const std::string* v, int deflt) {
    if (!v)
        return {deflt, std::to_string(deflt), false};
    if (auto n = tryTextToInt(*v))
        return {*n, std::to_string(*n), false};
    if (!isIntegerOutOfRange(*v))
        return {deflt, std::to_string(deflt), false};
    const std::size_t from = std::min(v->find_first_not_of(" \t"), v->size());
    return {deflt, v->substr(from), true};
}

// get boolean: "TRUE" or "FALSE" in any letter case, the default for anything else.
bool toBool(const std::string* v, bool deflt) {
    if (!v)
        return deflt;
    if (text::equalsIgnoreCase(*v, "TRUE"))
        return true;
    if (text::equalsIgnoreCase(*v, "FALSE"))
        return false;
    return deflt;
}

class Reader {
public:
    // `bytes`: the document's size, which bounds the number of entries it can hold.
    Reader(Document& doc, std::size_t bytes)
        : doc_(doc), maxEntries_(bytes / 24),
          maxTextBytes_(kMaxExpansion * bytes + kExpansionAllowance) {
        stack_.reserve(16);
    }

    static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** atts) {
        auto* self = static_cast<Reader*>(ud);
        try {
            self->onStart(name, atts);
        } catch (...) {
            // Expat is C: nothing may unwind through it. The parse is stopped instead.
            if (!self->failure)
                self->failure = std::current_exception();
            XML_StopParser(self->parser, XML_FALSE);
        }
    }
    static void XMLCALL end(void* ud, const XML_Char*) {
        auto* self = static_cast<Reader*>(ud);
        if (!self->stack_.empty())
            self->stack_.pop_back();
    }

    XML_Parser parser = nullptr;
    std::exception_ptr failure;

private:
    static Attributes collect(const XML_Char** atts) {
        Attributes a;
        for (int i = 0; atts[i]; i += 2)
            a.emplace_back(atts[i], atts[i + 1]);
        return a;
    }

    Node single(Node node, const XML_Char** atts) {
        auto i = static_cast<std::size_t>(node);
        if (doc_.seen[i])
            return Node::Ignored;
        doc_.seen[i] = true;
        doc_.singles[i] = collect(atts);
        return node;
    }

    // Room for the entries that cellcount announces, as far as the document can hold them.
    void reserveCells() {
        const std::string* count = doc_.attr(Node::Cells, "cellcount");
        const long long announced = count ? tryTextToInt(*count).value_or(0) : 0;
        const long long fits = static_cast<long long>(std::min(maxEntries_, kMaxEntries));
        if (announced > 0)
            doc_.cells.reserve(static_cast<std::size_t>(std::min(announced, fits)));
    }

    void countEntry() {
        if (++entries_ > kMaxEntries)
            throw Error("too many elements for a table file");
    }

    Node child(Node parent, std::string_view name, const XML_Char** atts) {
        switch (parent) {
        case Node::Root:
            return name == "grid" ? single(Node::Grid, atts) : Node::Ignored;
        case Node::Grid:
            if (name == "saveoptions")
                return single(Node::SaveOptions, atts);
            if (name == "design")
                return single(Node::Design, atts);
            if (name == "position")
                return single(Node::Position, atts);
            if (name == "content")
                return single(Node::Content, atts);
            return Node::Ignored;
        case Node::Design:
            if (name == "columns")
                return single(Node::Columns, atts);
            if (name == "rows")
                return single(Node::Rows, atts);
            if (name == "options")
                return single(Node::Options, atts);
            return Node::Ignored;
        case Node::Position:
            return name == "selection" ? single(Node::Selection, atts) : Node::Ignored;
        case Node::Content:
            if (name != "cells" || single(Node::Cells, atts) != Node::Cells)
                return Node::Ignored;
            reserveCells();
            return Node::Cells;
        case Node::Columns:
            return sizeEntry(doc_.columns, name, "column", "width", atts) ? Node::Column
                                                                          : Node::Ignored;
        case Node::Rows:
            return sizeEntry(doc_.rows, name, "row", "height", atts) ? Node::Row : Node::Ignored;
        case Node::Options: {
            const auto& names = gridOptionNames();
            for (std::size_t i = 0; i < kGridOptionCount; ++i) {
                if (name == names[i]) {
                    if (doc_.seen[kSingles + i])
                        return Node::Ignored;
                    doc_.seen[kSingles + i] = true;
                    doc_.options[i] = collect(atts);
                    return Node::Option;
                }
            }
            return Node::Ignored;
        }
        case Node::Cells:
            return cellEntry(name, atts) ? Node::Cell : Node::Ignored;
        default:
            return Node::Ignored;
        }
    }

    bool sizeEntry(std::vector<SizeEntry>& out, std::string_view name, std::string_view stem,
                   std::string_view sizeName, const XML_Char** atts) {
        int k = entryNumber(name, stem);
        if (k == 0)
            return false;
        countEntry();
        SizeEntry e{k, -1, -1};
        for (int i = 0; atts[i]; i += 2) {
            std::string_view n = atts[i];
            if (n == "index")
                e.index = tryTextToInt(atts[i + 1]).value_or(-1);
            else if (n == sizeName)
                e.size = tryTextToInt(atts[i + 1]).value_or(-1);
        }
        out.push_back(e);
        return true;
    }

    bool cellEntry(std::string_view name, const XML_Char** atts) {
        int k = entryNumber(name, "cell");
        if (k == 0)
            return false;
        countEntry();
        CellEntry& e = doc_.cells.emplace_back(CellEntry{k, -1, -1, 0, 0});
        for (int i = 0; atts[i]; i += 2) {
            std::string_view n = atts[i];
            if (n == "row")
                e.row = tryTextToInt(atts[i + 1]).value_or(-1);
            else if (n == "text")
                addText(e, atts[i + 1]);
            else if (n == "column")
                e.column = tryTextToInt(atts[i + 1]).value_or(-1);
        }
        return true;
    }

    void addText(CellEntry& e, std::string_view text) {
        // Only entity references can make the texts longer than the document.
        if (doc_.texts.size() + text.size() > maxTextBytes_)
            throw Error("the cell texts expand to more than " + std::to_string(kMaxExpansion) +
                        " times the size of the file; it is not a table file");
        static_assert(kMaxExpansion * kMaxFileBytes + kExpansionAllowance <=
                      std::numeric_limits<std::uint32_t>::max());
        e.textAt = static_cast<std::uint32_t>(doc_.texts.size());
        e.textLength = static_cast<std::uint32_t>(text.size());
        doc_.texts += text;
    }

    void onStart(const XML_Char* name, const XML_Char** atts) {
        if (stack_.size() >= kMaxDepth)
            throw Error("elements are nested more than " + std::to_string(kMaxDepth) +
                        " levels deep; it is not a table file");
        if (stack_.empty() && !rootSeen_) {
            rootSeen_ = true;
            doc_.rootName = name;
            stack_.push_back(Node::Root);
            return;
        }
        Node parent = stack_.empty() ? Node::Ignored : stack_.back();
        stack_.push_back(parent == Node::Ignored ? Node::Ignored : child(parent, name, atts));
    }

    Document& doc_;
    std::vector<Node> stack_;
    bool rootSeen_ = false;
    std::size_t maxEntries_;
    std::size_t maxTextBytes_;
    std::size_t entries_ = 0;
};

// The encoding name declared in the XML declaration at the start of the (ASCII-compatible)
// text, or nullopt when there is none.
std::optional<std::string> declaredEncoding(std::string_view head) {
    if (head.substr(0, 5) != "<?xml" || head.size() < 6 ||
        std::string_view(" \t\r\n").find(head[5]) == std::string_view::npos)
        return std::nullopt;
    std::string_view decl = head.substr(0, head.find("?>"));
    auto pos = decl.find("encoding");
    if (pos == std::string_view::npos)
        return std::nullopt;
    pos = decl.find_first_of("\"'", pos);
    if (pos == std::string_view::npos)
        return std::nullopt;
    auto endq = decl.find(decl[pos], pos + 1);
    if (endq == std::string_view::npos)
        return std::nullopt;
    return std::string(decl.substr(pos + 1, endq - pos - 1));
}

[[noreturn]] void parseError(const std::string& location, unsigned long line, unsigned long pos,
                             const std::string& reason) {
    throw FileError(location, FileError::Kind::Malformed,
                    "In " + quotedPath(location) + " (line " + std::to_string(line) + " pos " +
                        std::to_string(pos) + "): " + reason);
}

[[noreturn]] void outOfMemory(const std::string& location) {
    throw FileError(location, FileError::Kind::OutOfMemory,
                    "In " + quotedPath(location) + ": there is not enough memory to load it");
}

[[noreturn]] void tooLarge(const std::string& location) {
    throw FileError(location, FileError::Kind::TooLarge,
                    "In " + quotedPath(location) + ": the file is larger than " +
                        std::to_string(kMaxFileBytes >> 20) + " MiB and is not a table file");
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// The parser's name for the document's encoding; refuses a declared encoding that the
// format does not allow.
const char* documentEncoding(std::string_view bytes, const std::string& location) {
    // A UTF-16 byte order mark wins; otherwise the declaration decides between UTF-8 and
    // ISO-8859-1.
    const bool utf16 = startsWith(bytes, "\xFE\xFF") || startsWith(bytes, "\xFF\xFE");
    std::string head;
    if (utf16) {
        const bool bigEndian = bytes[0] == '\xFE';
        for (std::size_t i = 2; i + 1 < bytes.size() && head.size() < 256; i += 2) {
            char hi = bytes[i + (bigEndian ? 0 : 1)], lo = bytes[i + (bigEndian ? 1 : 0)];
            head += hi == 0 ? lo : '?';
        }
    } else {
        head = std::string(bytes.substr(startsWith(bytes, "\xEF\xBB\xBF") ? 3 : 0, 256));
    }
    const char* encoding = utf16 ? "UTF-16" : "UTF-8";
    if (auto enc = declaredEncoding(head)) {
        static const char* const latin1[] = {"iso-8859-1", "iso_8859-1",  "latin1",
                                             "iso-ir-100", "l1",          "ibm819",
                                             "cp819",      "csisolatin1", "iso8859-1"};
        std::string e = text::lower(*enc);
        if (e == "utf-8" || e == "utf-16" || e == "unicode") {
            // The bytes decide between UTF-8 and UTF-16.
        } else if (std::find(std::begin(latin1), std::end(latin1), e) != std::end(latin1)) {
            if (!utf16)
                encoding = "ISO-8859-1";
        } else {
            parseError(location, 1, static_cast<unsigned long>(head.find("encoding") + 1),
                       "Encoding '" + *enc + "' is not supported");
        }
    }
    return encoding;
}

Document parseDocument(std::string_view bytes, const std::string& location) {
    if (bytes.size() > kMaxFileBytes)
        tooLarge(location);
    const char* encoding = documentEncoding(bytes, location);

    Document doc;
    // Given an encoding, Expat ignores the declared one: the checks above decide.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(encoding), &XML_ParserFree);
    if (!parser)
        outOfMemory(location);
    Reader reader(doc, bytes.size());
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &Reader::start, &Reader::end);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    // A real table file expands no entities at all; past 1 MiB, expansions may at most
    // double what the parser reads, which bounds its time as well as its memory.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), kExpansionAllowance);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser.get(),
                                                             static_cast<float>(kMaxExpansion));

    // Fed in pieces: XML_Parse takes an int length.
    constexpr std::size_t kChunk = std::size_t{1} << 24;
    XML_Status status = XML_STATUS_OK;
    std::size_t off = 0;
    do {
        std::size_t n = std::min(kChunk, bytes.size() - off);
        bool last = off + n == bytes.size();
        status = XML_Parse(parser.get(), bytes.data() + off, static_cast<int>(n), last);
        off += n;
        if (status != XML_STATUS_OK || last)
            break;
    } while (true);
    if (reader.failure) {
        try {
            std::rethrow_exception(reader.failure);
        } catch (const Error& e) {
            parseError(location, XML_GetCurrentLineNumber(parser.get()),
                       XML_GetCurrentColumnNumber(parser.get()) + 1, e.what());
        } catch (const std::bad_alloc&) {
            outOfMemory(location);
        }
    }
    if (status != XML_STATUS_OK && XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY)
        outOfMemory(location);
    if (status != XML_STATUS_OK)
        parseError(location, XML_GetCurrentLineNumber(parser.get()),
                   XML_GetCurrentColumnNumber(parser.get()) + 1,
                   XML_ErrorString(XML_GetErrorCode(parser.get())));
    return doc;
}

// Column widths or row heights: entries 1..n, the first element of each number counting.
template <typename Apply>
void applySizes(std::vector<SizeEntry>& entries, int n, int count, Apply apply) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SizeEntry& a, const SizeEntry& b) { return a.k < b.k; });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SizeEntry& e = entries[i];
        if (e.k > n || (i > 0 && entries[i - 1].k == e.k))
            continue;
        if (e.index >= 0 && e.index < count)
            apply(e.index, e.size);
    }
}

} // namespace detail

void parseTable(Table& table, std::string_view bytes, const std::string& location) {
    using namespace detail;
    if (parseOwnForm(table, bytes))
        return;
    Document d = parseDocument(bytes, location);
    if (d.rootName != "CONFIG")
        throw Error("XML file has wrong root element name");
    const int version = toInt(d.attr(Node::Grid, "version"), -1);
    if (version == -1)
        throw Error("Not a valid grid file");

    const bool design =
        table.saveFlags.design && toBool(d.attr(Node::SaveOptions, "create"), false);
    int colCount = table.colCount(), rowCount = table.rowCount();
    if (design) {
        const Count cols = toCount(d.attr(Node::Design, "columncount"), 5);
        const Count rows = toCount(d.attr(Node::Design, "rowcount"), 5);
        colCount = cols.value;
        rowCount = rows.value;
        if (cols.tooLarge || rows.tooLarge || colCount < 0 || rowCount < 0 || colCount > kMaxCols ||
            rowCount > kMaxRows || static_cast<long long>(colCount) * rowCount > kMaxCells)
            throw FileError(location, FileError::Kind::TooLarge,
                            "In " + quotedPath(location) + ": a table of " + cols.text +
                                " columns and " + rows.text +
                                " rows is too large for a table file");
    }

    // Nothing fails from here on (short of memory): the table changes only now.
    if (design) {
        table.clear();
        table.setColCount(colCount);
        table.setRowCount(rowCount);
        table.setFixedCols(toInt(d.attr(Node::Design, "fixedcols"), 1));
        table.setFixedRows(toInt(d.attr(Node::Design, "fixedrows"), 1));
        // Lower case, unlike what the save writes: a saved height never comes back.
        table.setDefaultRowHeight(toInt(d.attr(Node::Design, "defaultrowheight"), 20));
        table.setDefaultColWidth(toInt(d.attr(Node::Design, "defaultcolwidth"), 64));
        applySizes(d.columns, toInt(d.attr(Node::Columns, "columncount"), 0), colCount,
                   [&](int c, int w) { table.setColWidth(c, w); });
        applySizes(d.rows, toInt(d.attr(Node::Rows, "rowcount"), 0), rowCount,
                   [&](int r, int h) { table.setRowHeight(r, h); });
        GridOptions options;
        for (std::size_t i = 0; i < kGridOptionCount; ++i) {
            if (i == static_cast<std::size_t>(GridOption::SmoothScroll) && version < 2)
                continue;
            options[i] = toBool(Document::find(d.options[i], "value"), false);
        }
        table.setOptions(options);
    }

    if (table.saveFlags.design && toBool(d.attr(Node::SaveOptions, "position"), false)) {
        int c = toInt(d.attr(Node::Position, "topleftcol"), -1);
        int r = toInt(d.attr(Node::Position, "topleftrow"), -1);
        // A view cannot scroll past the last cell.
        if (c >= table.fixedCols() && r >= table.fixedRows() && c < table.colCount() &&
            r < table.rowCount())
            table.setTopLeft(c, r);
        c = toInt(d.attr(Node::Position, "col"), -1);
        r = toInt(d.attr(Node::Position, "row"), -1);
        if (c >= table.fixedCols() && c < table.colCount() && r >= table.fixedRows() &&
            r < table.rowCount())
            table.setCurrent(c, r);
        if (table.option(GridOption::RangeSelect))
            table.setSelection({toInt(d.attr(Node::Selection, "left"), table.col()),
                                toInt(d.attr(Node::Selection, "top"), table.row()),
                                toInt(d.attr(Node::Selection, "right"), table.col()),
                                toInt(d.attr(Node::Selection, "bottom"), table.row())});
    }

    if (table.saveFlags.content && toBool(d.attr(Node::SaveOptions, "content"), false)) {
        const int n = toInt(d.attr(Node::Cells, "cellcount"), 0);
        auto& cells = d.cells;
        // Our own files list the entries in ascending order already.
        auto byNumber = [](const CellEntry& a, const CellEntry& b) { return a.k < b.k; };
        if (!std::is_sorted(cells.begin(), cells.end(), byNumber))
            std::stable_sort(cells.begin(), cells.end(), byNumber);
        // Highest number first, so that of two entries for one cell the lower number is
        // written last; of two elements with one name only the first in the document counts.
        for (std::size_t i = cells.size(); i-- > 0;) {
            const CellEntry& e = cells[i];
            if (e.k > n || (i > 0 && cells[i - 1].k == e.k))
                continue;
            if (e.column < 0 || e.column >= table.colCount() || e.row < 0 ||
                e.row >= table.rowCount())
                continue;
            std::string cellText = d.texts.substr(e.textAt, e.textLength);
            text::keepRepertoire(cellText);
            table.setCell(e.column, e.row, std::move(cellText));
        }
    }
}

void LoadTableFromFile(Table& table, const std::string& path, CacheUse use) {
    if (!platform::fileExists(path))
        throw Error("Grid file doesn't exists");
    try {
        if (detail::loadUnchangedFile(table, path))
            return;
        // Taken before the read: a change after it gives the file another stamp. A load that
        // holds nothing needs none.
        const std::optional<platform::FileStamp> stamp =
            use == CacheUse::Hold ? platform::fileStamp(path) : std::nullopt;
        std::string bytes;
        try {
            // A link out of the file's directory is not followed: the loads, the saves and the
            // backups keep to one rule.
            bytes = readFile(dataFileTarget(path), detail::kMaxFileBytes);
        } catch (const FileTooLarge&) {
            detail::tooLarge(path);
        } catch (const NotRegularFile& e) {
            throw FileError(path, FileError::Kind::NotAFile,
                            "In " + quotedPath(path) + ": it is " + e.kind() +
                                ", not a table file");
        }
        if (use == CacheUse::Pass)
            parseTable(table, bytes, path);
        else
            detail::loadThroughCache(table, bytes, path, stamp);
    } catch (const std::bad_alloc&) {
        detail::outOfMemory(path);
    }
}

} // namespace rs
