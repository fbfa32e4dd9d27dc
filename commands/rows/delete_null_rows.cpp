// 删除空行: after the user confirms, every row from the active cell's row down
// to the scan end (the active cell's row plus the used range's row count)
// whose cell in the active cell's column is blank or zero. Only that column
// decides; rows above the active cell are never touched.
//
// A cell is blank or zero when it is empty, holds the empty text, or holds a
// value that adds as zero: the number 0, a text that reads as the number zero
// ("0", "0.00", " 0"), the truth value FALSE (host/value.h, AsAddend, the
// one reading of a text as a number). Any other text, a non-zero number,
// TRUE and every error value keep their rows.
//
// The column is read once and every row found is deleted in one operation
// of the host, which gives the same sheet as deleting them one at a time from
// the bottom up. Every step the host refuses is skipped; screen updating is
// off for the whole run and on again on every way out.

#include <optional>
#include <vector>

#include "commands/merge_main.h"
#include "commands/rows/test_column.h"
#include "commands/shared/screen_updating.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr const char* kQuestion = "是否删除该单元格以下的所有空行或0值行！";
constexpr const char* kQuestionTitle = "删除所有空行或0值行";
constexpr int kQuestionStyle = host::kOkCancel + host::kCritical;

bool BlankOrZero(const host::Value& cell) {
  if (cell.is_empty() || (cell.is_text() && cell.text().empty())) return true;
  const std::optional<double> number = host::AsAddend(cell);
  return number && *number == 0;
}

}  // namespace

void DeleteNullRows(host::Application& app, host::Platform& platform) {
  std::optional<shared::ScreenUpdatingOff> screen_updating_off;
  skip::Step([&] { screen_updating_off.emplace(app); });

  // Outside a table the command ends without a word.
  if (skip::Test([&] { return rows::OutsideAnyTable(app); })) return;

  if (skip::Test([&] {
        return platform.MessageBox(kQuestion, kQuestionTitle, kQuestionStyle) != host::kAnswerOk;
      })) {
    return;
  }

  int start_row = 0;
  int test_column = 0;
  skip::Assign(start_row, [&] { return app.ActiveCell()->Row(); });
  skip::Assign(test_column, [&] { return app.ActiveCell()->Column(); });

  int scan_end = 0;
  skip::Assign(scan_end, [&] { return start_row + app.ActiveSheet()->UsedRange()->RowCount(); });

  host::SheetPtr sheet;
  skip::Assign(sheet, [&] { return app.ActiveSheet(); });
  if (!sheet) return;
  // An unread column or active cell says nothing about the rows: none goes.
  if (start_row < 1) return;
  const std::optional<host::Grid> column =
      rows::ReadTestColumn(*sheet, test_column, start_row, scan_end);
  if (!column) return;

  std::vector<int> blank_or_zero;
  for (int i = 1; i <= column->rows(); ++i) {
    if (BlankOrZero((*column)(i, 1))) blank_or_zero.push_back(start_row + i - 1);
  }
  skip::Step([&] { sheet->DeleteRows(blank_or_zero); });
}

}  // namespace tallyweave::commands
