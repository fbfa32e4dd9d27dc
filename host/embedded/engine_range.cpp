/*
 * Carries out the operations of a single rectangular range. Methods count the call, find the sheet
 * again through the handle, check bounds and room, and then hand the cell work to helpers that act
 * on the sheet data. Afterwards they record the effect: Filled widens a known used range, while
 * Changed discards it so that it must be found again. Grid writes pass through Write, which
 * interprets entries, and WriteStored, which stores them and formats currency amounts. Copy notes
 * only a place, and Insert and PasteSpecial read the cells from there later, so that record is
 * state shared through Core.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "host/embedded/address.h"
#include "host/embedded/engine.h"
#include "host/embedded/row_elements.h"
#include "host/embedded/row_map.h"
#include "host/embedded/sheet_rules.h"
#include "host/utf8.h"

namespace tallyweave::embedded::engine {

using host::ErrorKind;
using host::HostError;

namespace {

std::int64_t CellCount(const Area& area) {
  // The first factor is widened to 64 bits so that the product for a very large area can't
  // overflow an int. A1:C4 gives 4 * 3 = 12.
  return std::int64_t{area.last_row - area.first_row + 1} *
         (area.last_column - area.first_column + 1);
}

void CheckSize(const Area& area) {
  if (CellCount(area) > kMaxCellsAtOnce) {
    throw HostError(ErrorKind::kHost, "内存不足：区域 " + AbsoluteAddress(area) + " 有 " +
                                          std::to_string(CellCount(area)) + " 个单元格");
  }
}

Area Checked(const Area& area) {
  if (!InSheet(area)) throw HostError(ErrorKind::kInvalidArgument, "超出工作表的边界");
  return area;
}

// After a change: the workbook is changed, and the used range must be found
// again, or, when the change only filled cells, grows to take them in.
void Changed(Book& book, SheetSlot& slot) {
  book.changed = true;
  slot.used_known = false;
}

void Filled(Book& book, SheetSlot& slot, const Area& area) {
  book.changed = true;
  // An unknown range needs no widening, because the later search will take in the new cells
  // anyway.
  if (!slot.used_known) return;
  // Known but empty differs from unknown: the sheet had no used cells, so the filled area is the
  // whole used range.
  if (!slot.used) {
    slot.used = area;
    return;
  }
  Area& used = *slot.used;
  // The smallest rectangle around both: B2:C4 with D1:D3 gives B1:D4.
  used =
      Area{std::min(used.first_row, area.first_row), std::min(used.first_column, area.first_column),
           std::max(used.last_row, area.last_row), std::max(used.last_column, area.last_column)};
}

bool AllFilled(const host::Grid& grid, int rows, int columns) {
  // Grids count from 1. Values outside the area are ignored, so an empty value there doesn't count
  // against it.
  for (int r = 1; r <= std::min(rows, grid.rows()); ++r) {
    for (int c = 1; c <= std::min(columns, grid.columns()); ++c) {
      if (grid(r, c).is_empty()) return false;
    }
  }
  return true;
}

// Without a shift the host goes by the block's shape: a block taller than
// wide moves right, any other down.
bool ShiftsDown(const Area& block, std::optional<host::Shift> shift) {
  if (shift) return *shift == host::Shift::kDown;
  // Three rows by one column compares 2 <= 0 and moves right; a square block of two by two
  // compares 1 <= 1 and moves down.
  return block.last_row - block.first_row <= block.last_column - block.first_column;
}

// The host keeps a number in a currency format as a number and hands it out
// as a currency amount.
host::Value AsRead(Book& book, const CellData& cell) {
  if (cell.value.is_number() && book.formats.IsCurrency(book.data.formats, cell.format)) {
    return host::Currency{cell.value.number()};
  }
  return cell.value;
}

// A currency amount is stored as its number; a cell of the General format
// that receives one takes the currency format, as the host formats a cell
// that an amount is written to.
bool HasCurrency(const host::Grid& grid) {
  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      if (grid(r, c).is_currency()) return true;
    }
  }
  return false;
}

bool IsGeneral(const Format& format) { return host::AsciiLower(format.number_format) == "general"; }

// The cells of `area` at the grid's currency amounts (every cell of the area
// when there is no grid: one amount filled it) get the currency format where
// they had the General format.
void FormatAmounts(Book& book, SheetData& sheet, const Area& area, const host::Grid* grid) {
  // Remembers the currency twin of each General format met, so that each is interned once however
  // many cells use it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> made;  // General format -> currency
  // Both loops stop at the cells that are stored, so this creates none. The value has to be
  // written before this runs.
  for (int r = area.first_row; r <= area.last_row && r <= static_cast<int>(sheet.rows.size());
       ++r) {
    RowData& row = sheet.rows[r - 1];
    for (int c = area.first_column;
         c <= area.last_column && c <= static_cast<int>(row.cells.size()); ++c) {
      // The position within the grid, from 1: for an area that starts at C5, cell D6 is at (2, 2).
      const int i = r - area.first_row + 1, j = c - area.first_column + 1;
      if (grid != nullptr &&
          (i > grid->rows() || j > grid->columns() || !(*grid)(i, j).is_currency())) {
        continue;
      }
      std::uint32_t& format = row.cells[c - 1].format;
      if (!IsGeneral(book.data.formats[format])) continue;
      auto known = std::find_if(made.begin(), made.end(),
                                [&](const auto& entry) { return entry.first == format; });
      if (known == made.end()) {
        // A copy rather than a reference, because Intern is given the same table and an addition
        // could move its entries.
        Format currency = book.data.formats[format];
        currency.number_format = kCurrencyNumberFormat;
        currency.store_style = -1;
        made.emplace_back(format, book.formats.Intern(book.data.formats, currency));
        known = made.end() - 1;
      }
      format = known->second;
    }
  }
}

// Takes the grid by value, so the caller's own grid still shows which cells held amounts.
host::Grid WithoutCurrency(host::Grid grid) {
  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      if (grid(r, c).is_currency()) grid(r, c) = grid(r, c).number();
    }
  }
  return grid;
}

}  // namespace

host::RangePtr MakeRange(const CorePtr& core, const SheetRef& sheet, const Area& area) {
  return std::make_shared<RangeImpl>(core, sheet, area);
}

host::RangePtr RangeImpl::At(const Area& area) const {
  // Ranges derived from this one go through here, so one that would leave the sheet throws instead
  // of being created.
  return MakeRange(core_, sheet_, Checked(area));
}

int RangeImpl::Row() {
  core_->Count("Range.Row");
  sheet_.Find();
  return area_.first_row;
}

int RangeImpl::Column() {
  core_->Count("Range.Column");
  sheet_.Find();
  return area_.first_column;
}

int RangeImpl::RowCount() {
  core_->Count("Range.RowCount");
  sheet_.Find();
  return area_.last_row - area_.first_row + 1;
}

int RangeImpl::ColumnCount() {
  core_->Count("Range.ColumnCount");
  sheet_.Find();
  return area_.last_column - area_.first_column + 1;
}

host::RangePtr RangeImpl::Cell(int row, int column) {
  core_->Count("Range.Cell");
  sheet_.Find();
  // Row and column count from 1 at the top-left cell and may reach outside the range: on B2:C3,
  // Cell(3, 1) is B4, and Cell(0, 1) is B1. Only the edges of the sheet limit them.
  int r = area_.first_row + row - 1, c = area_.first_column + column - 1;
  return At({r, c, r, c});
}

host::RangeValue RangeImpl::Value() {
  core_->Count("Range.Value");
  auto found = sheet_.Find();
  Book& book = *found.book;
  // A single cell gives a plain value, not a grid of one, and a cell that isn't stored reads as
  // empty.
  if (area_.first_row == area_.last_row && area_.first_column == area_.last_column) {
    const CellData* cell = FindCell(found.sheet, area_.first_row, area_.first_column);
    return cell ? AsRead(book, *cell) : host::Value();
  }
  CheckSize(area_);
  host::Grid grid = ReadGrid(found.sheet, area_);
  // The second pass looks cells up one by one, so it is skipped when the workbook has no currency
  // format. Within it only numbers are looked up again, since AsRead returns other values
  // unchanged.
  if (book.formats.AnyCurrency(book.data.formats)) {
    for (int r = 1; r <= grid.rows(); ++r) {
      for (int c = 1; c <= grid.columns(); ++c) {
        if (!grid(r, c).is_number()) continue;
        const CellData* cell =
            FindCell(found.sheet, area_.first_row + r - 1, area_.first_column + c - 1);
        grid(r, c) = AsRead(book, *cell);
      }
    }
  }
  return grid;
}

void RangeImpl::SetValue(const host::Value& value) {
  core_->Count("Range.SetValue");
  auto found = sheet_.Find();
  // A text may be stored as something else, and differently in cells
  // formatted as text, so it is written as a grid of itself.
  if (value.is_text()) {
    CheckSize(area_);
    host::Grid filled(area_.last_row - area_.first_row + 1,
                      area_.last_column - area_.first_column + 1);
    for (int r = 1; r <= filled.rows(); ++r) {
      for (int c = 1; c <= filled.columns(); ++c) filled(r, c) = value;
    }
    Write(found, filled);
    return;
  }
  // Clearing is exempt from the limit, so an area too large to fill can still be emptied.
  if (!value.is_empty()) CheckSize(area_);
  if (value.is_currency()) {
    // The fill comes first because FormatAmounts visits only cells that are already stored. The
    // null grid tells it that every cell of the area received the amount.
    FillValue(found.sheet, area_, value.number());
    FormatAmounts(*found.book, found.sheet, area_, nullptr);
  } else {
    FillValue(found.sheet, area_, value);
  }
  if (value.is_empty()) {
    // Clearing can shrink the used range, which widening can't express, so the range is marked
    // unknown.
    Changed(*found.book, found.slot);
  } else {
    Filled(*found.book, found.slot, area_);
  }
  core_->EndCopyMode();
}

void RangeImpl::SetValue(const host::Grid& grid) {
  core_->Count("Range.SetValue");
  auto found = sheet_.Find();
  CheckSize(area_);
  Write(found, grid);
}

void RangeImpl::SetValuesAsIs(const host::Grid& grid) {
  core_->Count("Range.SetValuesAsIs");
  auto found = sheet_.Find();
  CheckSize(area_);
  // No result means the grid can be stored as given, which saves a copy. Unlike Write, this path
  // takes neither the sheet nor its formats into account.
  const std::optional<host::Grid> literal = GridAsIs(grid);
  WriteStored(found, literal ? *literal : grid);
}

void RangeImpl::Write(const SheetRef::Found& found, const host::Grid& grid) {
  // The conversion is given the sheet and its formats because the same text may be stored
  // differently from cell to cell. Without a result the caller's grid is used directly.
  const std::optional<host::Grid> entered =
      GridAsEntered(found.sheet, area_, grid, found.book->data.formats);
  WriteStored(found, entered ? *entered : grid);
}

void RangeImpl::WriteStored(const SheetRef::Found& found, const host::Grid& stored) {
  if (HasCurrency(stored)) {
    // Plain numbers go in first, and then the formats are set from the original grid, which still
    // marks the amounts.
    WriteGrid(found.sheet, area_, WithoutCurrency(stored));
    FormatAmounts(*found.book, found.sheet, area_, &stored);
  } else {
    WriteGrid(found.sheet, area_, stored);
  }
  int rows = area_.last_row - area_.first_row + 1;
  int columns = area_.last_column - area_.first_column + 1;
  // One empty value may have cleared a cell at the edge of the used range, so widening is used
  // only when every value written is filled.
  if (AllFilled(stored, rows, columns)) {
    Filled(*found.book, found.slot, area_);
  } else {
    Changed(*found.book, found.slot);
  }
  core_->EndCopyMode();
}

std::string RangeImpl::Address() {
  core_->Count("Range.Address");
  sheet_.Find();
  return AbsoluteAddress(area_);
}

host::RangePtr RangeImpl::Offset(int rows, int columns) {
  core_->Count("Range.Offset");
  sheet_.Find();
  // Both corners move by the same amount, so the size stays the same. Negative values move up or
  // left, and leaving the sheet throws in At.
  return At({area_.first_row + rows, area_.first_column + columns, area_.last_row + rows,
             area_.last_column + columns});
}

host::RangePtr RangeImpl::Resize(int rows, int columns) {
  core_->Count("Range.Resize");
  sheet_.Find();
  if (rows < 1 || columns < 1) {
    throw HostError(ErrorKind::kInvalidArgument, "区域至少有一行一列");
  }
  // The top-left cell stays and the new size replaces the old: C5 resized to 2 by 3 gives C5:E6.
  return At({area_.first_row, area_.first_column, area_.first_row + rows - 1,
             area_.first_column + columns - 1});
}

host::RangePtr RangeImpl::CurrentRegion() {
  core_->Count("Range.CurrentRegion");
  auto found = sheet_.Find();
  // The qualifier is needed because the member of the same name would otherwise hide the free
  // function. The search starts from the top-left cell, whatever the size of this range.
  return At(embedded::CurrentRegion(found.sheet, area_.first_row, area_.first_column));
}

host::RangePtr RangeImpl::End(host::Direction direction) {
  core_->Count("Range.End");
  auto found = sheet_.Find();
  Step step = direction == host::Direction::kUp       ? Step::kUp
              : direction == host::Direction::kDown   ? Step::kDown
              : direction == host::Direction::kToLeft ? Step::kLeft
                                                      : Step::kRight;
  // The step starts from the top-left cell in each direction, so for a block the other corners
  // play no part.
  auto [row, column] = EndCell(found.sheet, area_.first_row, area_.first_column, step);
  return At({row, column, row, column});
}

host::RangePtr RangeImpl::EntireRow() {
  core_->Count("Range.EntireRow");
  sheet_.Find();
  return At(WholeRows(area_.first_row, area_.last_row));
}

void RangeImpl::Insert(std::optional<host::Shift> shift) {
  core_->Count("Range.Insert");
  auto found = sheet_.Find();
  // Copied cells take precedence over a plain insertion. If their workbook has closed, the
  // insertion is an ordinary one with blank cells.
  if (core_->copied && !core_->copied->book.expired()) {
    CopiedCells copied = *core_->copied;
    InsertCopied(found, copied, shift);
  } else if (IsWholeRows(area_)) {
    int count = area_.last_row - area_.first_row + 1;
    // Each branch checks for room before it moves anything, so a refused insertion leaves the
    // sheet as it was.
    if (!RowsFit(found.sheet, count, 1, kMaxColumns)) {
      throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
    }
    InsertRows(found.book->data, found.index, area_.first_row, count, true);
  } else if (IsWholeColumns(area_) || !ShiftsDown(area_, shift)) {
    int count = area_.last_column - area_.first_column + 1;
    if (!ColumnsFit(found.sheet, count, area_.first_row, area_.last_row)) {
      throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
    }
    InsertCellsRight(found.sheet, area_, true);
  } else {
    int count = area_.last_row - area_.first_row + 1;
    if (!RowsFit(found.sheet, count, area_.first_column, area_.last_column)) {
      throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
    }
    InsertCellsDown(found.book->data, found.index, area_, true);
  }
  Changed(*found.book, found.slot);
  core_->EndCopyMode();
}

// Inserting while cells are copied inserts those cells: whole rows as whole
// rows with their heights, a block as a block of its own size at this range's
// top-left cell. The source is read before anything moves, so a source below
// the insertion point is copied as it was.
void RangeImpl::InsertCopied(SheetRef::Found& target, const CopiedCells& copied,
                             std::optional<host::Shift> shift) {
  // The 0 is only a starting hint; the lookup goes by sheet id and corrects it.
  SheetRef source_ref{copied.book, copied.sheet, 0};
  auto source = source_ref.Worksheet();
  CellBlock block = CopyBlock(source.sheet, copied.area);
  // A format number is an index into its own workbook's table. Between workbooks each one is
  // translated: format 4 in the source might become 9 in the target, and without this the cells
  // would take on unrelated formats.
  if (source.book != target.book) {
    RemapFormats(block, [&](std::uint32_t format) {
      return target.book->formats.Intern(target.book->data.formats,
                                         source.book->data.formats[format]);
    });
  }
  auto refuse = [] {
    throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
  };
  if (IsWholeRows(copied.area)) {
    if (shift == host::Shift::kToRight) {
      throw HostError(ErrorKind::kInvalidArgument, "复制的行不能右移");
    }
    // Room is measured across the full width of the sheet because whole rows move, and by the
    // copied row count, not by the height of this range.
    if (!RowsFit(target.sheet, block.row_count, 1, kMaxColumns)) refuse();
    InsertRows(target.book->data, target.index, area_.first_row, block.row_count, false);
    PasteBlock(target.sheet, area_.first_row, 1, block, PastePart::kAll, true);
    return;
  }
  // The size comes from the copied block and the place from this range: three rows by two columns
  // at C5 give C5:D7.
  Area at{area_.first_row, area_.first_column, area_.first_row + block.row_count - 1,
          area_.first_column + block.column_count - 1};
  // Copied columns fill the full height from row 1, whichever row this range starts in.
  if (IsWholeColumns(copied.area)) at = {1, area_.first_column, kMaxRows, at.last_column};
  Checked(at);
  // The direction is decided from the shape of the copied block, not of the selected range. Copied
  // columns skip the test and go right.
  if (!IsWholeColumns(copied.area) && ShiftsDown(at, shift)) {
    if (!RowsFit(target.sheet, block.row_count, at.first_column, at.last_column)) refuse();
    InsertCellsDown(target.book->data, target.index, at, false);
  } else {
    if (!ColumnsFit(target.sheet, block.column_count, at.first_row, at.last_row)) refuse();
    InsertCellsRight(target.sheet, at, false);
  }
  // The paste comes after the move, so it lands in the gap just opened. The last argument leaves
  // the row heights alone, unlike the whole-row branch.
  PasteBlock(target.sheet, at.first_row, at.first_column, block, PastePart::kAll, false);
}

void RangeImpl::Delete() {
  core_->Count("Range.Delete");
  auto found = sheet_.Find();
  // The area's extent alone picks the direction: whole rows close up, whole columns pull cells in
  // from the right, and other blocks pull them up from below.
  if (IsWholeRows(area_)) {
    DeleteRows(found.book->data, found.index, area_.first_row, area_.last_row);
  } else if (IsWholeColumns(area_)) {
    DeleteCellsLeft(found.sheet, area_);
  } else {
    DeleteCellsUp(found.book->data, found.index, area_);
  }
  Changed(*found.book, found.slot);
  core_->EndCopyMode();
}

void RangeImpl::Copy() {
  core_->Count("Range.Copy");
  auto found = sheet_.Worksheet();
  // Stores the place, not the contents, so a later paste reads the cells as they are at that time.
  // The book is held weakly, so a copy doesn't keep a closed workbook alive.
  core_->copied = CopiedCells{found.book, sheet_.id, area_};
}

void RangeImpl::InsertCopiesAbove(const std::vector<int>& rows) {
  core_->Count("Range.InsertCopiesAbove");
  auto found = sheet_.Worksheet();
  if (IsWholeColumns(area_) && !IsWholeRows(area_)) {
    throw HostError(ErrorKind::kInvalidArgument, "复制的列不能插入到行的上方");
  }
  for (int row : rows) {
    // Every target row must lie below the copied area; otherwise an insertion would move the
    // source itself. With A2:C3 copied, row 4 is the first one accepted.
    if (row <= area_.last_row || row > kMaxRows) {
      throw HostError(ErrorKind::kInvalidArgument,
                      "第 " + std::to_string(row) + " 行不在所复制的区域下方");
    }
  }
  if (rows.empty()) return;  // nothing copied, nothing changed
  const int height = area_.last_row - area_.first_row + 1;
  const bool whole_rows = IsWholeRows(area_);
  std::vector<std::pair<int, int>> at_count;
  at_count.reserve(rows.size());
  // Each target row opens a gap as high as the source: rows 10 and 20 with a height of 2 give (10,
  // 2) and (20, 2), four new rows in all.
  for (int row : rows) at_count.emplace_back(row, height);
  const RowMap map =
      whole_rows ? RowMap::Insertion(std::move(at_count))
                 : RowMap::Insertion(std::move(at_count), area_.first_column, area_.last_column);
  // The product is taken in 64 bits and compared with kMaxRows before it is narrowed to int, so a
  // long list of rows can't wrap round to a small total.
  const long long total = static_cast<long long>(height) * static_cast<long long>(rows.size());
  if (total > kMaxRows ||
      !RowsFit(found.sheet, static_cast<int>(total), map.FirstColumn(), map.LastColumn())) {
    throw HostError(ErrorKind::kInvalidArgument, "插入会把有内容的单元格挤出工作表末端");
  }
  // The copy is taken before anything moves: lying above every row it goes
  // in at, its cells read the same at each of them, and PasteCopies works
  // out how each copy's formulas read after the insertions around it.
  const CellBlock block = CopyBlock(found.sheet, area_);
  // Order matters: the cells move to open the gaps, then the things tied to row positions follow
  // by the same map, and finally the copies fill the gaps.
  MoveRowsForCopies(found.sheet, map);
  MoveRowAnchored(found.book->data, found.index, map);
  PasteCopies(found.sheet, map, block, whole_rows);
  Changed(*found.book, found.slot);
  core_->EndCopyMode();
}

int RangeImpl::AreaCount() {
  core_->Count("Range.AreaCount");
  sheet_.Find();
  return 1;
}

void RangeImpl::PasteSpecial(host::PasteType paste) {
  core_->Count("Range.PasteSpecial");
  auto target = sheet_.Find();
  if (!core_->copied || core_->copied->book.expired()) {
    throw HostError(ErrorKind::kHost, "没有已复制的内容可粘贴");
  }
  // The record stays in place afterwards, since this method doesn't end copy mode, so the same
  // cells can be pasted again elsewhere.
  const CopiedCells& copied = *core_->copied;
  SheetRef source_ref{copied.book, copied.sheet, 0};
  auto source = source_ref.Worksheet();
  CellBlock block = CopyBlock(source.sheet, copied.area);
  // A paste of values carries no formats, so translating them would only add unneeded entries to
  // the target's table.
  if (source.book != target.book && paste != host::PasteType::kValues) {
    RemapFormats(block, [&](std::uint32_t format) {
      return target.book->formats.Intern(target.book->data.formats,
                                         source.book->data.formats[format]);
    });
  }
  // The pasted area takes its size from the copied block, not from this range, and it is checked
  // before any cell is written.
  Area pasted = Checked({area_.first_row, area_.first_column, area_.first_row + block.row_count - 1,
                         area_.first_column + block.column_count - 1});
  PastePart part = paste == host::PasteType::kValues    ? PastePart::kValues
                   : paste == host::PasteType::kFormats ? PastePart::kFormats
                                                        : PastePart::kAll;
  // Heights belong to whole rows, so they are carried over only when whole rows were copied, and a
  // paste of values leaves them out.
  bool heights = IsWholeRows(copied.area) && part != PastePart::kValues;
  PasteBlock(target.sheet, pasted.first_row, pasted.first_column, block, part, heights);
  Changed(*target.book, target.slot);
  // On the sheet the user sees, the pasted cells become the selection.
  if (!core_->recent.empty() && core_->recent.front() == target.book.get() &&
      target.book->data.active_sheet == target.index) {
    target.slot.selection = pasted;
  }
}

void RangeImpl::SetBorderLineStyle(host::LineStyle style) {
  core_->Count("Range.SetBorderLineStyle");
  auto found = sheet_.Find();
  int line_style = style == host::LineStyle::kNone ? 0 : static_cast<int>(style);
  // Removing borders is exempt from the size limit, as clearing values is.
  if (line_style != 0) CheckSize(area_);
  SetLineStyle(found.sheet, area_, found.book->data.formats, found.book->formats, line_style);
  // Removing lines may leave cells with nothing in them, so the used range is found again. Drawing
  // lines widens it, so bordered cells count as used even without values.
  if (line_style == 0) {
    Changed(*found.book, found.slot);
  } else {
    Filled(*found.book, found.slot, area_);
  }
}

void RangeImpl::SetRowHeight(double points) {
  core_->Count("Range.SetRowHeight");
  auto found = sheet_.Find();
  // Written as a negated range test so that a NaN, which fails every comparison, is refused too.
  if (!(points >= 0 && points <= 409)) {
    throw HostError(ErrorKind::kInvalidArgument, "行高须在 0 到 409 磅之间");
  }
  SetRowHeights(found.sheet, area_.first_row, area_.last_row, points);
  // Heights don't affect which cells are used, so only the workbook is marked and a known used
  // range stays valid.
  found.book->changed = true;
}

void RangeImpl::Select() {
  core_->Count("Range.Select");
  auto found = sheet_.Worksheet();
  std::shared_ptr<Book> active = core_->ActiveBook();
  // Both tests are needed: the sheet may be the active one of a workbook that isn't itself active.
  if (active != found.book || active->data.active_sheet != found.index) {
    throw HostError(ErrorKind::kHost, "只能选定活动工作表上的区域");
  }
  found.slot.selection = area_;
}

host::SheetPtr RangeImpl::Parent() {
  core_->Count("Range.Parent");
  sheet_.Find();
  return MakeSheet(core_, sheet_);
}

}  // namespace tallyweave::embedded::engine
