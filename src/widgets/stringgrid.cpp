/*
 * Presents a Table in a Qt view without copying it: the model reads each text from the table when
 * the view asks, and the grid takes widths and options from it. Model rows start after the fixed
 * rows, so row numbers are converted on the way in and out. The model gets no notice of changes,
 * so reload() has to follow them.
 */
#include "widgets/stringgrid.h"

#include "storage/table.h"

#include <QHeaderView>

namespace rs::ui {

TableModel::TableModel(const Table& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int TableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children here. The lower bound covers a table
    // with fewer rows than its fixed rows.
    return parent.isValid() ? 0 : std::max(0, table_.rowCount() - table_.fixedRows());
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.colCount();
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return QString::fromStdString(table_.cell(index.column(), tableRow(index.row())));
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    // Rows are labelled by table row: with one fixed row the first model row shows 1.
    if (orientation == Qt::Vertical)
        return section + table_.fixedRows();
    if (table_.fixedRows() == 0 || section >= table_.colCount())
        return {};
    return QString::fromStdString(table_.cell(section, table_.fixedRows() - 1));
}

void TableModel::reload() {
    beginResetModel();
    endResetModel();
}

int TableModel::tableRow(int modelRow) const {
    return modelRow + table_.fixedRows();
}

int TableModel::modelRow(int tableRow) const {
    return tableRow - table_.fixedRows();
}

StringGrid::StringGrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->hide();
}

void StringGrid::setTable(const Table& table) {
    table_ = &table;
    auto* old = model_;
    model_ = new TableModel(table, this);
    setModel(model_);
    // Deleted only after the view has taken the new model, so the view never holds a dead one;
    // null at the first call.
    delete old;
    applyAttributes();
}

void StringGrid::reload() {
    if (!model_)
        return;
    // Read before the reset, which clears the current cell. If row 9 was current and 6 rows
    // remain, row 5 becomes current; if only fixed rows remain, none does.
    int current = currentTableRow();
    model_->reload();
    applyAttributes();
    if (current >= 0)
        setCurrentTableRow(std::min(current, table_->rowCount() - 1));
}

void StringGrid::applyAttributes() {
    horizontalHeader()->setVisible(table_->fixedRows() > 0);
    setSelectionBehavior(table_->option(GridOption::RowSelect) ? SelectRows : SelectItems);
    setSelectionMode(SingleSelection);
    // Qt draws both directions of lines or neither, so either option brings both.
    setShowGrid(table_->option(GridOption::VertLine) || table_->option(GridOption::HorzLine));
    for (int c = 0; c < table_->colCount(); ++c) {
        int width = table_->colWidth(c);
        // Resolved before the test for zero, so a default width of 0 hides the column too.
        if (width == Table::kDefault)
            width = table_->defaultColWidth();
        setColumnHidden(c, width == 0);
        if (width > 0)
            setColumnWidth(c, width);
    }
    verticalHeader()->setDefaultSectionSize(table_->defaultRowHeight());
}

int StringGrid::currentTableRow() const {
    QModelIndex index = currentIndex();
    return index.isValid() && model_ ? model_->tableRow(index.row()) : -1;
}

void StringGrid::setCurrentTableRow(int tableRow) {
    if (!model_)
        return;
    int row = model_->modelRow(tableRow);
    if (row < 0 || row >= model_->rowCount())
        return;
    // Without a current cell, as after a reset, column() is -1 and the first column is taken.
    int col = std::max(0, currentIndex().column());
    setCurrentIndex(model_->index(row, col));
}

} // namespace rs::ui
