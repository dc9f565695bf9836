#include "base/error.h"
#include "nomenclatures/nomenclatures.h"
#include "records/records.h"
#include "sales/sale.h"
#include "sales/salecommit.h"
#include "storage/datafiles.h"
#include "storage/tables.h"
#include "support/fixtures.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rs {
namespace {

using test::expectRefusal;
using test::readBytes;
using test::readTable;
using test::rowsOf;
using test::writeTable;
using Rows = std::vector<std::vector<std::string>>;

class Nomenclatures : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(path(files::kArticles), test::editorArticleRows());
        writeTable(path(files::kSaleItems), test::editorSaleItemRows());
        writeTable(path(files::kCustomers), test::customerRows("125.4"));
        writeTable(path(files::kSales), test::editorSaleRows());
        writeTable(path(files::kCompanyData), test::editorCompanyRows());
    }
    std::string path(const char* file) const { return dir.dataFile(file); }
    Rows table(const char* file) const { return readTable(path(file)); }

    test::TempAppDir dir;
    test::MessageRecorder messages;
    Table cache;
};

// ---- the lists ----

TEST_F(Nomenclatures, ArticleListKeepsFourColumnsInFileOrderHeadedByPosition) {
    writeTable(path(files::kArticles),
               {{"id", "name", "barcode", "qnt_left", "price", "measure_name"},
                {"3", "Сол", "111", "2.000", "1.00", "кг"}});
    Table list;
    buildArticleList(list);
    EXPECT_EQ(rowsOf(list), (Rows{{"Код", "Име", "Кол.", "Мярка"}, {"3", "Сол", "2.000", "кг"}}));
    EXPECT_EQ(list.colWidth(0), 30);
    EXPECT_EQ(list.colWidth(1), 123);
    EXPECT_EQ(list.colWidth(2), 25);
    EXPECT_EQ(list.colWidth(3), 35);
    EXPECT_FALSE(list.option(GridOption::Editing));
    EXPECT_TRUE(list.option(GridOption::RowSelect));
}

TEST_F(Nomenclatures, ArticleListWithoutUnitColumnShowsAnEmptyFourthColumn) {
    writeTable(path(files::kArticles), {{"id", "name", "qnt_left"}, {"3", "Сол", "2.000"}});
    Table list;
    buildArticleList(list);
    EXPECT_EQ(rowsOf(list), (Rows{{"Код", "Име", "Кол.", "Мярка"}, {"3", "Сол", "2.000", ""}}));
}

TEST_F(Nomenclatures, CustomerListHeadingsGoByPositionOverTheFileOrder) {
    writeTable(path(files::kCustomers),
               {{"id", "barcode", "name", "address"}, {"4", "C4", "Алфа", "София"}});
    Table list;
    buildCustomerList(list);
    EXPECT_EQ(rowsOf(list), (Rows{{"Код", "Име", "Баркод"}, {"4", "C4", "Алфа"}}));
    EXPECT_EQ(list.colWidth(2), 55);
}

TEST_F(Nomenclatures, AFailedListLoadThrowsAndLeavesNoStaleRows) {
    std::filesystem::remove(path(files::kArticles));
    Table list = Table::fromRows({{"x"}, {"old"}});
    EXPECT_THROW(buildArticleList(list), Error);
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(Nomenclatures, OnlyDataRowsHaveAnIdToEditOrDelete) {
    Table list;
    buildArticleList(list);
    EXPECT_EQ(listIdAt(list, 1), "5");
    EXPECT_EQ(listIdAt(list, 3), "007");
    EXPECT_EQ(listIdAt(list, 0), std::nullopt);
    EXPECT_EQ(listIdAt(list, 5), std::nullopt);
    EXPECT_EQ(listIdAt(list, -1), std::nullopt);
    writeTable(path(files::kArticles), {files::headerRow(files::kArticles)});
    buildArticleList(list);
    EXPECT_EQ(listIdAt(list, 1), std::nullopt);
}

// ---- articles ----

TEST_F(Nomenclatures, EditShowsStoredNumbersInTheirFormsAndWritesThemBackSo) {
    TArticle article;
    ASSERT_TRUE(beginArticleEdit(cache, article, "5"));
    const ArticleTexts shown = articleTexts(article);
    EXPECT_EQ(shown.qnt_left, "12.500");
    EXPECT_EQ(shown.price, "3.00");
    EXPECT_EQ(shown.prices[0], "2.90");
    EXPECT_EQ(shown.name, "Вода");

    saveArticleEdit(cache, article, shown);
    Rows expected = test::editorArticleRows();
    expected[1] = {"5", "Вода", "12.500", "3.00", "бр.",  "3800005",
                   "1", "2.90", "2.80",   "2.70", "2.60", "2.50"};
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_EQ(cache.rowCount(), 0); // the working copy is empty between actions
}

TEST_F(Nomenclatures, EditTakesTextsAsTypedAndNumbersTrimmed) {
    TArticle article;
    ASSERT_TRUE(beginArticleEdit(cache, article, "41"));
    ArticleTexts typed = articleTexts(article);
    typed.name = " Сок ябълка ";
    typed.qnt_left = " 7.5 ";
    typed.prices[4] = "\t1.955 ";
    saveArticleEdit(cache, article, typed);
    Rows expected = test::editorArticleRows();
    expected[2] = {"41", " Сок ябълка ", "7.500", "2.40", "бр.",  "3800041",
                   "1",  "2.30",         "2.20",  "2.10", "2.00", "1.96"};
    EXPECT_EQ(table(files::kArticles), expected);
}

TEST_F(Nomenclatures, ANumberFieldThatDoesNotConvertSavesNothing) {
    struct Case {
        const char* what;
        void (*spoil)(ArticleTexts&);
    } cases[] = {
        {"comma", [](ArticleTexts& t) { t.qnt_left = " 7,5 "; }},
        {"empty price", [](ArticleTexts& t) { t.price = ""; }},
        {"letters in price5", [](ArticleTexts& t) { t.prices[4] = "abc"; }},
    };
    const std::string before = readBytes(path(files::kArticles));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TArticle article;
        ASSERT_TRUE(beginArticleEdit(cache, article, "5"));
        ArticleTexts typed = articleTexts(article);
        typed.name = "changed";
        c.spoil(typed);
        EXPECT_THROW(saveArticleEdit(cache, article, typed), ConversionError);
        EXPECT_EQ(article.name, "Вода"); // the record keeps what it held
        EXPECT_EQ(readBytes(path(files::kArticles)), before);
    }
}

TEST_F(Nomenclatures, AddNumbersAfterTheLargestIdAndACancelUsesNoNumber) {
    TArticle article;
    EXPECT_EQ(beginArticleAdd(cache, article), 42);
    // cancelled: nothing saved, the same number offered again
    EXPECT_EQ(beginArticleAdd(cache, article), 42);
    ArticleTexts typed{"Чай", " 10 ", "3800042", "кутия", "1.5", {"1.4", "1.3", "1.2", "1.1", "1"}};
    saveArticleAdd(cache, article, typed);
    Rows expected = test::editorArticleRows();
    expected.push_back({"42", "Чай", "10.000", "1.50", "кутия", "3800042", "", "1.40", "1.30",
                        "1.20", "1.10", "1.00"});
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_EQ(beginArticleAdd(cache, article), 43);
}

TEST_F(Nomenclatures, ANewArticleIsReadyForSaleByItsBarcode) {
    TArticle article;
    beginArticleAdd(cache, article);
    saveArticleAdd(cache, article,
                   {"Вода 1.5 л",
                    "24",
                    "5901234123457",
                    "бр.",
                    "1.20",
                    {"1.15", "1.10", "1.05", "1.00", "0.95"}});
    std::string id;
    ASSERT_TRUE(
        LookupValue(path(files::kArticles), cols::kId, cols::kBarcode, "5901234123457", id));
    EXPECT_EQ(id, "42");
    Table t;
    LoadArticles(t);
    TArticle sold;
    sold.LoadFromRow(t, t.rowCount() - 1, 3);
    EXPECT_EQ(sold.id, 42);
    EXPECT_EQ(sold.customer_price, 1.05);
    EXPECT_EQ(sold.qnt_left, 24);
}

TEST_F(Nomenclatures, ANewArticleIsSoldAtOnceByItsBarcode) {
    writeTable(path(files::kPayments), {files::headerRow(files::kPayments)});
    TArticle article;
    beginArticleAdd(cache, article);
    saveArticleAdd(cache, article,
                   {"Вода 1.5 л",
                    "24",
                    "5901234123457",
                    "бр.",
                    "1.20",
                    {"1.15", "1.10", "1.05", "1.00", "0.95"}});

    TCustomer customer; // "Алфа ООД", price level 2
    customer.LoadById(4);
    Sale sale;
    sale.start(customer);
    ASSERT_NO_THROW(sale.SelectArticle("5901234123457"));
    ASSERT_NO_THROW(sale.AcceptQuantity("2"));
    const double total = sale.fixTotal();
    EXPECT_EQ(total, 2.2);
    SalePayment paid;
    paid.paidSum = total;
    StoreSale(customer, sale.lines(), total, paid);

    const Rows articles = table(files::kArticles);
    EXPECT_EQ(articles.back()[0], "42");
    EXPECT_EQ(articles.back()[2], "22");
    const Rows lines = table(files::kSaleItems);
    EXPECT_EQ(lines.back()[2], "42");
    EXPECT_EQ(lines.back()[4], "1.10");
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(Nomenclatures, AddToAFileWithoutArticlesGivesOneAndNeedsEveryNumber) {
    writeTable(path(files::kArticles), {files::headerRow(files::kArticles)});
    const std::string before = readBytes(path(files::kArticles));
    TArticle article;
    EXPECT_EQ(beginArticleAdd(cache, article), 1);
    EXPECT_THROW(saveArticleAdd(cache, article, ArticleTexts{}), ConversionError);
    EXPECT_EQ(readBytes(path(files::kArticles)), before);
}

TEST_F(Nomenclatures, ALeadingZeroIdIsNotEditableButDeletable) {
    const std::string before = readBytes(path(files::kArticles));
    TArticle article;
    EXPECT_FALSE(beginArticleEdit(cache, article, "007"));
    EXPECT_EQ(readBytes(path(files::kArticles)), before);

    EXPECT_TRUE(deleteArticle(cache, "007"));
    Rows expected = test::editorArticleRows();
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_TRUE(messages.messages.empty()); // no question asked
}

TEST_F(Nomenclatures, AnArticleWithASaleLineIsNotDeleted) {
    const std::string before = readBytes(path(files::kArticles));
    expectRefusal([&] { deleteArticle(cache, "5"); },
                  "Съществуват продажби на стоката.\r\nИзтриването непозволено!");
    EXPECT_EQ(readBytes(path(files::kArticles)), before);

    messages.clear();
    EXPECT_TRUE(deleteArticle(cache, "41"));
    Rows expected = test::editorArticleRows();
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(Nomenclatures, SaleLinesWithoutAnArticleColumnHoldNothingBack) {
    writeTable(path(files::kSaleItems), {{"id", "sale_id"}, {"1", "5"}});
    EXPECT_TRUE(deleteArticle(cache, "5"));
    EXPECT_EQ(table(files::kArticles).size(), 4u);
}

TEST_F(Nomenclatures, AListIdThatIsNoIntegerChangesNothing) {
    const std::string before = readBytes(path(files::kArticles));
    TArticle article;
    EXPECT_THROW(beginArticleEdit(cache, article, "1.5"), ConversionError);
    EXPECT_THROW(deleteArticle(cache, "1.5"), ConversionError);
    EXPECT_EQ(readBytes(path(files::kArticles)), before);
}

TEST_F(Nomenclatures, AMissingSaleLinesFileStopsTheDelete) {
    std::filesystem::remove(path(files::kSaleItems));
    const std::string before = readBytes(path(files::kArticles));
    EXPECT_THROW(deleteArticle(cache, "41"), Error);
    EXPECT_EQ(readBytes(path(files::kArticles)), before);
}

// ---- an editor open while another program writes the file ----

TEST_F(Nomenclatures, AnEditConfirmedLaterKeepsWhatWasWrittenMeanwhile) {
    TArticle article;
    ASSERT_TRUE(beginArticleEdit(cache, article, "41"));
    ArticleTexts typed = articleTexts(article);
    typed.qnt_left = "6";
    // Meanwhile article 5 goes and 50 comes, so 41 now stands one row higher.
    Rows meanwhile = test::editorArticleRows();
    meanwhile.erase(meanwhile.begin() + 1);
    meanwhile.push_back({"50", "Чипс", "4.000", "1.20", "бр.", "3800050", "1", "1.10", "1.00",
                         "0.90", "0.80", "0.70"});
    writeTable(path(files::kArticles), meanwhile);

    saveArticleEdit(cache, article, typed);
    Rows expected = meanwhile;
    expected[1] = {"41", "Сок",  "6.000", "2.40", "бр.",  "3800041",
                   "1",  "2.30", "2.20",  "2.10", "2.00", "1.90"};
    EXPECT_EQ(table(files::kArticles), expected);

    TCustomer customer;
    ASSERT_TRUE(beginCustomerEdit(cache, customer, "9"));
    CustomerTexts customerTyped = customerTexts(customer);
    customerTyped.mol = "Петър";
    Rows customers = test::customerRows("125.4");
    customers[1][9] = "300.00"; // a sale to Алфа meanwhile
    writeTable(path(files::kCustomers), customers);
    saveCustomerEdit(cache, customer, customerTyped);
    customers[2][7] = "Петър";
    customers[2][9] = "100.00"; // 99.997 shown and written back in money form
    EXPECT_EQ(table(files::kCustomers), customers);
}

TEST_F(Nomenclatures, AnAddConfirmedLaterTakesTheNumberAfterOnesAddedMeanwhile) {
    TArticle article;
    ASSERT_EQ(beginArticleAdd(cache, article), 42);
    Rows meanwhile = test::editorArticleRows();
    meanwhile.push_back({"42", "Чипс", "4.000", "1.20", "бр.", "3800050", "1", "1.10", "1.00",
                         "0.90", "0.80", "0.70"});
    writeTable(path(files::kArticles), meanwhile);

    saveArticleAdd(cache, article,
                   {"Чай", "10", "3800042", "кутия", "1.5", {"1", "1", "1", "1", "1"}});
    EXPECT_EQ(article.id, 43);
    Rows expected = meanwhile;
    expected.push_back({"43", "Чай", "10.000", "1.50", "кутия", "3800042", "", "1.00", "1.00",
                        "1.00", "1.00", "1.00"});
    EXPECT_EQ(table(files::kArticles), expected);
}

TEST_F(Nomenclatures, AnEditedRowRemovedMeanwhileIsSaidAndNothingIsSaved) {
    TArticle article;
    ASSERT_TRUE(beginArticleEdit(cache, article, "41"));
    Rows articles = test::editorArticleRows();
    articles.erase(articles.begin() + 2);
    writeTable(path(files::kArticles), articles);
    std::string before = readBytes(path(files::kArticles));
    try {
        saveArticleEdit(cache, article, articleTexts(article));
        ADD_FAILURE() << "no RecordGone";
    } catch (const RecordGone& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Записът с код 41 вече не е в articles.xml. Промените не са записани.");
    }
    EXPECT_EQ(readBytes(path(files::kArticles)), before);
    EXPECT_EQ(cache.rowCount(), 0);

    TCustomer customer;
    ASSERT_TRUE(beginCustomerEdit(cache, customer, "9"));
    Rows customers = test::customerRows("125.4");
    customers[2][0] = "19"; // renumbered meanwhile
    writeTable(path(files::kCustomers), customers);
    before = readBytes(path(files::kCustomers));
    EXPECT_THROW(saveCustomerEdit(cache, customer, customerTexts(customer)), RecordGone);
    EXPECT_EQ(readBytes(path(files::kCustomers)), before);
}

// ---- customers ----

TEST_F(Nomenclatures, CustomerEditShowsTheDebtInMoneyFormAndWritesItBack) {
    TCustomer customer;
    ASSERT_TRUE(beginCustomerEdit(cache, customer, "4"));
    const CustomerTexts shown = customerTexts(customer);
    EXPECT_EQ(shown.duty, "125.40");
    EXPECT_EQ(shown.discount_index, "2");
    EXPECT_TRUE(shown.vat_registered);
    EXPECT_EQ(shown.mol, "Иван");
    saveCustomerEdit(cache, customer, shown);
    EXPECT_EQ(table(files::kCustomers), test::customerRows("125.40"));
}

TEST_F(Nomenclatures, CustomerEditTrimsTheNumbersAndStoresTheVatFlag) {
    TCustomer customer;
    ASSERT_TRUE(beginCustomerEdit(cache, customer, "9"));
    CustomerTexts typed = customerTexts(customer);
    typed.discount_index = " 2 ";
    typed.duty = " 10.5 ";
    typed.vat_registered = false;
    typed.vat_id = "BG999";
    saveCustomerEdit(cache, customer, typed);
    Rows expected = test::customerRows("125.4");
    expected[2] = {"9", "Бета ЕТ", "C9", "Пловдив", "222", "", "BG999", "", "", "10.50", "2", "F"};
    EXPECT_EQ(table(files::kCustomers), expected);
}

TEST_F(Nomenclatures, ACustomerNumberThatDoesNotConvertSavesNothing) {
    struct Case {
        const char* duty;
        const char* level;
    } cases[] = {{"10,5", "0"}, {"", "0"}, {"1.00", ""}, {"1.00", "2.5"}, {"x", "y"}};
    const std::string before = readBytes(path(files::kCustomers));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.duty) + " / " + c.level);
        TCustomer customer;
        ASSERT_TRUE(beginCustomerEdit(cache, customer, "9"));
        CustomerTexts typed = customerTexts(customer);
        typed.duty = c.duty;
        typed.discount_index = c.level;
        EXPECT_THROW(saveCustomerEdit(cache, customer, typed), ConversionError);
        EXPECT_EQ(readBytes(path(files::kCustomers)), before);
    }
}

TEST_F(Nomenclatures, CustomerAddOffersTheResetValuesAndTheNextNumber) {
    TCustomer customer;
    EXPECT_EQ(beginCustomerAdd(cache, customer), 10);
    EXPECT_EQ(beginCustomerAdd(cache, customer), 10); // a cancelled add used nothing
    saveCustomerAdd(cache, customer, resetCustomerTexts());
    Rows expected = test::customerRows("125.4");
    expected.push_back({"10", "", "", "", "", "", "", "", "", "0.00", "0", "T"});
    EXPECT_EQ(table(files::kCustomers), expected);
}

TEST_F(Nomenclatures, ACustomerWithASaleIsNotDeleted) {
    const std::string before = readBytes(path(files::kCustomers));
    expectRefusal([&] { deleteCustomer(cache, "4"); },
                  "Съществуват продажби на клиента.\r\nИзтриването непозволено!");
    EXPECT_TRUE(messages.messages.empty()); // the window shows it, not the operation
    EXPECT_EQ(readBytes(path(files::kCustomers)), before);

    messages.clear();
    EXPECT_TRUE(deleteCustomer(cache, "9"));
    Rows expected = test::customerRows("125.4");
    expected.pop_back();
    EXPECT_EQ(table(files::kCustomers), expected);
    EXPECT_TRUE(messages.messages.empty());
}

// ---- company data ----

TEST_F(Nomenclatures, CompanyDataConfirmedUnchangedWritesTheInvoiceNumberInDecimal) {
    const CompanyTexts shown = loadCompanyData(cache);
    EXPECT_EQ(shown.name, "Търговец ЕООД");
    EXPECT_EQ(shown.next_invoice_no, "0042");
    EXPECT_EQ(shown.iban, "BG00BANK1");
    storeCompanyData(cache, shown);
    Rows expected = test::editorCompanyRows();
    expected[1][7] = "42";
    EXPECT_EQ(table(files::kCompanyData), expected);
}

TEST_F(Nomenclatures, CompanyInvoiceNumberIsA32BitIntegerWithoutTrailingBlanks) {
    struct Case {
        const char* typed;
        const char* stored; // nullptr: refused
    } cases[] = {{"2147483647", "2147483647"},
                 {" 12", "12"},
                 {"2147483648", nullptr},
                 {"12 ", nullptr},
                 {"", nullptr},
                 {"abc", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        writeTable(path(files::kCompanyData), test::editorCompanyRows());
        const std::string before = readBytes(path(files::kCompanyData));
        CompanyTexts typed = loadCompanyData(cache);
        typed.name = "Нова фирма";
        typed.next_invoice_no = c.typed;
        if (c.stored) {
            storeCompanyData(cache, typed);
            EXPECT_EQ(table(files::kCompanyData)[1][7], c.stored);
            EXPECT_EQ(table(files::kCompanyData)[1][1], "Нова фирма");
        } else {
            EXPECT_THROW(storeCompanyData(cache, typed), ConversionError);
            EXPECT_EQ(readBytes(path(files::kCompanyData)), before);
        }
    }
}

TEST_F(Nomenclatures, CompanyDataEditsTheLastRowAndSkipsMissingColumns) {
    writeTable(path(files::kCompanyData),
               {{"id", "name", "next_invoice_no"}, {"1", "Първа", "5"}, {"2", "Втора", "7"}});
    CompanyTexts typed = loadCompanyData(cache);
    EXPECT_EQ(typed.name, "Втора");
    EXPECT_EQ(typed.bic_code, "");
    typed.name = "Трета";
    typed.bic_code = "NOWHERE";
    storeCompanyData(cache, typed);
    EXPECT_EQ(table(files::kCompanyData),
              (Rows{{"id", "name", "next_invoice_no"}, {"1", "Първа", "5"}, {"2", "Трета", "7"}}));
}

TEST_F(Nomenclatures, CompanyFileWithoutADataRowGetsOneAndKeepsItsColumnNames) {
    writeTable(path(files::kCompanyData), {files::headerRow(files::kCompanyData)});
    CompanyTexts typed = loadCompanyData(cache);
    EXPECT_EQ(typed.name, "");
    EXPECT_EQ(typed.next_invoice_no, "1");
    typed.name = "Фирма";
    storeCompanyData(cache, typed);
    EXPECT_EQ(table(files::kCompanyData),
              (Rows{files::headerRow(files::kCompanyData),
                    {"1", "Фирма", "", "", "", "", "", "1", "", "", ""}}));
}

TEST_F(Nomenclatures, CompanyDataThatDidNotLoadIsNeverSaved) {
    std::filesystem::remove(path(files::kCompanyData));
    cache = Table::fromRows({{"id", "name"}, {"1", "stale"}});
    EXPECT_THROW(loadCompanyData(cache), Error);
    storeCompanyData(cache, resetCompanyTexts());
    EXPECT_FALSE(std::filesystem::exists(path(files::kCompanyData)));
}

} // namespace
} // namespace rs
