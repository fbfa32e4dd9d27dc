#pragma once

// How the commands measure a sheet and read its cells: where the used range
// ends, and a range's values as one grid.

#include "host/host.h"

namespace tallyweave::commands::shared {

// A sheet's used range in absolute sheet numbers: its first column, and its
// last row and column (first row or column plus the count, minus 1). The used
// range is the host's: cells with values or with formats of their own.
struct UsedExtent {
  int first_column = 1;
  int last_row = 1;
  int last_column = 1;
};
UsedExtent MeasureUsedRange(host::Sheet& sheet);

// The values of a range as a grid, also when the range is a single cell,
// whose Value the host gives as one value.
host::Grid ReadGrid(host::Range& range);

}  // namespace tallyweave::commands::shared
