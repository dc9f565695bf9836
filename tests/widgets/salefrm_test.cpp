/*
 * Plays whole sales through the customer, sale and payment windows and then reads the data files
 * to see what was stored. The sell helper queues the customer script and the test's sale script
 * and calls StartSale; a script that confirms the sale first queues another for the payment window
 * it opens. StartSale returns when the sale is over, so checks on the files after sell see the
 * final state. The later tests make a chosen write fail, or change a file during the sale, to
 * check what is stored and which windows stay open.
 */
#include "records/records.h"
#include "sales/customerfrm.h"
#include "sales/paymenttypefrm.h"
#include "sales/salefrm.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "support/fixtures.h"
#include "widgets/guitest.h"
#include "widgets/stringgrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

namespace rs {
namespace {

using test::child;
using test::click;
using test::enter;
using test::focusOf;
using test::textOf;
using test::type;
using Rows = std::vector<std::vector<std::string>>;

std::string label(QWidget& w, const char* name) {
    return child<QLabel>(w, name).text().toStdString();
}
QRadioButton& radio(QWidget& w, const char* name) {
    return child<QRadioButton>(w, name);
}
ui::StringGrid& grid(QWidget& w, const char* name) {
    return child<ui::StringGrid>(w, name);
}
// Clicks (or double-clicks) the grid's data row (0 = first) the way the stylus does.
void clickRow(QWidget& w, const char* name, int row, bool twice = false) {
    ui::StringGrid& g = grid(w, name);
    QPoint at = g.visualRect(g.model()->index(row, 0)).center();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, at);
    if (twice) // the view takes a double click only on the row its press went to
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, at);
}

// Owns the three windows and points the program's form globals at them for the length of one test,
// over a freshly written set of sale tables.
class SaleFormTest : public test::GuiTest {
protected:
    void SetUp() override {
        SaleForm = &saleForm;
        PaymentTypeForm = &paymentForm;
        CustomerForm = &customerForm;
        test::writeSaleDataDir(dir);
    }
    // The windows die with the fixture, so the globals are cleared first and no pointer to a
    // destroyed form is left for the next test.
    void TearDown() override {
        SaleForm = nullptr;
        PaymentTypeForm = nullptr;
        CustomerForm = nullptr;
    }

    // The customer window: the code typed and Enter, then OK.
    static Script customerByCode(const char* code) {
        // Copies the pointer, not the text, so the code must outlive the queueing; the callers
        // pass string literals.
        return [=](QDialog& d) {
            type(d, "memCustomerBarcode", QString::fromUtf8(code));
            enter(d, "memCustomerBarcode");
            click(d, "btnOk");
        };
    }
    // Starts a sale for the customer's code; the sale window is played by the script.
    void sell(const char* code, Script sale) {
        // The customer window opens before the sale window, so its script has to be queued first.
        // Whatever the sale script queues while it runs comes after both.
        scripts.push_back(customerByCode(code));
        scripts.push_back(std::move(sale));
        saleForm.StartSale({32, "8491", {}, {}});
    }
    // Types the code and the quantity, each followed by Enter.
    static void line(QDialog& d, const char* code, const char* quantity) {
        // The code box is not cleared here, so it must be empty on entry. An accepted line leaves
        // it empty; after a refused quantity the caller has to clear it. The quantity box is
        // cleared, because an accepted code puts 1 there, and without clearing an empty quantity
        // could not be tried.
        type(d, "memArticleID", QString::fromUtf8(code));
        enter(d, "memArticleID");
        child<QLineEdit>(d, "memQuantity").clear();
        type(d, "memQuantity", QString::fromUtf8(quantity));
        enter(d, "memQuantity");
    }
    Rows table(const char* file) const { return test::readTable(dir.dataFile(file)); }
    std::vector<std::string> errors() const { return messages.errors(); }

    // Stored sales carry this moment, which is why the expected rows begin with "05.03.2025
    // 14:07:09" after the sale number.
    test::FixedClock clock{DateTime{2025, 3, 5, 14, 7, 9}};
    TSaleForm saleForm;
    TPaymentTypeForm paymentForm;
    TCustomerForm customerForm;
};

// Checks the sale window before anything is typed and then cancels, which must leave the sales
// table as it was.
TEST_F(SaleFormTest, TheWindowAsItOpens) {
    sell("ABC123", [](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Стокова разписка");
        EXPECT_EQ(d.size(), QSize(240, 299));
        EXPECT_EQ(label(d, "lblCustomerBulstatData"), "111");
        EXPECT_EQ(child<QWidget>(d, "memArticleID").geometry(), QRect(8, 31, 157, 16));
        EXPECT_EQ(child<QWidget>(d, "memQuantity").geometry(), QRect(168, 31, 60, 16));
        EXPECT_EQ(child<QWidget>(d, "btnOk").geometry(), QRect(8, 264, 61, 29));
        EXPECT_EQ(child<QWidget>(d, "lblSaleTotalData").geometry(), QRect(175, 275, 53, 14));
        EXPECT_EQ(child<QLineEdit>(d, "memArticleID").font().pixelSize(), 9);
        // Both grids have the same place and the same look, so the loop checks them alike; further
        // down just one of them is visible.
        for (const char* g : {"sgrSaleItems", "sgrArticlesNom"}) {
            SCOPED_TRACE(g);
            ui::StringGrid& s = grid(d, g);
            EXPECT_EQ(s.geometry(), QRect(8, 127, 220, 116));
            EXPECT_EQ(s.font().family().toStdString(), "Arial");
            EXPECT_EQ(s.palette().color(QPalette::AlternateBase), QColor(233, 233, 233));
            EXPECT_TRUE(s.alternatingRowColors());
            EXPECT_EQ(s.verticalHeader()->defaultSectionSize(), 15);
            EXPECT_EQ(s.selectionBehavior(), QAbstractItemView::SelectRows);
            const int widths[] = {30, 105, 25, 37};
            const char* titles[] = {"Код", "Име", "Кол.", "Цена"};
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(s.columnWidth(c), widths[c]);
                EXPECT_EQ(s.model()->headerData(c, Qt::Horizontal).toString().toStdString(),
                          titles[c]);
            }
            // The fifth column exists in the model but is not for the user's eyes.
            EXPECT_TRUE(s.isColumnHidden(4));
        }
        EXPECT_TRUE(grid(d, "sgrSaleItems").isVisible());
        EXPECT_FALSE(grid(d, "sgrArticlesNom").isVisible());
        EXPECT_EQ(grid(d, "sgrArticlesNom").model()->rowCount(), 4);
        EXPECT_EQ(grid(d, "sgrArticlesNom").model()->index(1, 3).data().toString().toStdString(),
                  "3.10"); // price2 for Алфа
        EXPECT_TRUE(child<QPushButton>(d, "tbSaleItems").isChecked());
        EXPECT_FALSE(child<QPushButton>(d, "tbArticleNom").isChecked());
        // Delete has nothing to work on until the sale has a line.
        EXPECT_FALSE(child<QPushButton>(d, "btnDelete").isEnabled());
        for (const char* l : {"lblStacksQnt", "lblVatData", "lblSaleTotalData"})
            EXPECT_EQ(label(d, l), "0.00");
        EXPECT_EQ(textOf(d, "memArticleID"), "");
        EXPECT_EQ(textOf(d, "memQuantity"), "0");
        EXPECT_EQ(focusOf(d), "memArticleID");
        click(d, "btnCancel");
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"TCustomerForm", "TSaleForm"}));
    EXPECT_EQ(table(files::kSales), test::saleRows());
}

// One script for one window: had the sale window opened all the same, its name would show up in
// the list.
TEST_F(SaleFormTest, ClosingTheCustomerWindowStartsNoSale) {
    scripts.push_back([](QDialog& d) { d.close(); });
    saleForm.StartSale({});
    EXPECT_EQ(shown, std::vector<std::string>{"TCustomerForm"});
}

// A sale of two lines, part paid, with the rest deferred by bank. Follows the amounts from the
// labels of the sale window through the payment window into the tables, the ticket and the
// invoice.
TEST_F(SaleFormTest, AVatRegisteredCustomerByCardPaysPartByBankLater) {
    sell("ABC123", [this](QDialog& d) {
        type(d, "memArticleID", QStringLiteral("3800001"));
        enter(d, "memArticleID");
        // The barcode typed is replaced by the article's own number, and 1 is put up as the
        // quantity.
        EXPECT_EQ(textOf(d, "memArticleID"), "1");
        EXPECT_EQ(textOf(d, "memQuantity"), "1");
        EXPECT_EQ(focusOf(d), "memQuantity");
        EXPECT_EQ(label(d, "lblArticleNameData"), "Вафла");
        // The customer's price stands before the base price. The discount is their difference,
        // 1.50 - 1.25 = 0.25, and its share of the base price, 0.25 / 1.50 = 16.67%.
        EXPECT_EQ(label(d, "lblPricesData"), "1.25,1.50");
        EXPECT_EQ(label(d, "lblQntLeftData"), "10");
        EXPECT_EQ(label(d, "lblDiscountData"), "0.25,16.67%");
        EXPECT_EQ(label(d, "lblMeasureNameData"), "бр.");
        child<QLineEdit>(d, "memQuantity").clear();
        type(d, "memQuantity", QStringLiteral("2"));
        enter(d, "memQuantity");
        EXPECT_EQ(textOf(d, "memArticleID"), "");
        EXPECT_EQ(textOf(d, "memQuantity"), "0");
        EXPECT_EQ(focusOf(d), "memArticleID");
        EXPECT_TRUE(child<QPushButton>(d, "btnDelete").isEnabled());

        line(d, "4", "1.5");
        // Quantities are summed across units: 2 + 1.5 = 3.50. The total is 2 x 1.25 + 1.5 x 3.60 =
        // 2.50 + 5.40 = 7.90. The VAT is the part already inside that total at 20 percent: 7.90 /
        // 6 = 1.32.
        EXPECT_EQ(label(d, "lblStacksQnt"), "3.50");
        EXPECT_EQ(label(d, "lblSaleTotalData"), "7.90");
        EXPECT_EQ(label(d, "lblVatData"), "1.32");
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 2);

        // Queued while the sale script runs and before its OK, because the click opens the payment
        // window at once.
        scripts.push_back([](QDialog& p) {
            EXPECT_EQ(p.windowTitle().toStdString(), "Вид плащане");
            EXPECT_EQ(p.size(), QSize(240, 262));
            // For this customer the tax invoice is preset and the simple one is locked; for
            // customer 9 in the next test it is the other way round.
            EXPECT_TRUE(radio(p, "rbTaxInvoice").isChecked());
            EXPECT_TRUE(radio(p, "rbTaxInvoice").isEnabled());
            EXPECT_FALSE(radio(p, "rbSimpleInvoice").isEnabled());
            EXPECT_TRUE(radio(p, "rbNow").isChecked());
            EXPECT_TRUE(radio(p, "rbCash").isChecked());
            // Bank can be chosen for a deferred payment alone, so it stays locked until rbDelayed
            // is clicked.
            EXPECT_FALSE(radio(p, "rbBank").isEnabled());
            EXPECT_EQ(label(p, "lblDutyData"), "100.00");
            EXPECT_EQ(label(p, "lblSaleTotal"), "7.90");
            EXPECT_EQ(textOf(p, "memPaid"), "7.90");
            EXPECT_EQ(focusOf(p), "memPaid");
            QTest::mouseClick(&radio(p, "rbDelayed"), Qt::LeftButton);
            EXPECT_TRUE(radio(p, "rbBank").isEnabled());
            QTest::mouseClick(&radio(p, "rbBank"), Qt::LeftButton);
            EXPECT_TRUE(radio(p, "rbBank").isChecked());
            child<QLineEdit>(p, "memPaid").setText(QStringLiteral("2.9"));
            click(p, "btnOk");
        });
        click(d, "btnOk");
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"TCustomerForm", "TSaleForm", "TPaymentTypeForm"}));
    // The total and the paid sum are stored without trailing zeros. The last field but one is 1
    // for a deferred payment, as here, and 2 for an immediate one, as the sale paid in full
    // further down shows.
    EXPECT_EQ(table(files::kSales).back(),
              (std::vector<std::string>{"8", "05.03.2025 14:07:09", "4", "41", "7.9", "2.9", "2",
                                        "1", "2"}));
    EXPECT_EQ(table(files::kSaleItems).size(), 4u);
    // The unpaid part joins the customer's debt: 100.00 + 7.90 - 2.90 = 105.00.
    EXPECT_EQ(table(files::kCustomers)[1][9], "105.00");
    // The sale took invoice number 41, and the company table now holds the next one, 42.
    EXPECT_EQ(table(files::kCompanyData)[1][7], "42");
    EXPECT_EQ(saleForm.storedSale().invoiceNo, 41);
    test::expectGolden(test::readBytes(dir.file("test_ticket.txt")),
                       RS_FIXTURES "/sale_two_lines_ticket.txt");
    test::expectGolden(test::readBytes(dir.file("test_invoice.txt")),
                       RS_FIXTURES "/sale_two_lines_invoice.txt");
    EXPECT_TRUE(messages.messages.empty());
}

// The customer is found by number instead of by card. Nothing is paid, so the whole sale is added
// to the debt.
TEST_F(SaleFormTest, ACustomerByNumberPaysNothingYetInCashAtTheBasePrice) {
    sell("9", [this](QDialog& d) {
        EXPECT_EQ(label(d, "lblCustomerBulstatData"), "222");
        line(d, "3800001", "3"); // level 0: the base price 1.50
        EXPECT_EQ(label(d, "lblSaleTotalData"), "4.50");
        scripts.push_back([](QDialog& p) {
            EXPECT_TRUE(radio(p, "rbSimpleInvoice").isChecked());
            EXPECT_FALSE(radio(p, "rbTaxInvoice").isEnabled());
            EXPECT_EQ(label(p, "lblDutyData"), "100.00"); // 99.997 in two decimals
            // Deferred, then back to now: cash again and no bank.
            QTest::mouseClick(&radio(p, "rbDelayed"), Qt::LeftButton);
            QTest::mouseClick(&radio(p, "rbBank"), Qt::LeftButton);
            // Going back to immediate payment must undo the choice of bank, or a sale paid now
            // could be stored with a means that is locked for it.
            QTest::mouseClick(&radio(p, "rbNow"), Qt::LeftButton);
            EXPECT_TRUE(radio(p, "rbCash").isChecked());
            EXPECT_FALSE(radio(p, "rbBank").isEnabled());
            QTest::mouseClick(&radio(p, "rbDelayed"), Qt::LeftButton); // deferred, in cash
            child<QLineEdit>(p, "memPaid").setText(QStringLiteral("0"));
            click(p, "btnOk");
        });
        click(d, "btnOk");
    });
    EXPECT_EQ(table(files::kSales).back(),
              (std::vector<std::string>{"8", "05.03.2025 14:07:09", "9", "41", "4.5", "0", "1", "1",
                                        "1"}));
    EXPECT_EQ(table(files::kSaleItems).back(),
              (std::vector<std::string>{"21", "8", "1", "3", "1.50"}));
    // 99.997 + 4.50 = 104.497, stored with two decimals as 104.50.
    EXPECT_EQ(table(files::kCustomers)[2][9], "104.50");
    // Stock of the first article: 10 - 3 = 7.
    EXPECT_EQ(table(files::kArticles)[1][2], "7");
}

// Accepts what the payment window proposes. The code 1 is article 2's barcode and also article 1's
// number, and the barcode wins: 2 x 3.50 = 7, where article 1 at 1.50 would give 3.
TEST_F(SaleFormTest, TheProposedPaymentStoresImmediateCashPaidInFull) {
    sell("C9", [this](QDialog& d) {
        line(d, "1", "2"); // article 2 by its barcode "1": 2 x 3.50
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); });
        click(d, "btnOk");
    });
    EXPECT_EQ(
        table(files::kSales).back(),
        (std::vector<std::string>{"8", "05.03.2025 14:07:09", "9", "41", "7", "7", "1", "2", "1"}));
    // Paid in full, the sale adds no debt, but the stored 99.997 is written back with two
    // decimals.
    EXPECT_EQ(table(files::kCustomers)[2][9], "100.00");
}

// Goes through the refusals of the sale window in one opening. An unknown code or a missing
// article sends the user to the code box, a bad quantity back to the quantity box.
TEST_F(SaleFormTest, EveryMessageOfTheSaleWindowAndWhereTheFocusGoes) {
    sell("ABC123", [this](QDialog& d) {
        struct Step {
            const char* box;
            const char* text;
            const char* message;
            const char* focus;
        } steps[] = {
            {"memArticleID", "999", "Не е намерена стока с код/баркод: 999!", "memArticleID"},
            {"memArticleID", "abc", "Не е намерена стока с код/баркод: abc!", "memArticleID"},
            {"memQuantity", "1", "Не е избрана стока!", "memArticleID"},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.message);
            // Emptied before each step, so that the comparison with a one-element list also proves
            // that a single message came up.
            messages.clear();
            child<QLineEdit>(d, s.box).clear();
            type(d, s.box, QString::fromUtf8(s.text));
            enter(d, s.box);
            EXPECT_EQ(errors(), std::vector<std::string>{s.message});
            EXPECT_EQ(focusOf(d), s.focus);
            EXPECT_EQ(textOf(d, "memArticleID"), ""); // the code box empties after the message
        }
        struct Quantity {
            const char* code;
            const char* quantity;
            const char* message;
        } quantities[] = {
            {"3800001", "abc", "Количеството трябва да е число!"},
            {"3800001", "", "Количеството трябва да е число!"},
            {"3800001", "0", "Недостатъчна наличност!"},
            {"3800001", "-2", "Недостатъчна наличност!"},
            {"3800001", "10.5", "Недостатъчна наличност!"},
            {"ABC", "0", "Недостатъчна наличност!"},
        };
        // Text that is no number and an empty box get one message; zero, a negative quantity and
        // more than the stock of 10 share the other.
        for (const Quantity& q : quantities) {
            SCOPED_TRACE(std::string(q.code) + " " + q.quantity);
            messages.clear();
            line(d, q.code, q.quantity);
            EXPECT_EQ(errors(), std::vector<std::string>{q.message});
            EXPECT_EQ(focusOf(d), "memQuantity");
            // The refused text is left selected, so that the next key typed replaces it.
            EXPECT_EQ(child<QLineEdit>(d, "memQuantity").selectedText().toStdString(), q.quantity);
            EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 0);
            // The chosen article stays in the box after a refused quantity, and the line helper
            // would type the next code behind it.
            child<QLineEdit>(d, "memArticleID").clear();
        }
        messages.clear();
        // Confirming without lines stops before the payment window, for which no script is queued.
        click(d, "btnOk");
        EXPECT_EQ(errors(), std::vector<std::string>{"Няма изписани позиции!"});
        EXPECT_TRUE(d.isVisible());
        click(d, "btnCancel");
    });
    EXPECT_EQ(table(files::kSales), test::saleRows());
}

// The refusals of the payment window: a negative sum, one above the total and one that is no
// number. Then the payment is cancelled and made again, to show that the sale's lines outlive the
// first attempt.
TEST_F(SaleFormTest, EveryMessageOfThePaymentWindowKeepsItOpen) {
    sell("ABC123", [this](QDialog& d) {
        // The total of 10.00 makes the 10.01 below the smallest sum in two decimals that is too
        // much.
        line(d, "3800001", "8"); // 8 x 1.25 = 10.00
        scripts.push_back([this](QDialog& p) {
            struct Case {
                const char* paid;
                const char* message;
            } cases[] = {
                {"-1", "Сумата не може да бъде отрицателна!"},
                {"10.01",
                 "Сумата е по-голяма от стойността на продажбата!\r\nПредишните задължения могат "
                 "да се погасяват през точка \"Плащания!\""},
                {"десет", "Сумата трябва да е число!"},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.paid);
                messages.clear();
                child<QLineEdit>(p, "memPaid").setText(QString::fromUtf8(c.paid));
                click(p, "btnOk");
                EXPECT_EQ(errors(), std::vector<std::string>{c.message});
                EXPECT_EQ(focusOf(p), "memPaid");
                EXPECT_TRUE(p.isVisible());
            }
            enter(p, "memPaid"); // Enter does nothing here
            EXPECT_TRUE(p.isVisible());
            click(p, "btnCancel");
        });
        click(d, "btnOk");
        // Cancelled: the sale window stays open with its line.
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 1);
        scripts.push_back([](QDialog& p) {
            // The second opening proposes the total afresh and does not keep the refused text of
            // the first.
            EXPECT_EQ(textOf(p, "memPaid"), "10.00");
            child<QLineEdit>(p, "memPaid").setText(QStringLiteral("10.00"));
            click(p, "btnOk");
        });
        click(d, "btnOk");
    });
    // Header, the sale that was there before and one new sale: the cancelled payment stored
    // nothing.
    EXPECT_EQ(table(files::kSales).size(), 3u);
    EXPECT_EQ(table(files::kSales).back()[5], "10");
}

// Follows one sale through both grids: picking an article from the list, swapping the grids,
// changing a line and deleting lines until none is left.
TEST_F(SaleFormTest, TheTogglesTheListTheLinesAndDelete) {
    sell("ABC123", [](QDialog& d) {
        auto& lines = child<QPushButton>(d, "tbSaleItems");
        auto& list = child<QPushButton>(d, "tbArticleNom");
        QTest::mouseClick(&list, Qt::LeftButton);
        EXPECT_TRUE(grid(d, "sgrArticlesNom").isVisible());
        EXPECT_FALSE(grid(d, "sgrSaleItems").isVisible());
        EXPECT_TRUE(list.isChecked());
        EXPECT_FALSE(lines.isChecked());

        // A single click on a list row does the work of typing the code: the article is chosen, 1
        // is proposed and the focus moves to the quantity.
        clickRow(d, "sgrArticlesNom", 3); // Чай
        EXPECT_EQ(textOf(d, "memArticleID"), "4");
        EXPECT_EQ(textOf(d, "memQuantity"), "1");
        EXPECT_EQ(focusOf(d), "memQuantity");
        enter(d, "memQuantity");
        // A line exists by now, but Delete works on the grid of lines and stays disabled while
        // that grid is hidden.
        EXPECT_FALSE(child<QPushButton>(d, "btnDelete").isEnabled()); // the list is shown

        QTest::mouseClick(&list, Qt::LeftButton); // either toggle swaps the grids
        EXPECT_TRUE(grid(d, "sgrSaleItems").isVisible());
        EXPECT_TRUE(lines.isChecked());
        EXPECT_TRUE(child<QPushButton>(d, "btnDelete").isEnabled());
        // The button clicked is the one already down, and it still swaps to the other grid: the
        // two act as one switch, not as a choice of a page.
        QTest::mouseClick(&lines, Qt::LeftButton);
        EXPECT_TRUE(grid(d, "sgrArticlesNom").isVisible());
        QTest::mouseClick(&lines, Qt::LeftButton);
        EXPECT_TRUE(grid(d, "sgrSaleItems").isVisible());

        line(d, "3800001", "2");
        // A double click on a line puts its quantity up for changing; the price stays.
        clickRow(d, "sgrSaleItems", 0, true);
        // The line's own code and quantity are loaded into the boxes, and Enter then replaces the
        // quantity: 2.5 is expected, not 1 + 2.5.
        EXPECT_EQ(textOf(d, "memArticleID"), "4");
        EXPECT_EQ(textOf(d, "memQuantity"), "1");
        child<QLineEdit>(d, "memQuantity").clear();
        type(d, "memQuantity", QStringLiteral("2.5"));
        enter(d, "memQuantity");
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->index(0, 2).data().toString().toStdString(),
                  "2.5");
        EXPECT_EQ(label(d, "lblSaleTotalData"), "11.50"); // 2.5 x 3.60 + 2 x 1.25

        // Delete removes the selected row, so a row is clicked first. What remains is 2 x 1.25 =
        // 2.50.
        clickRow(d, "sgrSaleItems", 0);
        click(d, "btnDelete");
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 1);
        EXPECT_EQ(label(d, "lblSaleTotalData"), "2.50");
        clickRow(d, "sgrSaleItems", 0);
        click(d, "btnDelete");
        EXPECT_EQ(label(d, "lblSaleTotalData"), "0.00");
        // With the last line gone the button is disabled again, as it was when the window opened.
        EXPECT_FALSE(child<QPushButton>(d, "btnDelete").isEnabled());
        click(d, "btnCancel");
    });
}

// A commit that fails halfway must leave sales.xml as it was and the window ready for another try,
// and that try must store the sale exactly once.
TEST_F(SaleFormTest, AFailedCommitKeepsTheWindowAndItsLinesAndAnotherConfirmStoresOnce) {
    const std::string salesBefore = test::readBytes(dir.dataFile(files::kSales));
    sell("ABC123", [this, &salesBefore](QDialog& d) {
        line(d, "3800001", "2");
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); });
        // Set right before the click, so that the count begins with the commit's own writes; two
        // of them go through before the third fails.
        testing::failNthWrite(3); // articles.xml
        click(d, "btnOk");
        // Zero turns the failure off, so that the second confirm can write its files.
        testing::failNthWrite(0);
        const auto failures = messages.texts(MessageKind::Failure);
        // Inside a lambda ASSERT_EQ leaves just this script, not the test. It guards the access to
        // failures[0] below.
        ASSERT_EQ(failures.size(), 1u);
        // rfind with position 0 can match only at the start of the text, so it tests the beginning
        // of the message and leaves the cause after it open.
        EXPECT_EQ(failures[0].rfind("Продажбата не е записана: ", 0), 0u) << failures[0];
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 1);
        EXPECT_TRUE(child<QPushButton>(d, "btnOk").isEnabled());
        EXPECT_EQ(test::readBytes(dir.dataFile(files::kSales)), salesBefore);
        // The ticket belongs to a stored sale, so none may be written when the commit fails.
        EXPECT_FALSE(std::filesystem::exists(dir.file("test_ticket.txt")));

        // The payment window opens again for the second try and needs a script of its own.
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); });
        click(d, "btnOk");
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(table(files::kSales).size(), 3u);
    EXPECT_EQ(table(files::kSaleItems).size(), 3u);
    // The failed try used up no invoice number: 41 went to the stored sale, so the next is 42, not
    // 43.
    EXPECT_EQ(table(files::kCompanyData)[1][7], "42");
    EXPECT_TRUE(std::filesystem::exists(dir.file("test_ticket.txt")));
}

// Clicks OK twice more, once while the payment window is open and once after the sale is stored,
// and expects one sale and one payment window.
TEST_F(SaleFormTest, ASecondClickOnConfirmNeverStoresTheSaleTwice) {
    sell("ABC123", [this](QDialog& d) {
        line(d, "3800001", "2");
        auto& ok = child<QPushButton>(d, "btnOk");
        scripts.push_back([&ok](QDialog& p) {
            EXPECT_FALSE(ok.isEnabled()); // no second payment window behind this one
            // click() does nothing on a disabled button, so this one must not reach the sale
            // window.
            ok.click();
            click(p, "btnOk");
        });
        click(d, "btnOk");
        EXPECT_FALSE(d.isVisible());
        // Hiding the window would not be enough here, since click() works on a hidden button that
        // is enabled; the form itself has to refuse a second commit.
        ok.click(); // a click that arrives after the commit does nothing
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"TCustomerForm", "TSaleForm", "TPaymentTypeForm"}));
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(table(files::kSales).size(), 3u);
    EXPECT_EQ(table(files::kSaleItems).size(), 3u);
}

// The articles file changes between entering the line and confirming it. The commit has to notice
// from the file that the article is gone, although the window still lists it.
TEST_F(SaleFormTest, AnArticleDeletedByAnotherProgramIsNamedAndNothingIsStored) {
    sell("ABC123", [this](QDialog& d) {
        line(d, "4", "1");
        // Takes the full set of articles and drops the last row, number 4, the one just put into
        // the sale.
        Rows articles = test::articleRows();
        articles.pop_back(); // Чай is gone from the file
        test::writeTable(dir.dataFile(files::kArticles), articles);
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); });
        click(d, "btnOk");
        const auto failures = messages.texts(MessageKind::Failure);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].rfind("Продажбата не е записана: Стоката с код 4 вече я няма в "
                                    "articles.xml.",
                                    0),
                  0u)
            << failures[0];
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 1);
        click(d, "btnCancel");
    });
    EXPECT_EQ(table(files::kSales), test::saleRows());
    // The company table is unchanged too, so the refused sale took no invoice number.
    EXPECT_EQ(table(files::kCompanyData), test::companyRows());
}

// The opposite of a failed commit: the sale is already in the files when the receipt fails, so the
// window must close. If it stayed open as after a failed commit, another confirm could store the
// sale a second time.
TEST_F(SaleFormTest, AFailedReceiptSaysTheSaleIsStoredAndClosesTheWindow) {
    sell("ABC123", [this](QDialog& d) {
        line(d, "3800001", "2");
        scripts.push_back([](QDialog& p) { click(p, "btnOk"); });
        testing::failNthWrite(6); // the five files go through, the receipt fails
        click(d, "btnOk");
        testing::failNthWrite(0);
        EXPECT_FALSE(d.isVisible());
    });
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Продажбата е записана, но касовата бележка не е отпечатана: ", 0),
              0u)
        << errors()[0];
    EXPECT_EQ(table(files::kSales).size(), 3u);
}

// The same form object serves both sales. The first is cancelled with one line entered and a
// second article chosen but not yet added, and neither may show when the form opens again.
TEST_F(SaleFormTest, ANewSaleOpensEmpty) {
    sell("ABC123", [](QDialog& d) {
        line(d, "3800001", "2");
        type(d, "memArticleID", QStringLiteral("4"));
        enter(d, "memArticleID");
        click(d, "btnCancel");
    });
    sell("ABC123", [](QDialog& d) {
        EXPECT_EQ(grid(d, "sgrSaleItems").model()->rowCount(), 0);
        EXPECT_EQ(label(d, "lblSaleTotalData"), "0.00");
        // Covers the article that was still waiting for its quantity: its code and its name must
        // both be gone.
        EXPECT_EQ(textOf(d, "memArticleID"), "");
        EXPECT_EQ(label(d, "lblArticleNameData"), "");
        click(d, "btnCancel");
    });
}

} // namespace
} // namespace rs
