/*
 * Checks a sale from its start to the paid sum. A sale is started for a loaded customer, which
 * reads the articles file and sets the price level; SelectArticle then makes one article current,
 * and AcceptQuantity turns it into a line or replaces the line it already has. Totals are
 * recomputed from the lines, and fixTotal gives the rounded sum to be paid. Bad input is reported
 * by throwing a refusal, so the message recorder must stay empty.
 */
#include "base/text.h"
#include "records/records.h"
#include "sales/sale.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Starts a sale for customer 4 before a test runs. The article rows are kept as a member, so a
// test can write a changed copy of them and start again.
class SaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeTable(dir.dataFile(files::kArticles), articles);
        test::writeTable(dir.dataFile(files::kCustomers), test::customerRows());
        startFor(4); // Алфа ООД, price level 2
    }
    // Starting again also reads the articles file again, which the test of invalid cells relies
    // on.
    void startFor(int customerId) {
        TCustomer c;
        c.LoadById(customerId);
        sale.start(c);
    }
    // Selects the article and accepts the quantity; false when either is refused.
    bool add(const char* code, const char* quantity) {
        try {
            sale.SelectArticle(code);
            sale.AcceptQuantity(quantity);
            // Refusals alone become false. Another exception, such as a reading error, passes
            // through and fails the test.
            return true;
        } catch (const Refusal&) {
            return false;
        }
    }
    Rows lines() const {
        Rows rows = test::rowsOf(sale.lines());
        // Leaves out the title row, so an empty result means a sale without lines.
        return Rows(rows.begin() + 1, rows.end());
    }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    Rows articles = test::articleRows();
    Sale sale;
};

TEST_F(SaleTest, TheListShowsTheArticlesByPositionAtTheCustomersLevel) {
    // Prices are those of the customer's level: article 1 shows 1.25, not its base price of 1.50.
    // The fifth column has no title and holds the barcode.
    EXPECT_EQ(test::rowsOf(sale.articleList()), (Rows{{"Код", "Име", "Кол.", "Цена", ""},
                                                      {"1", "Вафла", "10.000", "1.25", "3800001"},
                                                      {"2", "Кафе", "5.000", "3.10", "1"},
                                                      {"3", "Бонбони", "0.000", "1.80", "ABC"},
                                                      {"4", "Чай", "2.500", "3.60", ""}}));
    startFor(9); // Бета ЕТ, level 0: the base price
    EXPECT_EQ(sale.articleList().cell(3, 1), "1.50");
    EXPECT_EQ(sale.articles().cell(4, 0), "measure_name"); // kept for the panel and invoice
    // Width 0 hides the fifth column, whose values are still needed in the tables.
    EXPECT_EQ(sale.articleList().colWidth(4), 0);
    EXPECT_EQ(sale.lines().colWidth(4), 0);
}

TEST_F(SaleTest, SelectArticleMatchesTheBarcodeFirstThenTheNumberExactly) {
    struct Case {
        // The code "1" finds article 2, whose barcode is "1", before article 1 is tried by number.
        // Spaces around a code are trimmed, but letter case counts, unlike in a customer's code.
        // The empty code must not find article 4, whose barcode is empty.
        const char* code;
        int id; // -1: not found
    } cases[] = {{"3800001", 1}, {"1", 2}, {"2", 2},   {" 4 ", 4}, {"ABC", 3},
                 {"abc", -1},    {"", -1}, {"99", -1}, {"1 2", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.id == -1)
            test::expectRefusal(
                [&] { sale.SelectArticle(c.code); },
                "Не е намерена стока с код/баркод: " + std::string(text::trim(c.code)) + "!");
        else
            EXPECT_NO_THROW(sale.SelectArticle(c.code));
        // A failed search also drops the article selected by the case before, leaving id -1.
        EXPECT_EQ(sale.article().id, c.id);
        EXPECT_TRUE(messages.messages.empty());
    }
}

TEST_F(SaleTest, TheArticleCarriesTheCustomersPriceAndTheProposedQuantity) {
    ASSERT_NO_THROW(sale.SelectArticle("3800001"));
    EXPECT_EQ(sale.article().customer_price, 1.25);
    EXPECT_EQ(sale.article().base_price, 1.50);
    EXPECT_EQ(sale.article().row, 1);
    // One piece is proposed for an article in stock that has no line yet.
    EXPECT_EQ(sale.proposedQuantity(), "1");
    ArticlePanel p = sale.RefreshArticlePanel();
    EXPECT_EQ(p.code, "1");
    EXPECT_EQ(p.prices, "1.25,1.50");
    EXPECT_EQ(p.qntLeft, "10");
    // The discount is the base price less the customer's price, 1.50 - 1.25 = 0.25, and its share
    // of the base price, 0.25 / 1.50 = 16.67%.
    EXPECT_EQ(p.discount, "0.25,16.67%");
    EXPECT_EQ(p.measure, "бр.");

    ASSERT_NO_THROW(sale.SelectArticle("ABC"));
    EXPECT_EQ(sale.proposedQuantity(), "0"); // out of stock

    sale.ClearArticle();
    p = sale.RefreshArticlePanel();
    EXPECT_EQ(p.code, "");
    EXPECT_EQ(p.quantity, "0");
    EXPECT_EQ(p.prices, "0.00,0.00");
    // Without an article the base price is 0, and the percentage is given as 0.00 all the same.
    EXPECT_EQ(p.discount, "0.00,0.00%");
}

TEST_F(SaleTest, LinesAreAddedReplacedWithTheirPriceKeptAndDeleted) {
    ASSERT_TRUE(add("3800001", "2"));
    ASSERT_TRUE(add("4", "1.5"));
    EXPECT_EQ(lines(), (Rows{{"1", "Вафла", "2", "1.25", "1"}, {"4", "Чай", "1.5", "3.60", "4"}}));
    // Accepting a quantity ends the selection, so the next article has to be selected anew.
    EXPECT_EQ(sale.article().id, -1);

    // The same article again shows its line's quantity; a new one replaces it, not adds.
    ASSERT_NO_THROW(sale.SelectArticle("3800001"));
    EXPECT_EQ(sale.currentLine(), 1);
    EXPECT_EQ(sale.proposedQuantity(), "2");
    EXPECT_NO_THROW(sale.AcceptQuantity(" 7.25 "));
    EXPECT_EQ(lines(),
              (Rows{{"1", "Вафла", "7.25", "1.25", "1"}, {"4", "Чай", "1.5", "3.60", "4"}}));

    // Deleting the current article's line: accepting then adds a new line.
    ASSERT_NO_THROW(sale.SelectArticle("4"));
    EXPECT_EQ(sale.currentLine(), 2);
    // Line numbers start at 1 because row 0 holds the titles. Both 0 and a number past the last
    // line are turned down without a change.
    EXPECT_FALSE(sale.DeleteLine(0));
    EXPECT_FALSE(sale.DeleteLine(3));
    EXPECT_TRUE(sale.DeleteLine(2));
    // The article stays selected although its line is gone.
    EXPECT_EQ(sale.currentLine(), -1);
    EXPECT_NO_THROW(sale.AcceptQuantity("2"));
    EXPECT_EQ(lines(), (Rows{{"1", "Вафла", "7.25", "1.25", "1"}, {"4", "Чай", "2", "3.60", "4"}}));

    // Deleting a line above the current article's finds its line again.
    ASSERT_NO_THROW(sale.SelectArticle("4"));
    EXPECT_TRUE(sale.DeleteLine(1));
    // The line of article 4 has moved up from 2 to 1. A stale number here would make the next
    // quantity go to a wrong line.
    EXPECT_EQ(sale.currentLine(), 1);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SaleTest, EveryRefusedQuantityGivesItsMessageAndChangesNothing) {
    // Two exception types are told apart, so that a caller can react differently to a missing
    // article and to a bad quantity.
    enum class Refused { NoArticle, Quantity };
    struct Case {
        const char* code; // nullptr: no article selected
        const char* quantity;
        Refused result;
        const char* message;
    } cases[] = {
        {nullptr, "1", Refused::NoArticle, "Не е избрана стока!"},
        {"3800001", "abc", Refused::Quantity, "Количеството трябва да е число!"},
        {"3800001", "", Refused::Quantity, "Количеството трябва да е число!"},
        {"3800001", "1,5", Refused::Quantity, "Количеството трябва да е число!"},
        {"3800001", "0", Refused::Quantity, "Недостатъчна наличност!"},
        {"3800001", "-1", Refused::Quantity, "Недостатъчна наличност!"},
        {"3800001", "10.001", Refused::Quantity, "Недостатъчна наличност!"},
        {"ABC", "0", Refused::Quantity, "Недостатъчна наличност!"},
        {"ABC", "1", Refused::Quantity, "Недостатъчна наличност!"},
    };
    // An existing line gives the comparison after each refusal something to detect.
    ASSERT_TRUE(add("1", "1"));
    const Rows before = lines();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code ? c.code : "-") + " " + c.quantity);
        // The article of the previous case is still current after its refusal, so it has to be
        // cleared here, above all for a case without a code.
        sale.ClearArticle();
        if (c.code) {
            ASSERT_NO_THROW(sale.SelectArticle(c.code));
        }
        messages.clear();
        try {
            sale.AcceptQuantity(c.quantity);
            ADD_FAILURE() << "accepted";
        } catch (const NoArticleChosen& e) {
            EXPECT_EQ(c.result, Refused::NoArticle);
            EXPECT_EQ(std::string(e.what()), c.message);
        } catch (const QuantityRefused& e) {
            EXPECT_EQ(c.result, Refused::Quantity);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(messages.messages.empty());
        EXPECT_EQ(lines(), before);
        if (c.code) {
            EXPECT_NE(sale.article().id, -1); // still current, for a corrected quantity
        }
    }
}

TEST_F(SaleTest, TheStockOfTheTableAsLoadedBoundsEveryQuantity) {
    // The limit is inclusive: the whole stock of 10 may be sold, while 10.001 is refused above.
    // Accepting a line does not reduce the stock in the loaded table, so the second 10 is measured
    // against the full 10 again.
    EXPECT_TRUE(add("3800001", "10")); // all of it
    EXPECT_TRUE(add("3800001", "10")); // replaced, not added to the first 10
    EXPECT_TRUE(add("4", "2.5"));
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(SaleTest, ThreeLinesAtLevelTwoTotalUnroundedPerLine) {
    ASSERT_TRUE(add("3800001", "2")); // 2 x 1.25
    ASSERT_TRUE(add("1", "1"));       // 1 x 3.10
    ASSERT_TRUE(add("4", "0.333"));   // 0.333 x 3.60 = 1.1988
    // The lines give 2.50 + 3.10 + 1.1988 = 6.7988, and the quantities 2 + 1 + 0.333 = 3.333.
    // Rounding is left to the display and to fixTotal.
    SaleTotals t = sale.RecomputeTotals();
    EXPECT_DOUBLE_EQ(t.stacks, 3.333);
    EXPECT_DOUBLE_EQ(t.total, 6.7988);
    // The tax is contained in the total and is one sixth of it: 6.7988 / 6 is about 1.1331, shown
    // as 1.13.
    EXPECT_DOUBLE_EQ(t.vat, 6.7988 / 6.0);
    EXPECT_EQ(NumberToText(2, t.total), "6.80");
    EXPECT_EQ(NumberToText(2, t.vat), "1.13");
    EXPECT_EQ(sale.fixTotal(), 6.80);
}

TEST_F(SaleTest, ConfirmingWithoutLinesIsRefused) {
    test::expectRefusal([&] { sale.fixTotal(); }, "Няма изписани позиции!");
    // Recomputing the totals of a sale without lines is allowed and gives 0; it is fixTotal that
    // refuses.
    EXPECT_EQ(sale.RecomputeTotals().total, 0);
}

TEST_F(SaleTest, AnArticleCellThatIsNoNumberIsNamedAndSelectsNothing) {
    struct Case {
        // Index of the damaged cell in the row of article 1. The message names the column by its
        // title and quotes the cell as stored, and for a bad id it shows that same text as the
        // article's code.
        std::size_t column;
        const char* cell;
        const char* message;
    } cases[] = {
        {8, "1,25",
         "Стоката с код 1 има невалидна стойност в articles.xml, поле price2: \"1,25\"!"},
        {3, "", "Стоката с код 1 има невалидна стойност в articles.xml, поле price: \"\"!"},
        {2, "x", "Стоката с код 1 има невалидна стойност в articles.xml, поле qnt_left: \"x\"!"},
        {0, "1a", "Стоката с код 1a има невалидна стойност в articles.xml, поле id: \"1a\"!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Rows rows = articles;
        rows[1][c.column] = c.cell;
        test::writeTable(dir.dataFile(files::kArticles), rows);
        // The sale works on the articles loaded at its start, so it must be started again to see
        // the damaged file.
        startFor(4);
        test::expectRefusal([&] { sale.SelectArticle("3800001"); }, c.message);
        EXPECT_EQ(sale.article().id, -1);
        EXPECT_TRUE(add("1", "1")); // the other articles still sell
    }
}

TEST_F(SaleTest, ANewSaleStartsEmpty) {
    ASSERT_TRUE(add("1", "2"));
    ASSERT_NO_THROW(sale.SelectArticle("4"));
    // The accepted line and the article still selected must both be gone after the restart.
    startFor(4);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(sale.article().id, -1);
    EXPECT_EQ(sale.RecomputeTotals().total, 0);
}

TEST(PaidSum, IsANumberFromZeroUpToTheTotal) {
    const std::string tooMuch = "Сумата е по-голяма от стойността на продажбата!\r\n"
                                "Предишните задължения могат да се погасяват през точка "
                                "\"Плащания!\"";
    // Both ends of the range are accepted, 0 and the full total of 10. The sum is returned as
    // typed, so 3.333 is not rounded to two decimals, and an empty text is refused as no number,
    // not taken as zero.
    struct Case {
        const char* text;
        bool accepted;
        double paid;
        std::string message;
    } cases[] = {
        {"10.00", true, 10, ""},
        {" 0 ", true, 0, ""},
        {"3.333", true, 3.333, ""},
        {"10.01", false, 0, tooMuch},
        {"-0.01", false, 0, "Сумата не може да бъде отрицателна!"},
        {"abc", false, 0, "Сумата трябва да е число!"},
        {"", false, 0, "Сумата трябва да е число!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.accepted)
            EXPECT_EQ(AcceptPaidSum(c.text, 10.0), c.paid);
        else
            test::expectRefusal([&] { AcceptPaidSum(c.text, 10.0); }, c.message);
    }
}

} // namespace
} // namespace rs
