/*
 * Checks the CSV layer in memory, with no file touched: writing a Table as text, reading text into
 * rows, and building a Table from such rows. The reader also returns how many characters it had to
 * replace, and malformed text makes it throw. The tests share no state, so their order doesn't
 * matter.
 */
#include "datatool.h"

#include "base/error.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs::datatool {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A field is quoted for a comma, a quote, a CR or an LF, and a quote inside it is doubled. Blanks
// at the ends need no quotes, and line breaks inside a field stay as they are.
TEST(ToCsv, QuotesOnlyWhatRfc4180Needs) {
    Table t = test::makeTable({{"id", "name", "note"},
                               {"1", "Фирма \"Лъч\" & син", "a,b"},
                               {"2", " spaced ", "line1\r\nline2"},
                               {"3", "lone\rCR", "lf\nonly"},
                               {"", "", ""}});
    EXPECT_EQ(toCsv(t), "id,name,note\r\n"
                        "1,\"Фирма \"\"Лъч\"\" & син\",\"a,b\"\r\n"
                        "2, spaced ,\"line1\r\nline2\"\r\n"
                        "3,\"lone\rCR\",\"lf\nonly\"\r\n"
                        ",,\r\n");
}

TEST(ToCsv, WritesEveryRowFullWidth) {
    // Columns come first: three columns by two rows, so each line has two commas even where no
    // cell was set.
    Table t(3, 2);
    t.setCell(0, 0, "id");
    EXPECT_EQ(toCsv(t), "id,,\r\n,,\r\n");
    EXPECT_EQ(toCsv(Table(0, 3)), "");
}

TEST(ParseCsv, ReadsRfc4180AndItsCommonVariants) {
    struct Case {
        const char* name;
        std::string csv;
        Rows rows;
    } cases[] = {
        {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"lf only, no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"bom skipped", "\xEF\xBB\xBFid,name\r\n", {{"id", "name"}}},
        {"blanks kept", " a , b \r\n", {{" a ", " b "}}},
        {"quoted specials", "\"x,\"\"y\"\"\r\nz\",\"\"\r\n", {{"x,\"y\"\r\nz", ""}}},
        {"blank lines are rows", "a\r\n\r\n\nb\r\n", {{"a"}, {""}, {""}, {"b"}}},
        {"empty fields", ",\r\n,,x\r\n", {{"", ""}, {"", "", "x"}}},
        {"cyrillic", "Сирене „Бяло“,кг\r\n", {{"Сирене „Бяло“", "кг"}}},
    };
    for (const auto& c : cases) {
        CsvRows got = parseCsv(c.csv, "in.csv");
        // Line ends may be mixed: "a\r\n\r\n\nb\r\n" gives four rows, the middle two with one
        // empty field.
        EXPECT_EQ(got.rows, c.rows) << c.name;
        EXPECT_EQ(got.replaced, 0u) << c.name;
    }
}

TEST(ParseCsv, CountsWhatBecomesAQuestionMark) {
    // A Chinese character, a malformed byte and a control character; the real "?" stays.
    CsvRows got = parseCsv("a\xE4\xB8\xAD,b\xFF,c\x01,d?\r\n", "in.csv");
    EXPECT_EQ(got.rows, (Rows{{"a?", "b?", "c?", "d?"}}));
    // The three bytes of the Chinese character count as one replacement.
    EXPECT_EQ(got.replaced, 3u);
}

TEST(ParseCsv, RefusesMalformedInputNamingWhere) {
    struct Case {
        std::string csv;
        const char* message;
    } cases[] = {
        {"a,b\r\nc\"d\r\n", "'in.csv': malformed CSV at line 2, column 2"},
        {"a,\"b\"x\r\n", "'in.csv': malformed CSV at line 1, column 6"},
        {"id\r\n\"Сирене\" кг\r\n", "'in.csv': malformed CSV at line 2, column 9"},
        {"a,\"open\r\nstill open", "'in.csv': malformed CSV at end of file"},
        {"", "'in.csv': the CSV holds no rows"},
        {"\xEF\xBB\xBF", "'in.csv': the CSV holds no rows"},
    };
    // Columns count characters, not bytes: in the Cyrillic case the closing quote is column 8, so
    // the blank after it is 9.
    for (const auto& c : cases) {
        try {
            parseCsv(c.csv, "in.csv");
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(TableFromRows, PadsShortRowsToTheWidestAsANewTable) {
    Table t = tableFromRows({{"id", "name"}, {"1"}, {"2", "b", "extra"}});
    EXPECT_EQ(test::rowsOf(t), (Rows{{"id", "name", ""}, {"1", "", ""}, {"2", "b", "extra"}}));
    EXPECT_EQ(t.fixedCols(), 1);
    EXPECT_EQ(t.fixedRows(), 1);
    EXPECT_THROW(tableFromRows({}), Error);
}

} // namespace
} // namespace rs::datatool
