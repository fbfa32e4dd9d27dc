/*
 * Walks the rows of the active cell's column from the bottom up and inserts or deletes one row per
 * call to the host. Both commands first test whether the active cell belongs to a table, and bound
 * the scan by its row plus the used range's row count. They differ in which cell values count and
 * in whether the active row itself takes part.
 */
#include "tests/commands/rows/literal_null_rows.h"

#include <optional>

#include "host/skip_on_error.h"

namespace tallyweave::testing {
namespace {

// The cell's current region has no cell in common with the used range, as for a lone empty cell
// far from the data.
bool OutsideAnyTable(host::Application& app) {
  return app.Intersect(*app.ActiveCell()->CurrentRegion(), *app.ActiveSheet()->UsedRange()) ==
         nullptr;
}

host::Value CellAt(host::Application& app, int row, int column) {
  return std::get<host::Value>(app.Cells(row, column)->Value());
}

// Written out from the description of the rule, on its own: blank, the
// empty text, or a value equal to zero.
bool Deletable(const host::Value& cell) {
  switch (cell.kind()) {
    case host::Value::Kind::kEmpty:
      return true;
    case host::Value::Kind::kText: {
      if (cell.text().empty()) return true;
      const std::optional<double> number = host::NumberFromText(cell.text());
      // Text counts only if it converts to a number equal to zero; text that gives no number, such
      // as "abc", keeps its row.
      return number && *number == 0;
    }
    case host::Value::Kind::kNumber:
      return cell.number() == 0;
    case host::Value::Kind::kDate:
      return cell.date().serial == 0;
    // FALSE counts as zero, TRUE does not.
    case host::Value::Kind::kTruth:
      return !cell.truth();
    case host::Value::Kind::kError:
      return false;
  }
  return false;
}

}  // namespace

void LiteralInsertNullRows(host::Application& app, host::Platform& platform) {
  skip::Step([&] { app.SetScreenUpdating(false); });
  int r0 = 0, c0 = 0;
  skip::Assign(r0, [&] { return app.ActiveCell()->Row(); });
  skip::Assign(c0, [&] { return app.ActiveCell()->Column(); });
  if (skip::Test([&] { return OutsideAnyTable(app); })) {
    skip::Step([&] {
      platform.MessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格", host::kOkOnly);
    });
  } else {
    int scan_end = 0;
    // Fixed before the first insertion, since the used range grows with the rows. Active row 3 and
    // five used rows scan rows 8 to 4.
    skip::Assign(scan_end, [&] { return r0 + app.ActiveSheet()->UsedRange()->RowCount(); });
    for (int i = scan_end; i >= r0 + 1; --i) {
      if (skip::Test([&] {
            // Only an empty cell or the empty text is passed over; a zero, FALSE or an error value
            // gets a row above it.
            const host::Value cell = CellAt(app, i, c0);
            return !cell.is_empty() && !(cell.is_text() && cell.text().empty());
          })) {
        skip::Step([&] { app.Row(i)->Insert(host::Shift::kDown); });
      }
    }
  }
  skip::Step([&] { app.SetScreenUpdating(true); });
}

void LiteralDeleteNullRows(host::Application& app, host::Platform& platform) {
  skip::Step([&] { app.SetScreenUpdating(false); });
  // The question is put only when the cell is in a table; outside one the command ends without a
  // message.
  const bool go_on = !skip::Test([&] { return OutsideAnyTable(app); }) && !skip::Test([&] {
    return platform.MessageBox("是否删除该单元格以下的所有空行或0值行！", "删除所有空行或0值行",
                               17) != host::kAnswerOk;
  });
  if (go_on) {
    int r0 = 0, c0 = 0;
    skip::Assign(r0, [&] { return app.ActiveCell()->Row(); });
    skip::Assign(c0, [&] { return app.ActiveCell()->Column(); });
    int scan_end = 0;
    skip::Assign(scan_end, [&] { return r0 + app.ActiveSheet()->UsedRange()->RowCount(); });
    // Includes the active row, unlike the insertion. Going upwards, a deletion pulls up only rows
    // already tested, so none is skipped.
    for (int i = scan_end; i >= r0; --i) {
      if (skip::Test([&] { return Deletable(CellAt(app, i, c0)); })) {
        skip::Step([&] { app.Row(i)->Delete(); });
      }
    }
  }
  skip::Step([&] { app.SetScreenUpdating(true); });
}

}  // namespace tallyweave::testing
