/*
 * Checks that a table survives the trip to XML text and back, that the text has one exact layout,
 * and that bad documents are refused with exact messages. Most checks build a table with
 * makeTable, turn it into bytes with serializeTable, read it through load and compare texts, sizes
 * or the bytes of a second save. Golden files in the fixtures directory pin the layout, and
 * loadError turns a refused document into its message. The detail switches choose between a fast
 * and a general path; they outlive the call that sets them, so a test that turns one off turns it
 * on again at once. Cell coordinates are given column first, then row, while the rows passed to
 * makeTable are lists of rows.
 */
#include "base/error.h"
#include "storage/fileio.h"
#include "storage/tablefast.h"
#include "storage/tablefile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace rs {
namespace {

namespace fs = std::filesystem;
using test::makeTable;
using test::rowsOf;
using Rows = std::vector<std::vector<std::string>>;

// RS_FIXTURES must come from the build as a string with the directory of the golden files.
const fs::path kFixtures = RS_FIXTURES;

// The table of the example file: three columns, two data rows, the second without a tel.
const Rows kExampleRows = {
    {"id", "name", "tel"},
    {"1", "Склад 1", "123"},
    {"2", "Фирма \"Лъч\" & син", ""},
};

// The table is taken by value, so the caller's table stays as it was and the result must be
// assigned to be seen. Tests that start from existing contents pass them as the second argument;
// the others start from a default table. The name "test.xml" is only a label that turns up in
// error messages.
Table load(std::string_view xml, Table table = Table()) {
    parseTable(table, xml, "test.xml");
    return table;
}

// The text of the error that loading the document raises ("" when it loads).
std::string loadError(std::string_view xml) {
    // Only Error is caught: an exception of an unrelated type leaves this function and fails the
    // test instead of passing for a refusal.
    try {
        load(xml);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// A document (without declaration) of the system's layout with the given cells section.
std::string withCells(const std::string& cells) {
    // The grid is 3 by 3 with one fixed row and column, so valid cell coordinates run from 0 to 2.
    // Leaving out the XML declaration lets the encoding tests put their own in front, where XML
    // demands it: at the very start.
    return R"(<CONFIG><grid version="3">
  <saveoptions create="True" content="True" position="True"/>
  <design rowcount="3" fixedcols="1" fixedrows="1" columncount="3"/>
  <content>)" +
           cells + "</content></grid></CONFIG>";
}

// The layout is checked twice, once in memory and once through a file, so a difference between
// serializeTable and SaveTableToFile would show.
TEST(TableFileSave, WritesTheExampleByteForByte) {
    Table t = makeTable(kExampleRows);
    test::expectGolden(serializeTable(t), kFixtures / "table_example.xml");

    test::TempAppDir dir;
    const std::string path = dir.dataFile("example.xml");
    SaveTableToFile(t, path);
    const std::string first = test::readBytes(path);
    // Saving over an existing file must replace it: leftover or appended bytes would make the
    // second read differ from the first.
    SaveTableToFile(t, path);
    EXPECT_EQ(test::readBytes(path), first);
    test::expectGolden(first, kFixtures / "table_example.xml");
}

// Each case changes the example table in one respect and looks for the exact lines that result,
// then for texts that must be missing. Elements with nothing to say are left out altogether, a
// list with a single entry stays on one line, and longer lists put each entry on its own line.
TEST(TableFileSave, LayoutOfOptionalElements) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; a
        // capturing one would not convert.
        void (*setUp)(Table&);
        std::vector<const char*> lines; // each must appear, CR LF included
        std::vector<const char*> absent;
    } cases[] = {
        {"no cells",
         [](Table& t) { t.clearCells(); },
         {"    <saveoptions create=\"True\" content=\"True\" position=\"True\"/>\r\n"},
         {"<content", "<cells"}},
        {"one cell",
         [](Table& t) {
             // The example has eight filled cells, which would be written one to a line; clearing
             // them first leaves a single entry and so the inline form.
             t.clearCells();
             t.setCell(0, 0, "id");
         },
         {"    <content>\r\n      <cells cellcount=\"1\"><cell1 row=\"0\" text=\"id\" "
          "column=\"0\"/></cells>\r\n    </content>\r\n"},
         {}},
        {"no range selection",
         [](Table& t) { t.setOption(GridOption::RangeSelect, false); },
         {"    <position col=\"1\" row=\"1\" topleftcol=\"1\" topleftrow=\"1\"/>\r\n"},
         {"<selection"}},
        {"one explicit width",
         [](Table& t) {
             // The number in the element name counts entries, not columns: column 2 is the only
             // explicit width, so it is written as column1 with index 2, and columncount is 1.
             t.setColWidth(2, 100);
             t.setColWidth(1, 64); // the default width is not explicit in the file
         },
         {"      <columns columncount=\"1\"><column1 index=\"2\" width=\"100\"/></columns>\r\n"
          "      <options>\r\n"},
         {"<rows"}},
        {"widths and heights",
         [](Table& t) {
             // Two widths give the multi-line form and one height the inline form, so both appear
             // in one design section.
             t.setColWidth(0, 10);
             t.setColWidth(2, 100);
             t.setRowHeight(1, 30);
         },
         {"      <columns columncount=\"2\">\r\n        <column1 index=\"0\" width=\"10\"/>\r\n"
          "        <column2 index=\"2\" width=\"100\"/>\r\n      </columns>\r\n"
          "      <rows rowcount=\"1\"><row1 index=\"1\" height=\"30\"/></rows>\r\n"
          "      <options>\r\n"},
         {}},
        {"row selection",
         [](Table& t) {
             t.setOption(GridOption::RowSelect, true);
             // The current cell becomes column 1, row 2. With row selection the saved rectangle
             // spans the row from the first column that is not fixed to the last, here columns 1
             // to 2 of row 2.
             t.setCurrent(1, 2);
         },
         {"    <position col=\"1\" row=\"2\" topleftcol=\"1\" topleftrow=\"1\"><selection "
          "top=\"2\" left=\"1\" right=\"2\" bottom=\"2\"/></position>\r\n",
          "        <goRowSelect value=\"True\"/>\r\n"},
         {}},
    };
    for (const auto& c : cases) {
        Table t = makeTable(kExampleRows);
        c.setUp(t);
        const std::string bytes = serializeTable(t);
        // The whole output is added to the failure message, since a missing line is hard to judge
        // without its surroundings.
        for (const char* line : c.lines)
            EXPECT_NE(bytes.find(line), std::string::npos) << c.name << ": " << line << bytes;
        for (const char* text : c.absent)
            EXPECT_EQ(bytes.find(text), std::string::npos) << c.name << ": " << text;
        // What the file holds comes back, so a second save gives the same bytes.
        EXPECT_EQ(serializeTable(load(bytes)), bytes) << c.name;
    }
}

// No cell has a text, so the size can come back only from the counts in the design section. Using
// 4 columns and 7 rows, two different numbers, exposes a swap of the two.
TEST(TableFileSave, EmptyTableLoadsWithItsSize) {
    Table t(4, 7);
    Table back = load(serializeTable(t));
    EXPECT_EQ(back.colCount(), 4);
    EXPECT_EQ(back.rowCount(), 7);
    EXPECT_EQ(rowsOf(back), rowsOf(t));
}

// Cells are numbered down the columns while the table keeps rows: numbers of every width
// and gaps in every column must land each entry in its place.
TEST(TableFileSave, ManyCellsComeBackInTheirPlaces) {
    std::vector<std::vector<std::string>> rows;
    // A cell stays empty where row plus column is divisible by 3. That leaves 400 gaps and 800
    // entries in each of the four columns, 3200 entries in all, with the gaps shifted by one row
    // from column to column.
    for (int r = 0; r < 1200; ++r) {
        std::vector<std::string> row(4);
        for (std::size_t c = 0; c < row.size(); ++c)
            if ((r + static_cast<int>(c)) % 3 != 0)
                row[c] =
                    std::to_string(r) + (c == 2 ? " \"a\" & <b>\t" : "") + "-" + std::to_string(c);
        rows.push_back(std::move(row));
    }
    Table t = makeTable(rows);
    const std::string bytes = serializeTable(t);
    // Row 0 of column 0 is a gap, so row 1 is cell1 and row 2 is cell2: empty cells use up no
    // number.
    EXPECT_NE(bytes.find("<cell2 row=\"2\" text=\"2-0\" column=\"0\"/>"), std::string::npos);
    // This spans the step from column 2 to column 3. Three columns of 800 entries end at cell2400
    // in row 1199; row 0 of column 3 is a gap (0 + 3 is divisible by 3), so cell2401 belongs to
    // row 1. The text also shows that a closing angle bracket stays as it is while the quote,
    // ampersand, opening bracket and tab are escaped.
    EXPECT_NE(bytes.find("row=\"1199\" text=\"1199 &quot;a&quot; &amp; &lt;b>&#x9;-2\" "
                         "column=\"2\"/>\r\n        <cell2401 row=\"1\" text=\"1-3\""),
              std::string::npos);
    // The last number equals the count of filled cells, and the closing tag right after it shows
    // that nothing follows.
    EXPECT_NE(bytes.find("<cell3200 row=\"1199\" text=\"1199-3\" column=\"3\"/>\r\n      </cells>"),
              std::string::npos);
    EXPECT_EQ(rowsOf(load(bytes)), rowsOf(t));
    EXPECT_EQ(serializeTable(load(bytes)), bytes);
}

// Tab, CR and LF must be written as character references, because an XML parser turns the bare
// characters into blanks inside an attribute value. With references, CR LF and a lone LF stay
// distinct after loading. A single blank is a text of its own and must not be dropped as if the
// cell were empty.
TEST(TableFileSave, EscapesAndLoadsEveryTextBack) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"Фирма \"Лъч\"", "text=\"Фирма &quot;Лъч&quot;\""},
        {"a & b", "text=\"a &amp; b\""},
        {"<b>", "text=\"&lt;b>\""},
        {"a\tb", "text=\"a&#x9;b\""},
        {"1\r\n2\n3", "text=\"1&#xD;&#xA;2&#xA;3\""},
        {" ", "text=\" \""},
        {"А", "text=\"\xD0\x90\""}, // Windows-1251 byte 192 is U+0410
        {"Ёё №€", "text=\"Ёё №€\""},
    };
    for (const auto& c : cases) {
        // One column with two rows: the header is at (0, 0) and the text under test at (0, 1).
        Table t = makeTable({{"id"}, {c.text}});
        const std::string bytes = serializeTable(t);
        EXPECT_NE(bytes.find(c.written), std::string::npos) << c.text;
        EXPECT_EQ(load(bytes).cell(0, 1), c.text);
    }
}

// The writers look at several characters at once: a character to escape is found wherever it
// falls in a long text, beside plain, Cyrillic and high bytes of every kind.
TEST(TableFileSave, EscapesACharacterAtEveryPlaceOfALongText) {
    // The bare character goes into the cell and its escaped form into the expected output, both at
    // the same byte offset.
    const std::pair<char, std::string> escapes[] = {{'"', "&quot;"}, {'&', "&amp;"},
                                                    {'<', "&lt;"},   {'\t', "&#x9;"},
                                                    {'\n', "&#xA;"}, {'\r', "&#xD;"}};
    // The first text has 25 one-byte characters and ends in some that look special but are written
    // unchanged. The second has Cyrillic letters of two bytes each in UTF-8, so the offsets below
    // count bytes, not letters.
    const std::string plains[] = {"abcdefghij0123456789!#%'>", "ЯбвгдежзийклмнопрстЮ"};
    for (const std::string& plain : plains)
        for (const auto& [c, written] : escapes)
            for (std::size_t at = 0; at <= plain.size(); ++at) {
                // UTF-8 continuation bytes have the form 10xxxxxx. Inserting before one would
                // split a letter and give invalid text. The size check comes first because the
                // loop also visits the offset just past the end, where the character is appended.
                if (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) == 0x80)
                    continue; // within a letter
                std::string text = plain;
                text.insert(at, 1, c);
                std::string expected = plain;
                expected.insert(at, written);
                // Both writers must give the same escaped text, so every place is tried with the
                // two-pass writer on and off.
                for (bool twoPass : {true, false}) {
                    detail::setTwoPassWriterEnabled(twoPass);
                    const std::string bytes = serializeTable(makeTable({{"id", "x"}, {text}}));
                    // The switch goes back on before the checks, so that neither the load below
                    // nor later tests run with the setting of this round.
                    detail::setTwoPassWriterEnabled(true);
                    EXPECT_NE(bytes.find("text=\"" + expected + "\""), std::string::npos)
                        << at << ' ' << int(c) << ' ' << twoPass;
                    EXPECT_EQ(load(bytes).cell(0, 1), text);
                }
            }
}

TEST(TableFileLoad, TheExampleLoadsCompletely) {
    // The starting table is larger than the example, with an explicit width, other texts and no
    // options, so anything the load fails to replace shows up in the checks.
    Table junk = makeTable({{"a", "b", "c", "d"}, {"1", "2", "3", "4"}, {"x"}, {"y"}});
    junk.setColWidth(3, 200);
    junk.setOptions({});
    Table t = load(test::readBytes(kFixtures / "table_example.xml"), junk);
    EXPECT_EQ(rowsOf(t), kExampleRows);
    // Column 3 no longer exists in the three-column result; its old width of 200 must be gone as
    // well and not wait there for the table to grow again.
    EXPECT_EQ(t.colWidth(3), Table::kDefault);
    EXPECT_EQ(t.options(), defaultGridOptions());
    EXPECT_EQ(t.defaultColWidth(), 64);
    EXPECT_EQ(t.defaultRowHeight(), 20);
    EXPECT_EQ(t.selection(), (CellRect{1, 1, 1, 1}));
}

// Other writers' ways of putting down the same table load to the same table.
TEST(TableFileLoad, AcceptsAnyWellFormedSpelling) {
    const std::string golden = test::readBytes(kFixtures / "table_example.xml");
    // Differs from the saver's form in quotes, line ends, declaration, comment, order of
    // attributes, elements and sections, and in cells numbered backwards. Entries are placed by
    // their column and row attributes, so the numbering does not matter. The value "yes" for
    // goEditing does not count as true, which is why that option may stand here and the result
    // still equals the golden file.
    const std::string shuffled =
        "<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
        "<!-- written elsewhere -->\n"
        "<CONFIG>\n"
        "\t<grid version='3'><saveoptions position='true' content='TRUE' create='True'/>\n"
        "<design defaultRowHeight='20' columncount='3' rowcount='3' fixedrows='1' "
        "fixedcols='1' defaultcolwidth='64'><options>\n"
        "<goSmoothScroll value='True'/><goHorzLine value='True'/><goVertLine value='True'/>"
        "<goFixedHorzLine value='True'/><goFixedVertLine value='True'/>"
        "<goRangeSelect value='True'/><goEditing value='yes'/></options></design>\n"
        "<content><cells cellcount='8'>"
        "<cell8 column='2' row='1' text='123'/><cell7 column='2' row='0' text='tel'/>"
        "<cell6 column='1' row='2' text='&#x424;ирма \"Лъч\" &amp; син'/>"
        "<cell5 text='Склад 1' column='1' row='1'/><cell4 column='1' row='0' text='name'/>"
        "<cell3 column='0' row='2' text='2'/><cell2 column='0' row='1' text='1'/>"
        "<cell1 column='0' row='0' text='id'/></cells></content>\n"
        "<position topleftrow='1' topleftcol='1' row='1' col='1'>"
        "<selection bottom='1' right='1' left='1' top='1'/></position>\n"
        "</grid></CONFIG>\n";
    // Saving again is the comparison: two documents count as the same table when they give the
    // same bytes.
    EXPECT_EQ(serializeTable(load(shuffled)), golden);
}

TEST(TableFileLoad, EncodingsByByteOrderMarkAndDeclaration) {
    const std::string golden = test::readBytes(kFixtures / "table_example.xml");
    // The byte order mark is only a signature: it must be neither taken for content nor written
    // back.
    EXPECT_EQ(serializeTable(load("\xEF\xBB\xBF" + golden)), golden);
    for (const char* file : {"table_example_utf16le.xml", "table_example_utf16be.xml"})
        EXPECT_EQ(serializeTable(load(test::readBytes(kFixtures / file))), golden) << file;

    // 0xA9 is "©" in ISO-8859-1, a character Windows-1251 has too; 0xE9 ("é") it lacks.
    for (const char* name : {"ISO-8859-1", "iso_8859-1", "latin1", "iso-ir-100", "l1", "IBM819",
                             "CP819", "csISOLatin1", "ISO8859-1", "LATIN1"}) {
        std::string doc = "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" +
                          withCells("<cells cellcount='1'>"
                                    "<cell1 column='0' row='0' text='\xA9 caf\xE9'/></cells>");
        EXPECT_EQ(load(doc).cell(0, 0), "© caf?") << name;
    }
    // A UTF-8 file may call itself UTF-16: without a byte order mark it is UTF-8.
    for (const char* name : {"UTF-8", "utf-8", "UTF-16", "unicode", "Unicode"}) {
        std::string doc = "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" +
                          withCells("<cells cellcount='1'>"
                                    "<cell1 column='0' row='0' text='\xC2\xA9 Ж'/></cells>");
        EXPECT_EQ(load(doc).cell(0, 0), "© Ж") << name;
    }
}

TEST(TableFileLoad, RefusesOtherDeclaredEncodings) {
    // US-ASCII is refused too, although its bytes would be valid UTF-8: the declared name decides,
    // not the content.
    for (const char* name : {"windows-1251", "US-ASCII", "UTF-32", "koi8-r"}) {
        const std::string doc =
            "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + withCells("");
        // Position 21 is where the word "encoding" begins: the declaration up to the blank after
        // the version is 20 characters long, and positions count from 1.
        EXPECT_EQ(loadError(doc), "In 'test.xml' (line 1 pos 21): Encoding '" + std::string(name) +
                                      "' is not supported");
    }
}

// One character gives one question mark however many bytes it takes: U+1F600 needs four bytes in
// UTF-8 and still becomes a single mark. The rule is the same for literal characters and character
// references, and neighbours keep their places.
TEST(TableFileLoad, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    const std::string doc = withCells("<cells cellcount='3'>"
                                      "<cell1 column='0' row='0' text='中'/>"
                                      "<cell2 column='1' row='0' text='Ж中Ж'/>"
                                      "<cell3 column='2' row='0' text='a&#x1F600;b&#x4E2D;'/>"
                                      "</cells>");
    EXPECT_EQ(rowsOf(load(doc))[0], (std::vector<std::string>{"?", "Ж?Ж", "a?b?"}));
}

// Entries are looked up by name, cell1 up to the number in cellcount, and not taken in document
// order. A name that is not in that range, is written differently (cell01, cell0, cellx) or sits
// inside another entry is passed over. An entry whose column or row is missing, unreadable or
// outside 0 to 2 is skipped without an error, and numbers that are absent do not end the reading.
TEST(TableFileLoad, CellEntries) {
    struct Case {
        const char* name;
        const char* cells;
        // Expected texts of the whole 3 by 3 grid, so an entry that lands in a wrong cell is
        // noticed as well as one that is lost.
        Rows rows;
    } cases[] = {
        {"two entries for one cell: the lower number wins",
         "<cells cellcount='3'><cell1 column='0' row='1' text='first'/>"
         "<cell2 column='0' row='1' text='second'/><cell3 column='1' row='1' text='b'/></cells>",
         {{"", "", ""}, {"first", "b", ""}, {"", "", ""}}},
        {"two elements of one name: the first counts",
         "<cells cellcount='1'><cell1 column='0' row='0' text='first'/>"
         "<cell1 column='0' row='0' text='second'/><cell1 column='1' row='0' text='x'/></cells>",
         {{"first", "", ""}, {"", "", ""}, {"", "", ""}}},
        {"cellcount larger than the entries present",
         "<cells cellcount='9'><cell1 column='0' row='0' text='a'/>"
         "<cell3 column='2' row='2' text='c'/></cells>",
         {{"a", "", ""}, {"", "", ""}, {"", "", "c"}}},
        {"entries above cellcount are not read",
         "<cells cellcount='1'><cell1 column='0' row='0' text='a'/>"
         "<cell2 column='1' row='0' text='b'/></cells>",
         {{"a", "", ""}, {"", "", ""}, {"", "", ""}}},
        {"entries outside the table are skipped",
         "<cells cellcount='6'><cell1 column='3' row='0' text='x'/>"
         "<cell2 column='0' row='3' text='x'/><cell3 column='-1' row='0' text='x'/>"
         "<cell4 row='0' text='no column'/><cell5 column='z' row='0' text='x'/>"
         "<cell6 column='2' row='2' text='in'/></cells>",
         {{"", "", ""}, {"", "", ""}, {"", "", "in"}}},
        {"names that are not numbered entries",
         "<cells cellcount='3'><cell01 column='0' row='0' text='x'/>"
         "<cell0 column='0' row='0' text='x'/><cellx column='0' row='0' text='x'/>"
         "<cell2 column='1' row='1'/><cell3 column='2' row='2' text='c'><cell1 column='0' "
         "row='0' text='nested'/></cell3></cells>",
         {{"", "", ""}, {"", "", ""}, {"", "", "c"}}},
        {"one entry inline",
         "<cells cellcount=\"1\"><cell1 row=\"0\" text=\"id\" column=\"0\"/></cells>",
         {{"id", "", ""}, {"", "", ""}, {"", "", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowsOf(load(withCells(c.cells))), c.rows) << c.name;
}

// With create off the design section is ignored: its counts of 2 by 2 and fixedcols of 0 change
// nothing. The content section then writes only the cells it names, so "new" replaces "7"'s
// neighbour above at column 1, row 1, and the other texts stay. The entry for column 5 is dropped
// because the five columns end at index 4.
TEST(TableFileLoad, CreateFalseKeepsTheTableAndItsTexts) {
    Table t = makeTable({{"a", "b", "c", "d", "e"},
                         {"1", "2", "3", "4", "5"},
                         {"6", "7", "8", "9", "10"},
                         {"11", "12", "13", "14", "15"},
                         {"16", "17", "18", "19", "20"}});
    t.setColWidth(4, 120);
    const std::string doc =
        R"(<CONFIG><grid version="3"><saveoptions create="False" content="True" position="True"/>
           <design rowcount="2" columncount="2" fixedcols="0"/>
           <position col="3" row="4"/>
           <content><cells cellcount="3"><cell1 column="1" row="1" text="new"/>
           <cell2 column="4" row="4" text="corner"/><cell3 column="5" row="0" text="out"/>
           </cells></content></grid></CONFIG>)";
    t = load(doc, t);
    EXPECT_EQ(rowsOf(t), (Rows{{"a", "b", "c", "d", "e"},
                               {"1", "new", "3", "4", "5"},
                               {"6", "7", "8", "9", "10"},
                               {"11", "12", "13", "14", "15"},
                               {"16", "17", "18", "19", "corner"}}));
    EXPECT_EQ(t.fixedCols(), 1);
    EXPECT_EQ(t.colWidth(4), 120);
    // The position section does not depend on the design section.
    EXPECT_EQ(t.col(), 3);
    EXPECT_EQ(t.row(), 4);
}

TEST(TableFileLoad, DesignValues) {
    // Widths and heights follow the rules of the cell entries: looked up by number up to the
    // count, the first of two equal names winning. So column2 means index 5, outside the table,
    // and the second column2 with width 98 is never applied. Both row entries name row 3, and
    // number order makes 40 the last value although it stands first in the document.
    const std::string doc =
        R"(<CONFIG><grid version="3"><saveoptions create="True" content="False" position="True"/>
           <design rowcount="4" columncount="3" fixedcols="0" fixedrows="2" defaultcolwidth="70"
                   defaultrowheight="33">
             <columns columncount="3"><column1 index="0" width="10"/><column2 index="5" width="99"/>
               <column2 index="1" width="98"/><column3 index="2" width="x"/>
               <column4 index="1" width="11"/></columns>
             <rows rowcount="2"><row2 index="3" height="40"/><row1 index="3" height="30"/></rows>
             <options><goRowSelect value="true"/><goEditing value="TRUE"/><goTabs value="yes"/>
               <goRangeSelect value="False"/><goSmoothScroll value="True"/></options>
           </design>
           <content><cells cellcount="1"><cell1 column="0" row="0" text="skipped"/></cells></content>
           </grid></CONFIG>)";
    Table t = load(doc, makeTable({{"old"}}));
    EXPECT_EQ(t.colCount(), 3);
    EXPECT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.fixedCols(), 0);
    EXPECT_EQ(t.fixedRows(), 2);
    EXPECT_EQ(t.defaultColWidth(), 70);
    EXPECT_EQ(t.defaultRowHeight(), 33);
    EXPECT_EQ(t.colWidth(0), 10);
    EXPECT_EQ(t.colWidth(1), Table::kDefault); // column4 lies beyond columncount
    EXPECT_EQ(t.colWidth(2), Table::kDefault); // width "x" reads as the default
    EXPECT_EQ(t.rowHeight(3), 40);             // row2 is read after row1
    // Option values are compared with "true" regardless of case. "yes" for goTabs and "False" for
    // goRangeSelect leave those bits unset, and options the document does not name are off.
    GridOptions expected;
    for (auto o : {GridOption::RowSelect, GridOption::Editing, GridOption::SmoothScroll})
        expected.set(static_cast<std::size_t>(o));
    EXPECT_EQ(t.options(), expected);
    EXPECT_EQ(t.cell(0, 0), ""); // content="False"
    // Current cell at the fixed counts; without a valid position that is where it stays.
    EXPECT_EQ(t.col(), 0);
    EXPECT_EQ(t.row(), 2);
    // Row selection is on, so the rectangle covers row 2 from column 0, as no column is fixed, to
    // the last column 2.
    EXPECT_EQ(t.selection(), (CellRect{0, 2, 2, 2}));
}

// Creating without a design section still resets everything: the old six columns give way to a 5
// by 5 grid of empty cells. Options end up empty here, which is not the same as
// defaultGridOptions.
TEST(TableFileLoad, DefaultsWhenTheDesignSaysNothing) {
    Table t = load(R"(<CONFIG><grid version="3"><saveoptions create="True"/></grid></CONFIG>)",
                   makeTable({{"x", "y", "z", "w", "v", "u"}}));
    EXPECT_EQ(t.colCount(), 5);
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(t.fixedCols(), 1);
    EXPECT_EQ(t.fixedRows(), 1);
    EXPECT_EQ(t.defaultColWidth(), 64);
    EXPECT_EQ(t.defaultRowHeight(), 20);
    EXPECT_EQ(t.options(), GridOptions());
    EXPECT_EQ(rowsOf(t), Rows(5, std::vector<std::string>(5)));
}

// The saver spells the attribute defaultRowHeight, while the DesignValues test shows the loader
// taking defaultrowheight. XML names are case-sensitive, so the saved 33 is not found and the load
// gives the standard 20.
TEST(TableFileLoad, SavedRowHeightDoesNotComeBack) {
    Table t = makeTable(kExampleRows);
    t.setDefaultRowHeight(33);
    const std::string bytes = serializeTable(t);
    // Proves that the value really is in the file; otherwise the check below would also pass if
    // the saver wrote nothing.
    ASSERT_NE(bytes.find("defaultRowHeight=\"33\""), std::string::npos);
    EXPECT_EQ(load(bytes).defaultRowHeight(), 20);
}

TEST(TableFileLoad, SmoothScrollOnlyFromVersionTwo) {
    auto doc = [](const char* version) {
        return std::string("<CONFIG><grid version=\"") + version +
               "\"><saveoptions create=\"True\"/><design><options>"
               "<goSmoothScroll value=\"True\"/><goVertLine value=\"True\"/>"
               "</options></design></grid></CONFIG>";
    };
    // The vertical line option sits in the same section and must be read for each of these
    // versions, so only smooth scrolling depends on the number. Versions 0 and -5 are odd but
    // load.
    for (const char* v : {"0", "1", "-5"}) {
        Table t = load(doc(v));
        EXPECT_FALSE(t.option(GridOption::SmoothScroll)) << v;
        EXPECT_TRUE(t.option(GridOption::VertLine)) << v;
    }
    // A dollar sign marks a hexadecimal number, so $10 is version 16.
    for (const char* v : {"2", "7", "$10"})
        EXPECT_TRUE(load(doc(v)).option(GridOption::SmoothScroll)) << v;
}

TEST(TableFileLoad, Position) {
    // The grid has 4 columns and 6 rows, and the fixed counts default to 1. Valid positions are
    // therefore columns 1 to 3 and rows 1 to 5, with 1 used wherever a value is missing or not
    // valid. The options come from the same document and decide how the selection is formed.
    auto doc = [](const char* options, const char* position) {
        return std::string(R"(<CONFIG><grid version="3">
            <saveoptions create="True" position="True"/>
            <design rowcount="6" columncount="4"><options>)") +
               options + "</options></design>" + position + "</grid></CONFIG>";
    };
    const char* range = R"(<goRangeSelect value="True"/>)";
    struct Case {
        const char* name;
        std::string doc;
        int topLeftCol, topLeftRow, col, row;
        // The order is left, top, right, bottom. In the second case only right is given as 3; the
        // other sides come from the current cell (2, 3), which makes {2, 3, 3, 3}.
        CellRect selection;
    } cases[] = {
        {"all values",
         doc(range, R"(<position col="2" row="3" topleftcol="2" topleftrow="2">
                <selection left="1" top="3" right="3" bottom="5"/></position>)"),
         2,
         2,
         2,
         3,
         {1, 3, 3, 5}},
        {"selection defaults to the current cell",
         doc(range, R"(<position col="2" row="3"><selection right="3"/></position>)"),
         1,
         1,
         2,
         3,
         {2, 3, 3, 3}},
        {"selection is taken without a range check",
         doc(range, R"(<position><selection left="-4" top="99" right="0" bottom="1"/></position>)"),
         1,
         1,
         1,
         1,
         {-4, 99, 0, 1}},
        {"without range selection the selection element is not read",
         doc("", R"(<position col="3" row="5"><selection left="1" top="1" right="3" bottom="5"/>
                    </position>)"),
         1,
         1,
         3,
         5,
         {3, 5, 3, 5}},
        {"row selection covers the row",
         doc(R"(<goRowSelect value="True"/>)", R"(<position col="2" row="4"/>)"),
         1,
         1,
         2,
         4,
         {1, 4, 3, 4}},
        {"cells in the fixed area or outside are not taken",
         doc(range, R"(<position col="0" row="6" topleftcol="4" topleftrow="0"/>)"),
         1,
         1,
         1,
         1,
         {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        Table t = load(c.doc);
        EXPECT_EQ(t.topLeftCol(), c.topLeftCol) << c.name;
        EXPECT_EQ(t.topLeftRow(), c.topLeftRow) << c.name;
        EXPECT_EQ(t.col(), c.col) << c.name;
        EXPECT_EQ(t.row(), c.row) << c.name;
        EXPECT_EQ(t.selection(), c.selection) << c.name;
    }
}

// An element is applied only if the flags of the receiving table allow it as well as those in the
// file.
TEST(TableFileLoad, SaveFlagsOfTheTableDecideWhatIsApplied) {
    const std::string golden = test::readBytes(kFixtures / "table_example.xml");
    Table t = makeTable({{"a", "b"}});
    t.saveFlags.content = false;
    t = load(golden, t);
    // The design is still applied, so the table grows to 3 by 3, but its cells stay empty: the old
    // "a" and "b" go with the resize and no new texts are read.
    EXPECT_EQ(rowsOf(t), Rows(3, std::vector<std::string>(3)));

    Table u = makeTable({{"a", "b"}});
    u.saveFlags.design = false;
    u = load(golden, u);
    // The table keeps its two columns and one row, so only "id" and "name" find a place; the other
    // six entries fall outside and are skipped.
    EXPECT_EQ(rowsOf(u), (Rows{{"id", "name"}}));
}

TEST(TableFileLoad, InvalidDocumentsLeaveTheTableUnchanged) {
    struct Case {
        const char* name;
        // A std::string is needed because the truncated UTF-16 case contains zero bytes. Its
        // length of 6 is passed explicitly, since the constructor would otherwise stop at the
        // first zero.
        std::string doc;
        // The pattern must match the whole message, not a part of it. Errors of the XML parser
        // carry name and position; errors about the root element or the version are bare
        // sentences.
        std::string error; // a regular expression
    } cases[] = {
        {"empty file", "", R"(In 'test\.xml' \(line 1 pos 1\): no element found)"},
        {"not XML", "Grid", R"(In 'test\.xml' \(line 1 pos 1\): syntax error)"},
        {"mismatched tag", "<CONFIG>\n  <grid version=\"3\">\n</CONFIG>",
         R"(In 'test\.xml' \(line 3 pos 3\): mismatched tag)"},
        {"undefined entity", "<CONFIG><grid version='&v;'/></CONFIG>",
         R"(In 'test\.xml' \(line 1 pos \d+\): undefined entity)"},
        {"truncated UTF-16", std::string("\xFF\xFE<\0C\0", 6),
         R"(In 'test\.xml' \(line 1 pos \d+\): .+)"},
        {"wrong root", R"(<config><grid version="3"/></config>)",
         "XML file has wrong root element name"},
        {"no version", R"(<CONFIG><grid><saveoptions create="True"/></grid></CONFIG>)",
         "Not a valid grid file"},
        {"no grid", R"(<CONFIG><GRID version="3"/></CONFIG>)", "Not a valid grid file"},
        {"version x", R"(<CONFIG><grid version="x"/></CONFIG>)", "Not a valid grid file"},
        {"version -1", R"(<CONFIG><grid version="-1"/></CONFIG>)", "Not a valid grid file"},
        {"version with a blank after", R"(<CONFIG><grid version="3 "/></CONFIG>)",
         "Not a valid grid file"},
    };
    for (const auto& c : cases) {
        Table t = makeTable(kExampleRows);
        const std::string before = serializeTable(t);
        try {
            // Called directly and not through load, which works on a copy and would hide a table
            // left half changed by a failed parse.
            parseTable(t, c.doc, "test.xml");
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const Error& e) {
            EXPECT_TRUE(std::regex_match(e.what(), std::regex(c.error)))
                << c.name << ": " << e.what();
        }
        EXPECT_EQ(serializeTable(t), before) << c.name;
    }
    // A version above 3 is no obstacle. Of the numbers tried, only -1 is refused, in the same way
    // as a version that is missing or unreadable.
    EXPECT_EQ(loadError(R"(<CONFIG><grid version="7"/></CONFIG>)"), "");
}

TEST(TableFileLoad, FileErrors) {
    test::TempAppDir dir;
    Table t = makeTable(kExampleRows);
    try {
        LoadTableFromFile(t, dir.dataFile("missing.xml"));
        ADD_FAILURE() << "loaded a missing file";
    } catch (const Error& e) {
        // Both sides are C strings, so EXPECT_EQ would compare pointers. The wording is compared
        // letter for letter, as it stands.
        EXPECT_STREQ(e.what(), "Grid file doesn't exists");
    }

    const std::string empty = dir.dataFile("empty.xml");
    test::writeBytes(empty, "");
    try {
        LoadTableFromFile(t, empty);
        ADD_FAILURE() << "loaded an empty file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.what(), "In '" + empty + "' (line 1 pos 1): no element found");
        // Callers can get the path and the kind of failure from the exception without taking the
        // message apart.
        EXPECT_EQ(e.path(), empty);
        EXPECT_EQ(e.kind(), FileError::Kind::Malformed);
    }
    try {
        LoadTableFromFile(t, dir.path().string());
        ADD_FAILURE() << "loaded a directory";
    } catch (const FileError& e) {
        EXPECT_EQ(e.what(),
                  "In '" + dir.path().string() + "': it is a directory, not a table file");
        EXPECT_EQ(e.path(), dir.path().string());
        EXPECT_EQ(e.kind(), FileError::Kind::NotAFile);
    }
    // One table went through all three failures and still has its original texts.
    EXPECT_EQ(rowsOf(t), kExampleRows);
}

// A design count reads as an integer does: a blank or anything else after the digits gives
// the default (5); only an integer beyond the 32-bit range makes a table too large. The
// quick reader, which knows only the digits the saver writes, agrees.
TEST(TableFileLoad, DesignCountsReadAsIntegers) {
    // Starting from the saver's own output keeps the document in the form the quick reader knows,
    // apart from the one count that is replaced.
    const std::string own = serializeTable(makeTable(kExampleRows));
    const struct {
        const char* text;
        int count;         // when it loads
        const char* shown; // in the message when it is too large
    } cases[] = {
        {"3", 3, nullptr},
        {" 3", 3, nullptr},
        {"\t3", 3, nullptr},
        {"+3", 3, nullptr},
        {"$3", 3, nullptr},
        {"0x3", 3, nullptr},
        {"03", 3, nullptr},
        {"3 ", 5, nullptr},
        {" 3 ", 5, nullptr},
        {"3x", 5, nullptr},
        {"3.0", 5, nullptr},
        {"1e1", 5, nullptr},
        {"", 5, nullptr},
        {"x", 5, nullptr},
        {"- 3", 5, nullptr},
        {"99999999999 ", 5, nullptr},
        {"99999999999", 0, "99999999999"},
        {" 99999999999", 0, "99999999999"},
        {"+99999999999", 0, "+99999999999"},
        {"-99999999999", 0, "-99999999999"},
        {"2147483648", 0, "2147483648"},
        {"$100000000", 0, "$100000000"},
        {"123456789012345678901234567890", 0, "123456789012345678901234567890"},
    };
    // Catching the error inside makes sure the switch is turned on again after a refused document
    // too. The table is filled by reference so the caller can compare the results of both readers.
    auto outcome = [](const std::string& doc, bool quick, Table& t) {
        detail::setOwnFormEnabled(quick);
        std::string error;
        try {
            parseTable(t, doc, "test.xml");
        } catch (const Error& e) {
            error = e.what();
        }
        detail::setOwnFormEnabled(true);
        return error;
    };
    for (const char* attr : {"rowcount", "columncount"}) {
        const std::string from = std::string(attr) + "=\"3\"";
        // The search text must occur exactly once; otherwise the replacement below could hit some
        // other element and the test would prove nothing about the design count.
        ASSERT_EQ(own.find(from), own.rfind(from)) << attr;
        for (const auto& c : cases) {
            std::string doc = own;
            doc.replace(own.find(from), from.size(), std::string(attr) + "=\"" + c.text + "\"");
            const std::string what = std::string(attr) + "=\"" + c.text + "\"";
            Table quick, full;
            const std::string error = outcome(doc, true, quick);
            EXPECT_EQ(outcome(doc, false, full), error) << what;
            // The message repeats the number without its leading blanks but with its sign or
            // dollar prefix. The count that was not replaced is still 3, so it fills the other
            // place in the sentence.
            if (c.shown) {
                const bool rows = std::string_view(attr) == "rowcount";
                EXPECT_EQ(error, std::string("In 'test.xml': a table of ") +
                                     (rows ? "3" : c.shown) + " columns and " +
                                     (rows ? c.shown : "3") + " rows is too large for a table file")
                    << what;
                continue;
            }
            EXPECT_EQ(error, "") << what;
            EXPECT_EQ(attr[0] == 'r' ? quick.rowCount() : quick.colCount(), c.count) << what;
            // Every count that loads is 3 or 5, so column 1, row 2 always exists and the text must
            // be there.
            EXPECT_EQ(quick.cell(1, 2), "Фирма \"Лъч\" & син") << what;
            test::expectSameTable(quick, full, what);
        }
    }
}

// Files from elsewhere: absurd sizes and expansion tricks end in an error, not in a crash.
TEST(TableFileLoad, BoundsWhatAFileCanDemand) {
    struct Case {
        const char* columns;
        const char* rows;
    } absurd[] = {{"2000000000", "3"}, {"3", "2000000000"},  {"0", "2000000000"},
                  {"16385", "1"},      {"1", "1000001"},     {"5", "800001"},
                  {"-1", "3"},         {"3", "99999999999"}, {"99999999999", "2"}};
    for (const auto& c : absurd) {
        const std::string doc = std::string("<CONFIG><grid version='3'><saveoptions create='True'/>"
                                            "<design columncount='") +
                                c.columns + "' rowcount='" + c.rows + "'/></grid></CONFIG>";
        EXPECT_EQ(loadError(doc), std::string("In 'test.xml': a table of ") + c.columns +
                                      " columns and " + c.rows +
                                      " rows is too large for a table file");
    }

    // Each entity repeats the one before about twenty times, so seven steps make roughly a billion
    // copies of the first string from a document of a few lines. The parser has to stop during
    // expansion, before the text is stored.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE CONFIG [
 <!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
]>
<CONFIG><grid version="3"><saveoptions create="True" content="True"/><content>
<cells cellcount="1"><cell1 column="0" row="0" text="&h;"/></cells></content></grid></CONFIG>)";
    EXPECT_TRUE(std::regex_match(
        loadError(laughs), std::regex(R"(In 'test\.xml' \(line \d+ pos \d+\): .*amplification.*)")))
        << loadError(laughs);

    // A harmless entity still expands.
    const std::string entity = R"(<!DOCTYPE CONFIG [<!ENTITY co "Фирма">]>
<CONFIG><grid version="3"><saveoptions create="True" content="True"/>
<design columncount="1" rowcount="1"/><content>
<cells cellcount="1"><cell1 column="0" row="0" text="&co; ООД"/></cells></content></grid></CONFIG>)";
    EXPECT_EQ(load(entity).cell(0, 0), "Фирма ООД");

    // Nesting deeper than any table file: refused at the limit, before memory grows with it.
    auto nested = [](int levels) {
        std::string doc = "<CONFIG><grid version='3'>";
        for (int i = 0; i < levels; ++i)
            doc += "<design>";
        for (int i = 0; i < levels; ++i)
            doc += "</design>";
        return doc + "</grid></CONFIG>";
    };
    EXPECT_EQ(loadError(nested(254)), "");
    for (int levels : {255, 100000, 3000000})
        EXPECT_TRUE(std::regex_match(
            loadError(nested(levels)),
            std::regex(R"(In 'test\.xml' \(line 1 pos \d+\): elements are nested more than )"
                       R"(256 levels deep; it is not a table file)")))
            << levels << ": " << loadError(nested(levels)).substr(0, 200);

    // Entity references that expand a file many times over (here about 16 times, 4 MB into
    // 70 MB of cell text), below what Expat alone would refuse.
    std::string wide = R"(<!DOCTYPE CONFIG [<!ENTITY w ")" + std::string(50, 'w') +
                       R"(">]><CONFIG><grid version="3"><saveoptions create="True" content="True"/>
<design columncount="1" rowcount="1"/><content><cells cellcount="1"><cell1 column="0" row="0" text=")";
    // Each reference takes 3 bytes and expands to 50, which gives 4.2 MB of references and 70 MB
    // of text. There is no nesting here, only repetition, and the pattern accepts the wording of
    // either limit.
    for (int i = 0; i < 1'400'000; ++i)
        wide += "&w;";
    wide += R"("/></cells></content></grid></CONFIG>)";
    EXPECT_TRUE(std::regex_match(
        loadError(wide),
        std::regex(R"(In 'test\.xml' \(line \d+ pos \d+\): .*(amplification|expand).*)")))
        << loadError(wide);

    test::TempAppDir dir;
    const std::string huge = dir.dataFile("huge.xml");
    // The file has to exist before it can be resized. The size is then 314572800 bytes, and the
    // part after the short root element reads as zeros, which would bring a different message if
    // the content were parsed before the size was checked.
    test::writeBytes(huge, "<CONFIG/>");
    fs::resize_file(huge, std::uintmax_t{300} << 20); // sparse: costs no disk
    Table t;
    try {
        LoadTableFromFile(t, huge);
        ADD_FAILURE() << "loaded a 300 MiB file";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(),
                  "In '" + huge + "': the file is larger than 256 MiB and is not a table file");
    }
}

} // namespace
} // namespace rs
