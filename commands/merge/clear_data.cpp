// 清除数据: every row below the header goes, on the active sheet or on every
// worksheet of the active workbook; the header rows stay.
//
// Rows are deleted whole, with their formats, from the first row below the
// header down to the sheet's last used row, in one deletion per sheet; the
// rows below the used range move up and are not otherwise touched. Row and
// column numbers are the host's own, so sheets of any size are cleared, up to
// the host's last row. Failures end the command where they happen and leave
// it as HostErrors; rows deleted up to then stay deleted.

#include <optional>
#include <string>

#include "commands/merge_main.h"
#include "commands/shared/header_prompt.h"
#include "commands/shared/sheet_grid.h"

namespace tallyweave::commands {
namespace {

// A negative header count is asked for again, with 1 offered as at first.
const shared::HeaderPrompt kHeaderPrompt{
    "请输入表头行数：\r\n\r\n即：列标题所在行号",
    "输入错误！\r\n\r\n请重新输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", 1, 1};

// OK clears every worksheet; Cancel, the default button, or closing the box
// clears the active sheet alone. Either way the command goes on.
constexpr const char* kScopeQuestion = "清除所有工作表数据？";
constexpr const char* kScopeTitle = "清除表格数据";
constexpr int kScopeStyle = host::kOkCancel + 48 + 256;  // exclamation icon, Cancel default

// Rows header_count + 1 to the last used row, as whole rows. The rectangle
// is the used range's own columns, but the rows start right below the header
// wherever the used range starts. A sheet whose used range ends within the
// header keeps every row.
void DeleteRowsBelowHeader(host::Sheet& sheet, int header_count) {
  const shared::UsedExtent extent = shared::MeasureUsedRange(sheet);
  if (extent.last_row <= header_count) return;
  const auto first = sheet.Cells(header_count + 1, extent.first_column);
  const auto last = sheet.Cells(extent.last_row, extent.last_column);
  sheet.RangeBetween(*first, *last)->EntireRow()->Delete();
}

}  // namespace

void ClearData(host::Application& app, host::Platform& platform) {
  const std::optional<int> header_count = shared::AskHeaderCount(app, kHeaderPrompt);
  if (!header_count) return;

  const bool every_worksheet =
      platform.MessageBox(kScopeQuestion, kScopeTitle, kScopeStyle) == host::kAnswerOk;
  if (!every_worksheet) {
    DeleteRowsBelowHeader(*app.ActiveSheet(), *header_count);
    return;
  }

  // Chart sheets have no rows to clear: only the worksheets are visited.
  const auto worksheets = app.ActiveWorkbook()->Worksheets();
  const int sheet_count = worksheets->Count();
  for (int i = 1; i <= sheet_count; ++i) {
    platform.Yield();
    DeleteRowsBelowHeader(*worksheets->Item(i), *header_count);
  }
}

}  // namespace tallyweave::commands
