/*
 * Plays the customer window through its two entry points, TakePayment and ChooseForSale. Each test
 * hands a script to pay or choose, which queues it and makes the call; the script types, clicks
 * and checks while that call is still running. Afterwards the test looks at the returned answer,
 * the customer filled in, and the payments and customers files read back from disk. The fixture
 * has to set the global CustomerForm and write both files before the first showing.
 */
#include "records/records.h"
#include "sales/customerfrm.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "widgets/guitest.h"

#include <QLabel>
#include <QPushButton>

namespace rs {
namespace {

using test::click;
using test::enter;
using test::focusOf;
using test::textOf;
using test::type;
using Rows = std::vector<std::vector<std::string>>;

class CustomerFormTest : public test::GuiTest {
protected:
    void SetUp() override {
        // TakePayment and ChooseForSale are passed no form, so the global pointer has to name this
        // one before either is called.
        CustomerForm = &form;
        test::writeTable(dir.dataFile(files::kCustomers), test::customerRows());
        // Only the header is written, so payments() has size 1 for as long as nothing is stored.
        test::writeTable(dir.dataFile(files::kPayments), {files::headerRow(files::kPayments)});
    }
    // The form is a member and dies with the fixture, so the global pointer must not outlive it.
    void TearDown() override { CustomerForm = nullptr; }

    // The script must be queued before the call, because the modal runner takes it from the queue
    // during TakePayment and reports a failure if there is none. The customer is cleared so that
    // nothing from an earlier showing can pass for a result.
    bool pay(Script script) {
        scripts.push_back(std::move(script));
        customer.Clear();
        return TakePayment(customer);
    }
    bool choose(Script script) {
        scripts.push_back(std::move(script));
        customer.Clear();
        return ChooseForSale(customer);
    }
    Rows payments() const { return test::readTable(dir.dataFile(files::kPayments)); }
    // Row 0 is the header, so duty(1) is the debt of the first customer. The file is read anew on
    // each call and the result is the stored text, not a number.
    std::string duty(int row) const {
        return test::readTable(dir.dataFile(files::kCustomers))[static_cast<std::size_t>(row)][9];
    }
    // Replaces the whole text at once, without key events, so neither Enter nor a button press is
    // implied.
    static void setAmount(QDialog& d, const char* amount) {
        test::child<QLineEdit>(d, "memPayments").setText(QString::fromLatin1(amount));
    }
    static std::string label(QDialog& d, const char* name) {
        return test::child<QLabel>(d, name).text().toStdString();
    }

    // Holds the time still, so that the date and time stored with a payment can be compared as
    // exact text.
    test::FixedClock clock{DateTime{2025, 3, 5, 14, 7, 9}};
    TCustomerForm form;
    TCustomer customer;
};

TEST_F(CustomerFormTest, TheTwoModesLayOutTheWindowAndPaymentModeIsUndoneAfterwards) {
    struct Mode {
        bool payment;
        const char* caption;
        int height;
        int buttonTop;
    } modes[] = {{false, "Клиент", 220, 183}, {true, "Плащане", 230, 198}};
    // Payment mode comes second and starts from the size the first showing left. The checks after
    // each showing expect the height of 220 and the button top of 183 again, so the 230 and 198 of
    // payment mode must not remain.
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.caption);
        Script check = [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), m.caption);
            EXPECT_EQ(d.size(), QSize(240, m.height));
            EXPECT_EQ(test::child<QPushButton>(d, "btnOk").geometry(),
                      QRect(7, m.buttonTop, 107, 29));
            EXPECT_EQ(test::child<QPushButton>(d, "btnCancel").geometry(),
                      QRect(120, m.buttonTop, 107, 29));
            EXPECT_EQ(test::child<QPushButton>(d, "btnOk").text().toStdString(), "ОК");
            EXPECT_EQ(test::child<QLineEdit>(d, "memPayments").isVisible(), m.payment);
            EXPECT_EQ(test::child<QLabel>(d, "lblPayments").isVisible(), m.payment);
            EXPECT_EQ(focusOf(d), "memCustomerBarcode");
            EXPECT_EQ(textOf(d, "memCustomerBarcode"), "");
            EXPECT_EQ(label(d, "lblDutyData"), "0.00");
            d.close();
        };
        // Closing the window gives false in both modes.
        EXPECT_FALSE(m.payment ? pay(check) : choose(check));
        EXPECT_EQ(form.size(), QSize(240, 220));
        EXPECT_EQ(test::child<QPushButton>(form, "btnOk").y(), 183);
    }
}

TEST_F(CustomerFormTest, NumberTypedShowsTheCustomerWithHisBarcode) {
    // The 4 typed is the customer's number, and the box then shows his barcode instead. Focus
    // moves to the amount with its text selected, so typing would replace the 0.00.
    EXPECT_TRUE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("4"));
        enter(d, "memCustomerBarcode");
        EXPECT_EQ(textOf(d, "memCustomerBarcode"), "ABC123");
        EXPECT_EQ(label(d, "lblNameData"), "Алфа ООД");
        EXPECT_EQ(label(d, "lblTaxNoData"), "BG111");
        EXPECT_EQ(label(d, "lblObjAddressData"), "ул. Първа 1");
        EXPECT_EQ(label(d, "lblDutyData"), "100.00");
        EXPECT_EQ(focusOf(d), "memPayments");
        EXPECT_EQ(test::child<QLineEdit>(d, "memPayments").selectedText(), QStringLiteral("0.00"));
        setAmount(d, "100.00");
        enter(d, "memPayments"); // Enter in the amount box stores nothing
        EXPECT_EQ(payments().size(), 1u);
        click(d, "btnOk");
    }));
    // The new row holds its own number, the fixed time, the customer's number and the amount.
    // Paying 100.00 of a debt of 100.00 leaves 0.00.
    EXPECT_EQ(payments(), (Rows{files::headerRow(files::kPayments),
                                {"1", "05.03.2025 14:07:09", "4", "100.00"}}));
    EXPECT_EQ(duty(1), "0.00");
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(CustomerFormTest, CodeNotFound) {
    // A customer is found first on purpose: the failed second lookup then has to clear his name
    // and debt from the window, not merely leave blank labels alone.
    EXPECT_FALSE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("4"));
        enter(d, "memCustomerBarcode");
        test::child<QLineEdit>(d, "memCustomerBarcode").setText(QStringLiteral("XYZ"));
        enter(d, "memCustomerBarcode");
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Не е намерен клиент с този код!"});
        EXPECT_EQ(focusOf(d), "memCustomerBarcode");
        // The unknown code stays in the box but selected, so the next one typed takes its place.
        EXPECT_EQ(test::child<QLineEdit>(d, "memCustomerBarcode").selectedText(),
                  QStringLiteral("XYZ"));
        EXPECT_EQ(label(d, "lblNameData"), "...");
        EXPECT_EQ(label(d, "lblDutyData"), "0");

        messages.clear();
        click(d, "btnOk"); // no customer: OK looks the code up again, stores nothing
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Не е намерен клиент с този код!"});
        EXPECT_TRUE(d.isVisible());
        d.close();
    }));
    EXPECT_EQ(payments().size(), 1u);
    // Customer 4 was found earlier in this showing, yet the caller's object must keep the id it
    // has when no customer is set.
    EXPECT_EQ(customer.id, -1);
}

// The debt is 100.00, so 100.01 is refused for being one hundredth too much, and -1 for its sign.
// Neither may write a row. The 25 entered next gives a single payment and leaves 75.00.
TEST_F(CustomerFormTest, RefusedAmountsKeepTheWindowOpenAndACorrectedOneIsStoredOnce) {
    EXPECT_TRUE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("ABC123"));
        enter(d, "memCustomerBarcode");
        struct Refusal {
            const char* amount;
            const char* message;
        } refusals[] = {{"100.01", "Сумата надхвърля задълженията на клиента!"},
                        {"-1", "Стойността не може да бъде отрицателна!"}};
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.amount);
            // Cleared on each pass, so that the comparison sees only the message of the current
            // amount.
            messages.clear();
            setAmount(d, r.amount);
            click(d, "btnOk");
            EXPECT_EQ(messages.errors(), std::vector<std::string>{r.message});
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(focusOf(d), "memPayments");
            EXPECT_EQ(payments().size(), 1u);
        }
        setAmount(d, "25");
        click(d, "btnOk");
    }));
    EXPECT_EQ(payments().size(), 2u);
    EXPECT_EQ(duty(1), "75.00");
}

// The amount is rounded for the payments file only: 33.333 is stored as 33.33, while the debt
// becomes 99.997 - 33.333 = 66.664, written as 66.66. The blanks around the typed amount are
// accepted.
TEST_F(CustomerFormTest, ThirdsAreStoredInMoneyFormButLowerTheDebtExactly) {
    EXPECT_TRUE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("C9"));
        enter(d, "memCustomerBarcode");
        setAmount(d, " 33.333 ");
        click(d, "btnOk");
    }));
    EXPECT_EQ(payments()[1][3], "33.33");
    EXPECT_EQ(duty(2), "66.66"); // 99.997 - 33.333; taking 33.33 off would give 66.67
}

// No Enter is pressed after the code, so OK has to do the lookup before it pays. The code is in
// small letters and still finds ABC123; the debt goes from 100.00 to 90.00.
TEST_F(CustomerFormTest, OkWithACodeNotYetLookedUpLooksItUpAndPays) {
    EXPECT_TRUE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("abc123"));
        setAmount(d, "10");
        click(d, "btnOk");
    }));
    EXPECT_EQ(customer.id, 4);
    EXPECT_EQ(duty(1), "90.00");
}

// The amount box carries its text over to the next showing, unlike the code box, which starts
// empty.
TEST_F(CustomerFormTest, AmountTextIsKeptBetweenShowings) {
    EXPECT_FALSE(pay([&](QDialog& d) {
        setAmount(d, "12.34");
        d.close();
    }));
    EXPECT_FALSE(pay([&](QDialog& d) {
        EXPECT_EQ(textOf(d, "memPayments"), "12.34");
        click(d, "btnCancel");
    }));
}

// A decimal comma is not read as a number. The message arrives as MessageKind::Failure, unlike the
// refusals above, which are found through errors(). The window stays open, so the script has to
// close it, and neither file changes.
TEST_F(CustomerFormTest, AmountThatIsNoNumberGoesToTheGeneralErrorDisplay) {
    EXPECT_FALSE(pay([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("4"));
        enter(d, "memCustomerBarcode");
        setAmount(d, "12,50");
        click(d, "btnOk");
        EXPECT_EQ(messages.texts(MessageKind::Failure).size(), 1u);
        EXPECT_TRUE(d.isVisible());
        d.close();
    }));
    EXPECT_EQ(payments().size(), 1u);
    EXPECT_EQ(duty(1), "100.00");
}

TEST_F(CustomerFormTest, CustomerModeChoosesTheShownCustomerAndTheCloseBoxChoosesNone) {
    EXPECT_TRUE(choose([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("C9"));
        enter(d, "memCustomerBarcode");
        // Focus stays on the code, as this mode has no visible amount box to move to.
        EXPECT_EQ(focusOf(d), "memCustomerBarcode");
        // Another code typed without Enter: OK keeps the customer shown.
        test::child<QLineEdit>(d, "memCustomerBarcode").setText(QStringLiteral("ABC123"));
        click(d, "btnOk");
    }));
    EXPECT_EQ(customer.id, 9);
    EXPECT_EQ(customer.name, "Бета ЕТ");

    // Finding a customer is not choosing him: without OK the answer is false.
    EXPECT_FALSE(choose([&](QDialog& d) {
        type(d, "memCustomerBarcode", QStringLiteral("C9"));
        enter(d, "memCustomerBarcode"); // found, but the window is then closed
        d.close();
    }));
    // Choosing a customer for a sale writes no payment, so only the header row is there.
    EXPECT_EQ(payments().size(), 1u);
}

} // namespace
} // namespace rs
