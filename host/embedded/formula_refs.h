#pragma once

// The references of a formula as the host writes them in A1 style: a cell
// (B7, $B$7), a rectangle (A5:C9), whole rows (5:9) or whole columns (A:C),
// each optionally after a sheet and "!". One scan finds them for every rule
// that rewrites formulas (a shared formula's copies, rows moved), passing
// over texts in double quotes, quoted sheet names, the bracketed parts of
// table references and names of functions that read like cells (LOG10).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/embedded/address.h"

namespace tallyweave::embedded {

struct FormulaReference {
  enum class Kind { kCell, kArea, kRows, kColumns };
  Kind kind = Kind::kCell;
  // The sheet before the "!" as written, quotes and all; empty when the
  // reference has none and so is to the formula's own sheet.
  std::string_view qualifier;
  // kCell: first only. kRows: only the rows and their dollars count,
  // kColumns only the columns.
  CellAddress first, last;
};

// The name of the one sheet of this workbook a qualifier names, quotes
// taken off; none for a qualifier naming another workbook ("[1]Sheet1") or
// a run of sheets ("Sheet1:Sheet3").
std::optional<std::string> QualifiedSheet(std::string_view qualifier);

// A reference's address as the host writes it, dollars kept, without its sheet.
std::string AddressText(const FormulaReference& reference);

// The formula with each reference's address (not its sheet) replaced by what
// `rewrite` returns for it; none keeps it as written.
using ReferenceRewrite = std::function<std::optional<std::string>(const FormulaReference&)>;
std::string RewriteReferences(std::string_view formula, const ReferenceRewrite& rewrite);

// The formula as it reads moved by the offset to another cell (a copy
// pasted there, a shared formula's other cells): relative references shift
// by it, absolute ones ($A$1) stay, and one moved off the sheet becomes #REF!.
std::string ShiftFormula(std::string_view formula, int row_offset, int column_offset);

}  // namespace tallyweave::embedded
