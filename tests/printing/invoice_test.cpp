/*
 * Checks the invoice text from the sale's data to the bytes of test_invoice.txt. InvoiceLines lays
 * the lines out from an InvoiceSale and from company_data.xml, which it reads from the data
 * directory; WriteInvoice wraps them as non-fiscal print commands and stores them. The fixture
 * writes the company table and fills a customer and an article table, and sale() copies those two,
 * so a test must change them before it calls sale(). Most layout checks find a known line and
 * compare the ones that follow it.
 */
#include "printing/printing.h"

#include "base/error.h"
#include "base/utils.h"
#include "storage/fileio.h"
#include "storage/table.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace rs {
namespace {

using test::readBytes;

// The order matters to the control character test, which overwrites the name by its position,
// column 2 counted from 0.
const std::vector<std::string> kArticleHeader = {"id",     "barcode", "name",    "measure_name",
                                                 "price",  "price1",  "price2",  "price3",
                                                 "price4", "price5",  "qnt_left"};

class Invoice : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so changes to the company file, the customer
    // or the articles do not carry over. The customer's level 1 selects the price1 column.
    Invoice() {
        writeCompany({{"id", "name", "address", "mol", "bank_name", "bic_code", "iban"},
                      {"1", "Алфа ООД", "гр. София, ул. Първа 1", "Петър Петров", "Банка", "ABCD",
                       "XX00ABCD"}});
        customer.name = "Бета ЕТ";
        customer.bulstat = "123";
        customer.address = "гр. Пловдив";
        customer.mol = "Мария Маринова";
        customer.duty = 10;
        customer.discount_index = 1;
    }

    void writeCompany(const std::vector<std::vector<std::string>>& rows) {
        test::writeTable(dir.dataFile("company_data.xml"), rows);
    }

    // The sale of the worked example: two pieces of a 1.20 article at level price 1.08.
    InvoiceSale sale() const {
        // The first field of a line is the row in the articles table, not the article's id: row 1
        // holds id 7. The total is given separately and must be kept in step by hand, here 2 x
        // 1.08 = 2.16.
        InvoiceSale s{.invoiceNo = 15,
                      .date = {2024, 12, 14, 9, 5, 7},
                      .total = 2.16,
                      .paymentMethod = 1,
                      .customer = customer,
                      .lines = {{"1", "2", "1.08"}},
                      .articles = articles,
                      .width = 30,
                      .original = true};
        return s;
    }

    // The lines after the first one equal to `from`, `count` of them.
    static TextLines after(const TextLines& lines, const std::string& from, std::size_t count) {
        auto it = std::find(lines.begin(), lines.end(), from);
        EXPECT_NE(it, lines.end()) << from;
        if (it == lines.end())
            return {};
        ++it;
        // Clamped to the lines that remain, so a text that ends early gives a shorter list and a
        // failed comparison instead of a read past the end.
        auto n = std::min<std::size_t>(count, static_cast<std::size_t>(lines.end() - it));
        return TextLines(it, it + static_cast<std::ptrdiff_t>(n));
    }

    test::TempAppDir dir;
    TCustomer customer;
    Table articles = test::makeTable(
        {kArticleHeader, {"7", "", "Хляб бял", "бр.", "1.20", "1.08", "", "", "", "", "50"}});
};

TEST_F(Invoice, WorkedExampleMatchesTheGoldenFile) {
    WriteInvoice(sale());
    test::expectGolden(readBytes(dir.file("test_invoice.txt")), RS_FIXTURES "/invoice_w30.txt");
}

// The number is padded to ten characters after the label and a space, and the 16 characters are
// then centred together. In a width of 30 that leaves 14 free: half is 7, less one gives 6 in
// front and 8 behind. An 11-digit number makes 17 characters, so 5 go in front.
TEST_F(Invoice, HeadIsCentredAsAWhole) {
    InvoiceSale s = sale();
    s.invoiceNo = 1;
    s.original = false;
    TextLines lines = InvoiceLines(s);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "          ФАКТУРА             ");
    EXPECT_EQ(lines[1],
              std::string(6, ' ') + "Номер" + std::string(10, ' ') + "1" + std::string(8, ' '));
    EXPECT_EQ(lines[3], "КОПИЕ");
    s.invoiceNo = 12345678901; // longer than the field: not cut
    EXPECT_EQ(InvoiceLines(s)[1], std::string(5, ' ') + "Номер 12345678901" + std::string(8, ' '));
}

// Label and value are wrapped as one text: the 5 characters of the label and 25 of the name fill
// the first line, and the rest goes on without an indent.
TEST_F(Invoice, CustomerBlock) {
    customer.name = "Търговска къща Бета Пловдив ЕООД";
    TextLines lines = InvoiceLines(sale());
    EXPECT_EQ(after(lines, "ПОЛУАТЕЛ:", 3),
              (TextLines{"Име: Търговска къща Бета Пловд", "ив ЕООД", "ИН по ЗДДС: "}));
}

TEST_F(Invoice, EmptyMolsGiveNoSignatureLines) {
    writeCompany({{"id", "name", "mol"}, {"1", "Алфа ООД", ""}});
    customer.mol = "";
    TextLines lines = InvoiceLines(sale());
    EXPECT_EQ(after(lines, "Предал:", 3),
              (TextLines{"", "Приел:", "ОБЩО КОЛ:                2.000"}));
    // A column the company table lacks shows its label alone.
    EXPECT_EQ(after(lines, "МОЛ: ", 3), (TextLines{"Банка: ", "BIC: ", "IBAN: "}));
}

// The block's prices come from the articles table by the customer's level, while the value of a
// line uses the price stored in the sale. For the first article the discount is 1.20 - 1.30 =
// -0.10, which is -8.33% of 1.20. The second has no list price to divide by, so its percentage is
// fixed at zero.
TEST_F(Invoice, ArticleBlocks) {
    articles = test::makeTable({
        kArticleHeader,
        {"7", "", "Хляб бял", "бр.", "1.20", "1.30", "", "", "", "", "50"},
        {"8", "", "Пълнозърнест хляб с ръж и овес", "кг", "0", "0.50", "", "", "", "", "5"},
    });
    InvoiceSale s = sale();
    s.lines = {{"1", "2", "1.30"}, {"2", "1.5", "0.60"}};
    TextLines lines = InvoiceLines(s);
    // A level price above the list price: negative discount; a list price of 0: 0.00%.
    EXPECT_EQ(after(lines, "МОЛ: Мария Маринова", 15),
              (TextLines{
                  "1. Хляб бял",
                  "Мярка: бр.",
                  "Фикс. цена:               1.20",
                  "Отстъпка: -8.33%         -0.10",
                  "Кр. цена:                 1.30",
                  "Количество:              2.000",
                  "Стойност:                 2.60",
                  "2. Пълнозърнест хляб с ръж и о",
                  "Мярка: кг",
                  "Фикс. цена:               0.00",
                  "Отстъпка: 0.00%          -0.50",
                  "Кр. цена:                 0.50",
                  "Количество:              1.500",
                  "Стойност:                 0.90", // from the line's own unit price
                  "",
              }));
    // Both sums use the table's prices: 2 x 1.30 + 1.5 x 0.50 = 3.35, and 2 x -0.10 + 1.5 x -0.50
    // = -0.95.
    EXPECT_EQ(after(lines, "Стойност:                 0.90", 3),
              (TextLines{"", "ОБЩА СТОЙНОСТ:            3.35", "Отстъпка:                -0.95"}));
    EXPECT_EQ(after(lines, "Приел:", 2),
              (TextLines{"Мария Маринова", "ОБЩО КОЛ:                3.500"}));
}

// Level 0 means the list price itself. The sale line still says 1.08, which shows that the
// discount is worked out from the table and not from the line.
TEST_F(Invoice, ListPriceSaleHasNoDiscount) {
    customer.discount_index = 0;
    TextLines lines = InvoiceLines(sale());
    EXPECT_EQ(after(lines, "Фикс. цена:               1.20", 1),
              (TextLines{"Отстъпка: 0.00%           0.00"}));
}

// With no lines the goods add up to zero, yet the tax base, the VAT and the words still follow the
// total: 10 / 6 = 1.67 and 10 - 1.67 = 8.33.
TEST_F(Invoice, TotalsComeFromTheSaleTotal) {
    InvoiceSale s = sale();
    s.total = 10;
    s.lines.clear();
    TextLines lines = InvoiceLines(s);
    EXPECT_EQ(after(lines, "МОЛ: Мария Маринова", 8),
              (TextLines{"", "ОБЩА СТОЙНОСТ:            0.00", "Отстъпка:                 0.00",
                         "Данъчна основа:           8.33", "ДДС 20.00%:               1.67",
                         "Сума за плащане:         10.00", "словом:", "десет лева"}));
}

// The sale window and the invoice both take the VAT from here.
TEST(Vat, IsTheSixthOfAGrossTotal) {
    // At 20% the tax is a fifth of the net price and so a sixth of the gross: 12 is 10 net and 2
    // VAT.
    EXPECT_DOUBLE_EQ(vatOf(12), 2);
    EXPECT_DOUBLE_EQ(vatOf(0), 0);
    EXPECT_DOUBLE_EQ(vatOf(-3), -0.5);
    EXPECT_EQ(NumberToText(2, vatOf(10)), "1.67");
}

// Label and value need 20 characters, so at width 10 they are joined without a space and the line
// is left longer than the width. The amount in words is wrapped instead, cut every ten characters
// even inside a word.
TEST_F(Invoice, NarrowWidthGluesValuesToLabels) {
    InvoiceSale s = sale();
    s.total = 5.16;
    s.width = 10;
    TextLines lines = InvoiceLines(s);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Сума за плащане:5.16"), lines.end());
    EXPECT_EQ(after(lines, "словом:", 4),
              (TextLines{"пет лева и", " шестнадес", "ет стотинк", "и"}));
}

// Of the values tried only 1 prints as cash; unknown ones such as 0 and 7 fall to the bank line
// and raise no error.
TEST_F(Invoice, PaymentMethod) {
    struct Case {
        std::int32_t method;
        const char* line;
    } cases[] = {
        {1, "Платено в брой"},
        {2, "Платено по банков път"},
        {0, "Платено по банков път"},
        {7, "Платено по банков път"},
    };
    for (const auto& c : cases) {
        InvoiceSale s = sale();
        s.paymentMethod = c.method;
        EXPECT_EQ(after(InvoiceLines(s), "  [ ] неначисляване на ДДС", 1), TextLines{c.line})
            << c.method;
    }
}

TEST_F(Invoice, RefusesAWidthOutsideTheLimits) {
    for (int w : {0, -1, kMaxLineWidth + 1}) {
        InvoiceSale s = sale();
        s.width = w;
        EXPECT_THROW(InvoiceLines(s), Error) << w;
    }
    // The smallest accepted width is 1, which puts each character of a wrapped text on its own
    // line but leaves the heading whole.
    InvoiceSale s = sale();
    s.width = 1;
    EXPECT_EQ(after(InvoiceLines(s), "ПОЛУАТЕЛ:", 3), (TextLines{"И", "м", "е"}));
}

TEST_F(Invoice, ErrorsLeaveThePreviousFile) {
    test::writeBytes(dir.file("test_invoice.txt"), "old");
    // Catching Error covers the more special errors below as well. The old content must survive
    // both a failure while the lines are formed and one while the file is written.
    auto expectUntouched = [&](const InvoiceSale& s, const char* what) {
        EXPECT_THROW(WriteInvoice(s), Error) << what;
        EXPECT_EQ(readBytes(dir.file("test_invoice.txt")), "old") << what;
    };
    InvoiceSale s = sale();
    s.lines = {{"x", "2", "1.08"}};
    EXPECT_THROW(InvoiceLines(s), ConversionError);
    expectUntouched(s, "row not a number");
    // A decimal comma is refused, not read as 2.
    s.lines = {{"1", "2,5", "1.08"}};
    EXPECT_THROW(InvoiceLines(s), ConversionError);
    s.lines = {{"1", "2", ""}};
    EXPECT_THROW(InvoiceLines(s), ConversionError);
    // The articles table has a header and one row, so row 9 does not exist.
    s.lines = {{"9", "2", "1.08"}};
    EXPECT_THROW(InvoiceLines(s), RangeError);

    testing::failNthWrite(1);
    expectUntouched(sale(), "write fails");
    testing::failNthWrite(0);

    // A company table with only its header has no row to print from, which is a different error
    // from the missing file below.
    writeCompany({{"id", "name"}});
    EXPECT_THROW(InvoiceLines(sale()), RangeError);
    std::filesystem::remove(dir.dataFile("company_data.xml"));
    expectUntouched(sale(), "no company_data.xml");
}

// Texts from table files cannot end a command line and so add a fiscal command.
TEST_F(Invoice, ControlCharactersInTextsAddNoCommand) {
    auto invoiceWith = [&](const std::string& name, const std::string& mol,
                           const std::string& article) {
        customer.name = name;
        customer.mol = mol;
        // The arguments are column, then row: the name of the first article.
        articles.setCell(2, 1, article);
        WriteInvoice(sale());
        return readBytes(dir.file("test_invoice.txt"));
    };
    const std::string dirty =
        invoiceWith("Бета\r\nCMD->49->ПЛАЩАНЕ\tБ999.00", "М\nCMD->56->", "Хляб\rCMD->53->\t+1\x01");
    // The same invoice with a space typed for each control character must give identical bytes, so
    // the cleaning changes nothing else.
    EXPECT_EQ(dirty,
              invoiceWith("Бета  CMD->49->ПЛАЩАНЕ Б999.00", "М CMD->56->", "Хляб CMD->53-> +1 "));
    std::size_t lines = 0;
    // Steps from one line start to the next. Printed text may only stand behind a 42, and the
    // opening and closing commands must carry no data.
    for (std::size_t pos = 0; pos < dirty.size(); pos = dirty.find("\r\n", pos) + 2) {
        ++lines;
        EXPECT_TRUE(dirty.compare(pos, 9, "CMD->42->") == 0 ||
                    dirty.compare(pos, 11, "CMD->38->\r\n") == 0 ||
                    dirty.compare(pos, 11, "CMD->39->\r\n") == 0)
            << dirty.substr(pos, 20);
    }
    EXPECT_EQ(lines, 53u); // the golden invoice's 52 and one more for the longer name
    // As many CRs and LFs as lines means that none stands alone inside a line, which the search
    // for the pair would have missed.
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), '\r'), 53);
    EXPECT_EQ(std::count(dirty.begin(), dirty.end(), '\n'), 53);
}

} // namespace
} // namespace rs
