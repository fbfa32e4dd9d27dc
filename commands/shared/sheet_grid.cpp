/*
 * Turns a sheet's used range into absolute bounds and a range's values into a grid.
 */
#include "commands/shared/sheet_grid.h"

#include <utility>
#include <variant>

namespace tallyweave::commands::shared {

UsedExtent MeasureUsedRange(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  const int first_row = used->Row();
  const int first_column = used->Column();
  // Rows 3 to 7 have first row 3 and count 5: 3 + 5 - 1 = 7.
  return {first_column, first_row + used->RowCount() - 1, first_column + used->ColumnCount() - 1};
}

host::Grid ReadGrid(host::Range& range) {
  auto value = range.Value();
  if (auto* grid = std::get_if<host::Grid>(&value)) return std::move(*grid);
  host::Grid single(1, 1);
  single(1, 1) = std::move(std::get<host::Value>(value));
  return single;
}

}  // namespace tallyweave::commands::shared
