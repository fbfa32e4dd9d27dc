// 分类汇总 on small workbooks that each show one behaviour: the two prompts,
// which rows form which groups and what they sum to, where the block goes,
// and the ways the command ends without writing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Date;
using host::Value;

constexpr const char* kRangePrompt = "请选择：分类汇总的区域";
constexpr const char* kRangeTitle = "汇总区域";
constexpr const char* kTargetPrompt = "请选择：放置结果的目标区域";
constexpr const char* kTargetTitle = "目标区域";

const Value kEmpty;

void Subtotal(MergeBench& bench) {
  commands::ClassSum(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

std::string ActiveSheetName(MergeBench& bench) { return bench.app().ActiveSheet()->Name(); }

// The values of a block of the active sheet.
host::Grid Block(MergeBench& bench, const std::string& address) {
  return std::get<host::Grid>(bench.app().ActiveSheet()->RangeAt(address)->Value());
}

// $A$1 to the far corner of a table standing at A1.
std::string TableAddress(const host::Grid& table) {
  std::string corner = CellName(table.rows(), table.columns());
  const std::string letters = corner.substr(0, corner.find_first_of("0123456789"));
  return "$A$1:$" + letters + "$" + std::to_string(table.rows());
}

// --- Prompts --------------------------------------------------------------------

TEST(ClassSumPrompts, TheRangePromptOffersTheUsedRangeAndTheTargetPromptNothing) {
  MergeBench bench;
  // The used range starts at B3, so its address is not the sheet's A1 corner.
  bench.Open({{"数据", GridOf({{"a", 1}, {"b", 2}, {"a", 3}}), 3, 2}});
  bench.ui()
      .ExpectInputBox(kRangePrompt, kRangeTitle, Value("$B$3:$C$5"), 8, Answer::Range("$B$3:$C$5"))
      .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range("$E$1"));
  Subtotal(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"a", 4}, {"b", 2}}), Block(bench, "E1:F2")));
}

// A cancel ends the command; the used range stays selected after the first,
// and nothing is written after either.
TEST(ClassSumPrompts, ACancelOnEitherPromptWritesNothing) {
  for (bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "first prompt" : "second prompt");
    MergeBench bench;
    bench.Open({{"数据", GridOf({{"a", 1}, {"b", 2}}), 2, 1}});
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$2:$B$3"), 8,
                              cancel_first ? Answer::Cancelled() : Answer::Range("$A$2:$B$3"));
    if (!cancel_first) {
      bench.ui().ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Cancelled());
    }
    Subtotal(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(bench.app().Selection()->Address(), "$A$2:$B$3");
  }
}

// --- Groups and sums --------------------------------------------------------------

struct GroupCase {
  const char* what;
  host::Grid table;   // on sheet 数据 from A1, chosen as a whole
  host::Grid result;  // written from H1
};

void ExpectGroups(const GroupCase& c) {
  SCOPED_TRACE(c.what);
  MergeBench bench;
  bench.Open({{"数据", c.table}});
  const std::string address = TableAddress(c.table);
  bench.ui()
      .ExpectInputBox(kRangePrompt, kRangeTitle, Value(address), 8, Answer::Range(address))
      .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range("$H$1"));
  Subtotal(bench);
  const auto book = bench.Snapshot();
  // One row and column beyond the block, to show nothing else was written.
  const host::Grid written =
      Block(bench, "H1:" + CellName(c.result.rows() + 1, 8 + c.result.columns()));
  host::Grid expected(c.result.rows() + 1, c.result.columns() + 1);
  for (int r = 1; r <= c.result.rows(); ++r) {
    for (int col = 1; col <= c.result.columns(); ++col) expected(r, col) = c.result(r, col);
  }
  EXPECT_TRUE(GridsEqual(expected, written, 1, 8));
  std::vector<std::string> borders(static_cast<size_t>(c.result.rows()) + 1);
  for (int r = 1; r <= c.result.rows() + 1; ++r) {
    borders[static_cast<size_t>(r - 1)] =
        std::string(7, '.') + (r <= c.result.rows()
                                   ? std::string(static_cast<size_t>(c.result.columns()), 'x') + "."
                                   : std::string(static_cast<size_t>(c.result.columns()) + 1, '.'));
  }
  EXPECT_EQ(BorderMap(book, book.sheets[0], c.result.rows() + 1, 8 + c.result.columns()), borders);
}

TEST(ClassSumGroups, GroupsStandInTheOrderOfFirstOccurrence) {
  const std::vector<GroupCase> cases = {
      {"keys B, A, B, C, A give B, A, C, unsorted",
       GridOf({{"B", 1}, {"A", 2}, {"B", 3}, {"C", 4}, {"A", 5}}),
       GridOf({{"B", 4}, {"A", 7}, {"C", 4}})},
      {"a header row of texts comes out as the first row",
       GridOf({{"类别", "数量", "金额"}, {"甲", 1, 2}, {"乙", 3, 4}, {"甲", 5, 6}}),
       GridOf({{"类别", "数量", "金额"}, {"甲", 6, 8}, {"乙", 3, 4}})},
      {"a header repeated below is added to by the addition rule",
       GridOf({{"类别", "数量"}, {"甲", 1}, {"类别", 5}}), GridOf({{"类别", "数量"}, {"甲", 1}})},
      {"one column lists the distinct keys", GridOf({{"x"}, {"y"}, {"x"}, {"z"}}),
       GridOf({{"x"}, {"y"}, {"z"}})},
      {"the number 5 and the text 5 are two groups, abc and ABC too",
       GridOf({{5, 1}, {"5", 2}, {"abc", 3}, {"ABC", 4}, {5, 10}, {"abc", 30}}),
       GridOf({{5, 11}, {"5", 2}, {"abc", 33}, {"ABC", 4}})},
      {"numbers, truth values and dates compare by their numeric value",
       GridOf({{-1, 1}, {true, 2}, {Date{45000}, 3}, {45000, 4}}),
       GridOf({{-1, 3}, {Date{45000}, 7}})},
  };
  for (const auto& c : cases) ExpectGroups(c);
}

TEST(ClassSumGroups, TheAdditionRuleOnTheGroupsFirstValues) {
  const std::vector<GroupCase> cases = {
      {"an empty first value counts as 0", GridOf({{"a", kEmpty}, {"a", 2}, {"a", 3}}),
       GridOf({{"a", 5}})},
      {"the text 12 plus the number 5 is the number 17", GridOf({{"a", "12"}, {"a", 5}}),
       GridOf({{"a", 17}})},
      {"a text that reads as no number stays", GridOf({{"a", "x"}, {"a", 5}, {"a", 6}}),
       GridOf({{"a", "x"}})},
      {"texts, truth values, errors and empties are never added",
       GridOf({{"a", 1}, {"a", "7"}, {"a", true}, {"a", CellError::kNA}, {"a", kEmpty}}),
       GridOf({{"a", 1}})},
      {"an error value first stays", GridOf({{"a", CellError::kDiv0}, {"a", 4}}),
       GridOf({{"a", CellError::kDiv0}})},
      {"a date is added as its day number", GridOf({{"a", 1}, {"a", Date{10}}}),
       GridOf({{"a", 11}})},
      {"a single row keeps its values as they are, texts that look like numbers included",
       GridOf({{"007", "1/2", "TRUE", "#N/A"}, {"b", 1, 2, 3}}),
       GridOf({{"007", "1/2", "TRUE", "#N/A"}, {"b", 1, 2, 3}})},
  };
  for (const auto& c : cases) ExpectGroups(c);
}

// Empty and empty-text keys stay out, with their numbers. The number 0 is a
// key of its own, unlike the empty key it would once have been taken for.
TEST(ClassSumGroups, EmptyKeysLeaveNoTraceAndZeroIsAKey) {
  const std::vector<GroupCase> cases = {
      {"empty and empty-text keys",
       GridOf({{kEmpty, 100}, {"a", 1}, {"", 100}, {"b", 2}, {kEmpty, 100}}),
       GridOf({{"a", 1}, {"b", 2}})},
      {"zero, false and the zero day are one numeric key",
       GridOf({{"a", 1}, {0, 2}, {kEmpty, 100}, {false, 3}, {Date{0}, 4}, {-0.0, 5}}),
       GridOf({{"a", 1}, {0, 14}})},
      {"an error value groups with its own kind",
       GridOf({{CellError::kNA, 1}, {"#N/A", 2}, {CellError::kDiv0, 3}, {CellError::kNA, 4}}),
       GridOf({{CellError::kNA, 5}, {"#N/A", 2}, {CellError::kDiv0, 3}})},
  };
  for (const auto& c : cases) ExpectGroups(c);
}

// --- Where the block goes ------------------------------------------------------------

struct PlaceCase {
  const char* what;
  std::string range;        // the first answer
  std::string target;       // the second answer
  std::string sheet;        // where the block lands, which is active at the end
  host::Grid sheet_values;  // that sheet's values afterwards, from A1
};

TEST(ClassSumPlace, OnlyTheTargetsTopLeftCellAndTheUsedRangeMatter) {
  const host::Grid table = GridOf({{"a", 1}, {"b", 2}, {"a", 3}});
  const std::vector<PlaceCase> cases = {
      {"a target of several cells", "$A$1:$B$3", "$D$2:$H$9", "数据",
       GridOf({{"a", 1}, {"b", 2, kEmpty, "a", 4}, {"a", 3, kEmpty, "b", 2}})},
      {"whole columns are clipped to the used range", "$A:$B", "$D$1", "数据",
       GridOf({{"a", 1, kEmpty, "a", 4}, {"b", 2, kEmpty, "b", 2}, {"a", 3}})},
      {"a target overlapping the table is written after it is summed", "$A$1:$B$3", "$A$2", "数据",
       GridOf({{"a", 1}, {"a", 4}, {"b", 2}})},
      {"a target on another sheet, activated", "$A$1:$B$3", "结果!$B$2", "结果",
       GridOf({{}, {kEmpty, "a", 4}, {kEmpty, "b", 2}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"数据", table}, {"结果"}});
    bench.ui()
        .ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1:$B$3"), 8, Answer::Range(c.range))
        .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range(c.target));
    Subtotal(bench);
    EXPECT_EQ(ActiveSheetName(bench), c.sheet);
    EXPECT_TRUE(GridsEqual(c.sheet_values, Values(SheetNamed(bench.Snapshot(), c.sheet))));
  }
}

// The ways the command ends or gets nowhere without writing a cell.
TEST(ClassSumPlace, NothingIsWrittenWithoutATableOrAPlaceInTheActiveWorkbook) {
  struct Case {
    const char* what;
    std::string range;
    std::optional<std::string> target;  // none: the command ends before asking
    std::string active;                 // the active sheet at the end
  };
  const std::vector<Case> cases = {
      {"a range that clips to one cell", "$C$3:$D$9", std::nullopt, "数据"},
      {"a range outside the used range", "$F$1:$G$4", std::nullopt, "数据"},
      {"every key empty: nothing to write, the target sheet activated", "$C$1:$C$2", "结果!$A$1",
       "结果"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    // Column C is empty but for C3, so C1:C2 is a table of empty keys.
    bench.Open({{"数据", GridOf({{"a", 1, kEmpty}, {"b", 2, kEmpty}, {"a", 3, 9}})}, {"结果"}});
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1:$C$3"), 8,
                              Answer::Range(c.range));
    if (c.target) {
      bench.ui().ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8,
                                Answer::Range(*c.target));
    }
    Subtotal(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(ActiveSheetName(bench), c.active);
  }
}

TEST(ClassSumPlace, ATargetInAnotherWorkbookGetsNothing) {
  MergeBench bench;
  const auto other = bench.Open({{"别处"}});
  const auto before_other = bench.Snapshot();
  bench.Open({{"数据", GridOf({{"a", 1}, {"a", 2}})}});
  const auto before = bench.Snapshot();
  bench.ui()
      .ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1:$B$2"), 8, Answer::Range("$A$1:$B$2"))
      .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8,
                      Answer::Range("[Book1]别处!$A$1"));
  Subtotal(bench);
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
  EXPECT_TRUE(BooksEqual(before_other, bench.host().data(*other)));
}

// The table is read and written in one piece each, whatever its length.
TEST(ClassSumSeam, HostCallsDoNotGrowWithTheRows) {
  std::vector<std::uint64_t> totals;
  for (int rows : {10, 2000}) {
    MergeBench bench;
    host::Grid table(rows, 3);
    for (int r = 1; r <= rows; ++r) {
      table(r, 1) = Value("k" + std::to_string(r % 7));
      table(r, 2) = Value(r);
      table(r, 3) = Value("t");
    }
    bench.Open({{"数据", table}});
    const std::string address = "$A$1:$C$" + std::to_string(rows);
    bench.ui()
        .ExpectInputBox(kRangePrompt, kRangeTitle, Value(address), 8, Answer::Range(address))
        .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range("$E$1"));
    Subtotal(bench);
    EXPECT_EQ(bench.host().calls().Of("Application.IsNumber"), 0u);
    totals.push_back(bench.host().calls().Total());
  }
  EXPECT_EQ(totals[0], totals[1]);
}

}  // namespace
}  // namespace tallyweave::testing
