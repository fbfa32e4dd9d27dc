#pragma once

// The one rule by which the merge commands tell whether a row is already in a
// merge table. A row reads as the text forms of its cells, columns 1 to C,
// joined with nothing between them; two rows are the same row when those
// texts are equal once the spaces around them are dropped.

#include <string>
#include <string_view>

#include "host/value.h"

namespace tallyweave::commands::merge {

// Adds one cell's share of a row text to `text`. An empty cell adds nothing.
// An error value (#N/A, #DIV/0!, ...) has no text form and adds nothing
// either: a row holding one is still compared by its other cells instead of
// ending the merge.
void AppendCellText(const host::Value& value, std::string& text);

// The row text of columns 1 to `columns` of one row of a grid, into `text`
// (which keeps its buffer from row to row).
void RowText(const host::Grid& grid, int row, int columns, std::string& text);

// The part of a row text that the comparison looks at: without leading and
// trailing spaces (U+0020 only; tabs, no-break and ideographic spaces stay).
std::string_view ComparedText(std::string_view row_text);

// Two row texts read the same: equal after dropping the spaces around them,
// exactly and with case.
bool ReadsTheSame(std::string_view a, std::string_view b);

}  // namespace tallyweave::commands::merge
