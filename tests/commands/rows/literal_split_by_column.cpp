/*
 * Distributes the rows below a column title over worksheets named by the text in that column. The
 * table is read once into a grid, and each row is then appended to its sheet, which is created
 * with a copy of the title block when the lookup fails. Rows are handled in table order, so they
 * keep that order within a sheet.
 */
#include "tests/commands/rows/literal_split_by_column.h"

#include <string>

#include "host/skip_on_error.h"

namespace tallyweave::testing {

void LiteralSplitByColumn(host::Application& app, host::Platform& platform) {
  host::InputAnswer answer = false;
  skip::Assign(answer, [&] {
    return app.InputBox(
        {"请选择：拆分条件（列标题）\r\n\r\n"
         "将所选列标题以下各行按内容拆分为多个工作表。\r\n\r\n"
         "注意：表格左边和上边不能有空行或空列",
         "拆分条件", host::Value(app.Selection()->Address()), 8});
  });
  std::string address;
  skip::Assign(address, [&] { return std::get<host::RangePtr>(answer)->Address(); });
  if (address.empty()) return;

  host::SheetPtr source;
  skip::Assign(source, [&] { return app.ActiveSheet(); });
  int h = 0;
  int k = 0;
  int w = 0;
  host::Grid arr;
  skip::Assign(h, [&] { return source->RangeAt(address)->Row(); });
  skip::Assign(k, [&] { return source->RangeAt(address)->Column(); });
  skip::Assign(w, [&] { return source->RangeAt(address)->CurrentRegion()->ColumnCount(); });
  skip::Assign(arr, [&] {
    return std::get<host::Grid>(source->RangeAt(address)->CurrentRegion()->Value());
  });
  // The title's sheet row and column serve as indices into the grid, which fits only a table
  // starting at A1. A title in B1 is then arr(1, 2). An empty title ends the command.
  if (skip::Test([&] { return host::TextOf(arr(h, k)).empty(); })) return;

  for (int r = h + 1; r <= arr.rows(); ++r) {
    platform.Yield();
    host::SheetPtr sheet;
    bool found = true;
    try {
      // A missing sheet is reported by an exception, which is the normal path for the first row of
      // each new value.
      sheet = app.ActiveWorkbook()->Worksheets()->Item(host::TextOf(arr(r, k)));
    } catch (const host::HostError&) {
      found = false;
    }
    int next = 0;
    if (!found) {
      skip::Assign(sheet,
                   [&] { return app.ActiveWorkbook()->Worksheets()->Add(*app.ActiveSheet()); });
      skip::Step([&] { sheet->SetName(host::TextOf(arr(r, k))); });
      // Adding a sheet may change the active one, so the source is activated for the copy and the
      // new sheet for the paste, which goes to the selection.
      skip::Step([&] { source->Activate(); });
      skip::Step([&] { source->RangeAt("A1")->Resize(h, w)->Copy(); });
      skip::Step([&] { sheet->Activate(); });
      skip::Step([&] { app.Selection()->PasteSpecial(host::PasteType::kAll); });
      // The new sheet holds just the title block here, so a one-row title gives row 2.
      skip::Assign(next, [&] { return sheet->UsedRange()->RowCount() + 1; });
    } else {
      // An existing sheet is measured by the region around the title's address, so cells apart
      // from that table do not count.
      skip::Assign(next, [&] { return sheet->RangeAt(address)->CurrentRegion()->RowCount() + 1; });
    }
    skip::Step([&] { sheet->Cells(next, 1)->Resize(1, w)->SetValuesAsIs(app.Index(arr, r, 0)); });
    skip::Step([&] {
      sheet->Cells(next, 1)->Resize(1, w)->SetBorderLineStyle(host::LineStyle::kContinuous);
    });
  }
}

}  // namespace tallyweave::testing
