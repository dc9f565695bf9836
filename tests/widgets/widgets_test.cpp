/*
 * These tests drive real Qt widgets with simulated keys, clicks and clipboard text, then check
 * what the user would see and what the program receives. They cover a one-line input box, the
 * wrapper that turns an exception thrown in a signal handler into a message, the message boxes
 * themselves and a grid that displays a table. The guard tests use a recorder to answer and count
 * messages, while the message box test opens real modal boxes and answers them through a queued
 * call. That last test replaces the program-wide sink and terminate hook, so it puts the hook back
 * and clears the sink before it ends.
 */
#include "widgets/guard.h"
#include "widgets/inputbox.h"
#include "widgets/messages.h"
#include "widgets/modal.h"
#include "widgets/stringgrid.h"

#include "support/testsupport.h"
#include "widgets/guitest.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace rs {
namespace {

TEST(InputBox, NoLineBreakEntersByTypingSettingOrPasting) {
    ui::InputBox box;
    QTest::keyClicks(&box, QStringLiteral("ab"));
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(box.text(), QStringLiteral("ab"));

    // Breaks are dropped, not turned into spaces, so the three pieces join up as "xyz".
    box.setText(QStringLiteral("x\r\ny\nz"));
    EXPECT_EQ(box.text(), QStringLiteral("xyz"));

    box.clear();
    // U+2029 is Unicode's paragraph separator, a break that a check for \r and \n alone would let
    // through.
    QGuiApplication::clipboard()->setText(QStringLiteral("12\r\n34\u2029"));
    box.paste();
    EXPECT_EQ(box.text(), QStringLiteral("1234"));
}

TEST(InputBox, EnterRunsOnlyTheBoxActionNotTheDialogsButton) {
    QDialog dialog;
    auto* box = new ui::InputBox(&dialog);
    auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
    // Made the default first, so that the checks below show the flag being cleared rather than
    // never set. A dialog passes Return to its default button, and buttons inside a dialog are
    // autoDefault from the start, hence both flags are checked.
    button->setDefault(true);
    ui::disableAutoDefault(dialog);
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
    QSignalSpy entered(box, &ui::InputBox::enterPressed);
    QSignalSpy clicked(button, &QPushButton::clicked);
    dialog.show();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(InputBox, MaskedBoxShowsOneMaskCharacterAndValueKeepsTheRepertoire) {
    ui::InputBox box;
    box.setMasked(true);
    // Six characters but twelve bytes in UTF-8, so six asterisks show that the mask counts
    // characters.
    test::typeInto(box, QStringLiteral("Аб1 €✓"));
    EXPECT_EQ(box.displayText(), QStringLiteral("******"));
    EXPECT_EQ(box.value(), "Аб1 €?"); // the check mark is outside Windows-1251
}

// One slot for each route out of a handler: an ordinary exception and a Refusal. Connecting by
// member pointer needs no Q_OBJECT here.
struct Handler : QObject {
    void fail() { throw std::runtime_error("Файлът не може да бъде записан"); }
    void refuse() { throw Refusal("Недостатъчна наличност!"); }
};

TEST(Guard, ExceptionOfAHandlerGoesToTheGeneralErrorDisplay) {
    test::MessageRecorder messages;
    // One answer per expected failure, used in order: true stands for OK, false for Cancel.
    messages.failureAnswers = {true, false};
    QPushButton button;
    Handler handler;
    ui::onEvent(&button, &QPushButton::clicked, &handler, &Handler::fail);

    button.click(); // OK: the program goes on
    EXPECT_EQ(messages.terminations, 0);
    button.click(); // Cancel: it ends at once
    EXPECT_EQ(messages.terminations, 1);
    // ASSERT stops the test here if the count is wrong, since the next check indexes the list.
    ASSERT_EQ(messages.texts(MessageKind::Failure).size(), 2u);
    EXPECT_EQ(messages.texts(MessageKind::Failure)[0],
              generalErrorText("Файлът не може да бъде записан"));
}

TEST(Guard, ARefusalOfAHandlerIsShownOnceInTheErrorBox) {
    test::MessageRecorder messages;
    QPushButton button;
    Handler handler;
    ui::onEvent(&button, &QPushButton::clicked, &handler, &Handler::refuse);
    button.click();
    // Comparing the whole list also proves that the text was not shown twice.
    EXPECT_EQ(messages.errors(), std::vector<std::string>{"Недостатъчна наличност!"});
    EXPECT_TRUE(messages.texts(MessageKind::Failure).empty());
    EXPECT_EQ(messages.terminations, 0);
}

} // namespace
} // namespace rs

namespace rs {
namespace {

// Answers the message box that the sink is about to open, once the box runs its own loop.
struct BoxSeen {
    // Holds copies, because the checks run after the box has closed.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Call this before the code that opens the box, as that code blocks until the box is answered. The
// queued lambda waits for the box's own event loop to run it. It keeps a reference to seen, which
// must therefore outlive the call, and answer must be a button the box has.
void answerNextBox(BoxSeen& seen, QMessageBox::StandardButton answer) {
    QMetaObject::invokeMethod(
        qApp,
        [&seen, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << "no message box open";
                // Closing whatever other modal widget is open ends its loop, so the test fails
                // instead of hanging.
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
            box->button(answer)->click();
        },
        Qt::QueuedConnection);
}

TEST(MessageBoxes, ErrorBoxAndGeneralErrorDisplayCarryTheProgramTitle) {
    ui::installMessageBoxes();
    int terminations = 0;
    TerminateHook previousHook = setTerminateHook([&] { ++terminations; });

    BoxSeen seen;
    answerNextBox(seen, QMessageBox::Ok);
    ShowError("Грешен код или парола!");
    EXPECT_EQ(seen.title, QStringLiteral("widget_tests"));
    EXPECT_EQ(seen.text, QStringLiteral("Грешен код или парола!"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);

    answerNextBox(seen, QMessageBox::Ok);
    showGeneralError("Disk full");
    EXPECT_EQ(seen.text.toStdString(), generalErrorText("Disk full"));
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(terminations, 0);

    answerNextBox(seen, QMessageBox::Cancel);
    showGeneralError("Disk full");
    EXPECT_EQ(terminations, 1);

    // The hook refers to the local counter, so it must be replaced before this function returns.
    // The checks above are EXPECTs, which let a failing test still get here.
    setTerminateHook(previousHook);
    setMessageSink(nullptr);
}

} // namespace
} // namespace rs

namespace rs {
namespace {

TEST(StringGrid, ShowsTheTableBelowItsHeaderRowWithItsWidthsAndFollowsChanges) {
    Table table = test::makeTable(
        {{"id", "name", "qnt_left"}, {"1", "Брашно", "10.000"}, {"2", "Захар", "4.500"}});
    // Width 0 is expected to hide the column; column 2 gets no width and so takes the default.
    table.setColWidth(0, 0);
    table.setColWidth(1, 120);
    table.setOption(GridOption::RowSelect, true);

    ui::StringGrid grid;
    grid.setTable(table);
    QAbstractItemModel& model = *grid.model();
    // Qt's own checker follows every later change of the model and fails on a broken contract.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Table row 0 supplies the headers, so three table rows give two model rows, and model row 1
    // is table row 2.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("Захар"));
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(1), 120);
    EXPECT_EQ(grid.columnWidth(2), table.defaultColWidth());
    EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);

    // Counted in table rows, header included, so 2 selects the last row.
    grid.setCurrentTableRow(2);
    EXPECT_EQ(grid.currentTableRow(), 2);
    // Deleting row 1 moves the old row 2 up to 1, and the appended row becomes 2. The row count
    // and current row number thus stay the same while the content under them changes, which
    // reload() has to pick up.
    table.deleteRow(1);
    int added = table.appendRow();
    table.setCell(1, added, "Сол");
    grid.reload();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("Сол"));
    EXPECT_EQ(grid.currentTableRow(), 2);
}

} // namespace
} // namespace rs
