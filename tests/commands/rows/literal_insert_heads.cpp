/*
 * Prompts for a header range, selects and copies it, then inserts the copy above the data rows
 * further down. The selection made here is what later steps measure and copy, so it must stay on
 * the header throughout. An answer that holds no range changes nothing but the screen updating.
 */
#include "tests/commands/rows/literal_insert_heads.h"

#include <string>

#include "host/skip_on_error.h"

namespace tallyweave::testing {

void LiteralInsertHeads(host::Application& app, host::Platform&) {
  skip::Step([&] { app.SetScreenUpdating(false); });
  host::InputAnswer chosen = false;
  skip::Assign(chosen, [&] {
    return app.InputBox({"请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。",
                         "表头区域", host::Value(app.Selection()->Address()), 8});
  });
  if (const host::RangePtr* picked = std::get_if<host::RangePtr>(&chosen); picked && *picked) {
    host::Range& header = **picked;
    skip::Step([&] { header.Select(); });
    skip::Step([&] { app.Selection()->Copy(); });
    int r = 0, h = 0, c = 0, last = 0;
    skip::Assign(r, [&] { return app.Selection()->Row(); });
    skip::Assign(h, [&] { return app.Selection()->RowCount(); });
    // Last header row: a header on rows 1 to 2 gives 2, so insertion stops at row 4, as row 3
    // already has the header above it.
    const int r2 = r + h - 1;
    const bool whole_rows =
        skip::Test([&] { return app.Selection()->ColumnCount() == app.AllCells()->ColumnCount(); });
    if (whole_rows) {
      // A whole-row selection starts at column 1 even when the table starts further right, so the
      // key column comes from the used range.
      skip::Assign(c, [&] { return app.ActiveSheet()->UsedRange()->Column(); });
    } else {
      skip::Assign(c, [&] { return app.Selection()->Column(); });
    }
    skip::Assign(last, [&] {
      return app.Cells(app.AllCells()->RowCount(), c)->End(host::Direction::kUp)->Row();
    });
    // Bottom up, so that an insertion shifts only rows already handled.
    for (int i = last; i >= r2 + 2; --i) {
      skip::Step([&] { app.Selection()->Copy(); });
      if (whole_rows) {
        skip::Step([&] { app.Row(i)->Insert(std::nullopt); });
      } else {
        skip::Step([&] { app.Cells(i, c)->Insert(host::Shift::kDown); });
      }
    }
  }
  skip::Step([&] { app.SetScreenUpdating(true); });
}

}  // namespace tallyweave::testing
