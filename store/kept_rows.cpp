// The elements a sheet keeps as its file had them, and the parts it links to,
// moved with the rows inserted and deleted since the file was read: each map
// in turn, as the engine made them.

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <sstream>

#include "host/embedded/address.h"
#include "host/embedded/formula_refs.h"
#include "host/embedded/row_elements.h"
#include "host/sheet_names.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

using embedded::Area;
using embedded::RowMap;

namespace {

std::vector<pugi::xml_node> Children(const pugi::xml_node& node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == name) out.push_back(child);
  }
  return out;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && LocalName(child.name()) == name) return child;
  }
  return {};
}

std::optional<long long> Number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string AreaText(const Area& area) {
  std::string text = embedded::CellName(area.first_row, area.first_column);
  if (area.last_row != area.first_row || area.last_column != area.first_column) {
    text += ':' + embedded::CellName(area.last_row, area.last_column);
  }
  return text;
}

// Each element is read once, taken through every map in turn and written
// once: a sheet's rows may have moved thousands of times, one row at a time.

std::optional<int> ChainRow(int row, int column, const KeptRowMoves& moves) {
  for (const auto& map : moves) {
    if (!map->Moves(column)) continue;
    std::optional<int> moved = map->NewRow(row);
    if (!moved) return std::nullopt;
    row = *moved;
  }
  return row;
}

std::optional<Area> ChainArea(Area area, const KeptRowMoves& moves) {
  for (const auto& map : moves) {
    std::optional<Area> moved = embedded::MovedArea(area, *map);
    if (!moved) return std::nullopt;
    area = *moved;
  }
  return area;
}

// The pieces of a list of areas after the moves. A block of columns moving
// through part of an area splits it: the columns within the block move,
// those beside it stay, as the host splits the cells a format or a
// validation covers.
void ChainPieces(std::vector<Area>& pieces, const KeptRowMoves& moves) {
  for (const auto& map : moves) {
    std::vector<Area> next;
    next.reserve(pieces.size());
    for (const Area& area : pieces) {
      const int first = map->FirstColumn(), last = map->LastColumn();
      if (area.last_column < first || area.first_column > last ||
          (area.first_column >= first && area.last_column <= last)) {
        if (std::optional<Area> moved = embedded::MovedArea(area, *map)) next.push_back(*moved);
        continue;
      }
      if (area.first_column < first) {
        Area left = area;
        left.last_column = first - 1;
        next.push_back(left);
      }
      Area within = area;
      within.first_column = std::max(area.first_column, first);
      within.last_column = std::min(area.last_column, last);
      if (std::optional<Area> moved = embedded::MovedArea(within, *map)) next.push_back(*moved);
      if (area.last_column > last) {
        Area right = area;
        right.first_column = last + 1;
        next.push_back(right);
      }
    }
    pieces = std::move(next);
  }
}

// A list of areas as a file writes the cells a format or a validation covers
// ("A2:A9 C4"); what is deleted drops out. Empty when nothing is left; an
// area the list cannot read stays as written. `split`: the list may take
// the pieces of a split area; a single range (a link's, a filter's) rather
// stays whole where a block moves through part of it.
std::string MovedSqref(std::string_view sqref, const KeptRowMoves& moves, bool split) {
  std::string out;
  auto add = [&](const std::string& text) {
    if (!out.empty()) out += ' ';
    out += text;
  };
  while (!sqref.empty()) {
    const std::size_t space = sqref.find(' ');
    const std::string_view word = sqref.substr(0, space);
    sqref.remove_prefix(space == std::string_view::npos ? sqref.size() : space + 1);
    if (word.empty()) continue;
    std::optional<Area> area = embedded::ParseArea(word);
    if (!area) {
      add(std::string(word));
    } else if (split && std::any_of(moves.begin(), moves.end(),
                                    [](const auto& map) { return !map->WholeRows(); })) {
      std::vector<Area> pieces{*area};
      ChainPieces(pieces, moves);
      for (const Area& piece : pieces) add(AreaText(piece));
    } else if (std::optional<Area> moved = ChainArea(*area, moves)) {
      add(AreaText(*moved));
    }
  }
  return out;
}

// The attribute's areas moved; false when none is left.
bool MoveSqrefAttribute(pugi::xml_node node, const char* name, const KeptRowMoves& moves,
                        bool split) {
  pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return true;
  std::string moved = MovedSqref(attribute.value(), moves, split);
  if (moved.empty()) return false;
  attribute.set_value(moved.c_str());
  return true;
}

// own: the formula is on the moved sheet itself, where references without
// a sheet are to it; otherwise only those naming it move. A formula with no
// reference to the sheet ("0", a list of words) is left as it is at once.
std::string MovedFormula(std::string_view formula, std::string_view sheet, bool own,
                         const KeptRowMoves& moves) {
  bool refers = false;
  embedded::RewriteReferences(
      formula, [&](const embedded::FormulaReference& reference) -> std::optional<std::string> {
        if (reference.qualifier.empty()) {
          refers = refers || own;
        } else if (std::optional<std::string> named =
                       embedded::QualifiedSheet(reference.qualifier)) {
          refers = refers || host::SameSheetName(*named, sheet);
        }
        return std::nullopt;
      });
  std::string text(formula);
  if (!refers) return text;
  for (const auto& map : moves) text = embedded::WithRowsMoved(text, sheet, own, *map);
  return text;
}

void MoveFormulaText(pugi::xml_node formula, std::string_view sheet, bool own,
                     const KeptRowMoves& moves) {
  pugi::xml_node text = formula.first_child();
  if (text.type() != pugi::node_pcdata) return;
  text.set_value(MovedFormula(text.value(), sheet, own, moves).c_str());
}

void SetCount(pugi::xml_node list, std::string_view item) {
  if (pugi::xml_attribute count = list.attribute("count")) {
    count = static_cast<unsigned>(Children(list, item).size());
  }
}

// Items whose areas are all deleted go, and a list left empty with them.
void MoveList(pugi::xml_node root, std::string_view list_name, std::string_view item_name,
              const char* ref_attribute, std::string_view sheet, bool own,
              const KeptRowMoves& moves) {
  for (pugi::xml_node list : Children(root, list_name)) {
    for (pugi::xml_node item : Children(list, item_name)) {
      if (own && !MoveSqrefAttribute(item, ref_attribute, moves, true)) {
        RemoveNode(item);
        continue;
      }
      for (const char* formula : {"formula1", "formula2"}) {
        if (pugi::xml_node node = Child(item, formula)) MoveFormulaText(node, sheet, own, moves);
      }
    }
    SetCount(list, item_name);
    if (Children(list, item_name).empty()) RemoveNode(list);
  }
}

void MoveConditionalFormats(pugi::xml_node root, std::string_view sheet, bool own,
                            const KeptRowMoves& moves) {
  for (pugi::xml_node format : Children(root, "conditionalFormatting")) {
    if (own && !MoveSqrefAttribute(format, "sqref", moves, true)) {
      RemoveNode(format);
      continue;
    }
    for (pugi::xml_node rule : Children(format, "cfRule")) {
      for (pugi::xml_node formula : Children(rule, "formula")) {
        MoveFormulaText(formula, sheet, own, moves);
      }
    }
  }
}

// A filter's range and the sorts kept with it, however deep they nest;
// false when the range is gone.
bool MoveFilter(pugi::xml_node node, const KeptRowMoves& moves) {
  if (!MoveSqrefAttribute(node, "ref", moves, false)) return false;
  std::vector<pugi::xml_node> moved{node};  // whose sorts are still to move
  while (!moved.empty()) {
    pugi::xml_node filter = moved.back();
    moved.pop_back();
    for (pugi::xml_node sort : Children(filter, "sortState")) {
      if (MoveSqrefAttribute(sort, "ref", moves, false)) {
        moved.push_back(sort);
      } else {
        RemoveNode(sort);
      }
    }
    for (pugi::xml_node condition : Children(filter, "sortCondition")) {
      if (!MoveSqrefAttribute(condition, "ref", moves, false)) RemoveNode(condition);
    }
  }
  return true;
}

void MoveBreaks(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node breaks : Children(root, "rowBreaks")) {
    for (pugi::xml_node brk : Children(breaks, "brk")) {
      // A break's id counts the rows above it; only whole rows move it.
      std::optional<long long> id = Number(brk.attribute("id").value());
      if (!id || *id < 1 || *id >= embedded::kMaxRows) continue;
      int above = static_cast<int>(*id);
      for (const auto& map : moves) {
        if (!map->WholeRows()) continue;
        above = embedded::MovedEdge(above + 1, *map) - 1;
        if (above < 1 || above >= embedded::kMaxRows) break;
      }
      if (above < 1 || above >= embedded::kMaxRows) {
        RemoveNode(brk);
      } else {
        brk.attribute("id") = above;
      }
    }
    SetCount(breaks, "brk");
    if (pugi::xml_attribute manual = breaks.attribute("manualBreakCount")) {
      unsigned count = 0;
      for (pugi::xml_node brk : Children(breaks, "brk")) count += brk.attribute("man").as_bool();
      manual = count;
    }
    if (Children(breaks, "brk").empty()) RemoveNode(breaks);
  }
}

// A cell attribute follows its row; a cell deleted keeps the place it had.
void MoveCellAttribute(pugi::xml_node node, const char* name, const KeptRowMoves& moves) {
  pugi::xml_attribute attribute = node.attribute(name);
  std::optional<embedded::CellAddress> cell = embedded::ParseCell(attribute.value());
  if (!cell) return;
  if (std::optional<int> row = ChainRow(cell->row, cell->column, moves)) {
    if (*row != cell->row) attribute.set_value(embedded::CellName(*row, cell->column).c_str());
  }
}

// The frozen rows are those from the first down to the last frozen one:
// rows inserted among them are frozen too, rows inserted right below them
// come into the scrolling part. When every frozen row is deleted the pane
// stays as it was.
void MovePane(pugi::xml_node pane, const RowMap& map) {
  std::string_view state = pane.attribute("state").value();
  std::optional<long long> split = Number(pane.attribute("ySplit").value());
  if (!map.WholeRows() || (state != "frozen" && state != "frozenSplit") || !split || *split < 1 ||
      *split >= embedded::kMaxRows) {
    return;
  }
  std::optional<std::pair<int, int>> frozen = map.NewRun(1, static_cast<int>(*split));
  if (!frozen || frozen->second >= embedded::kMaxRows) return;
  const int rows = frozen->second;
  pane.attribute("ySplit") = rows;
  pugi::xml_attribute top_left = pane.attribute("topLeftCell");
  if (std::optional<embedded::CellAddress> top = embedded::ParseCell(top_left.value())) {
    // Unscrolled, the lower part starts right below the frozen rows;
    // scrolled, at the row it showed first.
    std::optional<int> row =
        top->row == *split + 1 ? std::optional<int>(rows + 1) : map.NewRow(top->row);
    if (row && *row > rows) top_left.set_value(embedded::CellName(*row, top->column).c_str());
  }
}

// A view's pane and selections: a sheet view's, or a custom view's.
void MoveView(pugi::xml_node view, const KeptRowMoves& moves) {
  if (pugi::xml_node pane = Child(view, "pane")) {
    for (const auto& map : moves) MovePane(pane, *map);
  }
  for (pugi::xml_node selection : Children(view, "selection")) {
    MoveCellAttribute(selection, "activeCell", moves);
    if (pugi::xml_attribute sqref = selection.attribute("sqref")) {
      std::string moved = MovedSqref(sqref.value(), moves, true);
      if (!moved.empty()) sqref.set_value(moved.c_str());
    }
  }
}

void MoveViews(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node views : Children(root, "sheetViews")) {
    for (pugi::xml_node view : Children(views, "sheetView")) MoveView(view, moves);
  }
  // A custom view keeps a pane, selections, page breaks and a filter of its own.
  for (pugi::xml_node views : Children(root, "customSheetViews")) {
    for (pugi::xml_node view : Children(views, "customSheetView")) {
      MoveView(view, moves);
      MoveBreaks(view, moves);
      for (pugi::xml_node filter : Children(view, "autoFilter")) {
        if (!MoveFilter(filter, moves)) RemoveNode(filter);
      }
    }
  }
}

// The node after `node` and all below it, in document order, within `root`;
// none at the end of `root`.
pugi::xml_node NextOutside(pugi::xml_node node, const pugi::xml_node& root) {
  for (; node != root; node = node.parent()) {
    if (pugi::xml_node next = node.next_sibling()) return next;
  }
  return {};
}

// The extensions later versions of the host write for conditional formats
// and validations that refer to other sheets, and for sparklines: each item
// has its cells in an sqref element and its formulas in f elements, at
// any depth.
void MoveFormulaElements(pugi::xml_node node, std::string_view sheet, bool own,
                         const KeptRowMoves& moves) {
  for (pugi::xml_node at = node.first_child(); at;) {
    if (at.type() == pugi::node_element) {
      if (LocalName(at.name()) == "f") {
        MoveFormulaText(at, sheet, own, moves);
      } else if (at.first_child()) {
        at = at.first_child();
        continue;
      }
    }
    at = NextOutside(at, node);
  }
}

bool HasElement(const pugi::xml_node& node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element) return true;
  }
  return false;
}

// One item placed on the sheet's cells: false when all of them are deleted.
bool MovePlaced(pugi::xml_node item, std::string_view sheet, bool own, const KeptRowMoves& moves) {
  pugi::xml_node sqref = Child(item, "sqref");
  if (own && sqref) {
    std::string moved = MovedSqref(sqref.child_value(), moves, true);
    if (moved.empty()) return false;
    sqref.text() = moved.c_str();
  }
  MoveFormulaElements(item, sheet, own, moves);
  return true;
}

void MoveExtensions(pugi::xml_node root, std::string_view sheet, bool own,
                    const KeptRowMoves& moves) {
  for (pugi::xml_node list : Children(root, "extLst")) {
    for (pugi::xml_node ext : Children(list, "ext")) {
      for (pugi::xml_node group : Children(ext, "conditionalFormattings")) {
        for (pugi::xml_node item : Children(group, "conditionalFormatting")) {
          if (!MovePlaced(item, sheet, own, moves)) RemoveNode(item);
        }
        if (!HasElement(group)) RemoveNode(group);
      }
      for (pugi::xml_node group : Children(ext, "dataValidations")) {
        for (pugi::xml_node item : Children(group, "dataValidation")) {
          if (!MovePlaced(item, sheet, own, moves)) RemoveNode(item);
        }
        SetCount(group, "dataValidation");
        if (Children(group, "dataValidation").empty()) RemoveNode(group);
      }
      for (pugi::xml_node groups : Children(ext, "sparklineGroups")) {
        for (pugi::xml_node group : Children(groups, "sparklineGroup")) {
          // The group's own formula is the range of its dates.
          for (pugi::xml_node dates : Children(group, "f")) {
            MoveFormulaText(dates, sheet, own, moves);
          }
          pugi::xml_node lines = Child(group, "sparklines");
          for (pugi::xml_node line : Children(lines, "sparkline")) {
            if (!MovePlaced(line, sheet, own, moves)) RemoveNode(line);
          }
          if (Children(lines, "sparkline").empty()) RemoveNode(group);
        }
        if (!HasElement(groups)) RemoveNode(groups);
      }
      if (!HasElement(ext)) RemoveNode(ext);
    }
    if (!HasElement(list)) RemoveNode(list);
  }
}

// own: the moves are this very sheet's rows; otherwise another sheet's,
// which only formulas naming it follow.
void MoveSheet(pugi::xml_node root, std::string_view sheet, bool own, const KeptRowMoves& moves) {
  MoveConditionalFormats(root, sheet, own, moves);
  MoveList(root, "dataValidations", "dataValidation", "sqref", sheet, own, moves);
  MoveExtensions(root, sheet, own, moves);
  if (!own) return;
  for (pugi::xml_node links : Children(root, "hyperlinks")) {
    for (pugi::xml_node link : Children(links, "hyperlink")) {
      if (!MoveSqrefAttribute(link, "ref", moves, false)) RemoveNode(link);
    }
    if (Children(links, "hyperlink").empty()) RemoveNode(links);
  }
  MoveList(root, "protectedRanges", "protectedRange", "sqref", sheet, own, moves);
  MoveList(root, "ignoredErrors", "ignoredError", "sqref", sheet, own, moves);
  for (const char* filtered : {"autoFilter", "sortState"}) {
    for (pugi::xml_node node : Children(root, filtered)) {
      if (!MoveFilter(node, moves)) RemoveNode(node);
    }
  }
  MoveBreaks(root, moves);
  MoveViews(root, moves);
}

// --- Linked parts ------------------------------------------------------------

void MoveComments(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node list : Children(root, "commentList")) {
    for (pugi::xml_node comment : Children(list, "comment")) {
      std::optional<embedded::CellAddress> cell =
          embedded::ParseCell(comment.attribute("ref").value());
      if (!cell) continue;
      if (std::optional<int> row = ChainRow(cell->row, cell->column, moves)) {
        if (*row != cell->row) {
          comment.attribute("ref").set_value(embedded::CellName(*row, cell->column).c_str());
        }
      } else {
        RemoveNode(comment);  // a note goes with its cell
      }
    }
  }
}

// The threads of comments of later versions, beside the notes that stand
// for them: each comment and reply names its cell.
void MoveThreadedComments(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node comment : Children(root, "threadedComment")) {
    std::optional<embedded::CellAddress> cell =
        embedded::ParseCell(comment.attribute("ref").value());
    if (!cell) continue;
    if (std::optional<int> row = ChainRow(cell->row, cell->column, moves)) {
      if (*row != cell->row) {
        comment.attribute("ref").set_value(embedded::CellName(*row, cell->column).c_str());
      }
    } else {
      RemoveNode(comment);
    }
  }
}

// The shapes of notes: the cell in Row and Column, from 0, and the box in
// Anchor ("column, offset, row, offset, column, offset, row, offset"), which
// moves by as many rows as its cell. Shapes may stand in groups at any depth.
void MoveNoteShapes(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node child = root.first_child(); child;) {
    if (child.type() == pugi::node_element) {
      pugi::xml_node data = Child(child, "ClientData");
      std::optional<long long> row = Number(Child(data, "Row").child_value());
      std::optional<long long> column = Number(Child(data, "Column").child_value());
      if (data && row && column && *row >= 0 && *row < embedded::kMaxRows && *column >= 0 &&
          *column < embedded::kMaxColumns) {
        std::optional<int> moved =
            ChainRow(static_cast<int>(*row) + 1, static_cast<int>(*column) + 1, moves);
        if (!moved) {
          pugi::xml_node next = NextOutside(child, root);
          RemoveNode(child);
          child = next;
          continue;
        }
        const long long by = *moved - 1 - *row;
        if (by != 0) {
          Child(data, "Row").text() = *moved - 1;
          if (pugi::xml_node anchor = Child(data, "Anchor")) {
            std::vector<long long> numbers;
            std::stringstream parts{std::string(anchor.child_value())};
            for (std::string part; std::getline(parts, part, ',');) {
              if (std::optional<long long> n = Number(part)) numbers.push_back(*n);
            }
            if (numbers.size() == 8) {
              // The file's numbers are held to the sheet before the move
              // is added: any long long may be written there.
              auto shifted = [&](long long anchored) {
                constexpr long long kLast = embedded::kMaxRows - 1LL;
                return std::clamp(std::clamp(anchored, 0LL, kLast) + by, 0LL, kLast);
              };
              numbers[2] = shifted(numbers[2]);
              numbers[6] = shifted(numbers[6]);
              std::string text;
              for (std::size_t i = 0; i < numbers.size(); ++i) {
                text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
              }
              anchor.text() = text.c_str();
            }
          }
        }
      } else if (!data && child.first_child()) {
        child = child.first_child();
        continue;
      }
    }
    child = NextOutside(child, root);
  }
}

// A drawing's anchor marker (from, to): a column and a row counted from 0,
// each with an offset into it. A marker in a deleted row lands at the top of
// the first row left below.
struct Marker {
  pugi::xml_node node;
  long long column = 0, row = 0;
  bool at_top = false;  // its offset into the row is dropped
};

std::optional<Marker> ReadMarker(pugi::xml_node anchor, std::string_view name) {
  pugi::xml_node node = Child(anchor, name);
  std::optional<long long> column = Number(Child(node, "col").child_value());
  std::optional<long long> row = Number(Child(node, "row").child_value());
  if (!node || !column || !row || *row < 0 || *row >= embedded::kMaxRows || *column < 0 ||
      *column >= embedded::kMaxColumns) {
    return std::nullopt;
  }
  return Marker{node, *column, *row};
}

void WriteMarker(const Marker& marker) {
  Child(marker.node, "row").text() = marker.row;
  if (marker.at_top) Child(marker.node, "rowOff").text() = 0;
}

void MoveMarker(Marker& marker, const RowMap& map) {
  const int row = static_cast<int>(marker.row) + 1;
  if (std::optional<int> moved = map.NewRow(row)) {
    marker.row = *moved - 1;
  } else {
    marker.row = std::min(embedded::MovedEdge(row, map), embedded::kMaxRows) - 1;
    marker.at_top = true;
  }
}

void MoveDrawing(pugi::xml_node root, const KeptRowMoves& moves) {
  for (pugi::xml_node anchor : root.children()) {
    if (anchor.type() != pugi::node_element) continue;
    std::string_view kind = LocalName(anchor.name());
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor") continue;
    std::string_view edit_as = anchor.attribute("editAs").value();
    if (edit_as == "absolute") continue;  // neither moves nor sizes with cells
    std::optional<Marker> from = ReadMarker(anchor, "from");
    std::optional<Marker> to = ReadMarker(anchor, "to");
    if (!from) continue;
    const long long from_row = from->row, to_row = to ? to->row : 0;
    for (const auto& map : moves) {
      if (!map->Moves(static_cast<int>(from->column) + 1)) continue;
      if (to && !map->Moves(static_cast<int>(to->column) + 1)) continue;
      const long long before = from->row;
      MoveMarker(*from, *map);
      if (!to) continue;
      if (edit_as == "oneCell") {
        // Moves with its cell, keeping its size.
        to->row = std::clamp(to->row + (from->row - before), 0LL, embedded::kMaxRows - 1LL);
      } else {
        MoveMarker(*to, *map);
      }
    }
    if (from->row != from_row || from->at_top) WriteMarker(*from);
    if (to && (to->row != to_row || to->at_top)) WriteMarker(*to);
  }
}

// A table keeps at least one row between its header and totals rows: with
// every row of its body deleted, the row below comes into it, as the host
// leaves a table one empty row. Its filter covers all but the totals rows.
void MoveTable(pugi::xml_node root, const KeptRowMoves& moves) {
  pugi::xml_attribute ref = root.attribute("ref");
  std::optional<Area> area = ref ? embedded::ParseArea(ref.value()) : std::nullopt;
  std::optional<Area> moved = area ? ChainArea(*area, moves) : std::nullopt;
  if (!moved) return;
  const long long header = Number(root.attribute("headerRowCount").value()).value_or(1);
  const long long totals = Number(root.attribute("totalsRowCount").value()).value_or(0);
  if (header < 0 || header > 1 || totals < 0 || totals > 1) return;
  const int least = moved->first_row + static_cast<int>(header + totals);
  moved->last_row = std::min(std::max(moved->last_row, least), embedded::kMaxRows);
  ref.set_value(AreaText(*moved).c_str());
  if (pugi::xml_attribute filter = Child(root, "autoFilter").attribute("ref")) {
    Area filtered = *moved;
    filtered.last_row -= static_cast<int>(totals);
    filter.set_value(AreaText(filtered).c_str());
  }
}

// A pivot table on the sheet: the cells it takes.
void MovePivotTable(pugi::xml_node root, const KeptRowMoves& moves) {
  pugi::xml_attribute ref = Child(root, "location").attribute("ref");
  std::optional<Area> area = ref ? embedded::ParseArea(ref.value()) : std::nullopt;
  std::optional<Area> moved = area ? ChainArea(*area, moves) : std::nullopt;
  if (moved) ref.set_value(AreaText(*moved).c_str());
}

// Every f element of a chart names the cells it draws, with their sheet.
void MoveChart(pugi::xml_node root, std::string_view sheet, const KeptRowMoves& moves) {
  MoveFormulaElements(root, sheet, false, moves);
}

// A pivot cache's source range on a sheet.
void MovePivotSource(pugi::xml_node root, std::string_view sheet, const KeptRowMoves& moves) {
  pugi::xml_node source = Child(Child(root, "cacheSource"), "worksheetSource");
  pugi::xml_attribute ref = source.attribute("ref");
  if (!ref || !host::SameSheetName(source.attribute("sheet").value(), sheet)) return;
  std::optional<Area> area = embedded::ParseArea(ref.value());
  std::optional<Area> moved = area ? ChainArea(*area, moves) : std::nullopt;
  if (moved) ref.set_value(AreaText(*moved).c_str());
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::optional<std::string> Reparsed(const std::string& data,
                                    const std::function<void(pugi::xml_node)>& move) {
  pugi::xml_document doc;
  constexpr unsigned kFlags = pugi::parse_default | pugi::parse_declaration |
                              pugi::parse_ws_pcdata_single | pugi::parse_comments;
  if (!doc.load_buffer(data.data(), data.size(), kFlags)) return std::nullopt;
  move(doc.document_element());
  std::string out;
  StringWriter writer(out);
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

}  // namespace

void MoveKeptRows(pugi::xml_node worksheet, std::string_view sheet, bool own,
                  const KeptRowMoves& moves) {
  if (!moves.empty()) MoveSheet(worksheet, sheet, own, moves);
}

std::optional<std::string> MovedLinkedPart(const std::string& type, const std::string& data,
                                           const KeptRowMoves& moves) {
  void (*move)(pugi::xml_node, const KeptRowMoves&) = nullptr;
  if (TypeIs(type, "comments")) move = MoveComments;
  if (TypeIs(type, "threadedComment")) move = MoveThreadedComments;
  if (TypeIs(type, "vmlDrawing")) move = MoveNoteShapes;
  if (TypeIs(type, "drawing")) move = MoveDrawing;
  if (TypeIs(type, "table")) move = MoveTable;
  if (TypeIs(type, "pivotTable")) move = MovePivotTable;
  if (move == nullptr || moves.empty()) return std::nullopt;
  return Reparsed(data, [&](pugi::xml_node root) { move(root, moves); });
}

std::optional<std::string> MovedReferringPart(const std::string& content_type,
                                              const std::string& data,
                                              const SheetRowMoves& sheets) {
  void (*move)(pugi::xml_node, std::string_view, const KeptRowMoves&) = nullptr;
  if (EndsWith(content_type, ".chart+xml")) move = MoveChart;
  if (EndsWith(content_type, ".pivotCacheDefinition+xml")) move = MovePivotSource;
  if (move == nullptr || sheets.empty()) return std::nullopt;
  return Reparsed(data, [&](pugi::xml_node root) {
    for (const auto& [sheet, moves] : sheets) move(root, sheet, *moves);
  });
}

}  // namespace tallyweave::store::detail
