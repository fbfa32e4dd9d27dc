/*
 * Reads a table once, then writes each row whose first column matches a wildcard pattern to
 * consecutive rows at a target. Three prompts supply the table, the pattern and the target, and an
 * unsuitable answer to one of them ends the command before the next is shown. Matching works on
 * the grid read at the start, so results written over the table do not affect later matches.
 */
#include "tests/commands/rows/literal_select_lookup.h"

#include <string>

#include "commands/shared/wildcard.h"
#include "host/skip_on_error.h"

namespace tallyweave::testing {

void LiteralSelectLookup(host::Application& app, host::Platform&) {
  host::InputAnswer first = false;
  skip::Assign(first, [&] {
    return app.InputBox(
        {"请选择：查询区域", "查询区域", host::Value(app.Selection()->Address()), 8});
  });
  if (!std::holds_alternative<host::RangePtr>(first)) return;
  host::RangeValue read;
  skip::Assign(read, [&] {
    const host::RangePtr clipped =
        app.Intersect(*std::get<host::RangePtr>(first), *app.ActiveSheet()->UsedRange());
    // Reading the value of no range fails as the host's late-bound call does.
    if (!clipped) throw host::HostError(host::ErrorKind::kNoObject, "Intersect gave no range");
    return clipped->Value();
  });
  // A single cell yields a plain value instead of a grid, which ends the command here.
  if (!std::holds_alternative<host::Grid>(read)) return;
  const host::Grid& arr = std::get<host::Grid>(read);

  host::InputAnswer second = false;
  skip::Assign(second, [&] {
    return app.InputBox({"请选择或输入：查询目标", "查询", std::nullopt, {}});
  });
  if (std::holds_alternative<bool>(second)) return;
  const std::string pattern = std::get<std::string>(second);

  host::InputAnswer third = false;
  skip::Assign(third, [&] {
    return app.InputBox({"请选择：放置查询结果的区域", "查询结果", std::nullopt, 8});
  });
  if (!std::holds_alternative<host::RangePtr>(third)) return;
  const host::RangePtr target = std::get<host::RangePtr>(third);
  // Only the sheet's name and the address are kept, so each write finds the target again by name,
  // not in the workbook it was picked from.
  std::string name;
  std::string address;
  skip::Assign(name, [&] { return target->Parent()->Name(); });
  skip::Assign(address, [&] { return target->Address(); });

  int n = 0;
  for (int i = 1; i <= arr.rows(); ++i) {
    const host::Value& cell = arr(i, 1);
    // An error value never matches, not even the pattern "*".
    if (cell.is_error()) continue;
    if (!commands::shared::WildcardPattern(pattern).Matches(std::string_view(host::TextOf(cell)))) {
      continue;
    }
    // Counted before the write, so a write that fails still uses up its row. The third match goes
    // two rows below the target's first.
    ++n;
    skip::Step([&] {
      app.Worksheets()
          ->Item(name)
          ->RangeAt(address)
          ->Resize(1, arr.columns())
          ->Offset(n - 1, 0)
          ->SetValuesAsIs(app.Index(arr, i, 0));
    });
    skip::Step([&] { app.Worksheets()->Item(name)->Activate(); });
  }
}

}  // namespace tallyweave::testing
