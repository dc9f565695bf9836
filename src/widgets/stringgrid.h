#pragma once

#include <QAbstractTableModel>
#include <QTableView>

namespace rs {
class Table;
}

namespace rs::ui {

// Shows an rs::Table: its fixed rows give the column headers (the last fixed row's texts),
// the other rows are the model's rows. Read-only; the table stays the owner's.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableModel(const Table& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Call after the table changed in any way.
    void reload();

    // The table row of a model row, and back.
    int tableRow(int modelRow) const;
    int modelRow(int tableRow) const;

private:
    const Table& table_;
};

// A string grid over a table: column widths from the table (0 hides a column), whole-row
// selection when the table asks for it, alternate row colour, no editing.
class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);

    // Shows the table (which must outlive the grid or the next setTable).
    void setTable(const Table& table);
    // Re-reads the table: contents, size, widths and options.
    void reload();

    // The table row of the current cell; -1 when there is none.
    int currentTableRow() const;
    void setCurrentTableRow(int tableRow);

private:
    void applyAttributes();

    const Table* table_ = nullptr;
    TableModel* model_ = nullptr;
};

} // namespace rs::ui
