#pragma once

// Comparing value grids in tests. A failure names the first cell that differs
// by its sheet address, so that a mismatch in a large table reads at once:
//   C7: expected "ab", got 12

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "host/value.h"
#include "tests/support/printers.h"

namespace tallyweave::testing {

// Succeeds when both grids have the same size and the same values. Cell
// addresses in the message count from first_row and first_column, so a grid
// read from a range below the top-left corner of its sheet is reported with
// the sheet's own addresses.
::testing::AssertionResult GridsEqual(const host::Grid& expected, const host::Grid& actual,
                                      int first_row = 1, int first_column = 1);

// A grid written row by row: GridOf({{"Name", "Amount"}, {"ab", 12}}). Rows
// shorter than the longest one are padded with empty values.
host::Grid GridOf(std::initializer_list<std::initializer_list<host::Value>> rows);

// The A1 name of a cell: 3, 7 gives "C7".
std::string CellName(int row, int column);

}  // namespace tallyweave::testing
