#include "storage/tablefile.h"

#include "app/error.h"
#include "app/platform.h"
#include "app/text.h"
#include "app/utils.h"
#include "storage/fileio.h"
#include "storage/table.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rs {

// ---------------------------------------------------------------- writing

namespace detail {

class XmlWriter {
public:
    explicit XmlWriter(std::string& out) : out_(out) {}

    void indent(int level) { out_.append(static_cast<std::size_t>(level) * 2, ' '); }
    void newline() { out_ += "\r\n"; }

    void attr(const char* name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        escape(value);
        out_ += '"';
    }
    void attr(const char* name, int value) {
        char buf[16];
        auto n = std::snprintf(buf, sizeof buf, "%d", value);
        attr(name, std::string_view(buf, static_cast<std::size_t>(n)));
    }
    void attr(const char* name, bool value) {
        attr(name, std::string_view(value ? "True" : "False"));
    }

    void open(int level, std::string_view name) {
        indent(level);
        out_ += '<';
        out_ += name;
    }

private:
    void escape(std::string_view v) {
        for (char c : v) {
            switch (c) {
            case '\t': out_ += "&#x9;"; break;
            case '\n': out_ += "&#xA;"; break;
            case '\r': out_ += "&#xD;"; break;
            case '"': out_ += "&quot;"; break;
            case '&': out_ += "&amp;"; break;
            case '<': out_ += "&lt;"; break;
            default:
                // XML 1.0 cannot hold the other control characters at all.
                out_ += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
            }
        }
    }

    std::string& out_;
};

} // namespace detail

std::string serializeTable(const Table& t) {
    using detail::XmlWriter;
    std::string out;
    // Roughly 60 bytes a non-empty cell saves reallocations on large tables.
    out.reserve(2048 + static_cast<std::size_t>(t.rowCount()) * static_cast<std::size_t>(t.colCount()) * 60);
    XmlWriter w(out);
    const SaveFlags& f = t.saveFlags;

    out += "<?xml version=\"1.0\"?>\r\n<CONFIG>\r\n";
    w.open(1, "grid");
    w.attr("version", 3);
    out += ">\r\n";
    // Attributes sort by name length, then code units: create, content, position.
    w.open(2, "saveoptions");
    w.attr("create", f.design);
    w.attr("content", f.content);
    w.attr("position", f.position);
    out += "/>\r\n";

    if (f.design) {
        w.open(2, "design");
        w.attr("rowcount", t.rowCount());
        w.attr("fixedcols", t.fixedCols());
        w.attr("fixedrows", t.fixedRows());
        w.attr("columncount", t.colCount());
        w.attr("defaultcolwidth", t.defaultColWidth());
        w.attr("defaultRowHeight", t.defaultRowHeight());
        out += ">\r\n";

        // Explicit widths and heights; one entry alone stands inline with its parent.
        auto sizes = [&](const char* group, const char* countName, const char* item,
                         const char* valueName, int count, int deflt, auto sizeOf) {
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
            bool inlined = items.size() == 1;
            if (!inlined)
                out += "\r\n";
            for (std::size_t k = 0; k < items.size(); ++k) {
                w.open(inlined ? 0 : 4, item + std::to_string(k + 1));
                w.attr("index", items[k].first);
                w.attr(valueName, items[k].second);
                out += "/>";
                if (!inlined)
                    out += "\r\n";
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

        w.open(3, "options");
        out += ">\r\n";
        const auto& names = gridOptionNames();
        for (std::size_t i = 0; i < kGridOptionCount; ++i) {
            w.open(4, names[i]);
            w.attr("value", t.options()[i]);
            out += "/>\r\n";
        }
        w.indent(3);
        out += "</options>\r\n";
        w.indent(2);
        out += "</design>\r\n";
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

    if (f.content) {
        int count = 0;
        for (int r = 0; r < t.rowCount(); ++r)
            for (const auto& c : t.rowCells(r))
                count += c.empty() ? 0 : 1;
        if (count > 0) {
            w.indent(2);
            out += "<content>\r\n";
            w.open(3, "cells");
            w.attr("cellcount", count);
            out += '>';
            bool inlined = count == 1;
            if (!inlined)
                out += "\r\n";
            int k = 0;
            std::string name;
            for (int c = 0; c < t.colCount(); ++c) {
                for (int r = 0; r < t.rowCount(); ++r) {
                    const std::string& text = t.cell(c, r);
                    if (text.empty())
                        continue;
                    name = "cell" + std::to_string(++k);
                    w.open(inlined ? 0 : 4, name);
                    w.attr("row", r);
                    w.attr("text", text);
                    w.attr("column", c);
                    out += "/>";
                    if (!inlined)
                        out += "\r\n";
                }
            }
            if (!inlined)
                w.indent(3);
            out += "</cells>\r\n";
            w.indent(2);
            out += "</content>\r\n";
        }
    }
    w.indent(1);
    out += "</grid>\r\n</CONFIG>\r\n";
    return out;
}

void SaveTableToFile(const Table& table, const std::string& path) {
    writeFile(path, serializeTable(table));
}

// ---------------------------------------------------------------- reading

namespace detail {

// Limits for files from elsewhere: beyond them a load fails with a clear error.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
constexpr long long kMaxCells = 8'000'000;
constexpr int kMaxCols = 16'384;

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct CellEntry {
    int k;
    std::size_t order; // document order, so the first of two same-named entries wins
    Attributes attrs;
};

// What a load needs of the document: the attributes of every element a path can reach
// (the first sibling of each name), and the cellK entries under grid/content/cells.
struct Document {
    std::string rootName;
    std::unordered_map<std::string, Attributes> elements; // by path below the root
    std::vector<CellEntry> cells;

    const std::string* attr(const std::string& path, const char* name) const {
        auto it = elements.find(path);
        if (it == elements.end())
            return nullptr;
        for (const auto& [n, v] : it->second)
            if (n == name)
                return &v;
        return nullptr;
    }
};

// The number k of a "cellK" name (k written as the writer writes it), or 0.
int cellNumber(std::string_view name, std::string_view stem) {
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

class Reader {
public:
    explicit Reader(Document& doc) : doc_(doc) {}

    static void XMLCALL start(void* ud, const XML_Char* name, const XML_Char** atts) {
        static_cast<Reader*>(ud)->onStart(name, atts);
    }
    static void XMLCALL end(void* ud, const XML_Char*) { static_cast<Reader*>(ud)->onEnd(); }

private:
    struct Frame {
        std::string path; // empty for an element no path reaches
        bool isCells = false;
        std::vector<std::string> seen; // child names met so far (not kept for cells)
    };

    static Attributes collect(const XML_Char** atts) {
        Attributes a;
        for (int i = 0; atts[i]; i += 2)
            a.emplace_back(atts[i], atts[i + 1]);
        return a;
    }

    void onStart(const XML_Char* name, const XML_Char** atts) {
        if (stack_.empty()) {
            doc_.rootName = name;
            stack_.push_back({"/", false, {}});
            return;
        }
        Frame& parent = stack_.back();
        Frame frame;
        if (!parent.path.empty()) {
            if (parent.isCells) {
                if (int k = cellNumber(name, "cell"))
                    doc_.cells.push_back({k, doc_.cells.size(), collect(atts)});
            } else if (std::find(parent.seen.begin(), parent.seen.end(), name) ==
                       parent.seen.end()) {
                parent.seen.emplace_back(name);
                frame.path = parent.path == "/" ? std::string(name) : parent.path + "/" + name;
                frame.isCells = frame.path == "grid/content/cells";
                doc_.elements.emplace(frame.path, collect(atts));
            }
        }
        stack_.push_back(std::move(frame));
    }

    void onEnd() { stack_.pop_back(); }

    Document& doc_;
    std::vector<Frame> stack_;
};

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// The encoding name declared in the XML declaration at the start of the (ASCII-compatible)
// text, or nullopt when there is none.
std::optional<std::string> declaredEncoding(std::string_view head) {
    if (head.substr(0, 5) != "<?xml")
        return std::nullopt;
    auto close = head.find("?>");
    std::string_view decl = head.substr(0, close);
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
    throw Error("In '" + location + "' (line " + std::to_string(line) + " pos " +
                std::to_string(pos) + "): " + reason);
}

Document parseDocument(std::string_view bytes, const std::string& location) {
    if (bytes.size() > kMaxFileBytes)
        throw Error("In '" + location + "': the file is too large to be a table file");

    // The encoding: a UTF-16 byte order mark wins; otherwise the declaration decides
    // between UTF-8 and ISO-8859-1; any other declared name is refused.
    const char* encoding = "UTF-8";
    bool utf16 = bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFE &&
                                        static_cast<unsigned char>(bytes[1]) == 0xFF) ||
                                       (static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                        static_cast<unsigned char>(bytes[1]) == 0xFE));
    std::string head;
    if (utf16) {
        encoding = "UTF-16";
        bool bigEndian = static_cast<unsigned char>(bytes[0]) == 0xFE;
        for (std::size_t i = 2; i + 1 < bytes.size() && head.size() < 256; i += 2) {
            char hi = bytes[i + (bigEndian ? 0 : 1)], lo = bytes[i + (bigEndian ? 1 : 0)];
            head += hi == 0 ? lo : '?';
        }
    } else {
        std::size_t from = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        head = std::string(bytes.substr(from, 256));
    }
    if (auto enc = declaredEncoding(head)) {
        static const char* const latin1[] = {"iso-8859-1", "iso_8859-1", "latin1",
                                             "iso-ir-100", "l1",         "ibm819",
                                             "cp819",      "csisolatin1", "iso8859-1"};
        std::string e = lowerAscii(*enc);
        if (e == "utf-8" || e == "utf-16" || e == "unicode") {
            // The bytes decide between UTF-8 and UTF-16.
        } else if (std::find(std::begin(latin1), std::end(latin1), e) != std::end(latin1)) {
            if (!utf16)
                encoding = "ISO-8859-1";
        } else {
            parseError(location, 1, head.find("encoding") + 1,
                       "Encoding '" + *enc + "' is not supported");
        }
    }

    Document doc;
    XML_Parser parser = XML_ParserCreate(encoding);
    if (!parser)
        throw Error("In '" + location + "': out of memory");
    Reader reader(doc);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, &Reader::start, &Reader::end);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_Status status = XML_STATUS_OK;
    try {
        // Fed in pieces: XML_Parse takes an int length.
        constexpr std::size_t kChunk = std::size_t{1} << 24;
        std::size_t off = 0;
        do {
            std::size_t n = std::min(kChunk, bytes.size() - off);
            bool last = off + n == bytes.size();
            status = XML_Parse(parser, bytes.data() + off, static_cast<int>(n), last);
            off += n;
            if (status != XML_STATUS_OK || last)
                break;
        } while (true);
    } catch (...) {
        XML_ParserFree(parser);
        throw;
    }
    if (status != XML_STATUS_OK) {
        std::string reason = XML_ErrorString(XML_GetErrorCode(parser));
        auto line = XML_GetCurrentLineNumber(parser);
        auto col = XML_GetCurrentColumnNumber(parser) + 1;
        XML_ParserFree(parser);
        parseError(location, line, col, reason);
    }
    XML_ParserFree(parser);
    return doc;
}

// get integer / boolean / text of the configuration tree, with their defaults.
int getInt(const Document& d, const std::string& path, const char* name, int deflt) {
    const std::string* v = d.attr(path, name);
    if (!v)
        return deflt;
    return tryTextToInt(*v).value_or(deflt);
}

int attrInt(const Attributes& a, const char* name, int deflt) {
    for (const auto& [n, v] : a)
        if (n == name)
            return tryTextToInt(v).value_or(deflt);
    return deflt;
}

bool parseBool(const std::string* v, bool deflt) {
    if (!v)
        return deflt;
    if (text::equalsIgnoreCase(*v, "TRUE"))
        return true;
    if (text::equalsIgnoreCase(*v, "FALSE"))
        return false;
    return deflt;
}

bool getBool(const Document& d, const std::string& path, const char* name, bool deflt) {
    return parseBool(d.attr(path, name), deflt);
}

// Entries "<group>/<stem>K" with 1 <= K <= n, in ascending K (first of equal names kept).
std::vector<std::pair<int, const Attributes*>> numbered(const Document& d, const std::string& group,
                                                        std::string_view stem, int n) {
    std::vector<std::pair<int, const Attributes*>> out;
    const std::string prefix = group + "/";
    for (const auto& [path, attrs] : d.elements) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string_view rest = std::string_view(path).substr(prefix.size());
        if (rest.find('/') != std::string_view::npos)
            continue;
        int k = cellNumber(rest, stem);
        if (k >= 1 && k <= n)
            out.emplace_back(k, &attrs);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return out;
}

} // namespace detail

void parseTable(Table& table, std::string_view bytes, const std::string& location) {
    using namespace detail;
    Document d = parseDocument(bytes, location);
    if (d.rootName != "CONFIG")
        throw Error("XML file has wrong root element name");
    int version = getInt(d, "grid", "version", -1);
    if (version == -1)
        throw Error("Not a valid grid file");

    const bool design = table.saveFlags.design && getBool(d, "grid/saveoptions", "create", false);
    int colCount = table.colCount(), rowCount = table.rowCount();
    if (design) {
        colCount = getInt(d, "grid/design", "columncount", 5);
        rowCount = getInt(d, "grid/design", "rowcount", 5);
        if (colCount < 0 || rowCount < 0 || colCount > kMaxCols ||
            static_cast<long long>(colCount) * rowCount > kMaxCells)
            throw Error("In '" + location + "': table dimensions " + std::to_string(colCount) +
                        " x " + std::to_string(rowCount) + " are out of range");
    }

    // Nothing can fail from here on: the table changes only now.
    if (design) {
        table.clear();
        table.setColCount(colCount);
        table.setRowCount(rowCount);
        table.setFixedCols(getInt(d, "grid/design", "fixedcols", 1));
        table.setFixedRows(getInt(d, "grid/design", "fixedrows", 1));
        table.setDefaultRowHeight(getInt(d, "grid/design", "defaultrowheight", 20));
        table.setDefaultColWidth(getInt(d, "grid/design", "defaultcolwidth", 64));
        int n = getInt(d, "grid/design/columns", "columncount", 0);
        for (auto [k, attrs] : numbered(d, "grid/design/columns", "column", n)) {
            int c = attrInt(*attrs, "index", -1);
            if (c >= 0 && c < colCount)
                table.setColWidth(c, attrInt(*attrs, "width", -1));
        }
        n = getInt(d, "grid/design/rows", "rowcount", 0);
        for (auto [k, attrs] : numbered(d, "grid/design/rows", "row", n)) {
            int r = attrInt(*attrs, "index", -1);
            if (r >= 0 && r < rowCount)
                table.setRowHeight(r, attrInt(*attrs, "height", -1));
        }
        GridOptions options;
        const auto& names = gridOptionNames();
        for (std::size_t i = 0; i < kGridOptionCount; ++i) {
            if (i == static_cast<std::size_t>(GridOption::SmoothScroll) && version < 2)
                continue;
            options[i] = getBool(d, std::string("grid/design/options/") + names[i], "value", false);
        }
        table.setOptions(options);

        if (getBool(d, "grid/saveoptions", "position", false)) {
            int c = getInt(d, "grid/position", "topleftcol", -1);
            int r = getInt(d, "grid/position", "topleftrow", -1);
            if (c >= table.fixedCols() && r >= table.fixedRows() && c < colCount && r < rowCount)
                table.setTopLeft(c, r);
            c = getInt(d, "grid/position", "col", -1);
            r = getInt(d, "grid/position", "row", -1);
            if (c >= table.fixedCols() && c < colCount && r >= table.fixedRows() && r < rowCount)
                table.setCurrent(c, r);
            if (table.option(GridOption::RangeSelect)) {
                const std::string sel = "grid/position/selection";
                table.setSelection({getInt(d, sel, "left", table.col()),
                                    getInt(d, sel, "top", table.row()),
                                    getInt(d, sel, "right", table.col()),
                                    getInt(d, sel, "bottom", table.row())});
            }
        }
    }

    if (table.saveFlags.content && getBool(d, "grid/saveoptions", "content", false)) {
        int n = getInt(d, "grid/content/cells", "cellcount", 0);
        auto& cells = d.cells;
        // Descending K so that the lower-numbered of two entries for one cell is written last;
        // of two elements with the same name only the first in the document counts.
        std::sort(cells.begin(), cells.end(), [](const CellEntry& a, const CellEntry& b) {
            return a.k != b.k ? a.k > b.k : a.order < b.order;
        });
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const CellEntry& e = cells[i];
            if (e.k > n || (i > 0 && cells[i - 1].k == e.k))
                continue;
            int c = attrInt(e.attrs, "column", -1);
            int r = attrInt(e.attrs, "row", -1);
            if (c < 0 || c >= table.colCount() || r < 0 || r >= table.rowCount())
                continue;
            std::string textValue;
            for (const auto& [name, v] : e.attrs)
                if (name == "text")
                    textValue = text::toRepertoire(v);
            table.setCell(c, r, std::move(textValue));
        }
    }
}

void LoadTableFromFile(Table& table, const std::string& path) {
    if (!platform::fileExists(path))
        throw Error("Grid file doesn't exists");
    parseTable(table, readFile(path), path);
}

} // namespace rs
