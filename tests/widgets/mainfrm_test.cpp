/*
 * Runs the main window of a Qt desktop sales program against real table files in a test directory.
 * The fixture writes the tables, a test may alter them or add settings, and createWindows() then
 * builds the program's windows. Modal dialogs are answered by functions queued in scripts before
 * the action that opens them, one for each dialog and in opening order. What happened is read back
 * from the inherited records shown, messages and programEnds, and from the files themselves. Most
 * of the start-up work tested here happens when the main window is first shown, so files and
 * scripts must be ready before MainForm->show().
 */
#include "app/mainfrm.h"
#include "app/windows.h"
#include "base/checksum.h"
#include "base/paths.h"
#include "storage/commit.h"
#include "storage/datafiles.h"
#include "storage/fileio.h"
#include "storage/tablefile.h"
#include "support/fixtures.h"
#include "widgets/guitest.h"

#include <QCursor>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <memory>

namespace rs {
namespace {

using test::click;
using test::enter;
using test::type;

// Fixture with a heading-only table for each data file and one operator who can log in. It creates
// no windows itself, because several tests need to change files first.
class MainFormTest : public test::GuiTest {
protected:
    void SetUp() override {
        for (const std::string& name : files::all())
            test::writeTable(dir.dataFile(name), {files::headerRow(name)});
        // Written after the loop, so that the heading-only version cannot replace the operator's
        // row.
        test::writeTable(dir.dataFile(files::kAppUsers),
                         {{"code", "name", "password"}, {"1", "Иван", "1234"}});
    }
    // Called by each test once its files are in place: the settings are read during creation, so
    // an ini file written later would not be seen. MainForm may be used only after this call.
    void createWindows() { windows = std::make_unique<Windows>(programFile()); }

    // The lambda copies the two pointers, not the characters behind them, and runs later, when the
    // dialog opens. The arguments must therefore outlive the script, as string literals do.
    static Script loginAs(const char* code, const char* password) {
        return [=](QDialog& d) {
            type(d, "memUserID", QString::fromUtf8(code));
            type(d, "memPassword", QString::fromUtf8(password));
            // Enter in the password box submits the login, so this path does not use the OK
            // button.
            enter(d, "memPassword");
        };
    }
    static Script cancelLogin() {
        return [](QDialog& d) { click(d, "btnCancel"); };
    }

    // As a member of the derived fixture it is destroyed before the inherited members, so the
    // windows go before the test directory and the message records.
    std::unique_ptr<Windows> windows;
};

TEST_F(MainFormTest, LayoutCaptionsAndMenu) {
    createWindows();
    TMainForm& f = *MainForm;
    EXPECT_EQ(f.windowTitle().toStdString(), "Разносна търговия");
    EXPECT_EQ(f.size(), QSize(240, 240));
    EXPECT_FALSE(f.windowIcon().isNull());
    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {
        {"btnOperator", "Оператор", {7, 7, 219, 41}},
        {"btnProdajba", "Продажба", {7, 52, 219, 41}},
        {"btnPlashtane", "Плащане", {7, 97, 219, 41}},
        {"btnSpravki", "Справки", {7, 144, 105, 41}},
        {"btnNomenklaturi", "Номенклатури", {121, 144, 105, 41}},
        {"btnOpis", "Опис", {7, 190, 105, 41}},
        {"btnClose", "Изход", {121, 190, 105, 41}},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.name);
        auto& button = test::child<QPushButton>(f, b.name);
        EXPECT_EQ(button.text().toStdString(), b.caption);
        EXPECT_EQ(button.geometry(), b.geometry);
        EXPECT_EQ(button.font().family(), QStringLiteral("Arial"));
        EXPECT_EQ(button.font().pixelSize(), 11);
        EXPECT_FALSE(button.icon().isNull());
        EXPECT_EQ(button.iconSize(), QSize(16, 16));
    }
    auto& menu = test::child<QMenu>(f, "mnuPopup");
    // Name and caption pairs in menu order. Comparing whole vectors also catches an extra, a
    // missing or a swapped item.
    std::vector<std::pair<std::string, std::string>> items;
    for (QAction* a : menu.actions())
        items.emplace_back(a->objectName().toStdString(), a->text().toStdString());
    EXPECT_EQ(
        items,
        (std::vector<std::pair<std::string, std::string>>{
            {"MenuItem1", "Стоки"}, {"MenuItem2", "Клиенти"}, {"MenuItem3", "Данни за фирмата"}}));
}

TEST_F(MainFormTest, CreationReadsTheSettingsBesideTheProgramFile) {
    // Covers three cases at once: COMPort has a usable value, TicketWidth is not a number and
    // falls back to 30, and FiscalPassword is absent and gets its default.
    test::writeBytes(dir.file("routesales.ini"), "[Global]\nCOMPort=COM7\nTicketWidth=abc\n");
    createWindows();
    EXPECT_EQ(MainForm->COMPort, "COM7");
    EXPECT_EQ(MainForm->TicketWidth, 30);
    EXPECT_EQ(MainForm->FiscalPassword, "8491");
}

TEST_F(MainFormTest, FirstShowingFixesDirectoriesAndLogsInOnce) {
    createWindows();
    // A wrong directory is set on purpose, so the checks below pass only if showing the window
    // puts the right one back.
    setAppDir("/elsewhere");
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    const std::string sep(1, pathSeparator());
    // The directories are compared as text, so the expected value needs the platform's own
    // separators and the trailing one.
    EXPECT_EQ(appDir(), std::filesystem::path(dir.path()).make_preferred().string() + sep);
    EXPECT_EQ(dataDir(),
              std::filesystem::path(dir.path()).make_preferred().string() + sep + "data" + sep);
    EXPECT_EQ(shown, std::vector<std::string>{"TLoginForm"});
    EXPECT_EQ(programEnds, 0);

    // Shown again (restored): no login, directories left alone.
    MainForm->hide();
    // Set wrong a second time. It must now stay wrong, which proves that the start-up work is tied
    // to the first showing and not to every one.
    setAppDir("/elsewhere");
    MainForm->show();
    EXPECT_EQ(shown.size(), 1u);
    // The expected text ends in a separator that the argument lacked, because setAppDir adds it.
    EXPECT_EQ(appDir(), "/elsewhere" + sep);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(MainFormTest, FirstShowingTakesTheDaysBackupBeforeTheLogin) {
    // Fixes the current day, so that the name of the backup folder is known in advance.
    test::FixedClock clock({2026, 12, 15, 6, 0, 0});
    const std::filesystem::path today = dir.path() / "backups" / "2026-12-15";
    createWindows();
    bool backupBeforeLogin = false;
    // The order can only be seen from inside the login dialog, so the script looks for the backup
    // there and then logs in. Capturing locals by reference works because show() runs the script
    // before it returns.
    scripts.push_back([&](QDialog& d) {
        backupBeforeLogin = std::filesystem::exists(today / files::kAppUsers);
        loginAs("1", "1234")(d);
    });
    MainForm->show();
    EXPECT_TRUE(backupBeforeLogin);
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(MainFormTest, AFailedBackupIsShownOnceAndTheLoginFollows) {
    // With one data file gone the backup cannot be completed. The test wants a single message
    // about it and a start that otherwise goes on as usual.
    std::filesystem::remove(dir.dataFile(files::kSales));
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    // ASSERT and not EXPECT, because the next line indexes element 0, which must exist.
    ASSERT_EQ(messages.texts(MessageKind::Info).size(), 1u);
    EXPECT_NE(messages.texts(MessageKind::Info)[0].find("sales.xml': the data file is missing"),
              std::string::npos);
    EXPECT_EQ(shown, std::vector<std::string>{"TLoginForm"});
    EXPECT_EQ(programEnds, 0);
}

TEST_F(MainFormTest, ABackupDatedAfterTodayIsShownOnceAndTheLoginFollows) {
    test::FixedClock clock({2026, 12, 15, 6, 0, 0});
    // A backup folder dated five days after the fixed clock's day, as if the device's date had
    // been set back.
    std::filesystem::create_directories(dir.path() / "backups" / "2026-12-20");
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    ASSERT_EQ(messages.texts(MessageKind::Info).size(), 1u);
    EXPECT_NE(messages.texts(MessageKind::Info)[0].find(
                  "Датата на устройството (2026-12-15) е по-ранна от датата на резервното "
                  "копие от 2026-12-20"),
              std::string::npos)
        << messages.texts(MessageKind::Info)[0];
    // The message is only a notice: the backup for the clock's own day is still made.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "backups" / "2026-12-15" / files::kSales));
    EXPECT_EQ(shown, std::vector<std::string>{"TLoginForm"});
    EXPECT_EQ(programEnds, 0);
}

TEST_F(MainFormTest, FirstShowingFinishesAChangeCutOffBeforeTheLogin) {
    // A change of two files cut off after its first rename, as a kill would leave it: the
    // new password is only in the temporary file that the commit record names.
    struct CutOff {};
    // The hook throws a type local to this test, so EXPECT_THROW can tell the planned interruption
    // from a real error in the writing code.
    testing::setStepHook([](const std::string& step) {
        if (step == "rename 1")
            throw CutOff{};
    });
    const Table users = test::makeTable({{"code", "name", "password"}, {"1", "Иван", "9999"}});
    const Table customers = test::makeTable({{"id", "name"}, {"1", "Склад"}});
    // Customers come first and users second, so stopping after the first rename leaves the user
    // table as the unfinished half.
    EXPECT_THROW(writeFilesTogether({{dir.dataFile(files::kCustomers), serializeTable(customers)},
                                     {dir.dataFile(files::kAppUsers), serializeTable(users)}}),
                 CutOff);
    // Without this the hook would stay active while show() finishes the change, and could
    // interrupt that work too.
    testing::setStepHook({});
    // A temporary file that no commit record names. It has to be gone afterwards as well, which
    // the loop at the end checks.
    test::writeBytes(dir.path() / "data" / "sales.xml.0123456789abcdef.rstmp", "stray");

    createWindows();
    // This password is in the new table only, so the login succeeds only if the change was
    // completed before the users were read.
    scripts.push_back(loginAs("1", "9999"));
    MainForm->show();
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"TLoginForm"});
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(test::readTable(dir.dataFile(files::kAppUsers)), test::rowsOf(users));
    // Anything left that is not a table, whether temporary file or commit record, fails here.
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "data"))
        EXPECT_EQ(e.path().extension(), ".xml") << e.path();
}

TEST_F(MainFormTest, FirstShowingSetsAForgedRecordAsideSaysSoAndTheLoginFollows) {
    // A planted record would put the planter's password in place.
    const Table users = test::makeTable({{"code", "name", "password"}, {"1", "Иван", "6666"}});
    const std::string bytes = serializeTable(users);
    const std::string temp = "appusers.xml.0123456789abcdef.rstmp";
    test::writeBytes(dir.path() / "data" / temp, bytes);
    // The checksum is right but the recorded size is one byte more than the file holds, so that
    // single mismatch must be enough to refuse the record.
    test::writeBytes(
        detail::commitRecordPath(dir.path().string() + "/data"),
        detail::encodeCommitRecord({{temp, "appusers.xml", bytes.size() + 1, crc32(bytes)}}));
    createWindows();
    // The old password still works, which shows that the user table was not replaced.
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(shown, std::vector<std::string>{"TLoginForm"});
    ASSERT_EQ(messages.texts(MessageKind::Info).size(), 1u);
    EXPECT_NE(messages.texts(MessageKind::Info)[0].find("was refused and set aside"),
              std::string::npos)
        << messages.texts(MessageKind::Info)[0];
    // The refused record is kept under another name, while the temporary file it named is removed.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "routesales.commit.refused"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / temp));
}

TEST_F(MainFormTest, CancelledLoginAtStartEndsTheProgram) {
    createWindows();
    scripts.push_back(cancelLogin());
    MainForm->show();
    // Ending the program is counted and not carried out, so the test goes on running and can check
    // the number.
    EXPECT_EQ(programEnds, 1);
}

TEST_F(MainFormTest, OperatorChangeThatFailsEndsTheProgram) {
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();

    // The dialog must open with empty boxes, although the login at the start filled in both of
    // them.
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(test::textOf(d, "memUserID"), "");
        EXPECT_EQ(test::textOf(d, "memPassword"), "");
        type(d, "memUserID", QStringLiteral("1"));
        type(d, "memPassword", QStringLiteral("1234"));
        click(d, "btnOk");
    });
    click(*MainForm, "btnOperator");
    EXPECT_EQ(programEnds, 0);

    scripts.push_back(cancelLogin());
    click(*MainForm, "btnOperator");
    EXPECT_EQ(programEnds, 1);

    // Closing the window by its close box counts as a failed login, just like Cancel. The count
    // goes from 1 to 2 because the test process survives the first end.
    scripts.push_back([](QDialog& d) { d.close(); }); // the close box
    click(*MainForm, "btnOperator");
    EXPECT_EQ(programEnds, 2);
}

TEST_F(MainFormTest, ReportButtonsOpenTheirWindowsAndExitEndsTheProgram) {
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    EXPECT_EQ(shown.size(), 1u);
    for (const char* b : {"btnSpravki", "btnOpis"}) {
        // One script for each click: the report window is modal, so click() returns only after the
        // script has closed it.
        scripts.push_back([](QDialog& d) { click(d, "btnClose"); });
        click(*MainForm, b);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"TLoginForm", "TReportChooseForm", "TFiskReportsForm"}));
    EXPECT_EQ(programEnds, 0);
    click(*MainForm, "btnClose");
    EXPECT_EQ(programEnds, 1);
}

TEST_F(MainFormTest, NomenclatureMenuOpensAtThePointer) {
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();
    QCursor::setPos(150, 120);
    click(*MainForm, "btnNomenklaturi");
    auto& menu = test::child<QMenu>(*MainForm, "mnuPopup");
    EXPECT_TRUE(menu.isVisible());
    // Compared with the pointer's actual position and not with 150, 120, so the check also holds
    // where the platform places the pointer elsewhere.
    EXPECT_EQ(menu.pos(), QCursor::pos());
    // The menu is a popup that no script closes, so the test hides it itself.
    menu.hide();
}

TEST_F(MainFormTest, PaymentStartsFromAClearedRecordAndStoresThePayment) {
    test::writeTable(dir.dataFile(files::kCustomers),
                     {files::headerRow(files::kCustomers),
                      {"4", "Алфа ООД", "ABC123", "", "", "", "", "", "", "100.00", "0", "F"}});
    test::writeTable(dir.dataFile(files::kPayments), {files::headerRow(files::kPayments)});
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();

    // Leftovers of an earlier payment. The dialog must still open with an empty customer box.
    MainForm->customer.id = 4; // what a previous payment left
    MainForm->customer.barcode = "ABC123";
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Плащане");
        EXPECT_EQ(test::textOf(d, "memCustomerBarcode"), "");
        // The customer's code is typed here, not the barcode ABC123: the box accepts either.
        type(d, "memCustomerBarcode", QStringLiteral("4"));
        enter(d, "memCustomerBarcode");
        auto& amount = test::child<QLineEdit>(d, "memPayments");
        amount.setText(QStringLiteral("40"));
        click(d, "btnOk");
    });
    click(*MainForm, "btnPlashtane");
    // readTable returns the heading too, so 2 means one stored payment.
    EXPECT_EQ(test::readTable(dir.dataFile(files::kPayments)).size(), 2u);
    // Column 9 holds the customer's debt: 100.00 less the 40 paid gives 60.00.
    EXPECT_EQ(test::readTable(dir.dataFile(files::kCustomers))[1][9], "60.00");
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(MainFormTest, SaleChoosesTheCustomerThenSellsAndPrintsWithTheSettings) {
    test::writeTable(dir.dataFile(files::kArticles), test::articleRows());
    test::writeTable(dir.dataFile(files::kCustomers), test::customerRows());
    test::writeTable(dir.dataFile(files::kSales), {files::headerRow(files::kSales)});
    test::writeTable(dir.dataFile(files::kSaleItems), {files::headerRow(files::kSaleItems)});
    test::writeTable(dir.dataFile(files::kCompanyData), test::companyRows("5"));
    // The value starts with zeros, so the ticket check below also shows that it is carried as text
    // and not as a number.
    test::writeBytes(dir.file("routesales.ini"), "[Global]\r\nFiscalPassword=0007\r\n");
    createWindows();
    scripts.push_back(loginAs("1", "1234"));
    MainForm->show();

    // Closing the customer window must stop the sale there, so no second dialog opens and one
    // script is enough.
    scripts.push_back([](QDialog& d) { d.close(); }); // no customer: no sale
    click(*MainForm, "btnProdajba");
    EXPECT_EQ(shown.back(), "TCustomerForm");

    // The next click opens three dialogs in a row, customer, sale and payment type, so all three
    // scripts are queued before it.
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Клиент");
        type(d, "memCustomerBarcode", QStringLiteral("C9"));
        click(d, "btnOk");
    });
    scripts.push_back([](QDialog& d) {
        type(d, "memArticleID", QStringLiteral("3800001"));
        enter(d, "memArticleID");
        enter(d, "memQuantity"); // the proposed 1
        click(d, "btnOk");
    });
    scripts.push_back([](QDialog& d) { click(d, "btnOk"); });
    click(*MainForm, "btnProdajba");
    EXPECT_EQ(shown, (std::vector<std::string>{"TLoginForm", "TCustomerForm", "TCustomerForm",
                                               "TSaleForm", "TPaymentTypeForm"}));
    EXPECT_EQ(test::readTable(dir.dataFile(files::kSales)).size(), 2u);
    EXPECT_EQ(test::readTable(dir.dataFile(files::kArticles))[1][2], "9");
    // The first line has 17 characters and its line end 2, so 22 characters also take in the CMD
    // that begins the second command. The settings value must appear unchanged in the first one.
    EXPECT_EQ(test::readBytes(dir.file("test_ticket.txt")).substr(0, 22),
              "CMD->48->1,0007,1\r\nCMD");
    EXPECT_TRUE(messages.messages.empty());
}

} // namespace
} // namespace rs
