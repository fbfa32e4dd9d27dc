// 选择查询: every row of a chosen range whose first value matches a wildcard
// pattern (shared/wildcard.h), copied with all the range's columns to a chosen
// target, one under another in the order of the range.
//
// The range is read in one piece and matched in memory; each match is one row
// write through the host. Every step that the host refuses is skipped and the
// command goes on; it never reports, never switches screen updating off.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/merge_main.h"
#include "commands/shared/range_prompt.h"
#include "commands/shared/wildcard.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kRangePrompt = "请选择：查询区域";
constexpr std::string_view kRangeTitle = "查询区域";
constexpr std::string_view kPatternPrompt = "请选择或输入：查询目标";
constexpr std::string_view kPatternTitle = "查询";
constexpr std::string_view kTargetPrompt = "请选择：放置查询结果的区域";
constexpr std::string_view kTargetTitle = "查询结果";

// The pattern a prompt without a type gave: its text, which is what such a
// prompt gives; a logical (False for a cancel) gives none.
std::optional<std::string> PatternOf(const host::InputAnswer& answer) {
  if (const auto* text = std::get_if<std::string>(&answer)) return *text;
  if (const auto* number = std::get_if<double>(&answer)) return host::NumberText(*number);
  return std::nullopt;
}

// A first value is compared by its text form (host/value.h): a number as its
// plain text, an empty cell as the empty text, dates and truth values as the
// host writes them. An error value has no text form and never matches.
bool FirstValueMatches(const host::Value& first, const shared::WildcardPattern& pattern) {
  if (first.is_error()) return false;
  if (first.is_text()) return pattern.Matches(std::string_view(first.text()));
  return pattern.Matches(std::string_view(host::TextOf(first)));
}

host::Grid RowOf(const host::Grid& table, int row) {
  host::Grid values(1, table.columns());
  for (int c = 1; c <= table.columns(); ++c) values(1, c) = table(row, c);
  return values;
}

}  // namespace

void SelectLookup(host::Application& app, host::Platform&) {
  host::InputAnswer chosen = false;
  skip::Assign(chosen, [&] {
    return app.InputBox({std::string(kRangePrompt), std::string(kRangeTitle),
                         host::Value(app.Selection()->Address()), shared::kRangeInput});
  });
  const host::RangePtr range = shared::PickedRange(chosen);
  if (!range) return;

  // Clipped to the used range of the sheet active now. No cell in common (or
  // another sheet) leaves nothing to search, and so does one cell, which
  // reads as one value, not a table.
  host::RangePtr clipped;
  skip::Assign(clipped, [&] { return app.Intersect(*range, *app.ActiveSheet()->UsedRange()); });
  if (!clipped) return;
  host::RangeValue values;
  skip::Assign(values, [&] { return clipped->Value(); });
  const host::Grid* table = std::get_if<host::Grid>(&values);
  if (table == nullptr) return;

  host::InputAnswer typed = false;
  skip::Assign(typed, [&] {
    return app.InputBox(
        {std::string(kPatternPrompt), std::string(kPatternTitle), std::nullopt, std::nullopt});
  });
  const std::optional<std::string> pattern_text = PatternOf(typed);
  if (!pattern_text) return;
  const shared::WildcardPattern pattern(*pattern_text);

  const std::optional<shared::ResultTarget> target =
      shared::AskResultTarget(app, kTargetPrompt, kTargetTitle);
  if (!target) return;

  // The k-th match goes k - 1 rows below the target's top-left cell, as wide
  // as the table. The row is found by name among the active workbook's
  // worksheets, so a target picked in another workbook gets nothing. The
  // block, once found, serves every later match: neither the writes nor
  // anything else here changes which worksheet bears that name. A lookup
  // that fails skips its own match only; the next match looks again.
  host::RangePtr first_row;
  const auto write_match = [&](int n, const host::Grid& row) {
    if (!first_row) {
      skip::Assign(first_row, [&] {
        return app.Worksheets()
            ->Item(target->sheet)
            ->RangeAt(target->address)
            ->Resize(1, table->columns());
      });
    }
    if (!first_row) return;
    skip::Step([&] { first_row->Offset(n - 1, 0)->SetValuesAsIs(row); });
  };

  int n = 0;
  for (int i = 1; i <= table->rows(); ++i) {
    if (!FirstValueMatches((*table)(i, 1), pattern)) continue;
    ++n;
    write_match(n, RowOf(*table, i));
  }

  // The target sheet becomes active once a row has matched. Once, after the
  // last write, ends as activating it after each write would: the writes
  // reach their worksheet by name, whichever sheet is active, and no other
  // step is taken between them.
  if (n > 0) skip::Step([&] { app.Worksheets()->Item(target->sheet)->Activate(); });
}

}  // namespace tallyweave::commands
