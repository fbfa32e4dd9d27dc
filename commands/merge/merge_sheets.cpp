// 多表合并: the data rows of every worksheet of the active workbook, each row
// once, into the last worksheet "合并表".
//
// The command behaves as if every cell were read and written on its own and
// every source row were compared with every data row of the merge table, one
// by one; it only does less work to get there: each source sheet is read in
// one piece, and the merge table (merge/merge_table.h) knows its rows by
// their compared texts and writes the rows that go in as one block.
//
// Row and column numbers are the host's own, so sheets of any size merge,
// up to the host's last row. Failures end the command where they happen and
// leave it as HostErrors; what was done up to then stays in the workbook.

#include <optional>
#include <string>
#include <string_view>

#include "commands/merge/merge_table.h"
#include "commands/merge_main.h"
#include "commands/shared/header_prompt.h"
#include "commands/shared/sheet_grid.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kMergeSheetName = "合并表";
constexpr double kDataRowHeight = 27;

// A negative header count is asked for again, with 3 offered.
const shared::HeaderPrompt kHeaderPrompt{
    "请输入表头行数\r\n\r\n即：列标题所在行号",
    "输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号", "表头行数", 1, 3};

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
  const shared::UsedExtent table = shared::MeasureUsedRange(sheet);
  const auto corner = sheet.Cells(header_count == 0 ? 1 : header_count, table.first_column);
  const auto far_corner = sheet.Cells(table.last_row, columns);
  sheet.RangeBetween(*corner, *far_corner)->SetBorderLineStyle(host::LineStyle::kContinuous);
  if (table.last_row > header_count) {
    sheet.Rows(std::to_string(header_count + 1) + ":" + std::to_string(table.last_row))
        ->SetRowHeight(kDataRowHeight);
  }
}

}  // namespace

void MergeSheets(host::Application& app, host::Platform& platform) {
  const std::optional<int> header_count = shared::AskHeaderCount(app, kHeaderPrompt);
  if (!header_count) return;

  const auto workbook = app.ActiveWorkbook();
  const auto merge_sheet = MergeSheetOf(*workbook);
  const auto worksheets = workbook->Worksheets();
  const int sheet_count = worksheets->Count();

  merge::MergeTable table(*merge_sheet, *header_count);
  for (int i = 1; i < sheet_count; ++i) {
    platform.Yield();
    const auto source = worksheets->Item(i);
    const shared::UsedExtent extent = shared::MeasureUsedRange(*source);
    if (extent.last_row > *header_count) {
      host::Grid rows =
          shared::ReadGrid(*source->Cells(*header_count + 1, 1)
                                ->Resize(extent.last_row - *header_count, extent.last_column));
      table.BeginSource(rows, extent.last_column);
      for (int row = 1; row <= rows.rows(); ++row) {
        platform.Yield();
        table.Offer(row);
      }
      table.Flush();
    }
    FormatMergeTable(*merge_sheet, *header_count, extent.last_column);
  }
}

}  // namespace tallyweave::commands
