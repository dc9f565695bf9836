#include "base/error.h"
#include "storage/table.h"
#include "storage/tablefile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

namespace rs {
namespace {

using test::makeTable;
using test::rowsOf;
using Rows = std::vector<std::vector<std::string>>;

TEST(Table, NewTable) {
    Table t;
    EXPECT_EQ(t.colCount(), 5);
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(t.fixedCols(), 1);
    EXPECT_EQ(t.fixedRows(), 1);
    EXPECT_EQ(t.defaultColWidth(), 64);
    EXPECT_EQ(t.topLeftCol(), 1);
    EXPECT_EQ(t.topLeftRow(), 1);
    EXPECT_EQ(t.col(), 1);
    EXPECT_EQ(t.row(), 1);
    EXPECT_EQ(t.selection(), (CellRect{1, 1, 1, 1}));
    EXPECT_EQ(t.colWidth(0), Table::kDefault);
    const auto& names = gridOptionNames();
    std::string on;
    for (std::size_t i = 0; i < kGridOptionCount; ++i)
        if (t.options()[i])
            on += std::string(names[i]) + " ";
    EXPECT_EQ(on, "goFixedVertLine goFixedHorzLine goVertLine goHorzLine goRangeSelect "
                  "goSmoothScroll ");
    EXPECT_STREQ(names[static_cast<std::size_t>(GridOption::DblClickAutoSize)],
                 "goDblClickAutoSize");
}

TEST(Table, FixedCountsMoveTheCurrentCellAndSelection) {
    Table t(6, 8);
    t.setCurrent(4, 5);
    t.setTopLeft(3, 3);
    t.setFixedCols(2);
    EXPECT_EQ(t.topLeftCol(), 2);
    EXPECT_EQ(t.col(), 2);
    EXPECT_EQ(t.row(), 5);
    EXPECT_EQ(t.selection(), (CellRect{2, 5, 2, 5}));
    t.setOption(GridOption::RowSelect, true);
    t.setFixedRows(3);
    EXPECT_EQ(t.topLeftRow(), 3);
    EXPECT_EQ(t.selection(), (CellRect{2, 3, 5, 3}));
    t.setFixedCols(99); // no more than there are columns
    EXPECT_EQ(t.fixedCols(), 6);
}

TEST(Table, RowsAndColumns) {
    Table t = makeTable({{"id", "name", "tel"}, {"1", "a", "x"}, {"2", "b", "y"}});
    t.insertRow(1);
    t.setCell(0, 1, "0");
    EXPECT_EQ(t.appendRow(), 4);
    t.deleteColumn(1);
    t.insertColumn(2);
    EXPECT_EQ(
        rowsOf(t),
        (Rows{{"id", "tel", ""}, {"0", "", ""}, {"1", "x", ""}, {"2", "y", ""}, {"", "", ""}}));
    t.deleteRow(0);
    t.removeRows([&](int r) { return t.cell(0, r) == "1" || r == 3; });
    EXPECT_EQ(rowsOf(t), (Rows{{"0", "", ""}, {"2", "y", ""}}));

    t.setColCount(1);
    t.setRowCount(3);
    EXPECT_EQ(rowsOf(t), (Rows{{"0"}, {"2"}, {""}}));
}

// Columns picked, repeated, left out and put in empty, with their widths; a copy that shared
// the rows keeps its own.
TEST(Table, MappedColumnsAreCopiesOfThoseNamed) {
    Table t = makeTable({{"id", "name", "tel"}, {"1", "a", "x"}, {"2", "b", "y"}});
    t.setColWidth(2, 70);
    t.setCurrent(2, 2);
    const Table before = t;
    t.mapColumns({2, -1, 0, 2});
    EXPECT_EQ(rowsOf(t),
              (Rows{{"tel", "", "id", "tel"}, {"x", "", "1", "x"}, {"y", "", "2", "y"}}));
    EXPECT_EQ(t.colWidth(0), 70);
    EXPECT_EQ(t.colWidth(1), Table::kDefault);
    EXPECT_EQ(t.colWidth(3), 70);
    EXPECT_EQ(rowsOf(before), (Rows{{"id", "name", "tel"}, {"1", "a", "x"}, {"2", "b", "y"}}));
    t.mapColumns({3});
    EXPECT_EQ(rowsOf(t), (Rows{{"tel"}, {"x"}, {"y"}}));
    // The position kept inside as a narrowing keeps it.
    Table narrowed = before;
    narrowed.setColCount(1);
    EXPECT_EQ(t.col(), narrowed.col());
    EXPECT_EQ(t.selection(), narrowed.selection());
    EXPECT_THROW(t.mapColumns({1}), RangeError);
    EXPECT_EQ(rowsOf(t), (Rows{{"tel"}, {"x"}, {"y"}}));
}

// The finishing step sees each new row once, with its index, and what it derives stays; rows
// made together are still written one at a time, and a copy taken before keeps its cells.
TEST(Table, MappedRowsAreFinishedInTheSamePass) {
    Table t = makeTable({{"id", "name"}, {"1", "a"}, {"2", "b"}, {"3", "c"}});
    std::vector<int> seen;
    t.mapColumns({1, -1}, [&](int row, std::vector<std::string>& cells) {
        seen.push_back(row);
        cells[1] = cells[0] + std::to_string(row);
        cells.push_back("dropped");
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(rowsOf(t), (Rows{{"name", "name0"}, {"a", "a1"}, {"b", "b2"}, {"c", "c3"}}));
    const Table copy = t;
    t.setCell(0, 2, "x");
    EXPECT_EQ(rowsOf(t), (Rows{{"name", "name0"}, {"a", "a1"}, {"x", "b2"}, {"c", "c3"}}));
    EXPECT_EQ(rowsOf(copy), (Rows{{"name", "name0"}, {"a", "a1"}, {"b", "b2"}, {"c", "c3"}}));
    EXPECT_FALSE(t.rowEquals(2, copy));
    EXPECT_TRUE(t.rowEquals(3, copy));

    EXPECT_THROW(t.mapColumns({0},
                              [](int row, std::vector<std::string>&) {
                                  if (row == 2)
                                      throw RangeError("stop");
                              }),
                 RangeError);
    EXPECT_EQ(rowsOf(t), (Rows{{"name", "name0"}, {"a", "a1"}, {"x", "b2"}, {"c", "c3"}}));
}

// Taking the cells moves only what no one else sees: a row a copy shares is copied, and so is
// a column named twice, in a row of the table's own too.
TEST(Table, TakenCellsLeaveSharedRowsAndTwiceNamedColumnsWhole) {
    const std::string longA = "a name longer than any short text", longB = "another long name";
    const Table source = makeTable({{"id", "name", "tel"}, {"1", longA, "x"}, {"2", longB, "y"}});
    Table t = source;
    t.setCell(2, 2, "z"); // row 2 the table's own, rows 0 and 1 shared with source
    t.mapColumns({1, 0, 1, 2}, nullptr, Table::MapCells::Take);
    EXPECT_EQ(
        rowsOf(t),
        (Rows{{"name", "id", "name", "tel"}, {longA, "1", longA, "x"}, {longB, "2", longB, "z"}}));
    EXPECT_EQ(rowsOf(source), (Rows{{"id", "name", "tel"}, {"1", longA, "x"}, {"2", longB, "y"}}));
}

// A copy made with room for more rows is the table in every part a save writes, and rows
// added to it leave the table as it was.
TEST(Table, ACopyWithRoomIsTheTableInEveryPart) {
    Table t = makeTable({{"id", "name"}, {"1", "a"}, {"2", "b"}, {"3", "c"}});
    t.setColWidth(1, 70);
    t.setRowHeight(2, 33);
    t.setDefaultColWidth(50);
    t.setDefaultRowHeight(18);
    t.setFixedCols(0);
    t.setOption(GridOption::RangeSelect, true);
    t.setTopLeft(1, 2);
    t.setCurrent(1, 3);
    t.setSelection({1, 2, 1, 3});
    t.saveFlags.attributes = false;
    const std::string before = serializeTable(t);
    Table copy = t.copyWithRoom(8);
    EXPECT_EQ(serializeTable(copy), before);
    EXPECT_FALSE(copy.saveFlags.attributes);
    copy.appendRow();
    copy.setCell(0, 4, "4");
    EXPECT_EQ(serializeTable(t), before);
    EXPECT_EQ(rowsOf(copy).back(), (std::vector<std::string>{"4", ""}));
}

// More rows than one allocation holds: every row its own cells.
TEST(Table, ManyMappedRowsKeepTheirOwnCells) {
    Table t(2, 1000);
    for (int r = 0; r < t.rowCount(); ++r)
        t.setCell(0, r, std::to_string(r));
    t.mapColumns({0, 0});
    for (int r = 0; r < t.rowCount(); r += 37)
        t.setCell(1, r, "w");
    for (int r = 0; r < t.rowCount(); ++r) {
        ASSERT_EQ(t.cell(0, r), std::to_string(r));
        ASSERT_EQ(t.cell(1, r), r % 37 == 0 ? "w" : std::to_string(r));
    }
}

TEST(Table, RemovedRowsTakeTheirHeightsAlong) {
    Table t(1, 4);
    t.setRowHeight(2, 30);
    t.setRowHeight(3, 40);
    t.removeRows([](int r) { return r == 1; });
    EXPECT_EQ(t.rowHeight(1), 30);
    EXPECT_EQ(t.rowHeight(2), 40);
}

TEST(Table, ShrinkingKeepsThePositionInside) {
    Table t(5, 10);
    t.setCurrent(4, 9);
    t.setRowCount(3);
    t.setColCount(2);
    EXPECT_EQ(t.col(), 1);
    EXPECT_EQ(t.row(), 2);
    EXPECT_EQ(t.selection(), (CellRect{1, 2, 1, 2}));
}

TEST(Table, IndexesOutsideAreRangeErrors) {
    Table t(2, 2);
    EXPECT_THROW(t.cell(2, 0), RangeError);
    EXPECT_THROW(t.cell(0, -1), RangeError);
    EXPECT_THROW(t.setCell(0, 2, "x"), RangeError);
    EXPECT_THROW(t.rowCells(2), RangeError);
    EXPECT_THROW(t.deleteRow(2), RangeError);
    EXPECT_THROW(t.deleteColumn(-1), RangeError);
    EXPECT_THROW(t.insertRow(3), RangeError);
    EXPECT_THROW(t.setColWidth(2, 10), RangeError);
    t.clear();
    EXPECT_EQ(t.colCount(), 0);
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.fixedCols(), 0);
    EXPECT_THROW(t.cell(0, 0), RangeError);
}

} // namespace
} // namespace rs
