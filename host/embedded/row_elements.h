#pragma once

// What moves with a sheet's rows besides its cells: the references of
// formulas and defined names to the moved rows, merged areas, and the
// elements of the sheet the engine keeps as they came from the file
// (hyperlinks, conditional formats, validations, filters, anchors). Every
// row insertion and deletion of the engine, one row or a batch, calls this
// after it has moved the cells themselves.

#include <optional>
#include <string>
#include <string_view>

#include "host/embedded/formula_refs.h"
#include "host/embedded/model.h"
#include "host/embedded/row_map.h"

namespace tallyweave::embedded {

// The formulas of every sheet and the defined names of the workbook follow
// the rows of sheet `sheet_index`, and so do its merged areas. What the
// sheet keeps from its file is left as read, with the map kept beside it
// (SheetData::kept_row_moves) for a store to apply as it writes the sheet.
void MoveRowAnchored(BookData& book, int sheet_index, const RowMap& map);

// A formula with its references to the sheet named `sheet` moved as `map`
// moves that sheet's rows, as the host adjusts them: a cell follows its
// row, a range keeps its end rows that are left and widens by rows inserted
// inside it, whole rows likewise, and a reference whose every row is deleted
// becomes #REF!. A block of columns moving adjusts only references lying
// within those columns; whole rows move only with every column, whole
// columns never. References without a sheet are to `sheet` when `on_sheet`.
// Whether a reference follows the rows as WithRowsMoved moves them: it is
// to that sheet, lies within the moving columns, and is not whole columns.
bool FollowsRows(const FormulaReference& reference, std::string_view sheet, bool on_sheet,
                 const RowMap& map);
std::string WithRowsMoved(std::string_view formula, std::string_view sheet, bool on_sheet,
                          const RowMap& map);

// An area of the sheet that follows its rows the same way, as the ranges of
// hyperlinks, formats and validations do; none when all its rows are gone.
// An area outside the moving columns stays.
std::optional<Area> MovedArea(const Area& area, const RowMap& map);

// The row a boundary between rows moves to, given as the row it lies above:
// a page break or a pane's split goes with the row below it, or, when that
// row is deleted, stays above the first row left below. kMaxRows + 1 when
// it is pushed off the sheet.
int MovedEdge(int row_below, const RowMap& map);

}  // namespace tallyweave::embedded
