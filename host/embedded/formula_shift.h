#pragma once

// A formula's text as it reads in another cell: what a copy pasted elsewhere
// holds, and what a shared formula of a file holds in each of its cells.

#include <string>
#include <string_view>

namespace tallyweave::embedded {

// The formula moved by the offset: relative references shift by it,
// absolute ones ($A$1), texts and the bracketed parts of table references
// ([Q1]) stay; a reference pushed off the sheet becomes #REF!.
std::string ShiftFormula(std::string_view text, int row_offset, int column_offset);

}  // namespace tallyweave::embedded
