#pragma once

// The one list window and the one detail editor behind the article and the customer
// nomenclature. A nomenclature's own window is a thin named type over these, given its
// .ui layout and its core operations (nomenclatures.h).

#include "base/messages.h"
#include "nomenclatures/nomenclatures.h"
#include "storage/table.h"
#include "widgets/form.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class QLabel;
class QPushButton;

namespace rs::ui {

class InputBox;
class StringGrid;

// ---- the detail editor ----

// The editor: an id label, one box per field (each naming its column in the dynamic property
// "column"), OK and Cancel. The list fills it, shows it and reads it back.
class DetailEditor : public Form {
    Q_OBJECT
public:
    void SetId(std::int32_t id);
    // Shows the window modally; true only when it was closed by btnOk.
    bool Execute();
    void reject() override;

protected:
    explicit DetailEditor(QWidget* parent);
    // Called once after setupUi: the client size, the fonts, the id label, the box that takes
    // the focus, and the two buttons.
    void setUpEditor(int height, QLabel& idLabel, QWidget& firstBox, QPushButton& ok,
                     QPushButton& cancel);
    void showFields(const std::vector<EditorField>& fields);
    void readFields(const std::vector<EditorField>& fields) const;

private:
    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();

    QLabel* idLabel_ = nullptr;
    QWidget* firstBox_ = nullptr;
    bool confirmed_ = false;
};

// The editor over one record's texts.
template <class T> class DetailEditorOf : public DetailEditor {
public:
    // Each nomenclature's editor lays itself out (nomenclaturewindows.cpp).
    explicit DetailEditorOf(QWidget* parent = nullptr);

    // Number "0" and the nomenclature's reset texts.
    void Reset() {
        SetId(0);
        SetTexts(reset_());
    }
    void SetTexts(const T& texts) {
        T shown = texts;
        showFields(editorFields(shown));
    }
    T Texts() const {
        T typed;
        readFields(editorFields(typed));
        return typed;
    }
    // The working copy of the record's file, empty between actions.
    Table& cache() { return cache_; }

protected:
    // Lays the window out from its .ui layout: the client height, the id label and the box
    // that takes the focus; the buttons are btnOk and btnCancel.
    template <class Layout>
    DetailEditorOf(QWidget* parent, T (*reset)(), std::type_identity_t<Layout> layout, int height,
                   QLabel* Layout::*idLabel, InputBox* Layout::*firstBox)
        : DetailEditor(parent), reset_(reset) {
        layout.setupUi(this);
        setUpEditor(height, *(layout.*idLabel), *(layout.*firstBox), *layout.btnOk,
                    *layout.btnCancel);
    }
    Table cache_;

private:
    T (*reset_)();
};

// ---- the list window ----

// The list of a table file with Add, Edit, Delete and Close.
class ListWindow : public Form {
    Q_OBJECT
public:
    ~ListWindow() override;

protected:
    explicit ListWindow(QWidget* parent);
    // Called once after setupUi: the client size, the grid and the four buttons.
    void setUpList(StringGrid& grid, QPushButton& add, QPushButton& edit, QPushButton& remove,
                   QPushButton& close);
    // Builds the list again and shows it, keeping the selected row where it can (the first
    // record otherwise). A failing build leaves an empty list and is thrown on.
    void FormShow() override;

    virtual void buildList(Table& list) = 0;
    // Each true when the file changed, so the list is built again.
    virtual bool addRecord() = 0;
    virtual bool editRecord(const std::string& listId) = 0;
    virtual bool deleteRecord(const std::string& listId) = 0;

private:
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnCloseClick();
    // The column-0 text of the selected row; nullopt when no data row is selected.
    std::optional<std::string> selectedId() const;

    StringGrid* grid_ = nullptr;
    Table list_; // what the grid shows
};

// The list window over one nomenclature; Editor is its DetailEditorOf.
template <class Record, class T, class Editor> class ListWindowOf : public ListWindow {
public:
    // Each nomenclature's list lays itself out (nomenclaturewindows.cpp).
    explicit ListWindowOf(QWidget* parent = nullptr);

protected:
    // Lays the window out from its .ui layout, whose grid is given and whose buttons are
    // btnAdd, btnEdit, btnDelete and btnClose. The editor is the program's one window of its
    // kind, created after the list.
    template <class Layout>
    ListWindowOf(QWidget* parent, const Nomenclature<Record, T>& nomenclature, Editor*& editor,
                 std::type_identity_t<Layout> layout, StringGrid* Layout::*grid)
        : ListWindow(parent), nom_(nomenclature), editor_(editor) {
        layout.setupUi(this);
        setUpList(*(layout.*grid), *layout.btnAdd, *layout.btnEdit, *layout.btnDelete,
                  *layout.btnClose);
    }

    void buildList(Table& list) override { nom_.buildList(list); }

    bool addRecord() override {
        Editor& editor = *editor_;
        editor.Reset();
        editor.SetId(nom_.beginAdd(editor.cache(), record_));
        if (!editor.Execute())
            return false;
        nom_.saveAdd(editor.cache(), record_, editor.Texts());
        return true;
    }

    bool editRecord(const std::string& listId) override {
        Editor& editor = *editor_;
        editor.Reset();
        if (!nom_.beginEdit(editor.cache(), record_, listId))
            return false;
        editor.SetId(record_.id);
        editor.SetTexts(nom_.textsOf(record_));
        if (!editor.Execute())
            return false;
        try {
            nom_.saveEdit(editor.cache(), record_, editor.Texts());
        } catch (const RecordGone& e) {
            // Another program removed the row while the editor was open: say so, show the file.
            ShowError(e.what());
        }
        return true;
    }

    bool deleteRecord(const std::string& listId) override {
        return nom_.remove(editor_->cache(), listId);
    }

private:
    const Nomenclature<Record, T>& nom_;
    Editor*& editor_;
    Record record_; // the editor actions' working record
};

} // namespace rs::ui
