// 插入空行: an empty row above every row below the active cell whose cell in
// the active cell's column holds a value, so that from the active cell's row
// down the table's rows stand every other row. Only that column decides; no
// row goes above the active cell's row itself.
//
// The column is read once, from the row below the active cell down to the
// scan end (the active cell's row plus the used range's row count), and every
// row found is inserted in one operation of the host, which gives the same
// sheet as inserting them one at a time from the bottom up. A cell holding the
// empty text counts as empty, as an empty cell does.
//
// Every step the host refuses is skipped; screen updating is off for the
// whole run and on again on every way out.

#include <optional>
#include <vector>

#include "commands/merge_main.h"
#include "commands/rows/test_column.h"
#include "commands/shared/screen_updating.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr const char* kNotInTable = "请将鼠标放在表格中某个单元格内";
constexpr const char* kNotInTableTitle = "选择：单元格";

bool HoldsValue(const host::Value& cell) {
  return !cell.is_empty() && !(cell.is_text() && cell.text().empty());
}

}  // namespace

void InsertNullRows(host::Application& app, host::Platform& platform) {
  std::optional<shared::ScreenUpdatingOff> screen_updating_off;
  skip::Step([&] { screen_updating_off.emplace(app); });

  int start_row = 0;
  int test_column = 0;
  skip::Assign(start_row, [&] { return app.ActiveCell()->Row(); });
  skip::Assign(test_column, [&] { return app.ActiveCell()->Column(); });

  if (skip::Test([&] { return rows::OutsideAnyTable(app); })) {
    skip::Step([&] { platform.MessageBox(kNotInTable, kNotInTableTitle, host::kOkOnly); });
    return;
  }

  int scan_end = 0;
  skip::Assign(scan_end, [&] { return start_row + app.ActiveSheet()->UsedRange()->RowCount(); });

  host::SheetPtr sheet;
  skip::Assign(sheet, [&] { return app.ActiveSheet(); });
  if (!sheet) return;
  const std::optional<host::Grid> column =
      rows::ReadTestColumn(*sheet, test_column, start_row + 1, scan_end);
  if (!column) return;  // an unread column says nothing about its rows

  std::vector<int> rows_with_values;
  for (int i = 1; i <= column->rows(); ++i) {
    if (HoldsValue((*column)(i, 1))) rows_with_values.push_back(start_row + i);
  }
  skip::Step([&] { sheet->InsertRowsAbove(rows_with_values); });
}

}  // namespace tallyweave::commands
