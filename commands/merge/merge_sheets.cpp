// 多表合并: the data rows of every worksheet of the active workbook, each row
// once, into the last worksheet "合并表".
//
// The command behaves as if every cell were read and written on its own and
// every source row were compared with every data row of the merge table, one
// by one; it only does less work to get there. Each source sheet is read in
// one piece, the merge table's rows are known by their compared texts in a
// hash set, and the rows that go in are written in blocks. The host is asked
// once more wherever its own answer decides what happens next.
//
// Row and column numbers are the host's own, so sheets of any size merge,
// up to the host's last row. Failures end the command where they happen and
// leave it as HostErrors; what was done up to then stays in the workbook.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/merge/merge_shared.h"
#include "commands/merge/row_text.h"
#include "commands/merge/text_set.h"
#include "commands/merge_main.h"

namespace tallyweave::commands {
namespace {

using host::Grid;
using host::Value;

constexpr std::string_view kMergeSheetName = "合并表";
constexpr double kDataRowHeight = 27;

// The header count, or none when the user cancels either prompt. A negative
// number is asked for again, with 3 offered.
std::optional<int> AskHeaderCount(host::Application& app) {
  host::InputBoxRequest request{"请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", Value(1),
                                1};
  for (;;) {
    const host::InputAnswer answer = app.InputBox(request);
    if (host::IsCancel(answer)) return std::nullopt;
    const double* number = std::get_if<double>(&answer);
    if (number == nullptr) {
      throw host::HostError(host::ErrorKind::kTypeMismatch, "the header count is not a number");
    }
    if (*number >= 0) return merge::WholeHeaderCount(*number);
    request =
        host::InputBoxRequest{"输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号",
                              "表头行数", Value(3), 1};
  }
}

// The last worksheet when it is "合并表"; otherwise a copy of the first
// worksheet, put after the last one and renamed. A "合并表" elsewhere in the
// workbook makes the renaming fail, and the copy stays under the host's name.
host::SheetPtr MergeSheetOf(host::Workbook& workbook) {
  {
    const auto worksheets = workbook.Worksheets();
    const auto last = worksheets->Item(worksheets->Count());
    if (last->Name() == kMergeSheetName) return last;
    worksheets->Item(1)->Copy(*last);
  }
  const auto worksheets = workbook.Worksheets();
  const auto copy = worksheets->Item(worksheets->Count());
  copy->SetName(std::string(kMergeSheetName));
  return copy;
}

// Borders around the table and the data rows' height, after each source
// sheet. The rectangle reaches this source sheet's last column, and it starts
// on the last header row (row 1 without headers), so that with more header
// rows than the table has it spans from the table's end down to that row.
// Borders are formats: they widen the used range the next sheet is measured by.
void FormatMergeTable(host::Sheet& sheet, int header_count, int columns) {
  const merge::UsedExtent table = merge::MeasureUsedRange(sheet);
  const auto corner = sheet.Cells(header_count == 0 ? 1 : header_count, table.first_column);
  const auto far_corner = sheet.Cells(table.last_row, columns);
  sheet.RangeBetween(*corner, *far_corner)->SetBorderLineStyle(host::LineStyle::kContinuous);
  if (table.last_row > header_count) {
    sheet.Rows(std::to_string(header_count + 1) + ":" + std::to_string(table.last_row))
        ->SetRowHeight(kDataRowHeight);
  }
}

using merge::TextSet;

// What writing a row below the table does to it.
enum class RowKind {
  kEmpty,       // only empty cells: nothing changes, the table stays as long as it was
  kValues,      // a value somewhere (a space, a number, an error value): the table grows by it
  kEmptyTexts,  // texts of no characters among empty cells: it depends on the host
};

RowKind KindOf(const Grid& rows, int row, int columns) {
  RowKind kind = RowKind::kEmpty;
  for (int column = 1; column <= columns; ++column) {
    const Value& value = rows(row, column);
    if (value.is_empty()) continue;
    if (!value.is_text() || !value.text().empty()) return RowKind::kValues;
    kind = RowKind::kEmptyTexts;
  }
  return kind;
}

// The merge table while the rows of the source sheets go in.
//
// It holds the compared texts of the table's data rows (header count + 1 to
// the last used row) over one width, the width of the source sheet at hand:
// a wider or narrower sheet compares over its own columns, so the set is made
// again from the sheet when the width changes. Rows that go in are gathered
// into one block of consecutive rows, written at the end of the source sheet
// or before a row whose effect only the host can tell.
class MergeTable {
 public:
  MergeTable(host::Sheet& sheet, int header_count) : sheet_(sheet), header_count_(header_count) {}

  // Before the rows of a source sheet: `rows` are its data rows over its
  // `columns` columns. The values of the rows that go in are moved out of it.
  void BeginSource(Grid& rows, int columns) {
    source_ = &rows;
    columns_ = columns;
    if (sheet_rows_ == 0) sheet_rows_ = sheet_.AllCells()->RowCount();
    last_row_ = merge::MeasureUsedRange(sheet_).last_row;
    // The formatting after the previous sheet may have moved the last used
    // row, but only over header rows; any other difference means the set no
    // longer describes the sheet.
    if (columns != texts_columns_ || DataEnd() != texts_end_) ReadTexts();
    // Room for every row of the sheet, so that the set does not grow by steps.
    texts_.reserve(texts_.size() + static_cast<std::size_t>(rows.rows()));
  }

  // Source row `row` of the current sheet goes in below the table unless a
  // data row reads the same. Gives the next source row to look at: the one
  // after it, or an earlier one when rows written before turned out to be
  // stored otherwise (see Flush).
  int Offer(int row) {
    merge::RowText(*source_, row, columns_, text_);
    const std::string_view compared = merge::ComparedText(text_);
    if (texts_.contains(compared)) return row + 1;

    const int target = NextRow();
    if (target <= sheet_rows_) {
      switch (KindOf(*source_, row, columns_)) {
        case RowKind::kEmpty:
          // Its empty values would land below the table and leave it as it
          // is: the next row goes to the same place, and this one is no data
          // row that a later empty row could find.
          return row + 1;
        case RowKind::kValues:
          if (block_.empty()) block_start_ = target;
          block_.push_back(row);
          last_row_ = target;
          texts_.insert(compared);
          texts_end_ = DataEnd();
          return row + 1;
        case RowKind::kEmptyTexts:
          break;
      }
    }
    // What this row does only the host knows: whether it keeps texts of no
    // characters as values, and that it refuses a row below the sheet's last
    // one at its first cell. The row is written on its own, cell by cell,
    // after the rows before it, and the table measured again.
    if (const int resume = Flush()) return resume;
    for (int column = 1; column <= columns_; ++column) {
      sheet_.Cells(target, column)->SetValue((*source_)(row, column));
    }
    last_row_ = merge::MeasureUsedRange(sheet_).last_row;
    if (last_row_ >= target) {
      merge::RowText(merge::ReadGrid(*sheet_.Cells(target, 1)->Resize(1, columns_)), 1, columns_,
                     text_);
      texts_.insert(merge::ComparedText(text_));
    }
    texts_end_ = DataEnd();
    return row + 1;
  }

  // Writes the rows gathered so far, and reads them back: the host may store
  // a written text as something else ("1.50" as the number 1.5), and then the
  // table holds a row text that the rows after it were not compared with.
  // Those rows are taken out again and the run goes back to the source row
  // after the first row stored otherwise, whose number is returned; 0 when
  // every row reads as it was written.
  int Flush() {
    if (block_.empty()) return 0;
    const int count = static_cast<int>(block_.size());
    Grid values(count, columns_);
    for (int i = 1; i <= count; ++i) {
      for (int column = 1; column <= columns_; ++column) {
        values(i, column) = std::move((*source_)(SourceRow(i), column));
      }
    }
    const auto written = sheet_.Cells(block_start_, 1)->Resize(count, columns_);
    written->SetValue(values);
    const Grid stored = merge::ReadGrid(*written);

    std::string source_text;
    for (int i = 1; i <= count; ++i) {
      merge::RowText(values, i, columns_, source_text);
      merge::RowText(stored, i, columns_, text_);
      if (merge::ComparedText(source_text) == merge::ComparedText(text_)) continue;

      // Row i stands as the host stored it; the rows after it go back.
      const int resume = SourceRow(i) + 1;
      for (int k = i; k <= count; ++k) {
        merge::RowText(values, k, columns_, source_text);
        texts_.erase(merge::ComparedText(source_text));
        if (k == i) continue;
        for (int column = 1; column <= columns_; ++column) {
          (*source_)(SourceRow(k), column) = std::move(values(k, column));
        }
      }
      texts_.insert(merge::ComparedText(text_));
      if (i < count) {
        sheet_.Cells(block_start_ + i, 1)->Resize(count - i, columns_)->SetValue(Value());
      }
      block_.clear();
      last_row_ = merge::MeasureUsedRange(sheet_).last_row;
      texts_end_ = DataEnd();
      return resume;
    }
    block_.clear();
    return 0;
  }

 private:
  // The compared texts of the table's data rows over the current width, from
  // the sheet.
  void ReadTexts() {
    texts_.clear();
    if (last_row_ > header_count_) {
      const Grid table = merge::ReadGrid(
          *sheet_.Cells(header_count_ + 1, 1)->Resize(last_row_ - header_count_, columns_));
      texts_.reserve(static_cast<std::size_t>(table.rows()));
      for (int row = 1; row <= table.rows(); ++row) {
        merge::RowText(table, row, columns_, text_);
        texts_.insert(merge::ComparedText(text_));
      }
    }
    texts_columns_ = columns_;
    texts_end_ = DataEnd();
  }

  // The source row of the i-th row of the block, i from 1.
  int SourceRow(int i) const { return block_[static_cast<std::size_t>(i - 1)]; }

  // Where the next row goes: below the table, and never into the header.
  int NextRow() const { return std::max(last_row_, header_count_) + 1; }
  int DataEnd() const { return std::max(last_row_, header_count_); }

  host::Sheet& sheet_;
  const int header_count_;
  int sheet_rows_ = 0;  // how many rows the host's sheets have

  Grid* source_ = nullptr;  // the current sheet's data rows; a row is read before it moves
  int columns_ = 0;
  int last_row_ = 0;  // the table's last used row, as the host would give it now

  TextSet texts_;
  int texts_columns_ = 0;  // the width the texts were built over; 0: none built
  int texts_end_ = 0;      // the last row they cover
  std::string text_;       // the row text being compared, kept for its buffer

  std::vector<int> block_;  // source rows waiting to be written, in order
  int block_start_ = 0;     // the merge row the first of them goes to
};

}  // namespace

void MergeSheets(host::Application& app, host::Platform& platform) {
  const std::optional<int> header_count = AskHeaderCount(app);
  if (!header_count) return;

  const auto workbook = app.ActiveWorkbook();
  const auto merge_sheet = MergeSheetOf(*workbook);
  const auto worksheets = workbook->Worksheets();
  const int sheet_count = worksheets->Count();

  MergeTable table(*merge_sheet, *header_count);
  for (int i = 1; i < sheet_count; ++i) {
    platform.Yield();
    const auto source = worksheets->Item(i);
    const merge::UsedExtent extent = merge::MeasureUsedRange(*source);
    if (extent.last_row > *header_count) {
      Grid rows =
          merge::ReadGrid(*source->Cells(*header_count + 1, 1)
                               ->Resize(extent.last_row - *header_count, extent.last_column));
      table.BeginSource(rows, extent.last_column);
      // One yield per source row, also when the run goes back over rows.
      int yielded = 0;
      for (int row = 1; row <= rows.rows();) {
        if (row > yielded) {
          platform.Yield();
          yielded = row;
        }
        row = table.Offer(row);
        if (row > rows.rows()) {
          if (const int resume = table.Flush()) row = resume;
        }
      }
    }
    FormatMergeTable(*merge_sheet, *header_count, extent.last_column);
  }
}

}  // namespace tallyweave::commands
