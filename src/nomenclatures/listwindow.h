#pragma once

// What the article list and the customer list windows share: building their grid from a
// table file and reading the selected row's number text.

#include <optional>
#include <string>

namespace rs {
class Table;
}

namespace rs::ui {

class StringGrid;

// The grid's look as a list: alternate rows light grey, the list font.
void setUpListGrid(StringGrid& grid);

// Rebuilds the list with build and shows it, keeping the selected row where it can (the
// first article or customer otherwise). A failing build leaves an empty list and is thrown on.
void rebuildList(StringGrid& grid, Table& list, void (*build)(Table&));

// The column-0 text of the selected row; nullopt when no data row is selected.
std::optional<std::string> selectedListId(const StringGrid& grid, const Table& list);

} // namespace rs::ui
