#include "host/embedded/sheet_rules.h"

#include <algorithm>
#include <unordered_map>

#include "host/embedded/address.h"
#include "host/embedded/formula_refs.h"
#include "host/embedded/row_elements.h"
#include "host/utf8.h"

namespace tallyweave::embedded {

namespace {

template <class T>
int Size(const std::vector<T>& items) {
  return static_cast<int>(items.size());
}

const host::Value& EmptyValue() {
  static const host::Value empty;
  return empty;
}

bool IsDefault(const CellData& cell) { return cell.value.is_empty() && cell.format == 0; }
bool InUse(const CellData& cell) { return !IsDefault(cell); }

bool IsDefault(const RowData& row) { return row == RowData{}; }

void TrimCells(RowData& row) {
  while (!row.cells.empty() && IsDefault(row.cells.back())) row.cells.pop_back();
}

void TrimRows(SheetData& sheet) {
  while (!sheet.rows.empty() && IsDefault(sheet.rows.back())) sheet.rows.pop_back();
}

const RowData* FindRow(const SheetData& sheet, int row) {
  return (row >= 1 && row <= Size(sheet.rows)) ? &sheet.rows[row - 1] : nullptr;
}

RowData& RowForWrite(SheetData& sheet, int row) {
  if (Size(sheet.rows) < row) sheet.rows.resize(row);
  return sheet.rows[row - 1];
}

CellData& CellForWrite(RowData& row, int column) {
  if (Size(row.cells) < column) row.cells.resize(column);
  return row.cells[column - 1];
}

// The last column of a row that holds anything: a stored cell or a formula.
int StoredWidth(const RowData& row) {
  int width = Size(row.cells);
  if (!row.formulas.empty()) width = std::max(width, row.formulas.back().column);
  return width;
}

bool FilledIn(const RowData& row, int column) {
  if (column <= Size(row.cells) && !row.cells[column - 1].value.is_empty()) return true;
  for (const FormulaCell& formula : row.formulas) {
    if (formula.column == column) return true;
    if (formula.column > column) break;
  }
  return false;
}

bool AnyFilledInRow(const SheetData& sheet, int row, int first_column, int last_column) {
  const RowData* data = FindRow(sheet, row);
  if (data == nullptr) return false;
  first_column = std::max(first_column, 1);
  last_column = std::min(last_column, kMaxColumns);
  int stored = std::min(last_column, Size(data->cells));
  for (int c = first_column; c <= stored; ++c) {
    if (!data->cells[c - 1].value.is_empty()) return true;
  }
  for (const FormulaCell& formula : data->formulas) {
    if (formula.column >= first_column && formula.column <= last_column) return true;
  }
  return false;
}

bool AnyFilledInColumn(const SheetData& sheet, int column, int first_row, int last_row) {
  if (column < 1 || column > kMaxColumns) return false;
  first_row = std::max(first_row, 1);
  last_row = std::min(last_row, Size(sheet.rows));
  for (int r = first_row; r <= last_row; ++r) {
    if (FilledIn(sheet.rows[r - 1], column)) return true;
  }
  return false;
}

// Formulas and formatted runs are kept beside a row's cells, by column; the
// same moves apply to both.
template <class Item>
void EraseColumns(std::vector<Item>& items, int first_column, int last_column) {
  if (items.empty()) return;
  std::erase_if(items, [&](const Item& item) {
    return item.column >= first_column && item.column <= last_column;
  });
}

template <class Item>
void AddColumns(std::vector<Item>& items, std::vector<Item> added) {
  if (added.empty()) return;
  for (Item& item : added) items.push_back(std::move(item));
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.column < b.column; });
}

// Takes the items of columns first..last out of `from`.
template <class Item>
std::vector<Item> TakeColumns(std::vector<Item>& from, int first_column, int last_column) {
  std::vector<Item> taken;
  if (from.empty()) return taken;
  std::erase_if(from, [&](Item& item) {
    if (item.column < first_column || item.column > last_column) return false;
    taken.push_back(std::move(item));
    return true;
  });
  return taken;
}

template <class Item>
void ShiftColumns(std::vector<Item>& items, int from_column, int by) {
  for (Item& item : items) {
    if (item.column >= from_column) item.column += by;
  }
  std::erase_if(items, [](const Item& item) { return item.column > kMaxColumns; });
}

// A value written into cells replaces their formulas and formatted runs.
void EraseFormulasAndRuns(RowData& row, int first_column, int last_column) {
  EraseColumns(row.formulas, first_column, last_column);
  EraseColumns(row.rich, first_column, last_column);
}

// A row's height as the host gives it to rows made from it.
void CopyHeight(const RowData& from, RowData& to) {
  to.height = from.height;
  to.auto_height = from.auto_height;
}

void ClearSpan(RowData& row, int first_column, int last_column) {
  int last = std::min(last_column, Size(row.cells));
  for (int c = first_column; c <= last; ++c) row.cells[c - 1] = CellData{};
  EraseFormulasAndRuns(row, first_column, last_column);
  TrimCells(row);
}

// Moves the cells of columns first..last from one row into another, whose
// cells there are replaced; the source cells are left default.
void MoveSpan(RowData& from, RowData& to, int first_column, int last_column) {
  int moved = std::min(last_column, Size(from.cells));
  if (Size(to.cells) < moved) to.cells.resize(moved);
  for (int c = first_column; c <= moved; ++c) {
    to.cells[c - 1] = std::move(from.cells[c - 1]);
    from.cells[c - 1] = CellData{};
  }
  int cleared = std::min(last_column, Size(to.cells));
  for (int c = std::max(first_column, moved + 1); c <= cleared; ++c) to.cells[c - 1] = CellData{};
  EraseFormulasAndRuns(to, first_column, last_column);
  AddColumns(to.formulas, TakeColumns(from.formulas, first_column, last_column));
  AddColumns(to.rich, TakeColumns(from.rich, first_column, last_column));
  TrimCells(from);
  TrimCells(to);
}

// Merged areas follow the cells sideways here; with rows they move among
// the other elements anchored to rows.
void ShiftMergedColumns(SheetData& sheet, int at, int count, int first_row, int last_row) {
  for (Area& area : sheet.merged) {
    if (area.first_row < first_row || area.last_row > last_row) continue;
    if (area.first_column >= at) {
      area.first_column += count;
      area.last_column += count;
    }
  }
  std::erase_if(sheet.merged, [](const Area& area) { return area.first_column > kMaxColumns; });
  for (Area& area : sheet.merged) area.last_column = std::min(area.last_column, kMaxColumns);
}

void DeleteMergedColumns(SheetData& sheet, const Area& block) {
  int count = block.last_column - block.first_column + 1;
  std::erase_if(sheet.merged, [&](const Area& area) {
    return area.first_row >= block.first_row && area.last_row <= block.last_row &&
           area.first_column >= block.first_column && area.last_column <= block.last_column;
  });
  for (Area& area : sheet.merged) {
    if (area.first_row < block.first_row || area.last_row > block.last_row) continue;
    if (area.first_column > block.last_column) {
      area.first_column -= count;
      area.last_column -= count;
    }
  }
}

}  // namespace

// --- Reading ---------------------------------------------------------------

const CellData* FindCell(const SheetData& sheet, int row, int column) {
  const RowData* data = FindRow(sheet, row);
  if (data == nullptr || column < 1 || column > Size(data->cells)) return nullptr;
  return &data->cells[column - 1];
}

const host::Value& ValueAt(const SheetData& sheet, int row, int column) {
  const CellData* cell = FindCell(sheet, row, column);
  return cell ? cell->value : EmptyValue();
}

const std::string* FormulaAt(const SheetData& sheet, int row, int column) {
  const RowData* data = FindRow(sheet, row);
  if (data == nullptr) return nullptr;
  for (const FormulaCell& formula : data->formulas) {
    if (formula.column == column) return &formula.text;
  }
  return nullptr;
}

bool IsFilled(const SheetData& sheet, int row, int column) {
  const RowData* data = FindRow(sheet, row);
  return data != nullptr && column >= 1 && FilledIn(*data, column);
}

Area UsedArea(const SheetData& sheet) { return UsedCells(sheet).value_or(Area{}); }

std::optional<Area> UsedCells(const SheetData& sheet) {
  int first_row = 0, last_row = 0, first_column = kMaxColumns + 1, last_column = 0;
  for (int r = 1; r <= Size(sheet.rows); ++r) {
    const RowData& row = sheet.rows[r - 1];
    int low = 0, high = 0;
    for (int c = 1; c <= Size(row.cells); ++c) {
      if (InUse(row.cells[c - 1])) {
        low = c;
        break;
      }
    }
    if (low != 0) {
      for (int c = Size(row.cells); c >= low; --c) {
        if (InUse(row.cells[c - 1])) {
          high = c;
          break;
        }
      }
    }
    if (!row.formulas.empty()) {
      low = low == 0 ? row.formulas.front().column : std::min(low, row.formulas.front().column);
      high = std::max(high, row.formulas.back().column);
    }
    if (low == 0) continue;
    if (first_row == 0) first_row = r;
    last_row = r;
    first_column = std::min(first_column, low);
    last_column = std::max(last_column, high);
  }
  if (first_row == 0) return std::nullopt;
  return Area{first_row, first_column, last_row, last_column};
}

Area CurrentRegion(const SheetData& sheet, int row, int column) {
  Area a{row, column, row, column};
  for (bool grown = true; grown;) {
    grown = false;
    while (a.last_row < kMaxRows &&
           AnyFilledInRow(sheet, a.last_row + 1, a.first_column - 1, a.last_column + 1)) {
      ++a.last_row;
      grown = true;
    }
    while (a.first_row > 1 &&
           AnyFilledInRow(sheet, a.first_row - 1, a.first_column - 1, a.last_column + 1)) {
      --a.first_row;
      grown = true;
    }
    while (a.last_column < kMaxColumns &&
           AnyFilledInColumn(sheet, a.last_column + 1, a.first_row - 1, a.last_row + 1)) {
      ++a.last_column;
      grown = true;
    }
    while (a.first_column > 1 &&
           AnyFilledInColumn(sheet, a.first_column - 1, a.first_row - 1, a.last_row + 1)) {
      --a.first_column;
      grown = true;
    }
  }
  return a;
}

std::pair<int, int> EndCell(const SheetData& sheet, int row, int column, Step step) {
  int dr = step == Step::kDown ? 1 : step == Step::kUp ? -1 : 0;
  int dc = step == Step::kRight ? 1 : step == Step::kLeft ? -1 : 0;
  int r = row, c = column;
  if (!InSheet(r + dr, c + dc)) return {r, c};
  if (IsFilled(sheet, r, c) && IsFilled(sheet, r + dr, c + dc)) {
    while (InSheet(r + dr, c + dc) && IsFilled(sheet, r + dr, c + dc)) {
      r += dr;
      c += dc;
    }
    return {r, c};
  }
  r += dr;
  c += dc;
  while (!IsFilled(sheet, r, c)) {
    if (!InSheet(r + dr, c + dc)) return {r, c};
    // Nothing is stored past the last row, or past a row's last cell: jump
    // over that stretch rather than walk it cell by cell.
    int stored_rows = Size(sheet.rows);
    if (dr > 0 && r > stored_rows) return {kMaxRows, c};
    if (dr < 0 && r > stored_rows + 1) {
      r = stored_rows + 1;
      continue;
    }
    const RowData* data = FindRow(sheet, r);
    int width = data ? StoredWidth(*data) : 0;
    if (dc > 0 && c > width) return {r, kMaxColumns};
    if (dc < 0 && c > width + 1) {
      c = width + 1;
      continue;
    }
    r += dr;
    c += dc;
  }
  return {r, c};
}

std::optional<Area> Overlap(const Area& a, const Area& b) {
  Area o{std::max(a.first_row, b.first_row), std::max(a.first_column, b.first_column),
         std::min(a.last_row, b.last_row), std::min(a.last_column, b.last_column)};
  if (o.first_row > o.last_row || o.first_column > o.last_column) return std::nullopt;
  return o;
}

host::Grid ReadGrid(const SheetData& sheet, const Area& area) {
  int rows = area.last_row - area.first_row + 1;
  int columns = area.last_column - area.first_column + 1;
  host::Grid grid(rows, columns);
  int stored_rows = std::min(area.last_row, Size(sheet.rows));
  for (int r = area.first_row; r <= stored_rows; ++r) {
    const RowData& row = sheet.rows[r - 1];
    int stored = std::min(area.last_column, Size(row.cells));
    for (int c = area.first_column; c <= stored; ++c) {
      grid(r - area.first_row + 1, c - area.first_column + 1) = row.cells[c - 1].value;
    }
  }
  return grid;
}

// --- Writing values --------------------------------------------------------

host::Value AsEntered(const host::Value& value, bool text_format) {
  if (!value.is_text() || text_format) return value;
  const std::string& text = value.text();
  if (text.empty()) return host::Value();
  // Most texts begin with a letter or a Chinese character and stay as they
  // are; only these first characters can start a number, a truth value or an
  // error value.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return value;
  const char c = text[first];
  if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
    if (auto number = host::NumberFromText(text)) return *number;
  } else if (c == 't' || c == 'T' || c == 'f' || c == 'F') {
    if (text.size() <= 5) {
      const std::string upper = host::AsciiUpper(text);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
    }
  } else if (c == '#' && text.size() <= sizeof "#GETTING_DATA" - 1) {  // the longest
    if (auto error = host::CellErrorFromText(host::AsciiUpper(text))) return *error;
  }
  return value;
}

std::optional<host::Grid> GridAsEntered(const SheetData& sheet, const Area& area,
                                        const host::Grid& grid,
                                        const std::vector<Format>& formats) {
  std::optional<host::Grid> entered;
  const int rows = std::min(grid.rows(), area.last_row - area.first_row + 1);
  const int columns = std::min(grid.columns(), area.last_column - area.first_column + 1);
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      const host::Value& value = grid(i, j);
      if (!value.is_text()) continue;
      const int row = area.first_row + i - 1, column = area.first_column + j - 1;
      const RowData* stored = FindRow(sheet, row);
      const std::uint32_t format =
          stored != nullptr && column <= Size(stored->cells) ? stored->cells[column - 1].format : 0;
      host::Value as_entered = AsEntered(value, formats[format].number_format == "@");
      if (as_entered == value) continue;
      if (!entered) entered = grid;
      (*entered)(i, j) = std::move(as_entered);
    }
  }
  return entered;
}

std::optional<host::Grid> GridAsIs(const host::Grid& grid) {
  std::optional<host::Grid> literal;
  for (int i = 1; i <= grid.rows(); ++i) {
    for (int j = 1; j <= grid.columns(); ++j) {
      const host::Value& value = grid(i, j);
      if (!value.is_text() || !value.text().empty()) continue;
      if (!literal) literal = grid;
      (*literal)(i, j) = host::Value();
    }
  }
  return literal;
}

void FillValue(SheetData& sheet, const Area& area, const host::Value& value) {
  if (value.is_empty()) {
    int stored_rows = std::min(area.last_row, Size(sheet.rows));
    for (int r = area.first_row; r <= stored_rows; ++r) {
      RowData& row = sheet.rows[r - 1];
      int stored = std::min(area.last_column, Size(row.cells));
      for (int c = area.first_column; c <= stored; ++c) row.cells[c - 1].value = host::Value();
      EraseFormulasAndRuns(row, area.first_column, area.last_column);
      TrimCells(row);
    }
    TrimRows(sheet);
    return;
  }
  for (int r = area.first_row; r <= area.last_row; ++r) {
    RowData& row = RowForWrite(sheet, r);
    if (Size(row.cells) < area.last_column) row.cells.resize(area.last_column);
    for (int c = area.first_column; c <= area.last_column; ++c) row.cells[c - 1].value = value;
    EraseFormulasAndRuns(row, area.first_column, area.last_column);
  }
}

void WriteGrid(SheetData& sheet, const Area& area, const host::Grid& grid) {
  static const host::Value not_available(host::CellError::kNA);
  int columns = area.last_column - area.first_column + 1;
  for (int r = area.first_row; r <= area.last_row; ++r) {
    int i = r - area.first_row + 1;
    bool row_in_grid = i <= grid.rows();
    auto value = [&](int j) -> const host::Value& {
      return (row_in_grid && j <= grid.columns()) ? grid(i, j) : not_available;
    };
    // Only as far as the last value that is not empty is the row extended.
    int last_filled = 0;
    for (int j = columns; j >= 1; --j) {
      if (!value(j).is_empty()) {
        last_filled = j;
        break;
      }
    }
    if (last_filled == 0 && FindRow(sheet, r) == nullptr) continue;
    RowData& row = RowForWrite(sheet, r);
    int needed = area.first_column + last_filled - 1;
    if (Size(row.cells) < needed) row.cells.resize(needed);
    int stored = std::min(area.last_column, Size(row.cells));
    for (int c = area.first_column; c <= stored; ++c) {
      row.cells[c - 1].value = value(c - area.first_column + 1);
    }
    EraseFormulasAndRuns(row, area.first_column, area.last_column);
    TrimCells(row);
  }
  TrimRows(sheet);
}

// --- Copied cells ----------------------------------------------------------

CellBlock CopyBlock(const SheetData& sheet, const Area& area) {
  CellBlock block;
  block.row_count = area.last_row - area.first_row + 1;
  block.column_count = area.last_column - area.first_column + 1;
  block.origin_row = area.first_row;
  block.origin_column = area.first_column;
  for (const Area& merged : sheet.merged) {
    if (merged.first_row >= area.first_row && merged.last_row <= area.last_row &&
        merged.first_column >= area.first_column && merged.last_column <= area.last_column) {
      block.merged.push_back(
          {merged.first_row - area.first_row + 1, merged.first_column - area.first_column + 1,
           merged.last_row - area.first_row + 1, merged.last_column - area.first_column + 1});
    }
  }
  int stored_rows = std::min(area.last_row, Size(sheet.rows));
  if (stored_rows >= area.first_row) block.rows.resize(stored_rows - area.first_row + 1);
  for (int r = area.first_row; r <= stored_rows; ++r) {
    const RowData& from = sheet.rows[r - 1];
    RowData& to = block.rows[r - area.first_row];
    int stored = std::min(area.last_column, Size(from.cells));
    if (stored >= area.first_column) {
      to.cells.assign(from.cells.begin() + (area.first_column - 1), from.cells.begin() + stored);
    }
    for (const FormulaCell& formula : from.formulas) {
      if (formula.column >= area.first_column && formula.column <= area.last_column) {
        FormulaCell moved = formula;
        moved.column -= area.first_column - 1;
        to.formulas.push_back(std::move(moved));
      }
    }
    for (const RichText& text : from.rich) {
      if (text.column >= area.first_column && text.column <= area.last_column) {
        to.rich.push_back({text.column - area.first_column + 1, text.runs});
      }
    }
    CopyHeight(from, to);
    to.hidden = from.hidden;
    TrimCells(to);
  }
  return block;
}

void RemapFormats(CellBlock& block, const std::function<std::uint32_t(std::uint32_t)>& map) {
  for (RowData& row : block.rows) {
    for (CellData& cell : row.cells) cell.format = map(cell.format);
  }
}

namespace {

// The merged areas a block brings to where it is pasted.
void AddMerged(SheetData& sheet, int row, int column, const CellBlock& block) {
  for (const Area& area : block.merged) {
    sheet.merged.push_back({area.first_row + row - 1, area.first_column + column - 1,
                            area.last_row + row - 1, area.last_column + column - 1});
  }
}

// A block's formula as it reads where the block is pasted.
using PastedFormula = std::function<std::string(const std::string&)>;

// PasteBlock without its merged areas.
void PasteCells(SheetData& sheet, int row, int column, const CellBlock& block, PastePart part,
                bool with_heights, const PastedFormula& pasted_formula) {
  static const CellData default_cell;
  int last_column = column + block.column_count - 1;
  for (int i = 0; i < block.row_count; ++i) {
    int r = row + i;
    const RowData* from = i < Size(block.rows) ? &block.rows[i] : nullptr;
    const RowData* existing = FindRow(sheet, r);
    bool from_empty = from == nullptr || (from->cells.empty() && from->formulas.empty());
    if (existing == nullptr && from_empty && !(with_heights && from && from->height)) continue;

    RowData& to = RowForWrite(sheet, r);
    int from_width = from ? Size(from->cells) : 0;
    if (Size(to.cells) < column + from_width - 1) to.cells.resize(column + from_width - 1);
    // Past the source's stored cells the block holds default cells, which
    // overwrite what the target row holds there.
    int width = std::min(block.column_count, Size(to.cells) - column + 1);
    for (int j = 0; j < width; ++j) {
      const CellData& source = j < from_width ? from->cells[j] : default_cell;
      CellData& target = to.cells[column + j - 1];
      if (part != PastePart::kFormats) target.value = source.value;
      if (part != PastePart::kValues) target.format = source.format;
    }
    // The runs format the text they were written with: pasting either the
    // values or the formats replaces them; only a whole paste brings the
    // source's own.
    EraseColumns(to.rich, column, last_column);
    if (part != PastePart::kFormats) {
      EraseColumns(to.formulas, column, last_column);
      if (part == PastePart::kAll && from != nullptr) {
        std::vector<FormulaCell> formulas;
        for (FormulaCell formula : from->formulas) {
          formula.column += column - 1;
          formula.text = pasted_formula(formula.text);
          formulas.push_back(std::move(formula));
        }
        AddColumns(to.formulas, std::move(formulas));
      }
    }
    if (part == PastePart::kAll && from != nullptr) {
      std::vector<RichText> runs;
      for (const RichText& text : from->rich) runs.push_back({text.column + column - 1, text.runs});
      AddColumns(to.rich, std::move(runs));
    }
    if (with_heights) CopyHeight(from ? *from : RowData{}, to);
    TrimCells(to);
  }
  TrimRows(sheet);
}

}  // namespace

void PasteBlock(SheetData& sheet, int row, int column, const CellBlock& block, PastePart part,
                bool with_heights) {
  const int row_offset = row - block.origin_row;
  const int column_offset = column - block.origin_column;
  PasteCells(sheet, row, column, block, part, with_heights, [&](const std::string& text) {
    if (row_offset == 0 && column_offset == 0) return text;
    return ShiftFormula(text, row_offset, column_offset);
  });
  if (part == PastePart::kValues) return;
  const Area pasted{row, column, row + block.row_count - 1, column + block.column_count - 1};
  std::erase_if(sheet.merged, [&](const Area& area) { return Overlap(area, pasted).has_value(); });
  AddMerged(sheet, row, column, block);
}

// --- Moving cells ----------------------------------------------------------

bool RowsFit(const SheetData& sheet, int count, int first_column, int last_column) {
  for (int r = std::max(1, kMaxRows - count + 1); r <= Size(sheet.rows); ++r) {
    if (AnyFilledInRow(sheet, r, first_column, last_column)) return false;
  }
  return true;
}

bool ColumnsFit(const SheetData& sheet, int count, int first_row, int last_row) {
  int stored_rows = std::min(last_row, Size(sheet.rows));
  for (int r = std::max(first_row, 1); r <= stored_rows; ++r) {
    if (AnyFilledInRow(sheet, r, kMaxColumns - count + 1, kMaxColumns)) return false;
  }
  return true;
}

namespace {

// An empty row as the host makes it below `above`: that row's cell formats and height.
RowData RowMadeBelow(const RowData& above) {
  RowData made;
  made.cells.reserve(above.cells.size());
  for (const CellData& cell : above.cells) made.cells.push_back({host::Value(), cell.format});
  TrimCells(made);
  CopyHeight(above, made);
  return made;
}

}  // namespace

void InsertRows(BookData& book, int sheet_index, int at, int count, bool format_from_above) {
  SheetData& sheet = book.sheets[sheet_index];
  RowData pattern;
  if (format_from_above && at > 1 && at - 1 <= Size(sheet.rows)) {
    pattern = RowMadeBelow(sheet.rows[at - 2]);
  }
  if (at - 1 < Size(sheet.rows)) {
    sheet.rows.insert(sheet.rows.begin() + (at - 1), count, pattern);
  } else if (!IsDefault(pattern)) {
    sheet.rows.resize(at - 1);
    sheet.rows.insert(sheet.rows.end(), count, pattern);
  }
  if (Size(sheet.rows) > kMaxRows) sheet.rows.resize(kMaxRows);
  TrimRows(sheet);
  MoveRowAnchored(book, sheet_index, RowMap::Insertion({{at, count}}));
}

void DeleteRows(BookData& book, int sheet_index, int first_row, int last_row) {
  SheetData& sheet = book.sheets[sheet_index];
  if (first_row <= Size(sheet.rows)) {
    int end = std::min(last_row, Size(sheet.rows));
    sheet.rows.erase(sheet.rows.begin() + (first_row - 1), sheet.rows.begin() + end);
  }
  TrimRows(sheet);
  MoveRowAnchored(book, sheet_index, RowMap::Deletion({{first_row, last_row}}));
}

bool RowsFit(const SheetData& sheet, const RowMap& insertion) {
  // Rows move down monotonically, so the last filled row is the one that
  // would be pushed off first.
  for (int r = Size(sheet.rows); r >= 1; --r) {
    if (AnyFilledInRow(sheet, r, 1, kMaxColumns)) return insertion.NewRow(r).has_value();
  }
  return true;
}

void MoveRows(BookData& book, int sheet_index, const RowMap& map) {
  SheetData& sheet = book.sheets[sheet_index];
  const int stored = Size(sheet.rows);
  std::vector<RowData> rows;
  rows.reserve(stored);
  int next = 1;  // the first original row not yet placed
  auto take_up_to = [&](int last) {
    for (; next <= std::min(last, stored); ++next) rows.push_back(std::move(sheet.rows[next - 1]));
    next = std::max(next, last + 1);
  };
  for (const auto& [first, second] : map.Steps()) {
    if (first > stored + 1) break;  // nothing stored there or below it
    if (map.IsDeletion()) {
      take_up_to(first - 1);
      next = second + 1;
    } else {
      // The row above the point is an original row: the rows placed so far
      // end with it.
      take_up_to(first - 1);
      const RowData made = first > 1 && first - 1 <= stored ? RowMadeBelow(rows.back()) : RowData{};
      rows.insert(rows.end(), second, made);
    }
  }
  take_up_to(stored);
  if (Size(rows) > kMaxRows) rows.resize(kMaxRows);
  sheet.rows = std::move(rows);
  TrimRows(sheet);
  MoveRowAnchored(book, sheet_index, map);
}

void MoveRowsForCopies(SheetData& sheet, const RowMap& map) {
  const auto& steps = map.Steps();
  if (steps.empty()) return;
  const bool whole_rows = map.WholeRows();
  const int first = map.FirstColumn(), last = map.LastColumn();
  const int stored = Size(sheet.rows);
  if (stored >= steps.front().first) {
    sheet.rows.resize(
        static_cast<size_t>(std::min<long long>(stored + map.InsertedUpTo(stored), kMaxRows)));
    // From the bottom up every row moves to a place at or below its own, and
    // every place it moves to has been emptied or was never used.
    for (int r = stored; r >= steps.front().first; --r) {
      const long long to = r + map.InsertedUpTo(r);
      if (to > kMaxRows) {
        if (whole_rows) {
          sheet.rows[r - 1] = RowData{};
        } else {
          ClearSpan(sheet.rows[r - 1], first, last);
        }
      } else if (whole_rows) {
        sheet.rows[static_cast<size_t>(to - 1)] = std::move(sheet.rows[r - 1]);
        sheet.rows[r - 1] = RowData{};
      } else {
        MoveSpan(sheet.rows[r - 1], sheet.rows[static_cast<size_t>(to - 1)], first, last);
      }
    }
  }
  TrimRows(sheet);
}

namespace {

// A formula of a copy inserted at `at`, the `later`-th from the last one
// there, as the one-at-a-time insertions leave it. When it was copied, the
// block's references had followed the insertions below `at` and the copies
// at `at` before it; the paste moved its relative references from the
// block's row to `at`; the insertions made afterwards (those above `at`, and
// the copies at `at` after it) moved them again. Each side of a reference
// moves on its own, as with any insertion.
std::string CopyFormula(const std::string& text, const std::string& sheet, const RowMap& map,
                        int at, int later, const CellBlock& block, int column) {
  using Kind = FormulaReference::Kind;
  const long long height = block.row_count;
  const long long up_to_at = map.InsertedUpTo(at);
  const long long here = up_to_at - map.InsertedUpTo(at - 1);
  const long long earlier_here = here - (later + 1) * height;
  const long long above = up_to_at - here;
  const int row_offset = at - block.origin_row;
  const int column_offset = column - block.origin_column;
  return RewriteReferences(
      text, [&](const FormulaReference& reference) -> std::optional<std::string> {
        const bool follows = FollowsRows(reference, sheet, true, map);
        FormulaReference moved = reference;
        const bool rows = reference.kind != Kind::kColumns;
        const bool columns = reference.kind != Kind::kRows;
        const bool cell = reference.kind == Kind::kCell;
        for (CellAddress* side : {&moved.first, &moved.last}) {
          if (rows) {
            long long row = side->row;
            if (follows && row >= at) row += map.InsertedUpTo(side->row) - up_to_at + earlier_here;
            if (row <= kMaxRows && !side->absolute_row) row += row_offset;
            if (follows && row <= kMaxRows) {
              row += row < at ? map.InsertedUpTo(static_cast<int>(row)) : above + later * height;
            }
            // A range's far side stops at the sheet's end; anything else past it is lost.
            const bool far_side =
                !cell &&
                side == (reference.first.row <= reference.last.row ? &moved.last : &moved.first);
            if (row > kMaxRows && far_side) row = kMaxRows;
            if (row < 1 || row > kMaxRows) return "#REF!";
            side->row = static_cast<int>(row);
          }
          if (columns && !side->absolute_column) {
            side->column += column_offset;
            if (!InSheet(1, side->column)) return "#REF!";
          }
        }
        return AddressText(moved);
      });
}

}  // namespace

void PasteCopies(SheetData& sheet, const RowMap& map, const CellBlock& block, bool with_heights) {
  const int column = map.WholeRows() ? 1 : map.FirstColumn();
  const int last_column = column + block.column_count - 1;
  const std::string name = sheet.name;
  // The runs of rows the copies fill, ascending.
  std::vector<std::pair<int, int>> runs;
  for (const auto& step : map.Steps()) {
    const int at = step.first;
    const int count = step.second;
    // The copies inserted at one point stand one above another right above
    // the row that was there, the last one inserted on top.
    const long long below = std::min<long long>(at + map.InsertedUpTo(at), kMaxRows + 1);
    const long long run_top = below - count;
    if (run_top > kMaxRows) break;
    runs.emplace_back(static_cast<int>(run_top), static_cast<int>(below - 1));
    int later = 0;
    for (long long top = run_top; top + block.row_count - 1 < below;
         top += block.row_count, ++later) {
      PasteCells(sheet, static_cast<int>(top), column, block, PastePart::kAll, with_heights,
                 [&](const std::string& text) {
                   return CopyFormula(text, name, map, at, later, block, column);
                 });
    }
  }
  // A merged area the copies land on gives way to theirs, as at each paste.
  std::erase_if(sheet.merged, [&](const Area& area) {
    if (area.last_column < column || area.first_column > last_column) return false;
    auto run =
        std::lower_bound(runs.begin(), runs.end(), area.first_row,
                         [](const std::pair<int, int>& r, int row) { return r.second < row; });
    return run != runs.end() && run->first <= area.last_row;
  });
  // In the order the pastes from the bottom up would list them.
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    for (int top = run->second - block.row_count + 1; top >= run->first; top -= block.row_count) {
      AddMerged(sheet, top, column, block);
    }
  }
}

void InsertCellsDown(BookData& book, int sheet_index, const Area& block, bool format_from_above) {
  SheetData& sheet = book.sheets[sheet_index];
  int height = block.last_row - block.first_row + 1;
  int first = block.first_column, last = block.last_column;
  int stored = Size(sheet.rows);
  if (stored >= block.first_row) {
    sheet.rows.resize(std::min(stored + height, kMaxRows));
    for (int r = stored; r >= block.first_row; --r) {
      if (r + height <= kMaxRows) {
        MoveSpan(sheet.rows[r - 1], sheet.rows[r + height - 1], first, last);
      } else {
        ClearSpan(sheet.rows[r - 1], first, last);
      }
    }
  }
  if (format_from_above && block.first_row > 1) {
    if (const RowData* above = FindRow(sheet, block.first_row - 1)) {
      std::vector<std::uint32_t> formats;
      for (int c = first; c <= std::min(last, Size(above->cells)); ++c) {
        formats.push_back(above->cells[c - 1].format);
      }
      while (!formats.empty() && formats.back() == 0) formats.pop_back();
      if (!formats.empty()) {
        for (int r = block.first_row; r <= block.last_row; ++r) {
          RowData& row = RowForWrite(sheet, r);
          for (int j = 0; j < Size(formats); ++j) CellForWrite(row, first + j).format = formats[j];
          TrimCells(row);
        }
      }
    }
  }
  TrimRows(sheet);
  MoveRowAnchored(book, sheet_index, RowMap::Insertion({{block.first_row, height}}, first, last));
}

void DeleteCellsUp(BookData& book, int sheet_index, const Area& block) {
  SheetData& sheet = book.sheets[sheet_index];
  int height = block.last_row - block.first_row + 1;
  int stored = Size(sheet.rows);
  for (int r = block.first_row; r <= stored; ++r) {
    if (r + height <= stored) {
      MoveSpan(sheet.rows[r + height - 1], sheet.rows[r - 1], block.first_column,
               block.last_column);
    } else {
      ClearSpan(sheet.rows[r - 1], block.first_column, block.last_column);
    }
  }
  TrimRows(sheet);
  MoveRowAnchored(
      book, sheet_index,
      RowMap::Deletion({{block.first_row, block.last_row}}, block.first_column, block.last_column));
}

void InsertCellsRight(SheetData& sheet, const Area& block, bool format_from_left) {
  int width = block.last_column - block.first_column + 1;
  int at = block.first_column;
  int stored_rows = std::min(block.last_row, Size(sheet.rows));
  for (int r = block.first_row; r <= stored_rows; ++r) {
    RowData& row = sheet.rows[r - 1];
    CellData pattern;
    if (format_from_left && at > 1 && at - 1 <= Size(row.cells)) {
      pattern.format = row.cells[at - 2].format;
    }
    if (Size(row.cells) >= at) {
      row.cells.insert(row.cells.begin() + (at - 1), width, pattern);
      if (Size(row.cells) > kMaxColumns) row.cells.resize(kMaxColumns);
    } else if (pattern.format != 0) {
      row.cells.resize(at - 1 + width, pattern);
    }
    ShiftColumns(row.formulas, at, width);
    ShiftColumns(row.rich, at, width);
    TrimCells(row);
  }
  if (IsWholeColumns(block)) {
    std::map<int, ColumnData> columns;
    for (auto& [column, record] : sheet.columns) {
      int moved = column >= at ? column + width : column;
      if (moved <= kMaxColumns) columns[moved] = std::move(record);
    }
    // New columns take the width and format of the column on their left, not
    // its visibility or outline.
    if (format_from_left && at > 1) {
      if (auto left = columns.find(at - 1); left != columns.end()) {
        ColumnData made;
        made.width = left->second.width;
        made.custom_width = left->second.custom_width;
        made.format = left->second.format;
        if (made != ColumnData{}) {
          for (int c = at; c < at + width && c <= kMaxColumns; ++c) columns[c] = made;
        }
      }
    }
    sheet.columns = std::move(columns);
  }
  ShiftMergedColumns(sheet, at, width, block.first_row, block.last_row);
  TrimRows(sheet);
}

void DeleteCellsLeft(SheetData& sheet, const Area& block) {
  int width = block.last_column - block.first_column + 1;
  int stored_rows = std::min(block.last_row, Size(sheet.rows));
  for (int r = block.first_row; r <= stored_rows; ++r) {
    RowData& row = sheet.rows[r - 1];
    if (Size(row.cells) >= block.first_column) {
      int end = std::min(block.last_column, Size(row.cells));
      row.cells.erase(row.cells.begin() + (block.first_column - 1), row.cells.begin() + end);
    }
    EraseFormulasAndRuns(row, block.first_column, block.last_column);
    ShiftColumns(row.formulas, block.last_column + 1, -width);
    ShiftColumns(row.rich, block.last_column + 1, -width);
    TrimCells(row);
  }
  if (IsWholeColumns(block)) {
    std::map<int, ColumnData> columns;
    for (auto& [column, record] : sheet.columns) {
      if (column < block.first_column) columns[column] = std::move(record);
      if (column > block.last_column) columns[column - width] = std::move(record);
    }
    sheet.columns = std::move(columns);
  }
  DeleteMergedColumns(sheet, block);
  TrimRows(sheet);
}

// --- Formats ---------------------------------------------------------------

void SetLineStyle(SheetData& sheet, const Area& area, std::vector<Format>& formats,
                  FormatTable& table, int line_style) {
  std::unordered_map<std::uint32_t, std::uint32_t> changed;
  auto restyle = [&](std::uint32_t format) {
    auto [it, inserted] = changed.try_emplace(format, 0);
    if (inserted) it->second = table.Intern(formats, WithLineStyle(formats[format], line_style));
    return it->second;
  };
  bool clearing = line_style == 0;
  int last_row = clearing ? std::min(area.last_row, Size(sheet.rows)) : area.last_row;
  for (int r = area.first_row; r <= last_row; ++r) {
    RowData& row = RowForWrite(sheet, r);
    if (!clearing && Size(row.cells) < area.last_column) row.cells.resize(area.last_column);
    int stored = std::min(area.last_column, Size(row.cells));
    for (int c = area.first_column; c <= stored; ++c) {
      row.cells[c - 1].format = restyle(row.cells[c - 1].format);
    }
    TrimCells(row);
  }
  TrimRows(sheet);
}

void SetRowHeights(SheetData& sheet, int first_row, int last_row, double points) {
  if (Size(sheet.rows) < last_row) sheet.rows.resize(last_row);
  for (int r = first_row; r <= last_row; ++r) {
    sheet.rows[r - 1].height = points;
    sheet.rows[r - 1].auto_height = false;
  }
}

}  // namespace tallyweave::embedded
