#pragma once

// Pieces the merge commands share: where a sheet's used range ends, the
// header count as a whole row number, and a range's values as one grid.

#include "host/host.h"

namespace tallyweave::commands::merge {

// A sheet's used range in absolute sheet numbers: its first column, and its
// last row and column (first row or column plus the count, minus 1). The used
// range is the host's: cells with values or with formats of their own.
struct UsedExtent {
  int first_column = 1;
  int last_row = 1;
  int last_column = 1;
};
UsedExtent MeasureUsedRange(host::Sheet& sheet);

// The header count the user entered (0 or more), as a row number. The input
// box accepts fractions; they are taken the way the host's own conversion to
// a whole number takes them, to the nearest whole number with halves to the
// even one (0.5 -> 0, 1.5 -> 2, 2.5 -> 2), so that 2.4 header rows are 2.
// A number beyond the host's 32-bit row counter is an overflow.
int WholeHeaderCount(double entered);

// The values of a range as a grid, also when the range is a single cell.
host::Grid ReadGrid(host::Range& range);

}  // namespace tallyweave::commands::merge
