#include "tests/support/grid_compare.h"

#include <algorithm>

#include "host/embedded/address.h"

namespace tallyweave::testing {

std::string CellName(int row, int column) {
  return embedded::ColumnName(column) + std::to_string(row);
}

::testing::AssertionResult GridsEqual(const host::Grid& expected, const host::Grid& actual,
                                      int first_row, int first_column) {
  if (expected.rows() != actual.rows() || expected.columns() != actual.columns()) {
    return ::testing::AssertionFailure()
           << "size: expected " << expected.rows() << "x" << expected.columns() << ", got "
           << actual.rows() << "x" << actual.columns()
           << "\n  expected: " << ::testing::PrintToString(expected)
           << "\n  got:      " << ::testing::PrintToString(actual);
  }
  for (int r = 1; r <= expected.rows(); ++r) {
    for (int c = 1; c <= expected.columns(); ++c) {
      if (!(expected(r, c) == actual(r, c))) {
        return ::testing::AssertionFailure()
               << CellName(first_row + r - 1, first_column + c - 1) << ": expected "
               << ::testing::PrintToString(expected(r, c)) << ", got "
               << ::testing::PrintToString(actual(r, c));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

host::Grid GridOf(std::initializer_list<std::initializer_list<host::Value>> rows) {
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  host::Grid grid(static_cast<int>(rows.size()), static_cast<int>(columns));
  int r = 1;
  for (const auto& row : rows) {
    int c = 1;
    for (const auto& value : row) grid(r, c++) = value;
    ++r;
  }
  return grid;
}

}  // namespace tallyweave::testing
