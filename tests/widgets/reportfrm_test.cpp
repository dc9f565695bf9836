/*
 * Drives the report, fiscal report and period windows through their buttons and checks their
 * layout, contents and messages. A test queues scripts and then presses a main menu button or
 * calls Execute; each dialog that opens is played by the next script in the queue, so the scripts
 * must be queued in the order the dialogs open. The fixture writes the data tables and then builds
 * the windows. Report rows are compared while the window is open, and the form globals and a
 * snapshot of the data directory show what is left after it has closed.
 */
#include "app/mainfrm.h"
#include "app/windows.h"
#include "base/platform.h"
#include "reports/fiskreportsfrm.h"
#include "reports/reportchoosefrm.h"
#include "reports/reportfrm.h"
#include "reports/reportparamfrm.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "widgets/datebox.h"
#include "widgets/guitest.h"
#include "widgets/stringgrid.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

namespace rs {
namespace {

using test::click;
using Rows = std::vector<std::vector<std::string>>;

// Every file under the directory with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    // The map sorts by path, so two snapshots compare equal whatever order the directory iterator,
    // which promises none, visits the files in. A file added, removed or changed in one byte makes
    // them differ.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().string()] = test::readBytes(e.path());
    return files;
}

std::string label(QWidget& w, const char* name) {
    return test::child<QLabel>(w, name).text().toStdString();
}

// The grid as the user sees it: header texts, then the rows.
Rows gridRows(QWidget& w, const char* name) {
    // The cells come from the model, not from the painted view, so hidden columns are included:
    // the sales rows expected below hold the date although its column is hidden.
    QAbstractItemModel& m = *test::child<ui::StringGrid>(w, name).model();
    // The header row is there from the start, so a grid without data rows still gives one row.
    Rows rows(1);
    for (int c = 0; c < m.columnCount(); ++c)
        rows[0].push_back(
            m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    for (int r = 0; r < m.rowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < m.columnCount(); ++c)
            rows.back().push_back(m.data(m.index(r, c), Qt::DisplayRole).toString().toStdString());
    }
    return rows;
}

// Gives one flag per model column, in column order: {false, true, false} would mean that just the
// second of three columns is hidden.
std::vector<bool> hiddenColumns(QWidget& w) {
    auto& grid = test::child<ui::StringGrid>(w, "sgrReportData");
    std::vector<bool> hidden;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        hidden.push_back(grid.isColumnHidden(c));
    return hidden;
}

// Builds the program's windows over a directory of known tables, with the clock held at one moment
// so that the date in a report's heading can be predicted. SetUp can be called again inside a test
// to get fresh tables and windows.
class ReportWindowsTest : public test::GuiTest {
protected:
    void SetUp() override {
        test::writeTable(dir.dataFile(files::kArticles), test::stockArticleRows());
        test::writeTable(dir.dataFile(files::kSales), test::reportSaleRows());
        test::writeTable(dir.dataFile(files::kPayments), test::paymentRows());
        test::writeTable(dir.dataFile(files::kCustomers), test::customerRows());
        // Receipt files with known bytes stand beside the tables, so a snapshot also notices a
        // button that overwrites one of them.
        test::writeBytes(dir.file("test_ticket.txt"), "CMD->48->1,1,8491,1\r\n");
        test::writeBytes(dir.file("test_invoice.txt"), "CMD->38->ФАКТУРА\r\n");
        // Without this reset make_unique would build the new windows before the assignment
        // destroyed the old ones, whose destructors would then clear the globals the new windows
        // had just set. It matters when SetUp runs a second time in one test.
        windows.reset(); // the old windows clear the globals when they go
        windows = std::make_unique<Windows>(programFile());
    }
    void TearDown() override { windows.reset(); }

    // The main menu's button, pressed without the login the first showing would ask for.
    void press(const char* button) { test::child<QPushButton>(*MainForm, button).click(); }

    // A report window script that checks the report and closes with "Затвори".
    Script expectReport(const char* caption, Rows rows, const char* total) {
        // Captures by value because the script runs after expectReport has returned. The two char
        // pointers are copied as pointers, so callers must pass text that lives on, such as the
        // literals used here.
        return [=, this](QDialog& d) {
            EXPECT_EQ(d.windowTitle().toStdString(), caption);
            EXPECT_EQ(label(d, "lblReportName"),
                      std::string(caption) + " дата: " + platform::shortDateText(day));
            EXPECT_EQ(gridRows(d, "sgrReportData"), rows);
            EXPECT_EQ(label(d, "lblTotal"), total);
            EXPECT_FALSE(test::child<ui::StringGrid>(d, "sgrDataStore").isVisible());
            click(d, "btnClose");
        };
    }

    // Must stay above the clock, which is initialised from it: members are initialised in the
    // order of their declaration.
    const DateTime day{2025, 3, 5, 14, 7, 9};
    test::FixedClock clock{day};
    std::unique_ptr<Windows> windows;
};

// Checks the choice window without opening it, since size, captions and geometry can be read from
// the built form. The report buttons stand 47 pixels apart (12, 59, 106), and the cancel button is
// set off from them at 216.
TEST_F(ReportWindowsTest, ChoiceWindowLayout) {
    TReportChooseForm& f = *ReportChooseForm;
    EXPECT_EQ(f.windowTitle().toStdString(), "Справки");
    EXPECT_EQ(f.size(), QSize(240, 290));
    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {
        {"SpeedButton1", "Наличност", {23, 12, 193, 37}},
        {"SpeedButton2", "Продажби", {23, 59, 193, 37}},
        {"SpeedButton3", "Плащания", {23, 106, 193, 37}},
        {"btnClose", "Отказ", {23, 216, 193, 37}},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        auto& button = test::child<QPushButton>(f, b.name);
        EXPECT_EQ(button.text().toStdString(), b.caption);
        EXPECT_EQ(button.geometry(), b.geometry);
        EXPECT_EQ(button.font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(button.font().pixelSize(), 13);
        EXPECT_FALSE(button.icon().isNull());
        // Qt makes a push button in a dialog auto-default unless told otherwise, and Enter would
        // then press it.
        EXPECT_FALSE(button.autoDefault());
    }
}

// One choice window serves three reports in a row. A click on a report button returns once that
// report has closed, so the report scripts are queued in the order of the clicks: sales, payments,
// stock.
TEST_F(ReportWindowsTest, EachReportFromTheChoiceWindowWithoutGoingBackToTheMenu) {
    scripts.push_back([&](QDialog& choice) {
        click(choice, "SpeedButton2");
        EXPECT_TRUE(choice.isVisible());
        click(choice, "SpeedButton3");
        click(choice, "SpeedButton1");
        click(choice, "btnClose");
    });
    // The total is 10 + 2.5 + 0.25 = 12.75. The heading carries the clock's date, 5 March, yet the
    // sale of 6 March is listed and counted, so that date does not limit the rows.
    scripts.push_back(expectReport("Продажби",
                                   {{"Номер", "Дата", "Фак.номер", "Сума", "Клиент", "Булстат"},
                                    {"1", "05.03.2025 10:00:00", "12", "10", "Алфа ООД", "111"},
                                    {"2", "05.03.2025 11:30:00", "0", "2.5", "7", ""},
                                    {"3", "06.03.2025 09:15:00", "13", "0.25", "Бета ЕТ", "222"}},
                                   "Общо: 12.75"));
    scripts.push_back(expectReport("Плащания",
                                   {{"Номер", "Дата", "Сума", "Клиент", "Булстат"},
                                    {"1", "06.03.2025 12:00:00", "50.00", "Бета ЕТ", "222"},
                                    {"2", "07.03.2025 08:45:00", "100.00", "Алфа ООД", "111"}},
                                   "Общо: 150.00"));
    // Stock has no sum to show, so its total label is expected to be empty.
    scripts.push_back(expectReport("Наличност",
                                   {{"Код", "Име", "Кол.", "Мярка"},
                                    {"1", "Кафе", "12.500", "кг"},
                                    {"2", "Захар", "40.000", "кг"}},
                                   ""));
    press("btnSpravki");
    // The choice window appears once, at the front: closing a report goes back to the one already
    // open and does not show it anew.
    EXPECT_EQ(shown, (std::vector<std::string>{"TReportChooseForm", "TReportForm", "TReportForm",
                                               "TReportForm"}));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(ReportWindowsTest, ReportWindowLayoutAndTheHiddenDate) {
    scripts.push_back([&](QDialog& choice) {
        click(choice, "SpeedButton2");
        click(choice, "SpeedButton3");
        click(choice, "btnClose");
    });
    // Makes a script for one report window. The expected flags are copied into it, because the
    // parameter is gone by the time the script runs.
    auto check = [&](std::vector<bool> hidden) {
        return [=](QDialog& d) {
            EXPECT_EQ(d.size(), QSize(240, 298));
            EXPECT_EQ(test::child<ui::StringGrid>(d, "sgrReportData").geometry(),
                      QRect(7, 24, 225, 214));
            EXPECT_EQ(test::child<QPushButton>(d, "btnPrint").geometry(), QRect(7, 262, 110, 33));
            EXPECT_EQ(test::child<QPushButton>(d, "btnClose").geometry(), QRect(122, 262, 110, 33));
            EXPECT_EQ(test::child<QPushButton>(d, "btnPrint").text().toStdString(), "Печат");
            EXPECT_EQ(test::child<QPushButton>(d, "btnClose").text().toStdString(), "Затвори");
            EXPECT_EQ(hiddenColumns(d), hidden);
            auto& grid = test::child<ui::StringGrid>(d, "sgrReportData");
            EXPECT_EQ(grid.columnWidth(0), 30);
            EXPECT_EQ(grid.selectionBehavior(), QAbstractItemView::SelectRows);
            EXPECT_EQ(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
            EXPECT_TRUE(grid.alternatingRowColors());
            EXPECT_EQ(grid.palette().color(QPalette::AlternateBase), QColor(233, 233, 233));
            d.close(); // the title bar's close box keeps the report
        };
    };
    // Sales have six columns and payments five, and in both the hidden one is the second, the
    // date.
    scripts.push_back(check({false, true, false, false, false, false}));
    scripts.push_back(check({false, true, false, false, false}));
    press("btnSpravki");
    // The payments were shown last and stay in the form because its close box was used. Three rows
    // are the header and two payments; cell takes the column first, so (3, 2) is the customer of
    // the second payment.
    EXPECT_EQ(ReportForm->reportData().rowCount(), 3);
    EXPECT_EQ(ReportForm->reportData().cell(3, 2), "Алфа ООД");
}

// Closing with the button empties the report, unlike the title bar's close box in the test above.
// Printing shows a message, leaves the window open and writes no file.
TEST_F(ReportWindowsTest, CloseEmptiesBothGridsAndPrintOnlyShowsItsMessage) {
    const auto before = snapshot(dir.path());
    scripts.push_back([&](QDialog& choice) {
        click(choice, "SpeedButton2");
        click(choice, "btnClose");
    });
    scripts.push_back([&](QDialog& d) {
        click(d, "btnPrint");
        EXPECT_EQ(messages.texts(MessageKind::Info),
                  std::vector<std::string>{"Pechat na spravka ot Grid!"});
        EXPECT_TRUE(d.isVisible());
        click(d, "btnClose");
    });
    press("btnSpravki");
    // Zero rows means that the header row has gone too, not just the data.
    EXPECT_EQ(ReportForm->reportData().rowCount(), 0);
    EXPECT_EQ(ReportForm->reportData().colCount(), 0);
    EXPECT_EQ(test::child<ui::StringGrid>(*ReportForm, "sgrReportData").model()->columnCount(), 0);
    EXPECT_EQ(test::child<ui::StringGrid>(*ReportForm, "sgrDataStore").model()->rowCount(), 0);
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Spoils one table at a time and expects a single failure message, no report window, and a choice
// window that still works.
TEST_F(ReportWindowsTest, AFailingBuildKeepsTheReportWindowShutAndTheChoiceOpen) {
    struct Case {
        const char* what;
        const char* button;
        std::function<void()> spoil;
    } cases[] = {
        {"no sales.xml", "SpeedButton2",
         [&] { std::filesystem::remove(dir.dataFile(files::kSales)); }},
        {"a paid sum that is no number", "SpeedButton3",
         [&] {
             // Row 0 holds the column names, so row 2 is the second payment; the first one still
             // has a good sum when the build reaches the bad one.
             Rows rows = test::paymentRows();
             rows[2][3] = "сто";
             test::writeTable(dir.dataFile(files::kPayments), rows);
         }},
        {"customers without bulstat", "SpeedButton2",
         [&] { test::writeTable(dir.dataFile(files::kCustomers), test::shortCustomerRows()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes good tables again before the next one is spoilt. The third case needs it: with
        // sales.xml still missing from the first, its sales report would fail for the wrong
        // reason.
        SetUp();
        c.spoil();
        // Both records grow as windows and messages appear, so they are emptied to make the checks
        // below count one case alone.
        shown.clear();
        messages.clear();
        scripts.push_back([&](QDialog& choice) {
            click(choice, c.button);
            EXPECT_TRUE(choice.isVisible());
            EXPECT_EQ(messages.texts(MessageKind::Failure).size(), 1u);
            click(choice, "btnClose");
        });
        press("btnSpravki");
        // No script was queued for a report window, and the list confirms that none was opened.
        EXPECT_EQ(shown, std::vector<std::string>{"TReportChooseForm"});
    }
    // Adds the two counters so that one check covers either way of ending the program: a failed
    // report must leave it running.
    EXPECT_EQ(programEnds + messages.terminations, 0);
}

// The layout is read from the form before it is shown; the buttons are then pressed in one opening
// from the main menu. Three messages in the order of the clicks and an unchanged directory are the
// whole effect.
TEST_F(ReportWindowsTest, FiscalReportButtonsShowTheirMessagesAndChangeNoFile) {
    TFiskReportsForm& f = *FiskReportsForm;
    EXPECT_EQ(f.windowTitle().toStdString(), "Отчети");
    EXPECT_EQ(f.size(), QSize(240, 287));
    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {
        {"btnDnevenOt4et", "Дневен отчет", {9, 7, 223, 57}},
        {"btnMese4enOt4et", "Месечен отчет", {9, 70, 223, 57}},
        {"btnFinansovOt4et", "Финансов отчет", {9, 133, 223, 57}},
        {"btnClose", "Отказ", {9, 208, 223, 57}},
    };
    for (const Button& b : buttons) {
        auto& button = test::child<QPushButton>(f, b.name);
        EXPECT_EQ(button.text().toStdString(), b.caption);
        EXPECT_EQ(button.geometry(), b.geometry);
    }

    const auto before = snapshot(dir.path());
    scripts.push_back([&](QDialog& d) {
        EXPECT_EQ(test::focusOf(d), "btnDnevenOt4et");
        click(d, "btnDnevenOt4et");
        click(d, "btnMese4enOt4et");
        click(d, "btnFinansovOt4et");
        EXPECT_TRUE(d.isVisible());
        click(d, "btnClose");
        // Leaving with the cancel button must give the dialog's rejected result.
        EXPECT_EQ(d.result(), QDialog::Rejected);
    });
    press("btnOpis");
    EXPECT_EQ(messages.texts(MessageKind::Info),
              (std::vector<std::string>{"Pe4at na dneven ot4et", "Pe4at na mese4en ot4et",
                                        "Pe4at na finansov ot4et"}));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Opens the period window directly through Execute, not from a menu. An empty date box is a valid
// state and reads as a null QDate, also after OK.
TEST_F(ReportWindowsTest, PeriodWindowStartsEmptyAndTellsOkFromCancel) {
    TReportParamForm& f = *ReportParamForm;
    EXPECT_EQ(f.windowTitle().toStdString(), "ReportParamForm");
    EXPECT_EQ(f.size(), QSize(240, 155));
    EXPECT_EQ(label(f, "Label1"), "От:");
    EXPECT_EQ(label(f, "Label2"), "До:");
    EXPECT_EQ(test::child<QPushButton>(f, "btnOk").text().toStdString(), "ОК");
    EXPECT_EQ(test::child<QPushButton>(f, "btnCancel").text().toStdString(), "Откажи");
    auto& start = test::child<ui::DateBox>(f, "deStartDate");
    auto& end = test::child<ui::DateBox>(f, "deEndDate");
    EXPECT_EQ(start.geometry(), QRect(104, 8, 80, 23));
    EXPECT_EQ(end.geometry(), QRect(104, 48, 80, 23));
    EXPECT_TRUE(start.calendarPopup());
    EXPECT_TRUE(start.isEmpty());
    EXPECT_TRUE(f.startDate().isNull());
    EXPECT_TRUE(f.endDate().isNull());
    EXPECT_FALSE(f.confirmed);

    scripts.push_back([&](QDialog& d) {
        EXPECT_EQ(test::focusOf(d), "deStartDate");
        // The focus chain also passes the date boxes' inner editors: keep the named controls.
        const std::vector<std::string> named = {"deStartDate", "deEndDate", "btnOk", "btnCancel"};
        std::vector<std::string> order;
        QWidget* w = &start;
        // The focus chain is a ring, so the walk needs a limit: it stops when the four names are
        // found or after 40 steps. A name already noted is skipped, and a missing one makes the
        // comparison below fail.
        for (int i = 0; i < 40 && order.size() < named.size(); ++i, w = w->nextInFocusChain()) {
            std::string name = w->objectName().toStdString();
            if (std::find(named.begin(), named.end(), name) != named.end() &&
                std::find(order.begin(), order.end(), name) == order.end())
                order.push_back(name);
        }
        EXPECT_EQ(order,
                  (std::vector<std::string>{"deStartDate", "deEndDate", "btnOk", "btnCancel"}));
        // Just the start date is filled in, to show that OK accepts a period with an open end.
        start.setValue(QDate(2025, 3, 1));
        click(d, "btnOk");
    });
    EXPECT_TRUE(f.Execute());
    EXPECT_EQ(f.startDate(), QDate(2025, 3, 1));
    EXPECT_TRUE(f.endDate().isNull());

    // Second opening of the same form, which still holds 1 March. Delete empties the box, and
    // after Cancel the date stays null: cancelling does not bring the old value back.
    scripts.push_back([&](QDialog& d) {
        QTest::keyClick(&start, Qt::Key_Delete);
        click(d, "btnCancel");
    });
    EXPECT_FALSE(f.Execute());
    EXPECT_TRUE(f.startDate().isNull());
}

} // namespace
} // namespace rs
