/*
 * Stores a grid of text as rows behind shared pointers, so that copying a table copies pointers
 * and a write to a shared row first makes a private copy through ownRow. Three things must stay in
 * step: rows_ with rowHeights_, colWidths_ with cols_, and the length of each row with cols_.
 * Operations that can shrink the grid end in keepPositionInside, which pulls the fixed counts, the
 * top-left cell and the current cell back into range. The selection follows the current cell
 * through selectCurrent, unless a caller sets it directly.
 */
#include "storage/table.h"

#include "base/error.h"

#include <algorithm>

namespace rs {

const std::array<const char*, kGridOptionCount>& gridOptionNames() {
    static const std::array<const char*, kGridOptionCount> names = {
        "goFixedVertLine",    "goFixedHorzLine",     "goVertLine",      "goHorzLine",
        "goRangeSelect",      "goDrawFocusSelected", "goRowSizing",     "goColSizing",
        "goRowMoving",        "goColMoving",         "goEditing",       "goTabs",
        "goRowSelect",        "goAlwaysShowEditor",  "goThumbTracking", "goColSpanning",
        "goRelaxedRowSelect", "goDblClickAutoSize",  "goSmoothScroll",
    };
    return names;
}

GridOptions defaultGridOptions() {
    GridOptions o;
    for (auto opt : {GridOption::FixedVertLine, GridOption::FixedHorzLine, GridOption::VertLine,
                     GridOption::HorzLine, GridOption::RangeSelect, GridOption::SmoothScroll})
        o.set(static_cast<std::size_t>(opt));
    return o;
}

Table::Table() : Table(5, 5) {}

// The sizes come first because the fixed counts are clamped to them. setColCount runs while there
// are no rows yet, so keepPositionInside lowers fixedRows_ from 1 to 0; setFixedRows(1) restores
// it once the rows exist. A 0 x 0 table ends with both fixed counts at 0.
Table::Table(int cols, int rows) : options_(defaultGridOptions()) {
    setColCount(cols);
    setRowCount(rows);
    setFixedCols(1);
    setFixedRows(1);
}

namespace {
// Checks nothing: a negative index would become a huge one, so callers check or clamp first.
std::size_t idx(int i) {
    return static_cast<std::size_t>(i);
}
} // namespace

Table Table::fromRows(const std::vector<std::vector<std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& r : rows)
        width = std::max(width, r.size());
    // Starts with all rows sharing one empty row; setCell gives a row its own storage at its first
    // write. Input rows of 3 and 2 cells make a width of 3, the second row ending in an empty
    // cell.
    Table t(static_cast<int>(width), static_cast<int>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            t.setCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    return t;
}

void Table::setColCount(int n) {
    n = std::max(n, 0);
    cols_ = n;
    // Every row must change length, so each shared one is copied here.
    for (std::size_t r = 0; r < rows_.size(); ++r)
        ownRow(r).resize(idx(n));
    colWidths_.resize(idx(n), kDefault);
    keepPositionInside();
}

void Table::setRowCount(int n) {
    n = std::max(n, 0);
    if (idx(n) > rows_.size()) {
        // The new rows share one empty row until they are written.
        auto empty = std::make_shared<Row>(idx(cols_));
        rows_.resize(idx(n), empty);
    } else {
        rows_.resize(idx(n));
    }
    rowHeights_.resize(idx(n), kDefault);
    keepPositionInside();
}

void Table::checkCell(int c, int r) const {
    if (c < 0 || c >= cols_ || r < 0 || r >= rowCount())
        throw RangeError("Grid index out of range (column " + std::to_string(c) + ", row " +
                         std::to_string(r) + ")");
}

// Copy on write: after this the returned row can be changed without another holder seeing it. The
// index is not checked here. Rows made by mapColumns count the pointers to their whole block, so
// one may be copied although no other table holds it.
Table::Row& Table::ownRow(std::size_t r) {
    auto& row = rows_[r];
    if (row.use_count() > 1)
        row = std::make_shared<Row>(*row);
    return *row;
}

const std::string& Table::cell(int c, int r) const {
    checkCell(c, r);
    return (*rows_[idx(r)])[idx(c)];
}

void Table::setCell(int c, int r, std::string text) {
    checkCell(c, r);
    ownRow(idx(r))[idx(c)] = std::move(text);
}

const std::vector<std::string>& Table::rowCells(int r) const {
    if (r < 0 || r >= rowCount())
        throw RangeError("Grid index out of range (row " + std::to_string(r) + ")");
    return *rows_[idx(r)];
}

bool Table::rowEquals(int r, const Table& other) const {
    if (r < 0 || r >= rowCount() || r >= other.rowCount())
        return false;
    const auto& mine = rows_[idx(r)];
    const auto& theirs = other.rows_[idx(r)];
    // The pointer comparison settles rows still shared; only different row objects have their
    // texts compared.
    return mine == theirs || *mine == *theirs;
}

int Table::appendRow() {
    insertRow(rowCount());
    return rowCount() - 1;
}

// The current cell keeps its index, so after an insertion above it, it names another row: with
// row_ at 3, inserting before 2 leaves it on the former row 2.
void Table::insertRow(int r) {
    if (r < 0 || r > rowCount())
        throw RangeError("Grid index out of range (row " + std::to_string(r) + ")");
    rows_.insert(rows_.begin() + r, std::make_shared<Row>(idx(cols_)));
    rowHeights_.insert(rowHeights_.begin() + r, kDefault);
}

void Table::deleteRow(int r) {
    if (r < 0 || r >= rowCount())
        throw RangeError("Grid index out of range (row " + std::to_string(r) + ")");
    rows_.erase(rows_.begin() + r);
    rowHeights_.erase(rowHeights_.begin() + r);
    keepPositionInside();
}

// All answers are collected before the first move, so drop may read the table by its old indices,
// and a throw from it changes nothing. Row 0 is asked about too. Dropping rows 1 and 3 of five
// moves row 2 to 1 and row 4 to 2, then cuts the lists to 3.
void Table::removeRows(const std::function<bool(int)>& drop) {
    std::vector<bool> gone(rows_.size());
    for (std::size_t r = 0; r < gone.size(); ++r)
        gone[r] = drop(static_cast<int>(r));
    std::size_t out = 0;
    for (std::size_t r = 0; r < gone.size(); ++r) {
        if (gone[r])
            continue;
        if (out != r) {
            rows_[out] = std::move(rows_[r]);
            rowHeights_[out] = rowHeights_[r];
        }
        ++out;
    }
    rows_.resize(out);
    rowHeights_.resize(out);
    keepPositionInside();
}

void Table::deleteColumn(int c) {
    if (c < 0 || c >= cols_)
        throw RangeError("Grid index out of range (column " + std::to_string(c) + ")");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        Row& row = ownRow(r);
        row.erase(row.begin() + c);
    }
    colWidths_.erase(colWidths_.begin() + c);
    --cols_;
    keepPositionInside();
}

void Table::insertColumn(int c) {
    if (c < 0 || c > cols_)
        throw RangeError("Grid index out of range (column " + std::to_string(c) + ")");
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        Row& row = ownRow(r);
        row.insert(row.begin() + c, std::string());
    }
    colWidths_.insert(colWidths_.begin() + c, kDefault);
    ++cols_;
}

void Table::mapColumns(const std::vector<int>& from) {
    mapColumns(from, nullptr);
}

void Table::mapColumns(const std::vector<int>& from,
                       const std::function<void(int, std::vector<std::string>&)>& finish,
                       MapCells source) {
    // All indices are checked before any cell can be moved out.
    for (int c : from)
        if (c < -1 || c >= cols_)
            throw RangeError("Grid index out of range (column " + std::to_string(c) + ")");
    // The new rows are made in blocks, one allocation for many rows: a table of years of sales
    // is otherwise mostly allocator work. A block's rows count as shared (ownRow copies before
    // a write), which only a write after the mapping pays for. The rows' cell arrays are taken
    // side by side, before their texts: freed together, they merge at once instead of in a
    // later sweep of the allocator.
    constexpr std::size_t kBlockRows = 256;
    // Counts how often each old column is used, since a cell can be moved out only once. For {2,
    // 2, 0}, column 2 is copied both times and column 0 may be moved.
    std::vector<int> taken(idx(cols_), 0);
    for (int c : from)
        if (c >= 0)
            ++taken[idx(c)];
    std::vector<std::shared_ptr<Row>> mapped;
    mapped.reserve(rows_.size());
    std::shared_ptr<std::vector<Row>> block;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        if (r % kBlockRows == 0) {
            // The last block is only as long as needed: 600 rows make blocks of 256, 256 and 88.
            block = std::make_shared<std::vector<Row>>(std::min(kBlockRows, rows_.size() - r));
            for (Row& cells : *block)
                cells.reserve(from.size());
        }
        Row& row = *rows_[r];
        // Moving cells out of a shared row would empty them in the other holder as well.
        const bool own = source == MapCells::Take && rows_[r].use_count() == 1;
        Row& cells = (*block)[r % kBlockRows];
        for (int c : from) {
            if (c < 0)
                cells.emplace_back();
            else if (own && taken[idx(c)] == 1)
                cells.push_back(std::move(row[idx(c)]));
            else
                cells.push_back(row[idx(c)]);
        }
        if (finish) {
            // The table still has its old rows and column count while finish runs.
            finish(static_cast<int>(r), cells);
            cells.resize(from.size());
        }
        // This pointer addresses one row but owns the whole block, which lives until the last
        // pointer into it is gone.
        mapped.emplace_back(block, &cells);
    }
    rows_ = std::move(mapped);
    std::vector<int> widths;
    // Read from the old widths, so colWidths_ and cols_ are replaced only afterwards.
    widths.reserve(from.size());
    for (int c : from)
        widths.push_back(c >= 0 ? colWidths_[idx(c)] : kDefault);
    colWidths_ = std::move(widths);
    cols_ = static_cast<int>(from.size());
    keepPositionInside();
}

// Reserves first and then assigns into that room, as a plain copy promises no spare capacity.
// Members are listed by hand, so a new member of Table must be added here too. A negative count
// adds no room.
Table Table::copyWithRoom(int rows) const {
    Table t(0, 0);
    const std::size_t n = rows_.size() + idx(std::max(rows, 0));
    t.rows_.reserve(n);
    t.rowHeights_.reserve(n);
    t.rows_.assign(rows_.begin(), rows_.end());
    t.rowHeights_.assign(rowHeights_.begin(), rowHeights_.end());
    // Every other member, as the copy constructor takes it.
    t.cols_ = cols_;
    t.fixedCols_ = fixedCols_;
    t.fixedRows_ = fixedRows_;
    t.defaultColWidth_ = defaultColWidth_;
    t.defaultRowHeight_ = defaultRowHeight_;
    t.colWidths_ = colWidths_;
    t.options_ = options_;
    t.topLeftCol_ = topLeftCol_;
    t.topLeftRow_ = topLeftRow_;
    t.col_ = col_;
    t.row_ = row_;
    t.selection_ = selection_;
    t.saveFlags = saveFlags;
    return t;
}

void Table::clear() {
    rows_.clear();
    cols_ = 0;
    colWidths_.clear();
    rowHeights_.clear();
    fixedCols_ = fixedRows_ = 0;
    topLeftCol_ = topLeftRow_ = col_ = row_ = 0;
    selectCurrent();
}

// Goes through ownRow, so tables sharing these rows keep their texts.
void Table::clearCells() {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        for (auto& c : ownRow(r))
            c.clear();
}

void Table::setFixedCols(int n) {
    fixedCols_ = std::clamp(n, 0, cols_);
    topLeftCol_ = col_ = fixedCols_;
    selectCurrent();
}

void Table::setFixedRows(int n) {
    fixedRows_ = std::clamp(n, 0, rowCount());
    topLeftRow_ = row_ = fixedRows_;
    selectCurrent();
}

// Reading outside the table gives kDefault, whereas setColWidth throws there.
int Table::colWidth(int c) const {
    return c >= 0 && c < cols_ ? colWidths_[idx(c)] : kDefault;
}

int Table::rowHeight(int r) const {
    return r >= 0 && r < rowCount() ? rowHeights_[idx(r)] : kDefault;
}

void Table::setColWidth(int c, int width) {
    if (c < 0 || c >= cols_)
        throw RangeError("Grid index out of range (column " + std::to_string(c) + ")");
    colWidths_[idx(c)] = width;
}

void Table::setRowHeight(int r, int height) {
    if (r < 0 || r >= rowCount())
        throw RangeError("Grid index out of range (row " + std::to_string(r) + ")");
    rowHeights_[idx(r)] = height;
}

void Table::setOption(GridOption o, bool on) {
    options_.set(static_cast<std::size_t>(o), on);
    // RowSelect is the one option that shapes the selection.
    if (o == GridOption::RowSelect)
        selectCurrent();
}

void Table::setOptions(const GridOptions& options) {
    options_ = options;
    selectCurrent();
}

// Stored as given; the next keepPositionInside clamps it.
void Table::setTopLeft(int c, int r) {
    topLeftCol_ = c;
    topLeftRow_ = r;
}

void Table::setCurrent(int c, int r) {
    col_ = c;
    row_ = r;
    selectCurrent();
}

void Table::selectCurrent() {
    // With 5 columns, 1 fixed and row 3 current, this selects columns 1 to 4 of row 3. The max
    // keeps right from falling below left when every column is fixed.
    if (option(GridOption::RowSelect))
        selection_ = {fixedCols_, row_, std::max(cols_ - 1, fixedCols_), row_};
    else
        selection_ = {col_, row_, col_, row_};
}

void Table::keepPositionInside() {
    fixedCols_ = std::min(fixedCols_, cols_);
    fixedRows_ = std::min(fixedRows_, rowCount());
    // When every column is fixed, the limit is fixedCols_ itself, one past the last column,
    // because std::clamp needs a lower bound no greater than the upper. Otherwise it is the last
    // column: cutting 5 columns to 3 moves a current column of 4 to 2.
    int lastCol = std::max(cols_ - 1, fixedCols_);
    int lastRow = std::max(rowCount() - 1, fixedRows_);
    int c = std::clamp(col_, fixedCols_, lastCol);
    int r = std::clamp(row_, fixedRows_, lastRow);
    topLeftCol_ = std::clamp(topLeftCol_, fixedCols_, lastCol);
    topLeftRow_ = std::clamp(topLeftRow_, fixedRows_, lastRow);
    if (c != col_ || r != row_) {
        col_ = c;
        row_ = r;
        selectCurrent();
    }
}

} // namespace rs
