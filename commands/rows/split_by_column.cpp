// 拆分表格: every row below a chosen column title goes to the worksheet named
// after its value in that column. The first row of a value adds that
// worksheet right after the one added before it, with a copy of the title
// rows (contents and formats); every row is appended below the table on its
// worksheet as values with their types, bordered.
//
// The table is read once. The run yields to the host before every row, and
// anything may happen during a yield: the user renames or deletes a sheet,
// types below a table, or starts this command again. So every row asks the
// host afresh, as the user sees the workbook then, which worksheet bears
// its name and where the table there ends, and is written before the next
// yield; nothing found for one row is trusted for the next.
//
// A value that cannot name a sheet (empty, too long, holding a character the
// host refuses in names, or the name of a chart sheet) does not lose its
// rows: they go to a sheet named after the value made valid, and one run
// keeps each such value on one sheet. Every step that the host refuses is
// skipped and the run goes on; it never reports.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/merge_main.h"
#include "commands/shared/range_prompt.h"
#include "commands/shared/sheet_grid.h"
#include "host/sheet_names.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kPrompt =
    "请选择：拆分条件（列标题）\r\n"
    "\r\n"
    "将所选列标题以下各行按内容拆分为多个工作表。\r\n"
    "\r\n"
    "注意：表格左边和上边不能有空行或空列";
constexpr std::string_view kTitle = "拆分条件";

// The sheet of the rows whose split value is empty.
constexpr std::string_view kBlankSheet = "空白";

// A split value as the text a sheet name is made of: numbers as the host
// shows them (1, 2, 2023), and an error value by its own text (#N/A).
std::string NameText(const host::Value& value) {
  if (value.is_error()) return std::string(host::CellErrorText(value.error()));
  return host::TextOf(value);
}

host::Grid RowOf(const host::Grid& table, int row) {
  host::Grid line(1, table.columns());
  for (int c = 1; c <= table.columns(); ++c) line(1, c) = table(row, c);
  return line;
}

// The sheets of one run that carry another name than their value: values
// that cannot name a sheet, and values a chart sheet holds. Keyed by the
// value's text in the host's case-blind form, so that abc and ABC still meet.
class GivenNames {
 public:
  // The name to look a value's worksheet up by.
  std::string For(const std::string& text) const {
    const auto found = given_.find(host::FoldCase(text));
    return found == given_.end() ? text : found->second;
  }
  void Give(const std::string& text, const std::string& name) {
    if (name != text) given_[host::FoldCase(text)] = name;
  }

 private:
  std::unordered_map<std::string, std::string> given_;
};

// The name for a new sheet that is to carry `wanted`: the name itself when
// no sheet of the workbook holds it, else the host's rules make it valid and
// a name already held gets the host's copy number, "Chart1 (2)".
std::string NewSheetName(host::Workbook& book, const std::string& wanted) {
  const auto taken = [&](std::string_view name) {
    try {
      book.Sheets()->Item(name);
      return true;
    } catch (const host::HostError& e) {
      if (e.kind() == host::ErrorKind::kNotFound) return false;
      throw;
    }
  };
  const std::string valid =
      wanted.empty() ? std::string(kBlankSheet) : host::ValidSheetName(wanted);
  return taken(valid) ? host::CopyName(valid, taken) : valid;
}

host::RangePtr RangeOf(const host::InputAnswer& answer) {
  const host::RangePtr* range = std::get_if<host::RangePtr>(&answer);
  if (range == nullptr) throw host::HostError(host::ErrorKind::kTypeMismatch, "没有选定区域");
  return *range;
}

}  // namespace

void SplitByColumn(host::Application& app, host::Platform& platform) {
  host::InputAnswer chosen = false;
  skip::Assign(chosen, [&] {
    return app.InputBox({std::string(kPrompt), std::string(kTitle),
                         host::Value(app.Selection()->Address()), shared::kRangeInput});
  });
  std::string header_address;
  skip::Assign(header_address, [&] { return RangeOf(chosen)->Address(); });
  if (header_address.empty()) return;

  // The run stays with the workbook and sheet active when the prompt closed,
  // whatever becomes active during its yields.
  host::WorkbookPtr book;
  host::SheetPtr source;
  skip::Assign(book, [&] { return app.ActiveWorkbook(); });
  skip::Assign(source, [&] { return app.ActiveSheet(); });
  if (!book || !source) return;

  int header_row = 0;
  int split_column = 0;
  int width = 0;
  host::Grid table;
  bool at_a1 = false;
  skip::Assign(header_row, [&] { return source->RangeAt(header_address)->Row(); });
  skip::Assign(split_column, [&] { return source->RangeAt(header_address)->Column(); });
  skip::Step([&] {
    const host::RangePtr region = source->RangeAt(header_address)->CurrentRegion();
    at_a1 = region->Row() == 1 && region->Column() == 1;
    width = region->ColumnCount();
    table = shared::ReadGrid(*region);
  });
  // Positions in the table are sheet positions, which holds for a table at
  // A1 only; a table elsewhere would put its rows under the wrong titles.
  if (!at_a1 || header_row < 1 || split_column < 1 || header_row > table.rows() ||
      split_column > table.columns()) {
    return;
  }
  if (skip::Test([&] { return host::TextOf(table(header_row, split_column)).empty(); })) return;

  GivenNames given;
  host::SheetPtr last_added = source;
  for (int r = header_row + 1; r <= table.rows(); ++r) {
    skip::Step([&] { platform.Yield(); });
    // A yield may have closed the workbook or deleted the source sheet; the
    // rest of the table then has nowhere to come from.
    try {
      source->Name();
    } catch (const host::HostError&) {
      return;
    }

    const std::string text = NameText(table(r, split_column));
    const std::string name = given.For(text);
    host::SheetPtr target;
    if (!host::SheetNameFault(name)) {
      skip::Assign(target, [&] { return book->Worksheets()->Item(name); });
    }

    int next_row = 0;
    if (target) {
      skip::Assign(next_row, [&] {
        return target->RangeAt(header_address)->CurrentRegion()->RowCount() + 1;
      });
    } else {
      skip::Assign(target, [&] { return book->Worksheets()->Add(*last_added); });
      if (!target) skip::Assign(target, [&] { return book->Worksheets()->Add(*source); });
      if (!target) continue;
      last_added = target;
      skip::Step([&] {
        const std::string new_name = NewSheetName(*book, name);
        target->SetName(new_name);
        given.Give(text, new_name);
      });
      skip::Step([&] { source->Activate(); });
      skip::Step([&] { source->Cells(1, 1)->Resize(header_row, width)->Copy(); });
      skip::Step([&] { target->Activate(); });
      skip::Step([&] { app.Selection()->PasteSpecial(host::PasteType::kAll); });
      skip::Assign(next_row, [&] { return target->UsedRange()->RowCount() + 1; });
    }
    if (next_row < 1) continue;

    host::RangePtr line;
    skip::Assign(line, [&] { return target->Cells(next_row, 1)->Resize(1, width); });
    if (!line) continue;
    skip::Step([&] { line->SetValuesAsIs(RowOf(table, r)); });
    skip::Step([&] { line->SetBorderLineStyle(host::LineStyle::kContinuous); });
  }
}

}  // namespace tallyweave::commands
