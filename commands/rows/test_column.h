#pragma once

// What the blank-row commands share: the test whether the active cell stands
// in a table, and the one read of the column that decides which rows move.

#include <optional>

#include "host/host.h"

namespace tallyweave::commands::rows {

// The active cell's current region shares no cell with the active sheet's
// used range (their Intersect is no range).
bool OutsideAnyTable(host::Application& app);

// Rows first_row to last_row of one column of the sheet, read in one grid of
// one column; rows past the sheet's last row are left out, and a first row
// past the last one gives an empty grid. None when the host refuses the read.
std::optional<host::Grid> ReadTestColumn(host::Sheet& sheet, int column, int first_row,
                                         int last_row);

}  // namespace tallyweave::commands::rows
