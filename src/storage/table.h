#pragma once

// rs::Table: a rectangular grid of text cells (row 0 the column names, rows 1 on the data)
// with the display attributes that a table file carries. The same class is a window's
// visible grid (through a Qt model adapter) and an invisible working store.

#include <array>
#include <bitset>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rs {

// The 19 display options, in the order the table file writes them.
enum class GridOption {
    FixedVertLine,
    FixedHorzLine,
    VertLine,
    HorzLine,
    RangeSelect,
    DrawFocusSelected,
    RowSizing,
    ColSizing,
    RowMoving,
    ColMoving,
    Editing,
    Tabs,
    RowSelect,
    AlwaysShowEditor,
    ThumbTracking,
    ColSpanning,
    RelaxedRowSelect,
    DblClickAutoSize,
    SmoothScroll,
};
inline constexpr std::size_t kGridOptionCount = 19;
using GridOptions = std::bitset<kGridOptionCount>;

// The option names as the table file spells them ("goFixedVertLine" ...), in enum order.
const std::array<const char*, kGridOptionCount>& gridOptionNames();

// Options of a new table: the four line options, range selection and smooth scrolling.
GridOptions defaultGridOptions();

struct CellRect {
    int left = 1, top = 1, right = 1, bottom = 1;
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// Which sections a save writes and a load applies; the table access sets all four.
struct SaveFlags {
    bool design = true, attributes = true, content = true, position = true;
};

class Table {
public:
    static constexpr int kDefault = -1; // a column width or row height that is not explicit

    // A new table: 5 x 5 empty cells, one fixed column and row, default width 64, default
    // row height 20, the options of defaultGridOptions(), current cell (1, 1).
    Table();
    // A new table of the given size (the other attributes as above).
    Table(int cols, int rows);
    // A new table holding exactly these rows (row 0 the header), as wide as the widest row;
    // shorter rows end in empty cells.
    static Table fromRows(const std::vector<std::vector<std::string>>& rows);

    int colCount() const { return cols_; }
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // Resizes; new cells are empty, cells outside the new size are dropped. The fixed counts,
    // the current cell and the selection are kept inside the new size.
    void setColCount(int n);
    void setRowCount(int n);

    // The cell text; throws RangeError outside the table. The reference holds until its row
    // is next written or removed.
    const std::string& cell(int col, int row) const;
    void setCell(int col, int row, std::string text);
    // The whole row (colCount() cells); throws RangeError outside the table.
    const std::vector<std::string>& rowCells(int row) const;

    // Whether the row holds the same cells as that row of the other table (false when either
    // lacks it). A row a copy shares, not written since, answers without reading its cells.
    bool rowEquals(int row, const Table& other) const;

    // Adds an empty row at the end and returns its index.
    int appendRow();
    // Inserts an empty row before `row` (row == rowCount() appends).
    void insertRow(int row);
    // Removes a row; the rows below move up. Throws RangeError outside the table.
    void deleteRow(int row);
    // Removes, in one pass, every row for which drop(row) is true (asked once per row, before
    // anything moves); the other rows move up in their order.
    void removeRows(const std::function<bool(int)>& drop);
    // Removes a column; the columns to its right move left. Throws RangeError outside.
    void deleteColumn(int col);
    // Inserts an empty column before `col` (col == colCount() appends).
    void insertColumn(int col);
    // Makes the table's columns those named: column i becomes a copy of column from[i] (cells
    // and width), or an empty one for -1, in one pass over the rows. Throws RangeError, nothing
    // changed, for a column outside the table.
    void mapColumns(const std::vector<int>& from);
    // As mapColumns, and each new row's cells are then handed to finish(row, cells) before the
    // next row is made (row 0 too): a cell derived from others is written once, in the same
    // pass. The rows keep from.size() cells whatever finish does. Nothing changes when a column is
    // outside; what finish throws leaves the table as it was. With MapCells::Take, a row this
    // table alone holds gives its cells up instead of copying them (a column named twice is
    // still copied): for a table thrown away when anything throws, whose cells are then lost.
    enum class MapCells { Copy, Take };
    void mapColumns(const std::vector<int>& from,
                    const std::function<void(int, std::vector<std::string>&)>& finish,
                    MapCells source = MapCells::Copy);

    // Every cell dropped, no column or row, fixed counts 0.
    void clear();
    // Every cell emptied; size and attributes kept.
    void clearCells();

    int fixedCols() const { return fixedCols_; }
    int fixedRows() const { return fixedRows_; }
    // Sets the fixed count and makes it the top-left and current column (row); the
    // selection then follows the current cell. Clamped to 0 .. count.
    void setFixedCols(int n);
    void setFixedRows(int n);

    int defaultColWidth() const { return defaultColWidth_; }
    int defaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultColWidth(int w) { defaultColWidth_ = w; }
    void setDefaultRowHeight(int h) { defaultRowHeight_ = h; }
    // The explicit width (height), or kDefault.
    int colWidth(int col) const;
    int rowHeight(int row) const;
    void setColWidth(int col, int width);
    void setRowHeight(int row, int height);

    bool option(GridOption o) const { return options_[static_cast<std::size_t>(o)]; }
    void setOption(GridOption o, bool on);
    const GridOptions& options() const { return options_; }
    void setOptions(const GridOptions& options);

    int topLeftCol() const { return topLeftCol_; }
    int topLeftRow() const { return topLeftRow_; }
    void setTopLeft(int col, int row);
    int col() const { return col_; }
    int row() const { return row_; }
    // Moves the current cell; the selection follows it (the cell alone, or its whole row
    // from the first non-fixed column when RowSelect is on).
    void setCurrent(int col, int row);
    const CellRect& selection() const { return selection_; }
    void setSelection(const CellRect& r) { selection_ = r; }

    // A copy (sharing the rows, as any copy) whose row lists have room for `rows` more: rows
    // appended to it then move none of years of rows to new memory.
    Table copyWithRoom(int rows) const;

    SaveFlags saveFlags;

private:
    void checkCell(int col, int row) const;
    void selectCurrent();
    void keepPositionInside();

    using Row = std::vector<std::string>;
    // The row, for writing: a row that another table shares is copied first.
    Row& ownRow(std::size_t r);

    int cols_ = 0;
    // Rows of cols_ cells. Copies of a table share their rows until one of them writes a row,
    // so that a copy of years of sale lines costs a pointer a row.
    std::vector<std::shared_ptr<Row>> rows_;
    int fixedCols_ = 1, fixedRows_ = 1;
    int defaultColWidth_ = 64, defaultRowHeight_ = 20;
    std::vector<int> colWidths_, rowHeights_;
    GridOptions options_;
    int topLeftCol_ = 1, topLeftRow_ = 1;
    int col_ = 1, row_ = 1;
    CellRect selection_;
};

} // namespace rs
