// 清除数据 on small workbooks: the prompts as the user sees them, which rows
// go on one sheet, the two scopes, and the failures that end the command.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::Value;

constexpr const char* kPrompt = "请输入表头行数：\r\n\r\n即：列标题所在行号";
constexpr const char* kRepeatedPrompt =
    "输入错误！\r\n\r\n请重新输入表头行数：\r\n\r\n即：列标题所在行号";
constexpr const char* kTitle = "表头行数";
constexpr const char* kScopeQuestion = "清除所有工作表数据？";
constexpr const char* kScopeTitle = "清除表格数据";
constexpr int kScopeStyle = 305;

void ExpectHeaderCount(MergeBench& bench, double entered) {
  bench.ui().ExpectInputBox(kPrompt, kTitle, Value(1), 1, Answer::Number(entered));
}

void ExpectScope(MergeBench& bench, int button) {
  bench.ui().ExpectMessageBox(kScopeQuestion, kScopeTitle, kScopeStyle, button);
}

void Clear(MergeBench& bench) {
  commands::ClearData(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

// `cells` as a sheet holds them with their top-left cell at (row, column),
// seen from A1.
host::Grid FromA1(const host::Grid& cells, int row, int column) {
  host::Grid grid(cells.rows() + row - 1, cells.columns() + column - 1);
  for (int r = 1; r <= cells.rows(); ++r) {
    for (int c = 1; c <= cells.columns(); ++c) grid(r + row - 1, c + column - 1) = cells(r, c);
  }
  return grid;
}

// A table of `rows` rows: a header row, then rows "r2", "r3", ... with their numbers.
host::Grid NumberedRows(int rows) {
  host::Grid grid(rows, 2);
  grid(1, 1) = Value("名称");
  grid(1, 2) = Value("行");
  for (int r = 2; r <= rows; ++r) {
    grid(r, 1) = Value("r" + std::to_string(r));
    grid(r, 2) = Value(r);
  }
  return grid;
}

// The first `rows` rows of a grid.
host::Grid TopRows(const host::Grid& grid, int rows) {
  host::Grid top(rows, grid.columns());
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= grid.columns(); ++c) top(r, c) = grid(r, c);
  }
  return top;
}

// --- Prompts ------------------------------------------------------------------

TEST(ClearDataPrompts, CancelOnEitherHeaderPromptChangesNothingAndAsksNoScope) {
  const struct {
    const char* what;
    std::vector<double> before_cancel;
  } cases[] = {
      {"first prompt", {}},
      {"repeated prompt", {-1}},
      {"repeated prompt, asked twice", {-1, -0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"一月", NumberedRows(4)}, {"二月", NumberedRows(3)}});
    const auto before = bench.Snapshot();
    for (size_t i = 0; i <= c.before_cancel.size(); ++i) {
      const Answer answer =
          i < c.before_cancel.size() ? Answer::Number(c.before_cancel[i]) : Answer::Cancelled();
      bench.ui().ExpectInputBox(i == 0 ? kPrompt : kRepeatedPrompt, kTitle, Value(1), 1, answer);
    }
    Clear(bench);  // a scope question would not be in the script
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(bench.Yields(), 0u);
  }
}

TEST(ClearDataPrompts, ANegativeCountAsksAgainOfferingOneThenTheScopeIsAsked) {
  MergeBench bench;
  bench.Open({{"一月", NumberedRows(6)}});
  bench.ui()
      .ExpectInputBox(kPrompt, kTitle, Value(1), 1, Answer::Number(-3))
      .ExpectInputBox(kRepeatedPrompt, kTitle, Value(1), 1, Answer::Number(2));
  ExpectScope(bench, host::kAnswerCancel);
  Clear(bench);
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(6), 2), Values(bench.Snapshot().sheets[0])));
}

// --- Which rows go, on one sheet -------------------------------------------------

struct SheetCase {
  const char* what;
  SheetSetup sheet;
  double entered;       // the header count entered
  host::Grid expected;  // the sheet's values from A1 afterwards
};

// Either scope clears a workbook of one sheet alike.
TEST(ClearDataRows, RowsBelowTheHeaderDownToTheLastUsedRowGo) {
  const host::Grid ten = NumberedRows(10);
  const host::Grid table = GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}, {"丙", 3}, {"丁", 4}});
  const std::vector<SheetCase> cases = {
      {"header 2 of A1:B10", {"S", ten}, 2, TopRows(ten, 2)},
      {"header 0: every row", {"S", ten}, 0, host::Grid()},
      {"a fraction is a whole count, halves to even: 1.5", {"S", ten}, 1.5, TopRows(ten, 2)},
      {"halves to even: 2.5", {"S", ten}, 2.5, TopRows(ten, 2)},
      {"below a half: 2.4", {"S", ten}, 2.4, TopRows(ten, 2)},
      {"data only in the header rows", {"S", TopRows(ten, 3)}, 3, TopRows(ten, 3)},
      {"a header longer than the sheet", {"S", TopRows(ten, 3)}, 7, TopRows(ten, 3)},
      {"one row below the header", {"S", TopRows(ten, 4)}, 3, TopRows(ten, 3)},
      // The used range starts at C4: rows still go from right below the header.
      {"used range at C4, header 1", {"S", table, 4, 3}, 1, host::Grid()},
      {"used range at C4, header 5", {"S", table, 4, 3}, 5, FromA1(TopRows(table, 2), 4, 3)},
      {"used range at C4, header 8: nothing goes", {"S", table, 4, 3}, 8, FromA1(table, 4, 3)},
      // Row numbers beyond 16 bits are counted in full.
      {"a table below row 32,767",
       {"S", table, 40'000, 2},
       40'001,
       FromA1(TopRows(table, 2), 40'000, 2)},
  };
  for (const auto& c : cases) {
    for (const int scope : {host::kAnswerCancel, host::kAnswerOk}) {
      SCOPED_TRACE(std::string(c.what) + (scope == host::kAnswerOk ? ", every worksheet" : ""));
      MergeBench bench;
      bench.Open({c.sheet});
      ExpectHeaderCount(bench, c.entered);
      ExpectScope(bench, scope);
      Clear(bench);
      EXPECT_TRUE(GridsEqual(c.expected, Values(bench.Snapshot().sheets[0])));
    }
  }
}

TEST(ClearDataRows, WholeRowsGoWithTheirHeightsAndTheRowsBelowMoveUp) {
  MergeBench bench;
  const auto workbook = bench.Open({{"S", NumberedRows(4)}});
  // Heights on the header, on two cleared rows, and on row 7 below the used range.
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    auto& rows = book.sheets[0].rows;
    rows.resize(7);
    rows[0].height = 30;
    rows[1].height = 40;
    rows[3].height = 50;
    rows[6].height = 60;
  });
  ExpectHeaderCount(bench, 1);
  ExpectScope(bench, host::kAnswerCancel);
  Clear(bench);

  const auto book = bench.Snapshot();
  const auto& sheet = book.sheets[0];
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(4), 1), Values(sheet)));
  // Rows 2 to 4 went; row 7 is row 4 now.
  EXPECT_EQ(RowHeights(sheet), (std::map<int, double>{{1, 30}, {4, 60}}));
}

// The deletion is one host operation whatever the number of rows.
TEST(ClearDataRows, OneDeletionPerSheetWhateverItsLength) {
  std::uint64_t calls_for_ten = 0;
  for (const int rows : {10, 10'000}) {
    SCOPED_TRACE(rows);
    MergeBench bench;
    bench.Open({{"一", NumberedRows(rows)}, {"二", NumberedRows(rows)}});
    ExpectHeaderCount(bench, 1);
    ExpectScope(bench, host::kAnswerOk);
    Clear(bench);
    EXPECT_EQ(bench.host().calls().Of("Range.Delete"), 2u);
    if (rows == 10) {
      calls_for_ten = bench.host().calls().Total();
    } else {
      EXPECT_EQ(bench.host().calls().Total(), calls_for_ten);
    }
  }
}

// --- The scope ------------------------------------------------------------------

TEST(ClearDataScope, CancelClearsTheActiveSheetAlone) {
  MergeBench bench;
  const auto workbook =
      bench.Open({{"一月", NumberedRows(5)}, {"二月", NumberedRows(7)}, {"三月", NumberedRows(3)}});
  workbook->Worksheets()->Item(2)->Activate();
  ExpectHeaderCount(bench, 1);
  ExpectScope(bench, host::kAnswerCancel);
  Clear(bench);

  const auto book = bench.Snapshot();
  EXPECT_TRUE(GridsEqual(NumberedRows(5), Values(SheetNamed(book, "一月"))));
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(7), 1), Values(SheetNamed(book, "二月"))));
  EXPECT_TRUE(GridsEqual(NumberedRows(3), Values(SheetNamed(book, "三月"))));
  EXPECT_EQ(bench.Yields(), 0u);
}

TEST(ClearDataScope, OkClearsEveryWorksheetByItsOwnLastUsedRow) {
  MergeBench bench;
  const host::Grid table = GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}});
  const auto workbook = bench.Open({{"一月", NumberedRows(9)},
                                    {"二月", TopRows(NumberedRows(9), 2)},
                                    {"三月", table, 3, 2},
                                    {"四月", NumberedRows(30'000)}});
  workbook->Worksheets()->Item(3)->Activate();
  ExpectHeaderCount(bench, 2);
  ExpectScope(bench, host::kAnswerOk);
  Clear(bench);

  const auto book = bench.Snapshot();
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(9), 2), Values(SheetNamed(book, "一月"))));
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(9), 2), Values(SheetNamed(book, "二月"))));
  // The used range starts at B3: rows 3 on go, the whole table with them.
  EXPECT_TRUE(GridsEqual(host::Grid(), Values(SheetNamed(book, "三月"))));
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(9), 2), Values(SheetNamed(book, "四月"))));
  EXPECT_EQ(bench.Yields(), 4u);  // once before each sheet
  EXPECT_EQ(bench.host().calls().Of("Range.Delete"), 3u);
}

// Chart sheets have no rows: the worksheets are cleared, the chart sheets
// stay, and the run ends well, wherever the chart sheets stand.
TEST(ClearDataScope, EveryWorksheetPassesOverChartSheets) {
  MergeBench bench;
  const auto workbook = bench.Open({{"一月", NumberedRows(4)}, {"二月", NumberedRows(6)}});
  bench.host().AddChartSheet(*workbook, "图表1");
  ExpectHeaderCount(bench, 1);
  ExpectScope(bench, host::kAnswerOk);
  Clear(bench);

  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"一月", "二月", "图表1"}));
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(4), 1), Values(SheetNamed(book, "一月"))));
  EXPECT_TRUE(GridsEqual(TopRows(NumberedRows(6), 1), Values(SheetNamed(book, "二月"))));
}

// --- Failures -------------------------------------------------------------------

TEST(ClearDataFailures, WithoutAWorkbookBothQuestionsComeThenTheCommandFails) {
  for (const int scope : {host::kAnswerCancel, host::kAnswerOk}) {
    SCOPED_TRACE(scope);
    MergeBench bench;
    ExpectHeaderCount(bench, 1);
    ExpectScope(bench, scope);
    EXPECT_HOST_ERROR(commands::ClearData(bench.app(), bench.platform()),
                      host::ErrorKind::kNoObject, "");
    EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  }
}

TEST(ClearDataFailures, AnActiveChartSheetHasNoUsedRangeAndNothingIsCleared) {
  MergeBench bench;
  const auto workbook = bench.Open({{"一月", NumberedRows(4)}});
  bench.host().AddChartSheet(*workbook, "图表1");
  workbook->Sheets()->Item("图表1")->Activate();
  const auto before = bench.Snapshot();
  ExpectHeaderCount(bench, 1);
  ExpectScope(bench, host::kAnswerCancel);
  EXPECT_HOST_ERROR(commands::ClearData(bench.app(), bench.platform()),
                    host::ErrorKind::kUnsupported, "");
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
}

}  // namespace
}  // namespace tallyweave::testing
