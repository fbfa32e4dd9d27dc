/*
 * Carries an insertion or deletion of rows into whatever names those rows. MoveRowAnchored drives
 * it once the cells have moved: it adjusts the sheet's merged areas, then passes the formulas of
 * the book's sheets and its defined names through WithRowsMoved. For a reference found there,
 * FollowsRows decides whether it is concerned and MovedReference gives its new text. MovedArea and
 * MovedEdge apply the same RowMap to plain areas and boundaries, and leave the book alone.
 */
#include "host/embedded/row_elements.h"

#include <algorithm>
#include <memory>

#include "host/embedded/formula_refs.h"
#include "host/sheet_names.h"

namespace tallyweave::embedded {

namespace {

// An empty result means the reference keeps its text as written; "#REF!" means none of its rows is
// left.
std::optional<std::string> MovedReference(const FormulaReference& reference, const RowMap& map) {
  using Kind = FormulaReference::Kind;
  FormulaReference moved = reference;
  if (reference.kind == Kind::kCell) {
    std::optional<int> row = map.NewRow(reference.first.row);
    if (!row) return "#REF!";
    if (*row == reference.first.row) return std::nullopt;
    moved.first.row = *row;
    return AddressText(moved);
  }
  // The sides keep their dollars wherever the top row is written.
  CellAddress& top = reference.first.row <= reference.last.row ? moved.first : moved.last;
  // The ends may be written in either order, but NewRun needs the smaller row first. For A$9:A2
  // the top is the second side: a row inserted at 5 leaves it at 2 and turns the other into $10.
  CellAddress& bottom = &top == &moved.first ? moved.last : moved.first;
  std::optional<std::pair<int, int>> run = map.NewRun(top.row, bottom.row);
  if (!run) return "#REF!";
  if (run->first == top.row && run->second == bottom.row) return std::nullopt;
  top.row = run->first;
  bottom.row = run->second;
  return AddressText(moved);
}

void MoveMerged(SheetData& sheet, const RowMap& map) {
  std::vector<Area> kept;
  for (const Area& area : sheet.merged) {
    if (!map.Moves(area.first_column) || !map.Moves(area.last_column)) {
      kept.push_back(area);
      continue;
    }
    // Cells shifted down into a merged area from above it leave the area
    // where it is; a block cannot be pushed into one.
    if (!map.WholeRows() && !map.IsDeletion()) {
      // Just the top row is mapped and the height is kept, so two rows inserted at 4 leave an area
      // on rows 3 to 5 as it is, where MovedArea would widen it to 3 to 7.
      std::optional<int> top = map.NewRow(area.first_row);
      if (!top) continue;
      Area shifted = area;
      shifted.first_row = *top;
      shifted.last_row = std::min(*top + (area.last_row - area.first_row), kMaxRows);
      kept.push_back(shifted);
      continue;
    }
    // Whole rows and deletions do widen or shrink the area, and one with no row left is dropped.
    if (std::optional<Area> moved = MovedArea(area, map)) kept.push_back(*moved);
  }
  sheet.merged = std::move(kept);
}

}  // namespace

bool FollowsRows(const FormulaReference& reference, std::string_view sheet, bool on_sheet,
                 const RowMap& map) {
  if (reference.qualifier.empty()) {
    if (!on_sheet) return false;
  } else {
    std::optional<std::string> named = QualifiedSheet(reference.qualifier);
    if (!named || !host::SameSheetName(*named, sheet)) return false;
  }
  using Kind = FormulaReference::Kind;
  switch (reference.kind) {
    case Kind::kCell:
      return map.Moves(reference.first.column);
    case Kind::kArea:
      return map.Moves(reference.first.column) && map.Moves(reference.last.column);
    case Kind::kRows:
      return map.WholeRows();
    case Kind::kColumns:
      return false;
  }
  return false;
}

std::string WithRowsMoved(std::string_view formula, std::string_view sheet, bool on_sheet,
                          const RowMap& map) {
  return RewriteReferences(formula,
                           [&](const FormulaReference& reference) -> std::optional<std::string> {
                             if (!FollowsRows(reference, sheet, on_sheet, map)) return std::nullopt;
                             return MovedReference(reference, map);
                           });
}

std::optional<Area> MovedArea(const Area& area, const RowMap& map) {
  if (!map.Moves(area.first_column) || !map.Moves(area.last_column)) return area;
  std::optional<std::pair<int, int>> run = map.NewRun(area.first_row, area.last_row);
  if (!run) return std::nullopt;
  Area moved = area;
  moved.first_row = run->first;
  moved.last_row = run->second;
  return moved;
}

int MovedEdge(int row_below, const RowMap& map) {
  if (std::optional<int> row = map.NewRow(row_below)) return *row;
  if (!map.IsDeletion()) return kMaxRows + 1;
  if (row_below <= 1) return 1;
  // The rows above the edge that survive are counted. With 4 to 6 deleted, an edge above 5 asks
  // for the run 1 to 4, gets 1 to 3 and returns 4, which is where row 7 lands.
  std::optional<std::pair<int, int>> above = map.NewRun(1, row_below - 1);
  return above ? above->second + 1 : 1;
}

void MoveRowAnchored(BookData& book, int sheet_index, const RowMap& map) {
  if (map.Steps().empty()) return;
  SheetData& moved = book.sheets[sheet_index];
  MoveMerged(moved, map);
  const std::string name = moved.name;
  for (int index = 0; index < static_cast<int>(book.sheets.size()); ++index) {
    const bool on_sheet = index == sheet_index;
    for (RowData& row : book.sheets[index].rows) {
      for (FormulaCell& formula : row.formulas) {
        // Only a sheet's name can lead a formula elsewhere to this one.
        if (!on_sheet && formula.text.find('!') == std::string::npos) continue;
        formula.text = WithRowsMoved(formula.text, name, on_sheet, map);
      }
    }
  }
  for (DefinedName& defined : book.defined_names) {
    // A defined name sits on no sheet, so a reference in it without a sheet name is left alone.
    defined.refers_to = WithRowsMoved(defined.refers_to, name, false, map);
  }
  if (!moved.kept_xml.empty() || !moved.store_part.empty()) {
    // Each map counts rows as the moves before it left them, so the list has to be applied in this
    // order.
    moved.kept_row_moves.push_back(std::make_shared<const RowMap>(map));
  }
}

}  // namespace tallyweave::embedded
