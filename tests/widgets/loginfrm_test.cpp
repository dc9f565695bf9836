/*
 * Plays the login window against a users file with a single operator. Each test passes a script to
 * login, which queues it and calls Login; the script fills the boxes, presses Enter or a button
 * and checks focus and messages while that call is running. The answer is true only where the
 * script got a matching code and password accepted, and false where it left by Cancel or the close
 * box. The fixture must set the global LoginForm and write the users file first.
 */
#include "app/loginfrm.h"
#include "storage/datafiles.h"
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

class LoginFormTest : public test::GuiTest {
protected:
    void SetUp() override {
        // Login takes no form, so the global pointer has to name the fixture's own. TearDown
        // resets it before the form is destroyed.
        LoginForm = &form;
        test::writeTable(dir.dataFile(files::kAppUsers),
                         {{"code", "name", "password"}, {"AB1", "Иван", "Тайна"}});
    }
    void TearDown() override { LoginForm = nullptr; }

    // Plays one showing and returns Login's answer.
    bool login(Script script) {
        scripts.push_back(std::move(script));
        return Login();
    }

    TLoginForm form;
};

// Checks the form as constructed, without showing it, so no script is queued.
TEST_F(LoginFormTest, Layout) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Потребител");
    EXPECT_EQ(form.size(), QSize(240, 96));
    struct Control {
        const char* name;
        const char* caption;
        QRect geometry;
        int fontPixels;
    } controls[] = {
        {"lblUserID", "Код:", {8, 11, 23, 15}, 11}, {"lblPassword", "Парола:", {8, 37, 41, 15}, 11},
        {"memUserID", "", {70, 6, 155, 20}, 11},    {"memPassword", "", {70, 34, 155, 20}, 11},
        {"btnOk", "Вход", {70, 63, 75, 25}, 13},    {"btnCancel", "Отказ", {150, 63, 75, 25}, 13},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget& w = test::child<QWidget>(form, c.name);
        EXPECT_EQ(w.geometry(), c.geometry);
        EXPECT_EQ(w.font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(w.font().pixelSize(), c.fontPixels);
        // Labels, edit boxes and buttons all have a Qt property called text, so one lookup serves
        // the three kinds of widget.
        QString caption = w.property("text").toString();
        EXPECT_EQ(caption.toStdString(), c.caption);
    }
    EXPECT_FALSE(test::child<QPushButton>(form, "btnOk").icon().isNull());
    // The focus chain decides where Tab goes: from the code straight to the password.
    EXPECT_EQ(test::child<QWidget>(form, "memUserID").nextInFocusChain(),
              &test::child<QWidget>(form, "memPassword"));
}

// Enter does two different things: in the code box it only moves to the password, and in the
// password box it tries the login. The five letters typed must appear as five asterisks.
TEST_F(LoginFormTest, SuccessByEnterWithTheCodeBoxFocusedFirstAndPasswordMasked) {
    EXPECT_TRUE(login([](QDialog& d) {
        EXPECT_EQ(focusOf(d), "memUserID");
        type(d, "memUserID", QStringLiteral("AB1"));
        enter(d, "memUserID");
        EXPECT_EQ(focusOf(d), "memPassword");
        type(d, "memPassword", QStringLiteral("Тайна"));
        EXPECT_EQ(test::child<QLineEdit>(d, "memPassword").displayText(), QStringLiteral("*****"));
        enter(d, "memPassword");
    }));
    EXPECT_TRUE(messages.messages.empty());
}

// A refusal leaves both texts in place and returns focus to the code, so either box can be
// corrected.
TEST_F(LoginFormTest, WrongPasswordKeepsTheBoxesAndAllowsAnotherTry) {
    EXPECT_TRUE(login([&](QDialog& d) {
        type(d, "memUserID", QStringLiteral("AB1"));
        type(d, "memPassword", QStringLiteral("тайна")); // letter case counts
        click(d, "btnOk");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Грешен код или парола!"});
        EXPECT_EQ(textOf(d, "memUserID"), "AB1");
        EXPECT_EQ(textOf(d, "memPassword"), "тайна");
        EXPECT_EQ(focusOf(d), "memUserID");

        // Replaces the whole text, whereas typed keys could be added to the wrong password still
        // in the box.
        test::child<QLineEdit>(d, "memPassword").setText(QStringLiteral("Тайна"));
        click(d, "btnOk");
    }));
    // Still one error after the second try, so the successful one added none.
    EXPECT_EQ(messages.errors().size(), 1u);
}

// The code differs from the stored one only in letter case and is refused, unlike customer codes,
// where abc123 finds ABC123.
TEST_F(LoginFormTest, CodeLetterCaseCounts) {
    EXPECT_FALSE(login([&](QDialog& d) {
        type(d, "memUserID", QStringLiteral("ab1"));
        type(d, "memPassword", QStringLiteral("Тайна"));
        enter(d, "memPassword");
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Грешен код или парола!"});
        click(d, "btnCancel");
    }));
}

// Blanks are stripped from the password as well as from the code, and a tab counts as a blank.
TEST_F(LoginFormTest, SurroundingBlanksAreTrimmedOnBothSides) {
    EXPECT_TRUE(login([](QDialog& d) {
        type(d, "memUserID", QStringLiteral("  AB1 "));
        type(d, "memPassword", QStringLiteral(" Тайна  "));
        // A tab cannot be typed into a box, but may arrive with a scanned code.
        test::child<QLineEdit>(d, "memUserID").insert(QStringLiteral("\t"));
        click(d, "btnOk");
    }));
    EXPECT_TRUE(messages.messages.empty());
}

// A box with nothing in it and a box with only blanks are refused with different messages. The
// first asks for a code; the second passes that check, becomes empty once trimmed, and is reported
// as a wrong code or password.
TEST_F(LoginFormTest, EmptyCode) {
    std::filesystem::remove(dir.dataFile(files::kAppUsers)); // so a read would show itself
    EXPECT_FALSE(login([&](QDialog& d) {
        enter(d, "memUserID"); // moves on without a message
        EXPECT_EQ(focusOf(d), "memPassword");
        EXPECT_TRUE(messages.messages.empty());

        type(d, "memPassword", QStringLiteral("x"));
        enter(d, "memPassword");
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Въведете код на потребителя!"});
        EXPECT_EQ(focusOf(d), "memUserID");

        messages.clear();
        type(d, "memUserID", QStringLiteral("   ")); // blanks only: empty once trimmed
        click(d, "btnOk");
        // Exactly one message: an attempt to read the removed file would have put the reading
        // error in front of it.
        EXPECT_EQ(messages.errors(), std::vector<std::string>{"Грешен код или парола!"});
        d.close();
    }));
}

// The reading error comes first and the usual refusal follows, because a file that cannot be read
// yields no matching operator. The window remains open until Cancel.
TEST_F(LoginFormTest, MissingUsersFileGivesBothMessagesAndOnlyCancelLeaves) {
    std::filesystem::remove(dir.dataFile(files::kAppUsers));
    EXPECT_FALSE(login([&](QDialog& d) {
        type(d, "memUserID", QStringLiteral("AB1"));
        type(d, "memPassword", QStringLiteral("Тайна"));
        click(d, "btnOk");
        EXPECT_TRUE(d.isVisible());
        click(d, "btnCancel");
    }));
    EXPECT_EQ(messages.errors(),
              (std::vector<std::string>{"Грешка при четене на данните за потребителите!",
                                        "Грешен код или парола!"}));
}

// The first showing succeeds on purpose: neither its texts nor its success may carry over, so
// closing the second at once must give false.
TEST_F(LoginFormTest, EveryShowingStartsEmptyAndUnsuccessful) {
    EXPECT_TRUE(login([](QDialog& d) {
        type(d, "memUserID", QStringLiteral("AB1"));
        type(d, "memPassword", QStringLiteral("Тайна"));
        click(d, "btnOk");
    }));
    EXPECT_FALSE(login([](QDialog& d) {
        EXPECT_EQ(textOf(d, "memUserID"), "");
        EXPECT_EQ(textOf(d, "memPassword"), "");
        d.close();
    }));
}

} // namespace
} // namespace rs
