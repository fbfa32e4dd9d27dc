// 多表汇总 on small workbooks that each show one behaviour: where the summary
// sheet comes from, how positions line up, what a summary cell starts from,
// which values count as numbers, and what a refused step leaves behind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using host::CellError;
using host::Currency;
using host::Date;
using host::Value;

constexpr const char* kSummary = "汇总表";

// The command asks nothing: any prompt it showed would fail the scripted UI.
void Sum(MergeBench& bench) {
  commands::SumSheetsCells(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_EQ(bench.Yields(), 0u);
}

struct SumCase {
  const char* what;
  std::vector<SheetSetup> sheets;
  host::Grid summary;  // the summary sheet's values from A1
};

TEST(SumSheetsCells, EachPositionGetsTheSumOfItsNumbersOnEveryWorksheet) {
  const std::vector<SumCase> cases = {
      {"three sheets of one layout keep the first one's texts",
       {{"一月", GridOf({{"项目", "数量"}, {"苹果", 10}})},
        {"二月", GridOf({{"品名", "件数"}, {"梨", 10}})},
        {"三月", GridOf({{"x", "y"}, {"z", 10}})}},
       GridOf({{"项目", "数量"}, {"苹果", 30}})},
      {"one worksheet is copied with the same numbers",
       {{"Sheet1", GridOf({{"a", 1.5}, {-2, "b"}})}},
       GridOf({{"a", 1.5}, {-2, "b"}})},
      {"a used range one row lower lands one row higher",
       {{"S1", GridOf({{"h", "h"}, {1, 2}})}, {"S2", GridOf({{"h", "h"}, {10, 20}}), 2, 1}},
       GridOf({{"h", "h"}, {11, 22}})},
      {"a used range one column to the right lands one column to the left",
       {{"S1", GridOf({{1, 2}})}, {"S2", GridOf({{10, 20}}), 1, 2}},
       GridOf({{11, 22}})},
      {"a label where another sheet has a number becomes the sum",
       {{"S1", GridOf({{"合计", "名称"}})}, {"S2", GridOf({{5, "x"}})}},
       GridOf({{5, "名称"}})},
      {"a label starts from the number it begins with",
       {{"S1", GridOf({{"12 units"}})}, {"S2", GridOf({{3}})}, {"S3", GridOf({{4}})}},
       GridOf({{19}})},
      {"leading numbers with blanks, signs, decimals and exponents",
       {{"S1", GridOf({{" - 1.5e1kg", "\t2.5.6", ".5x", "1E+2 ", "E5", "abc"}})},
        {"S2", GridOf({{1, 1, 1, 1, 1, 1}})}},
       GridOf({{-14, 3.5, 1.5, 101, 1, 1}})},
      {"numbers outside the summary's grid are not counted",
       {{"S1", GridOf({{1, 1}})}, {"S2", GridOf({{1, 1, 100}, {100, 100, 100}})}},
       GridOf({{2, 2}})},
      {"a smaller sheet adds nothing beyond its grid",
       {{"S1", GridOf({{1, 1}, {1, 1}})}, {"S2", GridOf({{5}})}, {"S3", GridOf({{1, 2}})}},
       GridOf({{7, 3}, {1, 1}})},
      {"an empty sheet adds nothing",
       {{"S1", GridOf({{1, "a"}})}, {"Empty"}, {"S3", GridOf({{2}})}},
       GridOf({{3, "a"}})},
      {"a single-cell sheet is a one-by-one grid",
       {{"S1", GridOf({{1, 1}})}, {"One", GridOf({{4}})}},
       GridOf({{5, 1}})},
      {"a single-cell summary sums only its one position",
       {{"S1", GridOf({{7}})}, {"S2", GridOf({{1, 9}})}},
       GridOf({{8}})},
      {"an empty first sheet gives a summary of its one position",
       {{"S1"}, {"S2", GridOf({{1, 2}})}},
       GridOf({{1}})},
      {"dates and amounts are numbers, truth values and texts are not",
       {{"S1", GridOf({{"a", "b", "c", "d", "e"}})},
        {"S2",
         GridOf({{Value(Date{45000}), Value(Currency{2.5}), true, "7", Value(CellError::kNA)}})}},
       GridOf({{45000, 2.5, "c", "d", "e"}})},
      {"an error on the summary keeps its place, a truth value starts from 0",
       {{"S1", GridOf({{Value(CellError::kDiv0), true, "TRUE"}})}, {"S2", GridOf({{1, 2, 3}})}},
       GridOf({{Value(CellError::kDiv0), 2, 3}})},
      {"a text without a number elsewhere stays that text, even one that looks like a number",
       {{"S1", GridOf({{"007", "1/2", "=1+1", 4}})}, {"S2", GridOf({{"x", "y", "z", "w"}})}},
       GridOf({{"007", "1/2", "=1+1", 4}})},
      {"sums are of the numbers as the summary reads them back",
       {{"S1", GridOf({{0.1}})}, {"S2", GridOf({{0.2}})}, {"S3", GridOf({{0.3}})}},
       GridOf({{0.6}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open(c.sheets);
    Sum(bench);

    const auto book = bench.Snapshot();
    std::vector<std::string> names;
    for (const auto& sheet : c.sheets) names.push_back(sheet.name);
    names.push_back(kSummary);
    EXPECT_EQ(SheetNames(book), names);
    EXPECT_TRUE(GridsEqual(c.summary, Values(SheetNamed(book, kSummary))));
    // The worksheets summed stay as they were.
    const auto original = BookOf(c.sheets);
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      EXPECT_TRUE(GridsEqual(Values(original.sheets[i]), Values(book.sheets[i])));
    }
  }
}

TEST(SumSheetsCells, RunningAgainRebuildsTheSameSumsInTheSameSheet) {
  MergeBench bench;
  const auto workbook = bench.Open(
      {{"S1", GridOf({{"名称", "数量"}, {"a", 1}})}, {"S2", GridOf({{"名称", "数量"}, {"a", 2}})}});
  Sum(bench);
  const auto first = bench.Snapshot();
  Sum(bench);
  EXPECT_TRUE(BooksEqual(first, bench.Snapshot()));

  // A changed worksheet shows in the next run.
  workbook->Worksheets()->Item("S2")->Cells(2, 2)->SetValue(Value(5));
  Sum(bench);
  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"S1", "S2", kSummary}));
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"a", 6}}), Values(SheetNamed(book, kSummary))));
}

TEST(SumSheetsCells, TheSummarySheetKeepsTheFirstSheetsFormatsAndLosesItsFormulas) {
  MergeBench bench;
  const auto workbook =
      bench.Open({{"S1", GridOf({{"h", 1}, {"t", 2}})}, {"S2", GridOf({{"h", 10}})}});
  // B2 holds a formula whose last result is 2, B1 a border of its own.
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    book.sheets[0].rows[1].formulas.push_back({2, "=1+1"});
  });
  workbook->Worksheets()->Item("S1")->Cells(1, 2)->SetBorderLineStyle(host::LineStyle::kContinuous);
  Sum(bench);

  const auto book = bench.Snapshot();
  const auto& summary = SheetNamed(book, kSummary);
  EXPECT_TRUE(GridsEqual(GridOf({{"h", 11}, {"t", 2}}), Values(summary)));
  for (const auto& row : summary.rows) EXPECT_TRUE(row.formulas.empty());
  EXPECT_FALSE(SheetNamed(book, "S1").rows[1].formulas.empty());
  EXPECT_EQ(FormatAt(book, summary, 1, 2), FormatAt(book, SheetNamed(book, "S1"), 1, 2));
  EXPECT_EQ(FormatAt(book, summary, 1, 2).borders.top.line_style, 1);
}

TEST(SumSheetsCells, ChartSheetsStandOutsideTheSummarySheetsPlace) {
  MergeBench bench;
  const auto workbook = bench.Open({{"S1", GridOf({{1}})}, {"S2", GridOf({{2}})}});
  bench.host().AddChartSheet(*workbook, "图表1");
  Sum(bench);
  Sum(bench);

  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"S1", "S2", kSummary, "图表1"}));
  EXPECT_TRUE(GridsEqual(GridOf({{3}}), Values(SheetNamed(book, kSummary))));
}

// A "汇总表" that is not the last worksheet makes the renaming of the copy
// fail; the copy stays under the host's name and is summed as a worksheet,
// and the sums go into the "汇总表" there is.
TEST(SumSheetsCells, ASummarySheetElsewhereTakesTheSumsAndTheCopyStays) {
  MergeBench bench;
  bench.Open({{kSummary, GridOf({{"合计", 100}})}, {"S2", GridOf({{"a", 2}})}});
  Sum(bench);

  const auto book = bench.Snapshot();
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, kSummary);
  EXPECT_EQ(book.sheets[1].name, "S2");
  EXPECT_NE(book.sheets[2].name, kSummary);
  EXPECT_TRUE(GridsEqual(GridOf({{"合计", 102}}), Values(book.sheets[0])));
  EXPECT_TRUE(GridsEqual(GridOf({{"合计", 100}}), Values(book.sheets[2])));
}

TEST(SumSheetsCells, WithoutAWorkbookNothingHappens) {
  MergeBench bench;
  commands::SumSheetsCells(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

// Sheets move as whole grids: the host is asked the same things for a big
// sheet as for a small one.
TEST(SumSheetsCells, HostCallsDoNotGrowWithTheSheets) {
  auto calls_for = [](int rows, int columns) {
    MergeBench bench;
    std::vector<SheetSetup> sheets;
    for (const char* name : {"S1", "S2", "S3"}) {
      host::Grid grid(rows, columns);
      for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) grid(r, c) = Value(r * c);
      }
      sheets.push_back({name, grid});
    }
    bench.Open(sheets);
    Sum(bench);
    return bench.host().calls().All();
  };
  EXPECT_EQ(calls_for(2, 2), calls_for(300, 40));
}

}  // namespace
}  // namespace tallyweave::testing
