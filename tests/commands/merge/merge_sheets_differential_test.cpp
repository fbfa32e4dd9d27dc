// 多表合并 against its cell-by-cell yardstick: the same workbook on two
// embedded hosts, one merged by the command and one by the yardstick, must end
// the same in every sheet, cell, format and row height, with the same number
// of yields and the same failure.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/model.h"
#include "tests/commands/merge/literal_merge_sheets.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/merge/random_tables.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::Value;

using MergeProcedure = std::function<void(host::Application&, host::Platform&)>;

struct BorderedCell {
  std::string sheet;
  int row;
  int column;
};

// A workbook and what the user answers, for one or two runs of the command.
struct Scenario {
  std::vector<SheetSetup> sheets;
  std::vector<BorderedCell> bordered;  // formats only: they widen the used range
  std::vector<double> answers;         // for each run: negatives first, then the header count
  int runs = 1;
};

struct Outcome {
  embedded::BookData book;
  std::uint64_t yields = 0;
  std::optional<host::ErrorKind> error;
  std::size_t prompts = 0;  // how many were asked
};

Outcome RunScenario(const Scenario& scenario, const MergeProcedure& merge) {
  MergeBench bench;
  const auto workbook = bench.Open(scenario.sheets);
  for (const auto& cell : scenario.bordered) {
    workbook->Worksheets()
        ->Item(cell.sheet)
        ->Cells(cell.row, cell.column)
        ->SetBorderLineStyle(host::LineStyle::kContinuous);
  }
  Outcome outcome;
  for (int run = 0; run < scenario.runs && !outcome.error; ++run) {
    bool first = true;
    for (double answer : scenario.answers) {
      bench.ui().ExpectInputBox(first ? kHeaderPrompt : kRepeatedHeaderPrompt, kHeaderTitle,
                                Value(first ? 1 : 3), 1, Answer::Number(answer));
      first = false;
    }
    try {
      merge(bench.app(), bench.platform());
    } catch (const host::HostError& error) {
      outcome.error = error.kind();
    }
  }
  outcome.book = bench.Snapshot();
  outcome.yields = bench.Yields();
  outcome.prompts = bench.ui().asked().size();
  return outcome;
}

::testing::AssertionResult SameOutcome(const Scenario& scenario) {
  const Outcome expected = RunScenario(scenario, LiteralMergeSheets);
  const Outcome actual = RunScenario(scenario, commands::MergeSheets);
  if (expected.error != actual.error) {
    return ::testing::AssertionFailure()
           << "failure: expected "
           << (expected.error ? host::ErrorKindName(*expected.error) : "none") << ", got "
           << (actual.error ? host::ErrorKindName(*actual.error) : "none");
  }
  if (expected.prompts != actual.prompts) {
    return ::testing::AssertionFailure()
           << "prompts: expected " << expected.prompts << ", got " << actual.prompts;
  }
  if (expected.yields != actual.yields) {
    return ::testing::AssertionFailure()
           << "yields: expected " << expected.yields << ", got " << actual.yields;
  }
  return BooksEqual(expected.book, actual.book);
}

// --- Random workbooks -----------------------------------------------------------

class Generator : public RandomTables {
 public:
  using RandomTables::RandomTables;

  Scenario Make() {
    Scenario scenario;
    const int sheet_count = 1 + Below(4);
    for (int s = 1; s <= sheet_count; ++s) scenario.sheets.push_back(MakeSheet(std::to_string(s)));
    const int merge_sheet = Below(20);
    if (merge_sheet < 4) {
      // A merge table from an earlier run, last where it belongs.
      scenario.sheets.push_back(MakeSheet(kMergeSheet));
    } else if (merge_sheet == 4) {
      // One in the wrong place: the renaming fails.
      scenario.sheets.insert(scenario.sheets.begin() + Below(sheet_count), MakeSheet(kMergeSheet));
    }
    for (const auto& sheet : scenario.sheets) {
      if (Below(4) == 0) {
        scenario.bordered.push_back(
            {sheet.name, 1 + Below(sheet.cells.rows() + 4), 1 + Below(sheet.cells.columns() + 3)});
      }
    }
    if (Below(8) == 0) scenario.answers.push_back(-1);
    static const double kHeaderCounts[] = {0, 1, 1, 2, 3, 1.5, 2.5};
    scenario.answers.push_back(kHeaderCounts[Below(7)]);
    scenario.runs = Below(5) == 0 ? 2 : 1;
    return scenario;
  }
};

TEST(MergeSheetsDifferential, RandomWorkbooksEndAsCellByCell) {
  for (unsigned seed = 1; seed <= 600; ++seed) {
    const Scenario scenario = Generator(seed).Make();
    EXPECT_TRUE(SameOutcome(scenario)) << "seed " << seed;
  }
}

// A table that reaches the sheet's last row: the row that would go below it
// fails, and what went in before it stays.
TEST(MergeSheetsDifferential, ATableAtTheSheetsLastRowFailsAtTheSameCell) {
  constexpr int kLast = embedded::kMaxRows;
  Scenario scenario;
  scenario.sheets = {{"S1", GridOf({{"a"}, {"b"}}), kLast - 2},
                     {"S2", GridOf({{"c", "d"}, {"e", "f"}, {"g", "h"}}), kLast - 2}};
  scenario.answers = {kLast - 3};
  const Outcome fast = RunScenario(scenario, commands::MergeSheets);
  ASSERT_TRUE(fast.error.has_value());
  const auto& merged = SheetNamed(fast.book, kMergeSheet);
  EXPECT_EQ(CellValue(merged, kLast, 1), Value("c"));
  EXPECT_EQ(CellValue(merged, kLast, 2), Value("d"));
  EXPECT_TRUE(SameOutcome(scenario));
}

}  // namespace
}  // namespace tallyweave::testing
