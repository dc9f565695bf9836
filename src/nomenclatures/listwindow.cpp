/*
 * Gives the nomenclature windows their shared behaviour: a modal editor that moves texts and flags
 * between records and boxes, and a list with Add, Edit, Delete and Close. Edit and Delete hand the
 * selected row's id text to the derived class's operation, and the list is rebuilt when an
 * operation reports a change. The editor's answer travels through confirmed_, which Execute
 * returns once the modal run ends. The setup calls must come first, since they fill the widget
 * pointers that the other methods dereference.
 */
#include "nomenclatures/listwindow.h"

#include "nomenclatures/nomenclatures.h"
#include "storage/table.h"
#include "widgets/guard.h"
#include "widgets/inputbox.h"
#include "widgets/modal.h"
#include "widgets/stringgrid.h"

#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <algorithm>

namespace rs::ui {

// ---- the detail editor ----

namespace {

// The editor's box or check box for the column; null when it has none.
template <class W> W* boxOf(const QWidget& editor, const char* column) {
    // Matches on the dynamic property, not the object name; the first widget of type W in the
    // child tree that carries the column wins.
    for (W* w : editor.findChildren<W*>())
        if (w->property("column").toString() == QLatin1String(column))
            return w;
    return nullptr;
}

} // namespace

DetailEditor::DetailEditor(QWidget* parent) : Form(parent) {}

void DetailEditor::setUpEditor(int height, QLabel& idLabel, QWidget& firstBox, QPushButton& ok,
                               QPushButton& cancel) {
    setUpWindow(240, height);
    idLabel_ = &idLabel;
    firstBox_ = &firstBox;
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(pixelFont("Arial", 11));
    for (InputBox* box : findChildren<InputBox*>())
        box->setFont(pixelFont("Arial", 11));
    for (QCheckBox* box : findChildren<QCheckBox*>())
        box->setFont(pixelFont("Arial", 11));
    setFonts({&ok, &cancel}, pixelFont("Arial", 13));
    onEvent(&ok, &QPushButton::clicked, this, &DetailEditor::btnOkClick);
    onEvent(&cancel, &QPushButton::clicked, this, &DetailEditor::btnCancelClick);
}

void DetailEditor::showFields(const std::vector<EditorField>& fields) {
    for (const EditorField& f : fields) {
        // The flag is tested first because a flag field's text pointer is null, as in
        // {cols::kVatRegistered, nullptr, &t.vat_registered}. A column without a box is skipped.
        if (f.flag) {
            if (QCheckBox* box = boxOf<QCheckBox>(*this, f.column))
                box->setChecked(*f.flag);
        } else if (InputBox* box = boxOf<InputBox>(*this, f.column)) {
            box->setValue(*f.text);
        }
    }
}

// A field without a matching box keeps the value the caller put in it.
void DetailEditor::readFields(const std::vector<EditorField>& fields) const {
    for (const EditorField& f : fields) {
        if (f.flag) {
            if (const QCheckBox* box = boxOf<QCheckBox>(*this, f.column))
                *f.flag = box->isChecked();
        } else if (const InputBox* box = boxOf<InputBox>(*this, f.column)) {
            *f.text = box->value();
        }
    }
}

void DetailEditor::SetId(std::int32_t id) {
    idLabel_->setText(QString::number(id));
}

bool DetailEditor::Execute() {
    confirmed_ = false;
    showModal(*this);
    return confirmed_;
}

void DetailEditor::FormShow() {
    confirmed_ = false;
    firstBox_->setFocus();
}

void DetailEditor::btnOkClick() {
    // Set before accept() so that Execute finds it true when showModal returns.
    confirmed_ = true;
    accept();
}

void DetailEditor::btnCancelClick() {
    reject();
}

void DetailEditor::reject() {
    // The close box and Escape cancel too.
    confirmed_ = false;
    QDialog::reject();
}

// ---- the list window ----

ListWindow::ListWindow(QWidget* parent) : Form(parent) {}

ListWindow::~ListWindow() {
    // The grid shows list_, which dies before the dialog's children do.
    delete grid_;
}

void ListWindow::setUpList(StringGrid& grid, QPushButton& add, QPushButton& edit,
                           QPushButton& remove, QPushButton& close) {
    setUpWindow(240, 300);
    grid_ = &grid;
    QPalette p = grid.palette();
    p.setColor(QPalette::AlternateBase, QColor(233, 233, 233));
    grid.setPalette(p);
    grid.setFont(pixelFont("Arial", 11));
    setFonts({&add, &edit, &remove, &close}, pixelFont("Arial", 13));
    grid.setTable(list_);
    onEvent(&add, &QPushButton::clicked, this, &ListWindow::btnAddClick);
    onEvent(&edit, &QPushButton::clicked, this, &ListWindow::btnEditClick);
    onEvent(&remove, &QPushButton::clicked, this, &ListWindow::btnDeleteClick);
    onEvent(&close, &QPushButton::clicked, this, &ListWindow::btnCloseClick);
}

void ListWindow::FormShow() {
    grid_->setFocus();
    const int keep = grid_->currentTableRow();
    try {
        buildList(list_);
    } catch (...) {
        list_.clear(); // the grid must never show a table the failed load left half-made
        grid_->reload();
        throw;
    }
    grid_->reload();
    // Row 0 is the heading, so last is 0 for a list without records and nothing is selected.
    // Otherwise the old row index is held within 1..last: with row 5 selected and the last of five
    // records deleted, last is 4 and row 4 is selected.
    const int last = list_.rowCount() - 1;
    if (last >= 1)
        grid_->setCurrentTableRow(std::clamp(keep >= 1 ? keep : list_.row(), 1, last));
}

std::optional<std::string> ListWindow::selectedId() const {
    return listIdAt(list_, grid_->currentTableRow());
}

void ListWindow::btnAddClick() {
    if (addRecord())
        FormShow();
}

void ListWindow::btnEditClick() {
    // Without a selected data row id is empty, and the && stops before *id is read.
    if (const auto id = selectedId(); id && editRecord(*id))
        FormShow();
}

void ListWindow::btnDeleteClick() {
    if (const auto id = selectedId(); id && deleteRecord(*id))
        FormShow();
}

void ListWindow::btnCloseClick() {
    close();
}

} // namespace rs::ui
