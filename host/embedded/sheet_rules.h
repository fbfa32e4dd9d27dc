#pragma once

// The rules of one worksheet's cells, on the plain model: which cells are in
// use, the current region, where Ctrl+arrow lands, and how inserting and
// deleting move rows and blocks of cells. No handles and no workbook state
// here; the seam classes call these and add the host's bookkeeping.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "host/embedded/formats.h"
#include "host/embedded/model.h"
#include "host/embedded/row_map.h"
#include "host/value.h"

namespace tallyweave::embedded {

// --- Reading ---------------------------------------------------------------

const CellData* FindCell(const SheetData& sheet, int row, int column);
const host::Value& ValueAt(const SheetData& sheet, int row, int column);
const std::string* FormulaAt(const SheetData& sheet, int row, int column);

// A cell is filled when it holds a value (the empty text counts) or a
// formula. Filled cells bound the current region and stop Ctrl+arrow.
bool IsFilled(const SheetData& sheet, int row, int column);

// The used range: the smallest rectangle holding every cell that is filled or
// has a format other than the default. A1 on a sheet with no such cell.
Area UsedArea(const SheetData& sheet);
// The same rectangle, or none on a sheet with no such cell.
std::optional<Area> UsedCells(const SheetData& sheet);

// The current region around one cell: the rectangle grown while any cell
// bordering it, corners included, is filled. An empty cell with no filled
// neighbour is its own region.
Area CurrentRegion(const SheetData& sheet, int row, int column);

// Ctrl+arrow from a cell: along a run of filled cells to its last one; from
// an empty cell or the end of a run to the next filled cell; to the sheet's
// edge when there is none.
enum class Step { kUp, kDown, kLeft, kRight };
std::pair<int, int> EndCell(const SheetData& sheet, int row, int column, Step step);

std::optional<Area> Overlap(const Area& a, const Area& b);

host::Grid ReadGrid(const SheetData& sheet, const Area& area);

// --- Writing values --------------------------------------------------------
// Values replace what the cells held, formulas included; formats stay.

// What the host stores for a written value. A text is taken as if it were
// typed into the cell, unless the cell is formatted as text ("@"): the empty
// text leaves the cell empty, a text that reads as a number as a whole is that
// number, TRUE and FALSE in any case are truth values, and the text of an
// error value is that error. Other typed forms (dates, percentages, thousands
// separators) stay texts here.
host::Value AsEntered(const host::Value& value, bool text_format);

// The grid as the host stores it into `area`, or none when it stores every
// value as given.
std::optional<host::Grid> GridAsEntered(const SheetData& sheet, const Area& area,
                                        const host::Grid& grid, const std::vector<Format>& formats);

// The grid as a literal write stores it: every value as given, but a text of
// no characters is no value, so its cell stays empty. None when nothing
// changes.
std::optional<host::Grid> GridAsIs(const host::Grid& grid);

void FillValue(SheetData& sheet, const Area& area, const host::Value& value);
// From the top-left cell; cells of the area beyond the grid get #N/A and
// values beyond the area are dropped.
void WriteGrid(SheetData& sheet, const Area& area, const host::Grid& grid);

// --- Copied cells ----------------------------------------------------------

// Cells taken out of a sheet: row i, column j of the block is cells[i][j],
// counted from 0, formula columns from 1 relative to the block. Rows past the
// end of `rows` and cells past the end of a row are default cells.
struct CellBlock {
  int row_count = 0;
  int column_count = 0;
  std::vector<RowData> rows;
  // The cell the block's formulas were written for: pasted elsewhere, their
  // relative references move by the difference, as the host's paste moves them.
  int origin_row = 1;
  int origin_column = 1;
  // The merged areas lying wholly inside the block, rows and columns from 1
  // within it.
  std::vector<Area> merged;
};

CellBlock CopyBlock(const SheetData& sheet, const Area& area);
void RemapFormats(CellBlock& block, const std::function<std::uint32_t(std::uint32_t)>& map);

enum class PastePart { kAll, kValues, kFormats };
// The block over the cells from (row, column); the caller checks that it fits.
// Row heights come along only when asked for (whole rows were copied). A
// paste of everything or of the formats brings the block's merged areas,
// replacing those the pasted cells overlap.
void PasteBlock(SheetData& sheet, int row, int column, const CellBlock& block, PastePart part,
                bool with_heights);

// --- Moving cells ----------------------------------------------------------

// Whether inserting `count` rows (or cells shifted down) in the given columns
// keeps every filled cell on the sheet; the host refuses to push them off.
bool RowsFit(const SheetData& sheet, int count, int first_column, int last_column);
bool ColumnsFit(const SheetData& sheet, int count, int first_row, int last_row);

// Rows move on one sheet of a workbook, and what is anchored to them moves
// along (MoveRowAnchored): formulas and names of every sheet that refer to
// them, merged areas, the sheet's kept elements.
//
// Whole rows: the rows from `at` move down by `count`. The new rows take the
// formats and height of the row above, as the host inserts by default.
void InsertRows(BookData& book, int sheet_index, int at, int count, bool format_from_above);
void DeleteRows(BookData& book, int sheet_index, int first_row, int last_row);

// A batch of whole rows in one pass over the sheet, with the result of
// inserting or deleting them one at a time from the bottom up: an insertion
// puts its empty rows above each point, formatted like the row above that
// point as InsertRows does; a deletion takes its runs out. What is anchored
// to rows moves once, by the whole map, as it would row by row. The map moves
// whole rows.
void MoveRows(BookData& book, int sheet_index, const RowMap& map);
// Whether the insertion keeps every filled cell on the sheet.
bool RowsFit(const SheetData& sheet, const RowMap& insertion);

// A copied block inserted above many rows at once, with the result of
// inserting it at each row from the bottom up, one at a time. `map` is an
// insertion of the block's height (RowMap::Insertion) at each row, in the
// block's columns or as whole rows. First the cells of the moving columns
// and the merged areas move as the map says, leaving its inserted rows
// empty; then each run of inserted rows gets its copies, whose formulas
// read as the host wrote them when pasting at that row, before the
// insertions above it moved the copy down. The sheet's other row-anchored
// elements move between the two (MoveRowAnchored), so that they see the
// cells that were there and not the copies.
void MoveRowsForCopies(SheetData& sheet, const RowMap& map);
void PasteCopies(SheetData& sheet, const RowMap& map, const CellBlock& block, bool with_heights);

// A block of cells: the cells from the block down, in its columns only, move
// down by its height; the new cells take the formats of the cells above.
void InsertCellsDown(BookData& book, int sheet_index, const Area& block, bool format_from_above);
void DeleteCellsUp(BookData& book, int sheet_index, const Area& block);
// The same sideways; a block of whole columns also moves column widths.
void InsertCellsRight(SheetData& sheet, const Area& block, bool format_from_left);
void DeleteCellsLeft(SheetData& sheet, const Area& block);

// --- Formats ---------------------------------------------------------------

// Borders.LineStyle: every edge of every cell of the area, so that the inner
// lines are drawn as well as the outline. 0 clears them.
void SetLineStyle(SheetData& sheet, const Area& area, std::vector<Format>& formats,
                  FormatTable& table, int line_style);
void SetRowHeights(SheetData& sheet, int first_row, int last_row, double points);

}  // namespace tallyweave::embedded
