// 分类汇总 against its step-by-step yardstick (literal_class_sum.h) on seeded
// random tables. Both runs must leave the same workbook, the same active
// sheet and selection, after the same prompts.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/sum/literal_class_sum.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Date;
using host::Value;

// One random case, run once by each of the two commands. The row and column give the table's top
// left cell on the sheet, while range and target are the addresses answered to the two prompts.
struct Scenario {
  host::Grid table;  // on 数据 at (row, column)
  int row = 1;
  int column = 1;
  std::string range;
  std::string target;
};

using Outcome = RangeRunOutcome;

// Builds a new bench for each run, so the second command starts from the same untouched workbook
// as the first and not from its output.
Outcome RunScenario(const Scenario& s,
                    const std::function<void(host::Application&, host::Platform&)>& command) {
  MergeBench bench;
  bench.Open({{"数据", s.table, s.row, s.column}, {"结果"}});
  // The first prompt offers the used range, whatever empty edges the table has.
  const std::string used = bench.app().ActiveSheet()->UsedRange()->Address();
  // Both boxes are scripted even where the command ends after the first, as with a range that
  // misses the table. No check for leftover boxes is made here; the prompts of the two runs are
  // compared with each other instead.
  bench.ui()
      .ExpectInputBox("请选择：分类汇总的区域", "汇总区域", Value(used), 8, Answer::Range(s.range))
      .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                      Answer::Range(s.target));
  command(bench.app(), bench.platform());
  return OutcomeOf(bench);
}

// Draws from small fixed pools rather than from all values, so that keys repeat and form groups:
// 25 rows over 20 keys must contain a repeat. Many keys are near twins. 0, -0.0, false and Date{0}
// make one group, true joins -1, and the text "1" stays apart from the number 1.
Value RandomValue(std::mt19937& random, bool key) {
  static const std::vector<Value> keys = {Value(),
                                          Value(""),
                                          Value(0),
                                          Value(-0.0),
                                          Value(1),
                                          Value(-1),
                                          Value(2.5),
                                          Value("1"),
                                          Value("a"),
                                          Value("A"),
                                          Value("甲"),
                                          Value(true),
                                          Value(false),
                                          Value(Date{1}),
                                          Value(Date{0}),
                                          Value(CellError::kNA),
                                          Value(CellError::kDiv0),
                                          Value("#N/A"),
                                          Value("007"),
                                          Value(host::Currency{1})};
  // What an amount does depends on its place in the group: the text "12" counts as 12 when it
  // comes first but is not added when it comes later, and "x" or an error in first place stays as
  // it is.
  static const std::vector<Value> amounts = {Value(),
                                             Value(1),
                                             Value(2.5),
                                             Value(-3),
                                             Value("12"),
                                             Value(" 4 "),
                                             Value("x"),
                                             Value(""),
                                             Value(true),
                                             Value(Date{2}),
                                             Value(CellError::kValue),
                                             Value(host::Currency{1.5}),
                                             Value("1E2"),
                                             Value(0.1)};
  const auto& pool = key ? keys : amounts;
  // The distribution includes both bounds, hence the size less one.
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

TEST(ClassSumDifferential, SameWorkbookAsTheStepByStepGroupingOnRandomTables) {
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library; how the distributions use the generator's numbers may differ between libraries.
  std::mt19937 random(20241224);
  // $H$2 lies clear of the table, which reaches column E at most. $A$1 and $B$3 can fall on the
  // table itself, so a command that wrote before it had read everything would differ. The last two
  // go to the other sheet.
  const std::vector<std::string> targets = {"$H$2", "$A$1", "$B$3:$D$9", "结果!$C$2", "结果!$A$1"};
  for (int round = 0; round < 300; ++round) {
    Scenario s;
    const int rows = std::uniform_int_distribution<int>(1, 25)(random);
    const int columns = std::uniform_int_distribution<int>(1, 4)(random);
    s.table = host::Grid(rows, columns);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) s.table(r, c) = RandomValue(random, c == 1);
    }
    s.row = std::uniform_int_distribution<int>(1, 3)(random);
    s.column = std::uniform_int_distribution<int>(1, 2)(random);
    const int pick = std::uniform_int_distribution<int>(0, 2)(random);
    // $A:$F takes in the whole table, $A$1:$E$20 can cut off its lower rows, as a table may reach
    // row 27, and $B$2:$C$30 can start on an amount column, whose values then serve as keys.
    s.range = pick == 0 ? "$A:$F" : pick == 1 ? "$A$1:$E$20" : "$B$2:$C$30";
    s.target = targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random)];
    SCOPED_TRACE("round " + std::to_string(round) + ": " + s.range + " into " + s.target);

    const Outcome expected = RunScenario(s, LiteralClassSum);
    const Outcome actual = RunScenario(s, commands::ClassSum);
    // The assertions end the test at the first difference, and the trace above names its round,
    // range and target.
    ASSERT_TRUE(BooksEqual(expected.book, actual.book));
    ASSERT_EQ(expected.active, actual.active);
    ASSERT_EQ(expected.selection, actual.selection);
    ASSERT_EQ(expected.prompts, actual.prompts);
  }
}

}  // namespace
}  // namespace tallyweave::testing
