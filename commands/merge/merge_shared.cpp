#include "commands/merge/merge_shared.h"

#include <cmath>
#include <limits>
#include <variant>

namespace tallyweave::commands::merge {

UsedExtent MeasureUsedRange(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  const int first_row = used->Row();
  const int first_column = used->Column();
  return {first_column, first_row + used->RowCount() - 1, first_column + used->ColumnCount() - 1};
}

int WholeHeaderCount(double entered) {
  double whole = std::round(entered);  // halves away from zero ...
  if (std::fabs(entered - std::trunc(entered)) == 0.5) {
    whole = 2 * std::round(entered / 2);  // ... except that they go to the even neighbour
  }
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
    throw host::HostError(host::ErrorKind::kOverflow, "the header count is too large");
  }
  return static_cast<int>(whole);
}

host::Grid ReadGrid(host::Range& range) {
  auto value = range.Value();
  if (auto* grid = std::get_if<host::Grid>(&value)) return std::move(*grid);
  host::Grid single(1, 1);
  single(1, 1) = std::move(std::get<host::Value>(value));
  return single;
}

}  // namespace tallyweave::commands::merge
