#include "commands/merge/merge_table.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <variant>

#include "commands/merge/row_text.h"
#include "commands/shared/sheet_grid.h"

namespace tallyweave::commands::merge {

namespace {

bool HoldsNothing(const host::Grid& rows, int row, int columns) {
  for (int column = 1; column <= columns; ++column) {
    const host::Value& value = rows(row, column);
    if (!value.is_empty() && !(value.is_text() && value.text().empty())) return false;
  }
  return true;
}

}  // namespace

bool HoldsNothing(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  if (used->RowCount() != 1 || used->ColumnCount() != 1) return false;
  const host::RangeValue value = used->Value();
  const host::Value* cell = std::get_if<host::Value>(&value);
  return cell != nullptr && cell->is_empty();
}

void MergeTable::BeginSource(host::Grid& rows, int columns) {
  source_ = &rows;
  columns_ = columns;
  if (sheet_rows_ == 0) sheet_rows_ = sheet_.AllCells()->RowCount();
  last_row_ = empty_ == EmptyTable::kNoRows && HoldsNothing(sheet_)
                  ? 0
                  : shared::MeasureUsedRange(sheet_).last_row;
  // Formats written after the previous source may have moved the last used
  // row, but only over header rows; any other difference means the set no
  // longer describes the sheet.
  if (columns != texts_columns_ || DataEnd() != texts_end_) ReadTexts();
  // Room for every row of the source, so that the set does not grow by steps.
  texts_.reserve(texts_.size() + static_cast<std::size_t>(rows.rows()));
}

void MergeTable::Offer(int row) {
  RowText(*source_, row, columns_, text_);
  const std::string_view compared = ComparedText(text_);
  if (texts_.contains(compared)) return;

  const int target = NextRow();
  if (target > sheet_rows_) {
    // Below the sheet's last row: the host refuses it, after the rows before.
    Flush();
    host::Grid values(1, columns_);
    for (int column = 1; column <= columns_; ++column) {
      values(1, column) = (*source_)(row, column);
    }
    sheet_.Cells(target, 1)->Resize(1, columns_)->SetValuesAsIs(values);
    return;
  }
  if (HoldsNothing(*source_, row, columns_)) return;
  if (block_.empty()) block_start_ = target;
  block_.push_back(row);
  last_row_ = target;
  texts_.insert(compared);
  texts_end_ = DataEnd();
}

void MergeTable::Flush() {
  if (block_.empty()) return;
  const int count = static_cast<int>(block_.size());
  host::Grid values(count, columns_);
  for (int i = 1; i <= count; ++i) {
    const int row = block_[static_cast<std::size_t>(i - 1)];
    for (int column = 1; column <= columns_; ++column) {
      values(i, column) = std::move((*source_)(row, column));
    }
  }
  block_.clear();
  sheet_.Cells(block_start_, 1)->Resize(count, columns_)->SetValuesAsIs(values);
}

// The compared texts of the table's data rows over the current width, from
// the sheet.
void MergeTable::ReadTexts() {
  texts_.clear();
  if (last_row_ > header_count_) {
    const host::Grid table = shared::ReadGrid(
        *sheet_.Cells(header_count_ + 1, 1)->Resize(last_row_ - header_count_, columns_));
    texts_.reserve(static_cast<std::size_t>(table.rows()));
    for (int row = 1; row <= table.rows(); ++row) {
      RowText(table, row, columns_, text_);
      texts_.insert(ComparedText(text_));
    }
  }
  texts_columns_ = columns_;
  texts_end_ = DataEnd();
}

// Where the next row goes: below the table, and never into the header.
int MergeTable::NextRow() const { return std::max(last_row_, header_count_) + 1; }
int MergeTable::DataEnd() const { return std::max(last_row_, header_count_); }

}  // namespace tallyweave::commands::merge
