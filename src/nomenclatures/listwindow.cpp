#include "nomenclatures/listwindow.h"

#include "nomenclatures/nomenclatures.h"
#include "storage/table.h"
#include "widgets/modal.h"
#include "widgets/stringgrid.h"

#include <QPalette>

#include <algorithm>

namespace rs::ui {

void setUpListGrid(StringGrid& grid) {
    QPalette p = grid.palette();
    p.setColor(QPalette::AlternateBase, QColor(233, 233, 233));
    grid.setPalette(p);
    grid.setFont(pixelFont("Arial", 11));
}

void rebuildList(StringGrid& grid, Table& list, void (*build)(Table&)) {
    const int keep = grid.currentTableRow();
    try {
        build(list);
    } catch (...) {
        list.clear(); // the grid must never show a table the failed load left half-made
        grid.reload();
        throw;
    }
    grid.reload();
    const int last = list.rowCount() - 1;
    if (last >= 1)
        grid.setCurrentTableRow(std::clamp(keep >= 1 ? keep : list.row(), 1, last));
}

std::optional<std::string> selectedListId(const StringGrid& grid, const Table& list) {
    return listIdAt(list, grid.currentTableRow());
}

} // namespace rs::ui
