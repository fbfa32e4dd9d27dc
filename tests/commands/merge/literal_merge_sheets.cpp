/*
 * Asks for the header count, sees to it that the last worksheet is the merge sheet, then goes
 * through the worksheets before it in order. A source row is appended only when no data row of the
 * merge sheet has the same text over the source's columns. The merge sheet is measured again for
 * each source row, so a row just appended already counts for the next one. Borders and row heights
 * follow after each source.
 */
#include "tests/commands/merge/literal_merge_sheets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "commands/merge/row_text.h"

namespace tallyweave::testing {
namespace {

host::Value CellValue(host::Sheet& sheet, int row, int column) {
  return std::get<host::Value>(sheet.Cells(row, column)->Value());
}

std::string RowTextCellByCell(host::Sheet& sheet, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column) {
    commands::merge::AppendCellText(CellValue(sheet, row, column), text);
  }
  return text;
}

// A used range need not start at row 1: B3:C4 gives 3 + 2 - 1 = 4.
int LastUsedRow(host::Range& used) { return used.Row() + used.RowCount() - 1; }

}  // namespace

void LiteralMergeSheets(host::Application& app, host::Platform& platform) {
  // Header prompt.
  host::InputAnswer answer =
      app.InputBox({"请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", host::Value(1), 1});
  if (host::IsCancel(answer)) return;
  // The sign is tested before rounding, so -0.5 asks again although it would round to zero.
  while (std::get<double>(answer) < 0) {
    answer = app.InputBox({"输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号",
                           "表头行数", host::Value(3), 1});
    if (host::IsCancel(answer)) return;
  }
  // The default rounding mode rounds to nearest, halves to even.
  const int header = static_cast<int>(std::nearbyint(std::get<double>(answer)));

  // Merge sheet.
  const auto workbook = app.ActiveWorkbook();
  if (workbook->Worksheets()->Item(workbook->Worksheets()->Count())->Name() != "合并表") {
    // The copy comes before the renaming. If a sheet elsewhere already has the name, SetName fails
    // and the copy stays under the name the host gave it.
    workbook->Worksheets()->Item(1)->Copy(
        *workbook->Worksheets()->Item(workbook->Worksheets()->Count()));
    workbook->Worksheets()->Item(workbook->Worksheets()->Count())->SetName("合并表");
  }

  // Rows.
  const int count = workbook->Worksheets()->Count();
  for (int i = 1; i <= count - 1; ++i) {
    platform.Yield();
    const auto source = workbook->Worksheets()->Item(i);
    const auto merge = workbook->Worksheets()->Item("合并表");
    const auto used = source->UsedRange();
    const int last_row = LastUsedRow(*used);
    const int columns = used->Column() + used->ColumnCount() - 1;
    for (int j = header + 1; j <= last_row; ++j) {
      platform.Yield();
      const std::string text = RowTextCellByCell(*source, j, columns);
      const int m = LastUsedRow(*merge->UsedRange());
      bool same = false;
      for (int n = header + 1; n <= m && !same; ++n) {
        same = commands::merge::ReadsTheSame(RowTextCellByCell(*merge, n, columns), text);
      }
      if (same) continue;
      // Keeps data out of the header rows: with 3 header rows and a table ending on row 1, the
      // first row goes to max(2, 4) = 4.
      const int target = std::max(m + 1, header + 1);
      for (int k = 1; k <= columns; ++k) {
        host::Grid value(1, 1);
        value(1, 1) = CellValue(*source, j, k);
        merge->Cells(target, k)->SetValuesAsIs(value);
      }
    }

    // Formatting after this source sheet.
    const auto table = merge->UsedRange();
    const int m = LastUsedRow(*table);
    const int f = table->Column();
    // Row 0 does not exist, so a header count of 0 starts at row 1. With header 3 and m 1 the
    // range covers rows 1 to 3, which then count as used for the next source.
    merge->RangeBetween(*merge->Cells(header == 0 ? 1 : header, f), *merge->Cells(m, columns))
        ->SetBorderLineStyle(host::LineStyle::kContinuous);
    if (m > header) {
      merge->Rows(std::to_string(header + 1) + ":" + std::to_string(m))->SetRowHeight(27);
    }
  }
}

}  // namespace tallyweave::testing
