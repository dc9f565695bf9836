/*
 * Checks how TArticle moves between its fields and a row of the articles table. LoadFromRow serves
 * a sale, with the list price and the customer's price; LoadFromTable serves the editor, with the
 * price and its five levels. Each leaves the other's fields at zero. WriteToTable uses the row
 * that the load remembered, and AppendToTable sets it. Cells are found by column name, and row 0
 * is the header.
 */
#include "base/error.h"
#include "records/records.h"
#include "storage/tables.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

const Rows kArticles = {
    {"id", "name", "qnt_left", "price", "measure_name", "barcode", "article_group", "price1",
     "price2", "price3", "price4", "price5"},
    {"1", "Хляб бял", "10.000", "1.20", "бр.", "3800000000011", "", "1.15", "1.10", "1.08", "1.05",
     "1.00"},
    {"2", "Мляко", "0", "2.5", "л", "3800000000028", "", "2.40", "2.30", "2.20", "2.10", "2.00"},
    {"3", "Сирене", "5.5", "x", "кг", "", "", "", "", "", "", ""},
};

// Level 0 or below takes the price column; a higher one adds its number to the name, so level 3
// reads price3 and gives 1.08.
TEST(Article, LoadFromRowTakesThePriceOfTheLevel) {
    Table t = test::makeTable(kArticles);
    struct Case {
        int level;
        double price;
    } cases[] = {{0, 1.20}, {-3, 1.20}, {1, 1.15}, {3, 1.08}, {5, 1.00}};
    for (const auto& k : cases) {
        TArticle a;
        a.LoadFromRow(t, 1, k.level);
        EXPECT_DOUBLE_EQ(a.customer_price, k.price) << k.level;
        EXPECT_DOUBLE_EQ(a.base_price, 1.20);
        EXPECT_EQ(a.id, 1);
        EXPECT_EQ(a.row, 1);
        EXPECT_EQ(a.name, "Хляб бял");
        EXPECT_EQ(a.measure_name, "бр.");
        EXPECT_EQ(a.barcode, "3800000000011");
        EXPECT_DOUBLE_EQ(a.qnt_left, 10);
        EXPECT_EQ(a.price1, 0) << "the editor's fields stay cleared";
    }
}

// A level without a column and a cell that is not a number both end in a ConversionError; only a
// missing row gives a RangeError.
TEST(Article, LoadFromRowFailures) {
    Table t = test::makeTable(kArticles);
    TArticle a;
    EXPECT_THROW(a.LoadFromRow(t, 1, 6), ConversionError); // no price6 column
    EXPECT_THROW(a.LoadFromRow(t, 3, 0), ConversionError); // price "x"
    EXPECT_THROW(a.LoadFromRow(t, 9, 0), RangeError);
}

TEST(Article, LoadFromTableReadsTheEditorsFields) {
    Table t = test::makeTable(kArticles);
    TArticle a;
    ASSERT_TRUE(a.LoadFromTable(t, 2));
    EXPECT_EQ(a.row, 2);
    EXPECT_DOUBLE_EQ(a.price, 2.5);
    EXPECT_DOUBLE_EQ(a.price2, 2.30);
    EXPECT_DOUBLE_EQ(a.price5, 2.00);
    EXPECT_DOUBLE_EQ(a.qnt_left, 0);
    EXPECT_EQ(a.base_price, 0);
    EXPECT_EQ(a.customer_price, 0);
    // A missing row is reported by the return value, not thrown, and the id and row go back to -1
    // so that the earlier article does not linger.
    EXPECT_FALSE(a.LoadFromTable(t, 20));
    EXPECT_EQ(a.id, -1);
    EXPECT_EQ(a.row, -1);
}

// Numbers are written with fixed decimals, three for the quantity and two for prices, so 12.5 is
// stored as 12.500 and 3 as 3.00. The group, which is empty here, must stay as it was.
TEST(Article, WriteToTableAfterLoadFromTableChangesOnlyThatRow) {
    Table t = test::makeTable(kArticles);
    Rows before = test::rowsOf(t);
    TArticle a;
    ASSERT_TRUE(a.LoadFromTable(t, 2));
    a.qnt_left = 12.5;
    a.price = 3;
    a.id = 99; // the id cell is never written
    a.WriteToTable(t);
    Rows after = test::rowsOf(t);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(after[2],
              (std::vector<std::string>{"2", "Мляко", "12.500", "3.00", "л", "3800000000028", "",
                                        "2.40", "2.30", "2.20", "2.10", "2.00"}));
}

// Ten articles below the header make the new row 11. The caller chooses the id, and prices left
// unset are stored as 0.00, not as empty cells.
TEST(Article, AppendToTableWritesTheNextRow) {
    Rows rows = {kArticles[0]};
    for (int i = 1; i <= 10; ++i)
        rows.push_back(kArticles[1]);
    Table t = test::makeTable(rows);
    TArticle a;
    a.id = 11;
    a.name = "Ново";
    a.qnt_left = 1;
    a.AppendToTable(t);
    EXPECT_EQ(a.row, 11);
    EXPECT_EQ(GetCell(t, "id", 11), "11");
    EXPECT_EQ(GetCell(t, "qnt_left", 11), "1.000");
    EXPECT_EQ(GetCell(t, "price3", 11), "0.00");
}

} // namespace
} // namespace rs
