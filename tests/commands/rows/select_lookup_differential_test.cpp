// 选择查询 against its step-by-step yardstick (literal_select_lookup.h) on
// seeded random sheets: the same workbook cell by cell (values, formulas,
// formats), the same active sheet and selection, after the same prompts.
// The targets include one overlapping the table, one on another sheet, one
// whose later rows fall off the sheet's end, one too wide for the sheet and
// one picked in another workbook, with a sheet name that the active one
// lacks and with one that it has.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/rows/literal_select_lookup.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Date;
using host::Value;

struct Scenario {
  host::Grid table;  // on 数据 at (row, column)
  int row = 1;
  int column = 1;
  std::vector<int> formula_rows;  // rows of the table whose second cell is a formula
  std::string range;
  std::string pattern;
  std::string target;
};

using Outcome = RangeRunOutcome;

Outcome RunScenario(const Scenario& s,
                    const std::function<void(host::Application&, host::Platform&)>& command) {
  MergeBench bench;
  bench.Open({{"别处"}, {"结果"}});  // Book1, a workbook that is not active
  const auto workbook =
      bench.Open({{"数据", s.table, s.row, s.column}, {"结果", GridOf({{"旧"}})}});
  bench.host().Edit(*workbook, [&](embedded::BookData& book) {
    embedded::Format money;
    money.number_format = "#,##0.00";
    money.font.bold = true;
    book.formats.push_back(money);
    const auto index = static_cast<std::uint32_t>(book.formats.size() - 1);
    for (int r : s.formula_rows) {
      auto& row = book.sheets[0].rows[static_cast<size_t>(s.row + r - 2)];
      row.formulas.push_back({s.column + 1, "=ROW()*2"});
    }
    // A formatted block on both sheets where results may land.
    for (auto& sheet : book.sheets) {
      if (sheet.rows.size() < 8) sheet.rows.resize(8);
      for (size_t r = 2; r < 8; ++r) {
        auto& cells = sheet.rows[r].cells;
        if (cells.size() < 9) cells.resize(9);
        cells[7].format = index;
        cells[8].format = index;
      }
    }
  });
  bench.host().calls().Reset();
  bench.ui()
      .ExpectInputBox("请选择：查询区域", "查询区域", Value("$A$1"), 8, Answer::Range(s.range))
      .ExpectInputBox("请选择或输入：查询目标", "查询", std::nullopt, std::nullopt,
                      Answer::Text(s.pattern))
      .ExpectInputBox("请选择：放置查询结果的区域", "查询结果", std::nullopt, 8,
                      Answer::Range(s.target));
  command(bench.app(), bench.platform());
  return OutcomeOf(bench);
}

Value RandomValue(std::mt19937& random, bool first) {
  static const std::vector<Value> firsts = {Value(),
                                            Value(""),
                                            Value("abc"),
                                            Value("xabcx"),
                                            Value("ab"),
                                            Value("ABC"),
                                            Value("张三"),
                                            Value("张三丰"),
                                            Value("a?c"),
                                            Value("[a"),
                                            Value(123),
                                            Value("123"),
                                            Value(1.5),
                                            Value(0),
                                            Value(true),
                                            Value(false),
                                            Value(Date{45296}),
                                            Value(CellError::kNA),
                                            Value("#N/A"),
                                            Value(host::Currency{12})};
  static const std::vector<Value> others = {Value(),        Value("007"),
                                            Value("TRUE"),  Value("1/2"),
                                            Value(""),      Value(2.5),
                                            Value(-3),      Value(true),
                                            Value(Date{2}), Value(CellError::kValue),
                                            Value("文本"),  Value(host::Currency{1.5})};
  const auto& pool = first ? firsts : others;
  return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)];
}

TEST(SelectLookupDifferential, SameWorkbookAsTheStepByStepLookupOnRandomSheets) {
  std::mt19937 random(20261224);
  const std::vector<std::string> patterns = {"*abc*",   "ab*",  "a?c",    "abc",      "",
                                             "*",       "###",  "1*",     "张?",      "[a",
                                             "[!a-z]*", "TRUE", "[#]N/A", "2024/1/5", "[z-a]"};
  const std::vector<std::string> targets = {"$H$3",
                                            "$A$1",
                                            "$B$2:$D$9",
                                            "结果!$H$4",
                                            "结果!$A$1",

                                            "结果!$XFC$1",
                                            "[Book1]别处!$A$1",
                                            "[Book1]结果!$B$1"};
  const std::vector<std::string> ranges = {"$A:$F", "$A$1:$E$20", "$B$2:$C$30", "$C$3:$C$3"};
  for (int round = 0; round < 300; ++round) {
    Scenario s;
    const int rows = std::uniform_int_distribution<int>(1, 20)(random);
    const int columns = std::uniform_int_distribution<int>(1, 4)(random);
    s.table = host::Grid(rows, columns);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= columns; ++c) s.table(r, c) = RandomValue(random, c == 1);
    }
    s.row = std::uniform_int_distribution<int>(1, 3)(random);
    s.column = std::uniform_int_distribution<int>(1, 2)(random);
    if (columns >= 2) {
      for (int r = 1; r <= rows; ++r) {
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
          s.formula_rows.push_back(r);
          s.table(r, 2) = Value(2 * (s.row + r - 1));
        }
      }
    }
    s.range = ranges[std::uniform_int_distribution<size_t>(0, ranges.size() - 1)(random)];
    s.pattern = patterns[std::uniform_int_distribution<size_t>(0, patterns.size() - 1)(random)];
    s.target = targets[std::uniform_int_distribution<size_t>(0, targets.size() - 1)(random)];
    // Now and then near the sheet's last row, where later matches fall off
    // its end; not more often, since such a sheet is slow to copy.
    if (round % 50 == 0) s.target = "结果!$A$1048574";
    SCOPED_TRACE("round " + std::to_string(round) + ": " + s.range + " by \"" + s.pattern +
                 "\" into " + s.target);

    const Outcome expected = RunScenario(s, LiteralSelectLookup);
    const Outcome actual = RunScenario(s, commands::SelectLookup);
    ASSERT_TRUE(BooksEqual(expected.book, actual.book));
    ASSERT_EQ(expected.active, actual.active);
    ASSERT_EQ(expected.selection, actual.selection);
    ASSERT_EQ(expected.prompts, actual.prompts);
  }
}

}  // namespace
}  // namespace tallyweave::testing
