/*
 * Tests the windows that list, add, edit and delete articles and customers, and the one for the
 * company's data. The fixture owns one of each window, points the program's global pointers at
 * them and writes fresh tables for every test. A test selects a list row, queues a script for the
 * editor and clicks a button; the script runs while the editor is open. Results are then compared
 * in three places: the table file, the visible list and the recorded messages. Where nothing may
 * be saved, the file is compared byte for byte, so even a rewrite with equal values but different
 * formatting would be noticed.
 */
#include "app/mainfrm.h"
#include "app/windows.h"
#include "nomenclatures/companydatafrm.h"
#include "nomenclatures/nomenclaturewindows.h"
#include "storage/datafiles.h"
#include "support/fixtures.h"
#include "widgets/guitest.h"
#include "widgets/stringgrid.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <memory>
#include <set>

namespace rs {
namespace {

using test::click;
using test::focusOf;
using test::textOf;
using Rows = std::vector<std::vector<std::string>>;

// Fixture for the list and editor windows. They are members, so they are constructed before
// SetUp() writes the tables; a list therefore has to read its file when it is shown, not when it
// is created.
class NomenclatureFormsTest : public test::GuiTest {
protected:
    void SetUp() override {
        test::writeTable(path(files::kArticles), test::editorArticleRows());
        test::writeTable(path(files::kSaleItems), test::editorSaleItemRows());
        test::writeTable(path(files::kCustomers), test::customerRows("125.4"));
        test::writeTable(path(files::kSales), test::editorSaleRows());
        test::writeTable(path(files::kCompanyData), test::editorCompanyRows());
        // The globals only borrow the fixture's members. The program's code reaches its windows
        // through them, so they must be set before a button is clicked.
        NomenclatureForm = &articles;
        ArticleNomDetailForm = &articleEditor;
        CustomerNomForm = &customers;
        CustomerNomDetailForm = &customerEditor;
        CompanyDataForm = &company;
    }
    // Clears the globals while the members still exist, so that no pointer outlives its window.
    // Calling it twice does no harm, which the last test relies on.
    void TearDown() override {
        NomenclatureForm = nullptr;
        ArticleNomDetailForm = nullptr;
        CustomerNomForm = nullptr;
        CustomerNomDetailForm = nullptr;
        CompanyDataForm = nullptr;
    }
    std::string path(const char* file) const { return dir.dataFile(file); }
    Rows table(const char* file) const { return test::readTable(path(file)); }
    // The raw file contents, for checks that a refused or cancelled action wrote nothing at all.
    std::string bytes(const char* file) const { return test::readBytes(path(file)); }

    static ui::StringGrid& grid(QWidget& w, const char* name) {
        return test::child<ui::StringGrid>(w, name);
    }
    // The grid's visible rows as texts, heading first.
    static Rows shownRows(ui::StringGrid& g) {
        // Starts with one empty row for the heading. Model row r therefore ends up at index r + 1,
        // and the size is the number of records plus one.
        Rows rows(1);
        QAbstractItemModel& m = *g.model();
        for (int c = 0; c < m.columnCount(); ++c)
            rows[0].push_back(m.headerData(c, Qt::Horizontal).toString().toStdString());
        for (int r = 0; r < m.rowCount(); ++r) {
            rows.emplace_back();
            // data() without a role gives the display text, so this compares what the user sees
            // and not what the file holds.
            for (int c = 0; c < m.columnCount(); ++c)
                rows.back().push_back(m.index(r, c).data().toString().toStdString());
        }
        return rows;
    }
    static void set(QDialog& d, const char* box, const char* text) {
        // Replaces the whole content at once and sends no key events, so a box that is already
        // filled needs no clearing first.
        test::child<QLineEdit>(d, box).setText(QString::fromUtf8(text));
    }
    static std::string label(QDialog& d, const char* name) {
        return test::child<QLabel>(d, name).text().toStdString();
    }
    // Selects the list row by clicking it, as the user does.
    static void clickRow(ui::StringGrid& g, int tableRow) {
        // Table rows count the heading as row 0 while the model does not, so table row 3 is model
        // row 2. Column 1 is the name column of both lists.
        QModelIndex index = g.model()->index(tableRow - 1, 1);
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(index).center());
        // A failed ASSERT leaves only this helper, not the test that called it. It guards against
        // a click that missed the row, after which Edit or Delete would work on another record.
        ASSERT_EQ(g.currentTableRow(), tableRow);
    }
    // Counts messages of the Failure kind, which are separate from those returned by
    // messages.errors(). The count runs over the whole test and is not reset between steps.
    std::size_t failures() const { return messages.texts(MessageKind::Failure).size(); }

    TArticleNomDetailForm articleEditor;
    TNomenclatureForm articles;
    TCustomerNomDetailForm customerEditor;
    TCustomerNomForm customers;
    TCompanyDataForm company;
};

// Every box of both editors names the column it edits, and every field has its box.
TEST_F(NomenclatureFormsTest, EveryEditorBoxIsBoundToOneField) {
    ArticleTexts article;
    CustomerTexts customer;
    struct Case {
        QDialog* editor;
        std::vector<EditorField> fields;
    } cases[] = {{&articleEditor, editorFields(article)},
                 {&customerEditor, editorFields(customer)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor->objectName().toStdString());
        // Multisets and not sets, so that two boxes bound to the same column show up as a
        // difference.
        std::multiset<std::string> fields, boxes;
        for (const EditorField& f : c.fields)
            fields.insert(f.column);
        // Searches all levels below the editor. A widget without the column property yields an
        // invalid QVariant and is skipped.
        for (QWidget* w : c.editor->findChildren<QWidget*>())
            if (const QVariant column = w->property("column"); column.isValid())
                boxes.insert(column.toString().toStdString());
        EXPECT_EQ(boxes, fields);
        // The comparison above cannot see a box that has no column at all. Counting the line edits
        // and check boxes closes that gap.
        EXPECT_EQ(c.editor->findChildren<QLineEdit*>().size() +
                      c.editor->findChildren<QCheckBox*>().size(),
                  c.fields.size());
    }
}

// ---- the article list ----

TEST_F(NomenclatureFormsTest, ArticleListLayoutAndContents) {
    articles.show();
    EXPECT_EQ(articles.windowTitle().toStdString(), "Наличности");
    EXPECT_EQ(articles.size(), QSize(240, 300));
    struct Button {
        const char* name;
        const char* caption;
        QRect geometry;
    } buttons[] = {{"btnAdd", "Добави", {9, 216, 111, 32}},
                   {"btnEdit", "Редактирай", {121, 216, 111, 32}},
                   {"btnDelete", "Изтрий", {9, 255, 111, 32}},
                   {"btnClose", "Затвори", {121, 255, 111, 32}}};
    for (const Button& b : buttons) {
        auto& button = test::child<QPushButton>(articles, b.name);
        EXPECT_EQ(button.text().toStdString(), b.caption);
        EXPECT_EQ(button.geometry(), b.geometry);
        EXPECT_FALSE(button.icon().isNull());
    }
    ui::StringGrid& g = grid(articles, "sgrArticlesNom");
    EXPECT_EQ(g.geometry(), QRect(8, 8, 224, 200));
    EXPECT_EQ(focusOf(articles), "sgrArticlesNom");
    // The list shows the stored text as it is: 12.5 beside 8.000, and code 007 with its zeros.
    EXPECT_EQ(shownRows(g), (Rows{{"Код", "Име", "Кол.", "Мярка"},
                                  {"5", "Вода", "12.5", "бр."},
                                  {"41", "Сок", "8.000", "бр."},
                                  {"007", "Бонбони", "1.000", "кг"},
                                  {"12", "Кафе", "0.000", "пак."}}));
    // Together 213 pixels, which fits inside the grid's width of 224.
    const int widths[] = {30, 123, 25, 35};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(g.columnWidth(c), widths[c]);
    EXPECT_EQ(g.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(g.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(g.alternatingRowColors());
    EXPECT_EQ(g.palette().color(QPalette::AlternateBase), QColor(233, 233, 233));
    click(articles, "btnClose");
    EXPECT_FALSE(articles.isVisible());
}

TEST_F(NomenclatureFormsTest, EditingAnArticleShowsItsFormsAndWritesThemBack) {
    articles.show();
    clickRow(grid(articles, "sgrArticlesNom"), 1);
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Данни за стока");
        EXPECT_EQ(d.size(), QSize(240, 291));
        EXPECT_EQ(focusOf(d), "edArticleNameData");
        EXPECT_EQ(label(d, "lblArticleIdData"), "5");
        EXPECT_EQ(textOf(d, "edArticleNameData"), "Вода");
        // The editor formats the number, so the list's 12.5 appears here with three decimals.
        EXPECT_EQ(textOf(d, "edQuantityLeftData"), "12.500");
        EXPECT_EQ(textOf(d, "edPriceData"), "3.00");
        EXPECT_EQ(textOf(d, "edPriceData5"), "2.50");
        EXPECT_EQ(test::child<QLineEdit>(d, "edQuantityLeftData").width(), 80);
        EXPECT_EQ(test::child<QLineEdit>(d, "edBarcodeData").width(), 168);
        EXPECT_EQ(test::child<QPushButton>(d, "btnOk").text().toStdString(), "Потвърди");
        EXPECT_EQ(test::child<QPushButton>(d, "btnCancel").text().toStdString(), "Откажи");
        // Confirmed without any change, so whatever differs in the file afterwards comes from
        // formatting alone.
        click(d, "btnOk");
    });
    click(articles, "btnEdit");
    // Starts from the full table, so the comparison also proves that the other rows were left
    // alone.
    Rows expected = test::editorArticleRows();
    expected[1] = {"5", "Вода", "12.500", "3.00", "бр.",  "3800005",
                   "1", "2.90", "2.80",   "2.70", "2.60", "2.50"};
    EXPECT_EQ(table(files::kArticles), expected);
    // The list is refreshed after the save and now shows the formatted quantity.
    EXPECT_EQ(shownRows(grid(articles, "sgrArticlesNom"))[1],
              (std::vector<std::string>{"5", "Вода", "12.500", "бр."}));
    // The editor keeps no rows once it is closed.
    EXPECT_TRUE(articleEditor.cache().rowCount() == 0);
}

TEST_F(NomenclatureFormsTest, AnEditorOpenWhileTheFileChangesLosesNothing) {
    articles.show();
    clickRow(grid(articles, "sgrArticlesNom"), 2);
    // Article 41 is row 2 in the list, but becomes row 1 in the file once article 5 is gone.
    // Saving by position would hit the wrong row; saving by code finds the right one.
    Rows meanwhile = test::editorArticleRows();
    meanwhile.erase(meanwhile.begin() + 1); // article 5 removed by another program
    scripts.push_back([&](QDialog& d) {
        // The file changes after the editor has loaded its values and before OK, which is the
        // moment this test is about.
        test::writeTable(path(files::kArticles), meanwhile);
        set(d, "edQuantityLeftData", "6");
        click(d, "btnOk");
    });
    click(articles, "btnEdit");
    // Expected is the other program's table with the edit added: article 5 stays removed, and only
    // row 41 changes.
    Rows expected = meanwhile;
    expected[1] = {"41", "Сок",  "6.000", "2.40", "бр.",  "3800041",
                   "1",  "2.30", "2.20",  "2.10", "2.00", "1.90"};
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_TRUE(messages.messages.empty());

    // Now the edited row itself goes while the editor is open: said, nothing saved.
    clickRow(grid(articles, "sgrArticlesNom"), 1);
    // After the first part the list has article 41 in row 1, so this time the row being edited is
    // the one that disappears.
    Rows without41 = expected;
    without41.erase(without41.begin() + 1);
    std::string before;
    scripts.push_back([&](QDialog& d) {
        test::writeTable(path(files::kArticles), without41);
        // Read after the outside change, so that the comparison below covers only what the OK
        // click did.
        before = bytes(files::kArticles);
        set(d, "edArticleNameData", "Сок ябълка");
        click(d, "btnOk");
    });
    click(articles, "btnEdit");
    // Both editors really opened. Otherwise the second script would not have run and before would
    // still be empty.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(bytes(files::kArticles), before);
    EXPECT_EQ(messages.errors(),
              std::vector<std::string>{"Записът с код 41 вече не е в "
                                       "articles.xml. Промените не са записани."});
    // A record that has vanished is reported as an error with its own text, not as a failure.
    EXPECT_EQ(failures(), 0u);
    // The list is read again even though nothing was saved. Both sizes include the heading.
    EXPECT_EQ(shownRows(grid(articles, "sgrArticlesNom")).size(), without41.size());
}

TEST_F(NomenclatureFormsTest, AStockWithACommaIsRefusedAndNothingIsSaved) {
    articles.show();
    clickRow(grid(articles, "sgrArticlesNom"), 2);
    const std::string before = bytes(files::kArticles);
    scripts.push_back([](QDialog& d) {
        set(d, "edQuantityLeftData", " 7,5 ");
        click(d, "btnOk");
    });
    click(articles, "btnEdit");
    // The comma is refused and not read as a decimal point, so the stock stays as it was.
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(bytes(files::kArticles), before);

    scripts.push_back([](QDialog& d) {
        set(d, "edQuantityLeftData", " 7.5 ");
        click(d, "btnOk");
    });
    // No new click on the list: row 2 is still selected after the refused edit.
    click(articles, "btnEdit");
    // Spaces around the number are dropped and it is stored with three decimals: 7.5 becomes
    // 7.500.
    EXPECT_EQ(table(files::kArticles)[2][2], "7.500");
}

TEST_F(NomenclatureFormsTest, AddingAnArticleTakesTheNextNumberOnlyWhenConfirmed) {
    articles.show();
    const std::string before = bytes(files::kArticles);
    scripts.push_back([](QDialog& d) {
        // The next number is the largest code plus one, 41 + 1 = 42. It follows neither the count
        // of four articles nor the last row, whose code is 12.
        EXPECT_EQ(label(d, "lblArticleIdData"), "42");
        for (QLineEdit* box : d.findChildren<QLineEdit*>())
            EXPECT_TRUE(box->text().isEmpty()) << box->objectName().toStdString();
        set(d, "edArticleNameData", "Чай");
        click(d, "btnCancel");
    });
    click(articles, "btnAdd");
    // Cancelling writes nothing and does not use up the number, so the second try is offered 42
    // again.
    EXPECT_EQ(bytes(files::kArticles), before);

    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(label(d, "lblArticleIdData"), "42");
        EXPECT_EQ(textOf(d, "edArticleNameData"), ""); // the cancelled text is gone
        set(d, "edArticleNameData", "Чай");
        set(d, "edQuantityLeftData", "10");
        set(d, "edBarcodeData", "3800042");
        set(d, "edMeasureData", "кутия");
        set(d, "edPriceData", "1.5");
        for (const char* box :
             {"edPriceData1", "edPriceData2", "edPriceData3", "edPriceData4", "edPriceData5"})
            set(d, box, "1.4");
        click(d, "btnOk");
    });
    click(articles, "btnAdd");
    Rows expected = test::editorArticleRows();
    // Values are formatted on saving: 10 becomes 10.000, 1.5 becomes 1.50 and 1.4 becomes 1.40.
    // Column 6, which the script does not fill, is stored empty.
    expected.push_back({"42", "Чай", "10.000", "1.50", "кутия", "3800042", "", "1.40", "1.40",
                        "1.40", "1.40", "1.40"});
    EXPECT_EQ(table(files::kArticles), expected);
    EXPECT_EQ(shownRows(grid(articles, "sgrArticlesNom")).back(),
              (std::vector<std::string>{"42", "Чай", "10.000", "кутия"}));
}

TEST_F(NomenclatureFormsTest, DeletingArticlesWithAndWithoutSaleLines) {
    articles.show();
    ui::StringGrid& g = grid(articles, "sgrArticlesNom");
    const std::string before = bytes(files::kArticles);
    // Article 5 appears in sale lines, so deleting it must give the error and leave the file as it
    // was.
    clickRow(g, 1);
    click(articles, "btnDelete");
    EXPECT_EQ(
        messages.errors(),
        std::vector<std::string>{"Съществуват продажби на стоката.\r\nИзтриването непозволено!"});
    EXPECT_EQ(bytes(files::kArticles), before);

    // 007 cannot be edited (the editor looks for 7), but it can be deleted, at once
    clickRow(g, 3);
    click(articles, "btnEdit");
    // No editor opens, and the error count checked at the end is still 1, so the click on Edit
    // passes without an error message.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(bytes(files::kArticles), before);
    click(articles, "btnDelete");
    Rows expected = test::editorArticleRows();
    // Index 0 is the heading, so index 3 is the third article, 007.
    expected.erase(expected.begin() + 3);
    EXPECT_EQ(table(files::kArticles), expected);
    // Three remaining articles and the heading.
    EXPECT_EQ(shownRows(g).size(), 4u);
    EXPECT_EQ(messages.errors().size(), 1u);
    EXPECT_TRUE(shown.empty()); // no question
}

TEST_F(NomenclatureFormsTest, EditAndDeleteOnAnEmptyListChangeNothing) {
    // Only the headings remain, so there is no record for Edit or Delete to act on. The tables
    // must be replaced before the lists are shown, because showing them reads the files.
    test::writeTable(path(files::kArticles), {files::headerRow(files::kArticles)});
    test::writeTable(path(files::kCustomers), {files::headerRow(files::kCustomers)});
    const std::string a = bytes(files::kArticles), c = bytes(files::kCustomers);
    articles.show();
    customers.show();
    // The casts give both pointers the same type, which the braced list needs for its element type
    // to be deduced.
    for (QDialog* list : {static_cast<QDialog*>(&articles), static_cast<QDialog*>(&customers)}) {
        click(*list, "btnEdit");
        click(*list, "btnDelete");
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(bytes(files::kArticles), a);
    EXPECT_EQ(bytes(files::kCustomers), c);
}

// ---- the customer list ----

TEST_F(NomenclatureFormsTest, CustomerListLayoutAndContents) {
    customers.show();
    EXPECT_EQ(customers.windowTitle().toStdString(), "Клиенти");
    EXPECT_EQ(customers.size(), QSize(240, 300));
    ui::StringGrid& g = grid(customers, "sgrCustomersNom");
    EXPECT_EQ(g.geometry(), QRect(8, 8, 224, 200));
    // The customer list shows three columns only; the debt and the other fields appear in the
    // editor.
    EXPECT_EQ(
        shownRows(g),
        (Rows{{"Код", "Име", "Баркод"}, {"4", "Алфа ООД", "ABC123"}, {"9", "Бета ЕТ", "C9"}}));
    const int widths[] = {30, 123, 55};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(g.columnWidth(c), widths[c]);
    // The same place and size as the Edit button of the article list.
    EXPECT_EQ(test::child<QPushButton>(customers, "btnEdit").geometry(), QRect(121, 216, 111, 32));
}

TEST_F(NomenclatureFormsTest, EditingACustomerShowsTheDebtInMoneyForm) {
    customers.show();
    clickRow(grid(customers, "sgrCustomersNom"), 1);
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "CustomerNomDetailForm");
        EXPECT_EQ(d.size(), QSize(240, 297));
        EXPECT_EQ(label(d, "lblCustomerIdData"), "4");
        EXPECT_EQ(textOf(d, "edCustomerNameData"), "Алфа ООД");
        // The file holds 125.4, and the editor shows it with two decimals.
        EXPECT_EQ(textOf(d, "edDutyData"), "125.40");
        EXPECT_EQ(textOf(d, "edDiscountIndexData"), "2");
        EXPECT_EQ(textOf(d, "edMOLData"), "Иван");
        EXPECT_TRUE(test::child<QCheckBox>(d, "cbVatRegistered").isChecked());
        EXPECT_EQ(test::child<QCheckBox>(d, "cbVatRegistered").text().toStdString(),
                  "Регистриран по ДДС");
        EXPECT_EQ(test::child<QLineEdit>(d, "edBarcodeData").width(), 80);
        click(d, "btnOk");
    });
    click(customers, "btnEdit");
    // The debt is the only cell that changes, from 125.4 to 125.40. The fixture builds both
    // versions from the same rows.
    EXPECT_EQ(table(files::kCustomers), test::customerRows("125.40"));
}

TEST_F(NomenclatureFormsTest, CustomerEditTakesTheLevelTrimmedAndTheVatFlag) {
    customers.show();
    clickRow(grid(customers, "sgrCustomersNom"), 2);
    const std::string before = bytes(files::kCustomers);
    scripts.push_back([](QDialog& d) {
        set(d, "edDutyData", "10,5");
        click(d, "btnOk");
    });
    click(customers, "btnEdit");
    EXPECT_EQ(failures(), 1u);
    EXPECT_EQ(bytes(files::kCustomers), before);

    // The same customer is opened again and must show the stored values: the expected debt is
    // 100.00, not the refused 10,5.
    scripts.push_back([](QDialog& d) {
        set(d, "edDiscountIndexData", " 2 ");
        test::child<QCheckBox>(d, "cbVatRegistered").setChecked(true);
        click(d, "btnOk");
    });
    click(customers, "btnEdit");
    Rows expected = test::customerRows("125.4");
    // The last three cells are the debt, the discount level and the VAT flag. The level was typed
    // as 2 with spaces around it and is stored without them; the ticked box is stored as T.
    expected[2] = {"9", "Бета ЕТ", "C9", "Пловдив", "222", "", "", "", "", "100.00", "2", "T"};
    EXPECT_EQ(table(files::kCustomers), expected);
}

TEST_F(NomenclatureFormsTest, AddingACustomerOffersTheResetValues) {
    customers.show();
    const std::string before = bytes(files::kCustomers);
    scripts.push_back([](QDialog& d) {
        // Customers are numbered like articles: the largest code is 9, so the new one gets 10, and
        // cancelling leaves 10 free for the next try.
        EXPECT_EQ(label(d, "lblCustomerIdData"), "10");
        EXPECT_EQ(textOf(d, "edDutyData"), "0.00");
        EXPECT_EQ(textOf(d, "edDiscountIndexData"), "0");
        // A new customer starts as registered for VAT, so the second script has to untick the box
        // to get F.
        EXPECT_TRUE(test::child<QCheckBox>(d, "cbVatRegistered").isChecked());
        d.close(); // the close box cancels
    });
    click(customers, "btnAdd");
    EXPECT_EQ(bytes(files::kCustomers), before);

    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(label(d, "lblCustomerIdData"), "10");
        set(d, "edBarcodeData", "C10");
        test::child<QCheckBox>(d, "cbVatRegistered").setChecked(false);
        click(d, "btnOk");
    });
    click(customers, "btnAdd");
    Rows expected = test::customerRows("125.4");
    // An empty name is accepted, and the untouched debt and level are saved with their starting
    // values.
    expected.push_back({"10", "", "C10", "", "", "", "", "", "", "0.00", "0", "F"});
    EXPECT_EQ(table(files::kCustomers), expected);
    EXPECT_EQ(shownRows(grid(customers, "sgrCustomersNom")).size(), 4u);
}

TEST_F(NomenclatureFormsTest, DeletingCustomersWithAndWithoutSales) {
    customers.show();
    ui::StringGrid& g = grid(customers, "sgrCustomersNom");
    const std::string before = bytes(files::kCustomers);
    // Customer 4 has sales, so deleting must be refused; customer 9 in row 2 has none.
    clickRow(g, 1);
    click(customers, "btnDelete");
    EXPECT_EQ(
        messages.errors(),
        std::vector<std::string>{"Съществуват продажби на клиента.\r\nИзтриването непозволено!"});
    EXPECT_EQ(bytes(files::kCustomers), before);
    clickRow(g, 2);
    click(customers, "btnDelete");
    Rows expected = test::customerRows("125.4");
    // Customer 9 is the last row of the table, so removing the end gives the expected result.
    expected.pop_back();
    EXPECT_EQ(table(files::kCustomers), expected);
    EXPECT_EQ(shownRows(g).size(), 2u);
}

// ---- the company data ----

TEST_F(NomenclatureFormsTest, CompanyDataLayoutAndAnUnchangedConfirm) {
    // The script runs inside showModal() below, which returns only when the window has closed.
    scripts.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Данни за фирмата");
        EXPECT_EQ(d.size(), QSize(240, 300));
        const char* boxes[] = {
            "edNameData", "edTaxNoData",         "edBulstatData",  "edAddressData", "edMOLData",
            "edTelData",  "edNextInvoiceNoData", "edBankNameData", "edBicCodeData", "edIBANData"};
        // Starts below zero, so that a first box at the very top, with y equal to 0, would still
        // pass the comparison.
        int top = -1;
        for (const char* box : boxes) {
            auto& w = test::child<QLineEdit>(d, box);
            EXPECT_GT(w.y(), top) << box; // top to bottom in this order
            EXPECT_EQ(w.width(), 168) << box;
            top = w.y();
        }
        EXPECT_EQ(label(d, "Label7"), "Сл. ф-ра :");
        EXPECT_EQ(textOf(d, "edNameData"), "Търговец ЕООД");
        // Shown as stored, with its leading zeros. Confirming writes it back as a number, so 0042
        // becomes 42 even though nobody edited it.
        EXPECT_EQ(textOf(d, "edNextInvoiceNoData"), "0042");
        EXPECT_EQ(textOf(d, "edIBANData"), "BG00BANK1");
        click(d, "btnOk");
    });
    ui::showModal(company);
    Rows expected = test::editorCompanyRows();
    // Column 7 is the next invoice number. All other cells must come back unchanged.
    expected[1][7] = "42";
    EXPECT_EQ(table(files::kCompanyData), expected);
}

TEST_F(NomenclatureFormsTest, ARefusedInvoiceNumberKeepsTheWindowOpenWithTheTypedValues) {
    const std::string before = bytes(files::kCompanyData);
    // Refusal and correction happen in one script because the window must stay open between the
    // two clicks on OK. The number refused is 2147483648, one above the largest signed 32-bit
    // value; 2147483647 is the limit and is accepted.
    scripts.push_back([&](QDialog& d) {
        set(d, "edNameData", "Нова фирма");
        set(d, "edNextInvoiceNoData", "2147483648");
        click(d, "btnOk");
        EXPECT_EQ(failures(), 1u);
        EXPECT_TRUE(d.isVisible());
        // The other typed values must survive the refusal, since the second OK saves them without
        // typing them again.
        EXPECT_EQ(textOf(d, "edNameData"), "Нова фирма");
        EXPECT_EQ(bytes(files::kCompanyData), before);
        set(d, "edNextInvoiceNoData", "2147483647");
        click(d, "btnOk");
    });
    ui::showModal(company);
    // The name typed before the refusal and the corrected number are both stored by the second OK.
    Rows expected = test::editorCompanyRows();
    expected[1][1] = "Нова фирма";
    expected[1][7] = "2147483647";
    EXPECT_EQ(table(files::kCompanyData), expected);
}

TEST_F(NomenclatureFormsTest, CancellingTheCompanyDataLeavesTheFileUntouched) {
    const std::string before = bytes(files::kCompanyData);
    scripts.push_back([](QDialog& d) {
        set(d, "edNameData", "Друга");
        // The name was changed before Cancel, so the byte comparison shows that typed text is
        // dropped and not saved.
        click(d, "btnCancel");
    });
    ui::showModal(company);
    EXPECT_EQ(bytes(files::kCompanyData), before);
}

// ---- from the main menu ----

TEST_F(NomenclatureFormsTest, TheMenuItemsOpenTheThreeWindowsCreatedInOrder) {
    // Clears the globals that SetUp() aimed at the fixture's windows, before Windows creates its
    // own set. The framework calls TearDown() again after the test, which only sets them to null
    // once more.
    TearDown(); // the program's own windows this time
    // This fixture does not create an operator, but showing the main window asks for a login.
    test::writeTable(dir.dataFile(files::kAppUsers),
                     {{"code", "name", "password"}, {"1", "Иван", "1234"}});
    // all seven files, so the first start's backup has nothing to say
    test::writeTable(path(files::kPayments), {files::headerRow(files::kPayments)});
    // A local object, so these windows are gone before the framework's own TearDown() runs.
    Windows windows(programFile());
    scripts.push_back([](QDialog& d) {
        test::type(d, "memUserID", QStringLiteral("1"));
        test::type(d, "memPassword", QStringLiteral("1234"));
        test::enter(d, "memPassword");
    });
    MainForm->show();
    auto& menu = test::child<QMenu>(*MainForm, "mnuPopup");
    // Each menu item opens a modal window, so three closing scripts are queued before the first
    // item is triggered.
    for (int i = 0; i < 3; ++i)
        scripts.push_back([](QDialog& d) { d.close(); });
    for (QAction* item : menu.actions())
        item->trigger();
    EXPECT_TRUE(messages.messages.empty());
    // The windows must appear in menu order, articles, customers, company data, after the login
    // that showing the main window started.
    EXPECT_EQ(shown, (std::vector<std::string>{"TLoginForm", "TNomenclatureForm",
                                               "TCustomerNomForm", "TCompanyDataForm"}));
    // Hidden while it still exists; the local Windows object ends with this test.
    MainForm->hide();
}

} // namespace
} // namespace rs
