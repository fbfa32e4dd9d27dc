// 拆分表格 against its step-by-step yardstick (literal_split_by_column.h) on
// seeded random tables whose split values all name sheets: both runs must
// leave the same workbook (values, formulas, formats, sheet order), the same
// active sheet, after the same prompt and the same number of yields.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/rows/literal_split_by_column.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Date;
using host::Value;

struct Scenario {
  host::Grid table;  // on 数据 from A1
  host::Grid old;    // on 旧表 from (old_row, 1)
  int old_row = 1;
  std::string header;      // the answer
  std::uint32_t seed = 0;  // for the formats and formulas
};

struct Outcome {
  embedded::BookData book;
  std::string active;
  std::uint64_t yields = 0;
};

Outcome RunScenario(const Scenario& s,
                    const std::function<void(host::Application&, host::Platform&)>& command) {
  MergeBench bench;
  auto workbook = bench.Open({{"数据", s.table}, {"旧表", s.old, s.old_row, 1}, {"1"}});
  // Formats on some cells of the source, formulas on some of its data cells.
  bench.host().Edit(*workbook, [&](embedded::BookData& book) {
    std::mt19937 random(s.seed);
    embedded::Format bold;
    bold.font.bold = true;
    embedded::Format percent;
    percent.number_format = "0.0%";
    percent.borders.bottom.line_style = 1;
    book.formats.push_back(bold);
    book.formats.push_back(percent);
    const auto first = static_cast<std::uint32_t>(book.formats.size() - 2);
    auto& rows = book.sheets[0].rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].cells.size(); ++c) {
        const int pick = std::uniform_int_distribution<int>(0, 5)(random);
        if (pick < 2) rows[r].cells[c].format = first + static_cast<std::uint32_t>(pick);
        if (pick == 2 && r > 0 && rows[r].cells[c].value.is_number()) {
          rows[r].formulas.push_back(
              {static_cast<int>(c) + 1, "=0+" + host::TextOf(rows[r].cells[c].value)});
        }
      }
    }
  });
  bench.ui().ExpectInputBox(
      "请选择：拆分条件（列标题）\r\n\r\n将所选列标题以下各行按内容拆分为多个工作表。\r\n\r\n"
      "注意：表格左边和上边不能有空行或空列",
      "拆分条件", Value("$A$1"), 8, Answer::Range(s.header));
  command(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  return {bench.Snapshot(), bench.app().ActiveSheet()->Name(), bench.Yields()};
}

// Split values that all name sheets: letters in every case, numbers, the
// names of the source, of a sheet with a table and of an empty sheet "1".
Value RandomKey(std::mt19937& random) {
  static const std::vector<Value> keys = {
      Value("North"), Value("north"), Value("NORTH"), Value("South"), Value("甲"),
      Value(1),       Value(2),       Value(2023),    Value(0.5),     Value("2"),
      Value(-3),      Value("数据"),  Value("旧表"),  Value(true),    Value("a b")};
  return keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)];
}

Value RandomCell(std::mt19937& random) {
  static const std::vector<Value> cells = {Value(),
                                           Value(1),
                                           Value(2.5),
                                           Value("007"),
                                           Value("x"),
                                           Value(""),
                                           Value(true),
                                           Value(Date{45000}),
                                           Value(Date{0.25}),
                                           Value(CellError::kNA),
                                           Value("=1+1"),
                                           Value(host::Currency{1.5}),
                                           Value("110101199202021234")};
  return cells[std::uniform_int_distribution<size_t>(0, cells.size() - 1)(random)];
}

TEST(SplitByColumnDifferential, SameWorkbookAsTheStepByStepSplitOnRandomTables) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    Scenario s;
    s.seed = static_cast<std::uint32_t>(random());
    const int rows = std::uniform_int_distribution<int>(1, 30)(random);
    const int columns = std::uniform_int_distribution<int>(1, 4)(random);
    const int header_row = std::uniform_int_distribution<int>(1, 3)(random);
    const int split_column = std::uniform_int_distribution<int>(1, columns)(random);
    s.table = host::Grid(header_row + rows, columns);
    for (int r = 1; r <= s.table.rows(); ++r) {
      for (int c = 1; c <= columns; ++c) {
        s.table(r, c) = c == split_column && r > header_row ? RandomKey(random)
                        : r == header_row                   ? Value("列" + std::to_string(c))
                                                            : RandomCell(random);
      }
      // Every row keeps a value, so that the table is one region.
      if (r < header_row) s.table(r, 1) = Value("标题");
    }
    s.old = host::Grid(std::uniform_int_distribution<int>(0, 3)(random), 2);
    for (int r = 1; r <= s.old.rows(); ++r) s.old(r, 1) = s.old(r, 2) = Value(r);
    s.old_row = std::uniform_int_distribution<int>(1, 3)(random);
    const std::string column_letter(1, static_cast<char>('A' + split_column - 1));
    s.header = "$" + column_letter + "$" + std::to_string(header_row);
    SCOPED_TRACE("round " + std::to_string(round) + ": header " + s.header);

    const Outcome expected = RunScenario(s, LiteralSplitByColumn);
    const Outcome actual = RunScenario(s, commands::SplitByColumn);
    ASSERT_TRUE(BooksEqual(expected.book, actual.book));
    ASSERT_EQ(expected.active, actual.active);
    ASSERT_EQ(expected.yields, actual.yields);
  }
}

}  // namespace
}  // namespace tallyweave::testing
