/*
 * Tests where the active cell stands and reads one column for the row commands; a host failure in
 * the test reaches the caller, a refused read gives none.
 */
#include "commands/rows/test_column.h"

#include <algorithm>

#include "commands/shared/sheet_grid.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands::rows {

bool OutsideAnyTable(host::Application& app) {
  const auto region = app.ActiveCell()->CurrentRegion();
  const auto used = app.ActiveSheet()->UsedRange();
  return app.Intersect(*region, *used) == nullptr;
}

std::optional<host::Grid> ReadTestColumn(host::Sheet& sheet, int column, int first_row,
                                         int last_row) {
  std::optional<host::Grid> grid;
  skip::Assign(grid, [&]() -> std::optional<host::Grid> {
    last_row = std::min(last_row, sheet.AllCells()->RowCount());
    // Rows 5 to 14 make a height of 14 - 5 + 1 = 10; rows 5 to 4 would make 0.
    if (first_row > last_row) return host::Grid(0, 1);
    const auto cells = sheet.Cells(first_row, column)->Resize(last_row - first_row + 1, 1);
    return shared::ReadGrid(*cells);
  });
  return grid;
}

}  // namespace tallyweave::commands::rows
