// 插入表头: a copy of the header block the user picks, above every row of the
// table below its first data row, so that each data row stands under a
// header of its own (pay slips cut apart one per person).
//
// The copies go in through one host operation for all the rows, which has
// the result of copying the block again and inserting it at each row from
// the bottom up; the embedded host does it in one pass over the sheet, the
// host over COM row by row. Every step the host refuses is skipped and the
// command goes on; it shows nothing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/merge_main.h"
#include "commands/shared/range_prompt.h"
#include "commands/shared/screen_updating.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kPrompt =
    "请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。";
constexpr std::string_view kTitle = "表头区域";

}  // namespace

void InsertHeads(host::Application& app, host::Platform&) {
  // Off while the prompt is up as well.
  std::optional<shared::ScreenUpdatingOff> screen_updating_off;
  skip::Step([&] { screen_updating_off.emplace(app); });

  host::InputAnswer chosen = false;
  skip::Assign(chosen, [&] {
    return app.InputBox({std::string(kPrompt), std::string(kTitle),
                         host::Value(app.Selection()->Address()), shared::kRangeInput});
  });
  const host::RangePtr picked = shared::PickedRange(chosen);
  if (!picked) return;
  host::Range& header = *picked;

  // A header is one block. A pick of several areas could not be copied as a
  // whole in most shapes, and with nothing copied every insertion below
  // would put in empty rows instead: such a pick ends the command unchanged.
  int areas = 1;
  skip::Assign(areas, [&] { return header.AreaCount(); });
  if (areas > 1) return;

  // The block stays selected, and on the clipboard when no row gets a copy.
  skip::Step([&] { header.Select(); });
  skip::Step([&] { header.Copy(); });
  int first_row = 0;
  int height = 0;
  skip::Assign(first_row, [&] { return header.Row(); });
  skip::Assign(height, [&] { return header.RowCount(); });
  const int last_header_row = first_row + height - 1;

  // Whole rows are keyed on the first used column, a narrower block on its
  // own first column.
  int key_column = 0;
  if (skip::Test([&] { return header.ColumnCount() == app.AllCells()->ColumnCount(); })) {
    skip::Assign(key_column, [&] { return app.ActiveSheet()->UsedRange()->Column(); });
  } else {
    skip::Assign(key_column, [&] { return header.Column(); });
  }
  int last_row = 0;
  skip::Assign(last_row, [&] {
    return app.Cells(app.AllCells()->RowCount(), key_column)->End(host::Direction::kUp)->Row();
  });

  // The first data row already stands under the block.
  std::vector<int> rows;
  for (int row = last_row; row >= last_header_row + 2; --row) rows.push_back(row);
  if (rows.empty()) return;
  skip::Step([&] { header.InsertCopiesAbove(rows); });
}

}  // namespace tallyweave::commands
