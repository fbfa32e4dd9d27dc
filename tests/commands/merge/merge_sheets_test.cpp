// 多表合并 on small workbooks that each show one behaviour: the prompts, the
// merge sheet, which rows go in and where, the formatting after each sheet,
// and the failures that end the command.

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
using host::CellError;
using host::Value;

void Merge(MergeBench& bench) {
  commands::MergeSheets(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

const Value kEmpty;

// --- Prompts ------------------------------------------------------------------

TEST(MergeSheetsPrompts, CancelOnEitherPromptLeavesTheWorkbookAsItWas) {
  struct Case {
    const char* what;
    std::vector<double> before_cancel;  // numbers entered before the cancel
  };
  const std::vector<Case> cases = {
      {"first prompt", {}},
      {"repeated prompt", {-1}},
      {"repeated prompt, asked twice", {-1, -0.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"一月", GridOf({{"名称"}, {"a"}})}, {"二月", GridOf({{"名称"}, {"b"}})}});
    const auto before = bench.Snapshot();
    for (size_t i = 0; i <= c.before_cancel.size(); ++i) {
      const Answer answer =
          i < c.before_cancel.size() ? Answer::Number(c.before_cancel[i]) : Answer::Cancelled();
      if (i == 0) {
        bench.ui().ExpectInputBox(kHeaderPrompt, kHeaderTitle, Value(1), 1, answer);
      } else {
        bench.ui().ExpectInputBox(kRepeatedHeaderPrompt, kHeaderTitle, Value(3), 1, answer);
      }
    }
    Merge(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(bench.Yields(), 0u);
  }
}

TEST(MergeSheetsPrompts, ANegativeNumberAsksAgainOfferingThreeAndZeroMergesFromRowOne) {
  MergeBench bench;
  bench.Open({{"S1", GridOf({{"a"}, {"b"}})}, {"S2", GridOf({{"b"}, {"c"}})}});
  bench.ui()
      .ExpectInputBox(kHeaderPrompt, kHeaderTitle, Value(1), 1, Answer::Number(-1))
      .ExpectInputBox(kRepeatedHeaderPrompt, kHeaderTitle, Value(3), 1, Answer::Number(0));
  Merge(bench);

  const auto book = bench.Snapshot();
  const auto& merged = SheetNamed(book, kMergeSheet);
  // Every row of S1 finds itself, "b" of S2 finds S1's; only "c" goes in.
  EXPECT_TRUE(GridsEqual(GridOf({{"a"}, {"b"}, {"c"}}), Values(merged)));
  EXPECT_EQ(BorderMap(book, merged, 4, 2), (std::vector<std::string>{"x.", "x.", "x.", ".."}));
  EXPECT_EQ(RowHeights(merged), (std::map<int, double>{{1, 27}, {2, 27}, {3, 27}}));
}

// A fraction is taken to the nearest whole number, halves to the even one.
TEST(MergeSheetsPrompts, AFractionalHeaderCountIsRoundedHalfToEven) {
  const std::vector<std::pair<double, int>> cases = {{0.4, 0}, {0.5, 0}, {1.4, 1}, {1.5, 2},
                                                     {2.5, 2}, {2.6, 3}, {3, 3}};
  for (const auto& [entered, header_count] : cases) {
    SCOPED_TRACE("entered " + std::to_string(entered));
    MergeBench bench;
    const host::Grid first = GridOf({{"h1"}, {"h2"}, {"h3"}, {"a"}});
    const host::Grid second = GridOf({{"t1"}, {"t2"}, {"t3"}, {"b"}});
    bench.Open({{"S1", first}, {"S2", second}});
    bench.AnswerHeaderCount(entered);
    Merge(bench);

    // S1's rows all stand already; S2's rows below the header go in below them.
    const auto book = bench.Snapshot();
    const auto& merged = SheetNamed(book, kMergeSheet);
    host::Grid expected(4 + 4 - header_count, 1);
    for (int r = 1; r <= 4; ++r) expected(r, 1) = first(r, 1);
    for (int r = header_count + 1; r <= 4; ++r) expected(4 + r - header_count, 1) = second(r, 1);
    EXPECT_TRUE(GridsEqual(expected, Values(merged)));
    std::map<int, double> heights;
    for (int r = header_count + 1; r <= expected.rows(); ++r) heights[r] = 27;
    EXPECT_EQ(RowHeights(merged), heights);
  }
}

TEST(MergeSheetsFailures, WithoutAWorkbookThePromptIsShownAndTheCommandFails) {
  MergeBench bench;
  bench.AnswerHeaderCount(1);
  EXPECT_HOST_ERROR(commands::MergeSheets(bench.app(), bench.platform()),
                    host::ErrorKind::kNoObject, "");
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

// --- The merge sheet ----------------------------------------------------------

TEST(MergeSheetsTable, ASingleWorksheetGetsAFormattedCopyAndNothingAppended) {
  MergeBench bench;
  const host::Grid sheet = GridOf({{"名称", "数量"}, {"a", 1}, {"a", 1}});
  bench.Open({{"Sheet1", sheet}});
  bench.AnswerHeaderCount(1);
  Merge(bench);

  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"Sheet1", kMergeSheet}));
  const auto& merged = SheetNamed(book, kMergeSheet);
  // Duplicates that came with the copy stay: each finds itself.
  EXPECT_TRUE(GridsEqual(sheet, Values(merged)));
  EXPECT_EQ(BorderMap(book, merged, 4, 3), (std::vector<std::string>{"xx.", "xx.", "xx.", "..."}));
  EXPECT_EQ(RowHeights(merged), (std::map<int, double>{{2, 27}, {3, 27}}));
  const auto& source = SheetNamed(book, "Sheet1");
  EXPECT_TRUE(GridsEqual(sheet, Values(source)));
  EXPECT_TRUE(RowHeights(source).empty());
  EXPECT_EQ(BorderMap(book, source, 3, 2), (std::vector<std::string>{"..", "..", ".."}));
  EXPECT_EQ(bench.Yields(), 3u);  // the sheet and its two data rows
}

TEST(MergeSheetsTable, AWorkbookOfOnlyTheMergeSheetStaysAsItIs) {
  MergeBench bench;
  bench.Open({{kMergeSheet, GridOf({{"名称"}, {"a"}, {"a"}})}});
  const auto before = bench.Snapshot();
  bench.AnswerHeaderCount(1);
  Merge(bench);
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
  EXPECT_EQ(bench.Yields(), 0u);
}

TEST(MergeSheetsTable, AMergeSheetThatIsNotLastMakesTheRenamingFail) {
  MergeBench bench;
  const host::Grid first = GridOf({{"名称"}, {"a"}});
  bench.Open({{kMergeSheet, first}, {"S2", GridOf({{"名称"}, {"b"}})}});
  bench.AnswerHeaderCount(1);
  EXPECT_HOST_ERROR(commands::MergeSheets(bench.app(), bench.platform()),
                    host::ErrorKind::kNameRefused, "");
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();

  // The copy stays after the last sheet, under the name the host gave it.
  const auto book = bench.Snapshot();
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, kMergeSheet);
  EXPECT_EQ(book.sheets[1].name, "S2");
  EXPECT_NE(book.sheets[2].name, kMergeSheet);
  EXPECT_TRUE(GridsEqual(first, Values(book.sheets[2])));
  EXPECT_EQ(bench.Yields(), 0u);
}

TEST(MergeSheetsTable, RunningAgainAppendsOnlyWhatIsNew) {
  MergeBench bench;
  const auto workbook =
      bench.Open({{"S1", GridOf({{"h"}, {"a"}})}, {"S2", GridOf({{"h"}, {"b"}})}});
  bench.AnswerHeaderCount(1);
  Merge(bench);
  workbook->Worksheets()->Item("S2")->Cells(3, 1)->SetValue(Value("c"));
  bench.AnswerHeaderCount(1);
  Merge(bench);

  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"S1", "S2", kMergeSheet}));
  EXPECT_TRUE(
      GridsEqual(GridOf({{"h"}, {"a"}, {"b"}, {"c"}}), Values(SheetNamed(book, kMergeSheet))));
}

// --- Which rows go in, and where ------------------------------------------------

struct RowsCase {
  const char* what;
  std::vector<SheetSetup> sheets;
  double header_count;
  host::Grid merged;  // the merge sheet's values from A1
};

void ExpectMerged(const RowsCase& c) {
  SCOPED_TRACE(c.what);
  MergeBench bench;
  bench.Open(c.sheets);
  bench.AnswerHeaderCount(c.header_count);
  Merge(bench);
  EXPECT_TRUE(GridsEqual(c.merged, Values(SheetNamed(bench.Snapshot(), kMergeSheet))));
}

TEST(MergeSheetsRows, ARowGoesInUnlessADataRowReadsTheSame) {
  const std::vector<RowsCase> cases = {
      {"the same row on two later sheets stands once",
       {{"S1", GridOf({{"h"}, {"a"}})},
        {"S2", GridOf({{"h"}, {"x"}})},
        {"S3", GridOf({{"h"}, {"x"}})}},
       1,
       GridOf({{"h"}, {"a"}, {"x"}})},
      {"duplicates of the first sheet stay, those of a later sheet go in once",
       {{"S1", GridOf({{"h"}, {"a"}, {"a"}})}, {"S2", GridOf({{"h"}, {"b"}, {"b"}, {"a"}})}},
       1,
       GridOf({{"h"}, {"a"}, {"a"}, {"b"}})},
      {"ab and c read as a and bc",
       {{"S1", GridOf({{"h", "i"}, {"ab", "c"}})}, {"S2", GridOf({{"h", "i"}, {"a", "bc"}})}},
       1,
       GridOf({{"h", "i"}, {"ab", "c"}})},
      {"a leading space reads as a trailing one",
       {{"S1", GridOf({{"h"}, {" x"}})}, {"S2", GridOf({{"h"}, {"x "}})}},
       1,
       GridOf({{"h"}, {" x"}})},
      {"case counts",
       {{"S1", GridOf({{"h"}, {"A"}})}, {"S2", GridOf({{"h"}, {"a"}})}},
       1,
       GridOf({{"h"}, {"A"}, {"a"}})},
      {"values compare by their text forms",
       {{"S1", GridOf({{"h"}, {1.5}})}, {"S2", GridOf({{"h"}, {"1.5"}, {true}, {"TRUE"}})}},
       1,
       GridOf({{"h"}, {1.5}, {true}})},
      {"an error value passes over in the comparison and is copied as it is",
       {{"S1", GridOf({{"h", "i"}, {CellError::kNA, "x"}})},
        {"S2", GridOf({{"h", "i"}, {"x", kEmpty}, {CellError::kDiv0, "y"}})}},
       1,
       GridOf({{"h", "i"}, {CellError::kNA, "x"}, {CellError::kDiv0, "y"}})},
      {"texts that would be typed input arrive as the texts they are",
       {{"S1", GridOf({{"h", "i"}, {"a", kEmpty}})},
        {"S2", GridOf({{"h", "i"},
                       {"1.50", "007"},
                       {"1.50", "007"},
                       {"TRUE", "#N/A"},
                       {"110101199202021234", "=1+1"}})}},
       1,
       GridOf({{"h", "i"},
               {"a", kEmpty},
               {"1.50", "007"},
               {"TRUE", "#N/A"},
               {"110101199202021234", "=1+1"}})},
  };
  for (const auto& c : cases) ExpectMerged(c);
}

TEST(MergeSheetsRows, RowsCompareAndCopyOverTheSourceSheetsWidth) {
  const std::vector<RowsCase> cases = {
      {"a wider sheet's rows keep their last columns",
       {{"S1", GridOf({{"h1", "h2"}, {"a", "b"}})},
        {"S2", GridOf({{"h1", "h2", "h3"}, {"a", "b", "c"}, {"a", "b", kEmpty}})}},
       1,
       GridOf({{"h1", "h2"}, {"a", "b"}, {"a", "b", "c"}})},
      {"a narrower sheet compares over its own columns, and the next wider one over its own",
       {{"S1", GridOf({{"h1", "h2"}, {"a", "b"}})},
        {"S2", GridOf({{"h1"}, {"a"}, {"c"}})},
        {"S3", GridOf({{"h1", "h2"}, {"c", kEmpty}, {"a", "b"}, {"c", "d"}})}},
       1,
       GridOf({{"h1", "h2"}, {"a", "b"}, {"c"}, {"c", "d"}})},
  };
  for (const auto& c : cases) ExpectMerged(c);
}

TEST(MergeSheetsRows, EmptyRowsAndRowsOfSpaces) {
  const std::vector<RowsCase> cases = {
      {"an empty row changes nothing and the next row takes its place; "
       "a row of spaces goes in and then stands for every empty row",
       {{"S1", GridOf({{"h"}, {"a"}})},
        {"S2", GridOf({{"h"}, {kEmpty}, {"b"}})},
        {"S3", GridOf({{"h"}, {kEmpty}, {"  "}})},
        {"S4", GridOf({{"h"}, {"   "}, {kEmpty}, {"c"}})}},
       1,
       GridOf({{"h"}, {"a"}, {"b"}, {"  "}, {"c"}})},
      {"an empty data row in the table makes a row of spaces a duplicate",
       {{"S1", GridOf({{"h"}, {kEmpty}, {"a"}})}, {"S2", GridOf({{"h"}, {"  "}, {"b"}})}},
       1,
       GridOf({{"h"}, {kEmpty}, {"a"}, {"b"}})},
  };
  for (const auto& c : cases) ExpectMerged(c);
}

TEST(MergeSheetsRows, AUsedRangeAwayFromA1) {
  MergeBench bench;
  bench.Open({{"S1", GridOf({{"x", "y"}, {"p", "q"}}), 3, 2},    // B3:C4
              {"S2", GridOf({{"x", "y"}, {"p", "z"}}), 2, 4}});  // D2:E3
  bench.AnswerHeaderCount(1);
  Merge(bench);

  const auto book = bench.Snapshot();
  const auto& merged = SheetNamed(book, kMergeSheet);
  // Row texts start at column A: "xy" of D2:E2 reads as B3:C3, "pz" goes in
  // at the row below the table, in D and E.
  EXPECT_TRUE(GridsEqual(
      GridOf({{}, {}, {kEmpty, "x", "y"}, {kEmpty, "p", "q"}, {kEmpty, kEmpty, kEmpty, "p", "z"}}),
      Values(merged)));
  // From the last header row in the used range's first column (B) to the
  // last used row and S2's last column (E).
  EXPECT_EQ(BorderMap(book, merged, 6, 6),
            (std::vector<std::string>{".xxxx.", ".xxxx.", ".xxxx.", ".xxxx.", ".xxxx.", "......"}));
  EXPECT_EQ(RowHeights(merged), (std::map<int, double>{{2, 27}, {3, 27}, {4, 27}, {5, 27}}));
}

TEST(MergeSheetsRows, MoreHeaderRowsThanTheTableHas) {
  MergeBench bench;
  bench.Open({{"S1", GridOf({{"h"}})}, {"S2", GridOf({{"h"}, {}, {}, {"a"}, {"b"}})}});
  bench.AnswerHeaderCount(3);
  Merge(bench);

  const auto book = bench.Snapshot();
  const auto& merged = SheetNamed(book, kMergeSheet);
  // The first row goes in below the header rows, the rows between stay empty.
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}, {}, {}, {"a"}, {"b"}}), Values(merged)));
  // After S1 the borders span the table's end (row 1) to the last header row.
  EXPECT_EQ(BorderMap(book, merged, 6, 2),
            (std::vector<std::string>{"x.", "x.", "x.", "x.", "x.", ".."}));
  EXPECT_EQ(RowHeights(merged), (std::map<int, double>{{4, 27}, {5, 27}}));
}

TEST(MergeSheetsRows, BordersDownToTheHeaderRowsWidenTheNextSheetsTable) {
  MergeBench bench;
  bench.Open({{"S1", GridOf({{"h"}})}, {"S2", GridOf({{"h"}})}, {"S3", GridOf({{"h", "i", "j"}})}});
  bench.AnswerHeaderCount(3);
  Merge(bench);

  // After S1 the bordered rows 1 to 3 are used, so for S3 the table ends on
  // row 3: its borders cover row 3 only, over S3's three columns.
  const auto book = bench.Snapshot();
  const auto& merged = SheetNamed(book, kMergeSheet);
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}}), Values(merged)));
  EXPECT_EQ(BorderMap(book, merged, 4, 4),
            (std::vector<std::string>{"x...", "x...", "xxx.", "...."}));
  EXPECT_TRUE(RowHeights(merged).empty());
  EXPECT_EQ(bench.Yields(), 3u);  // three sheets without data rows
}

// --- Cost ---------------------------------------------------------------------

// Each sheet is read in one piece and the new rows written in blocks: the
// reads and writes of cells do not grow with the cells.
TEST(MergeSheetsCost, CellsAreReadAndWrittenInBlocks) {
  constexpr int kRows = 2000;
  constexpr int kSheets = 3;
  std::vector<SheetSetup> sheets;
  for (int s = 1; s <= kSheets; ++s) {
    host::Grid grid(kRows, 5);
    for (int r = 1; r <= kRows; ++r) {
      // Every fifth row is one that the first sheet has too.
      const int key = r % 5 == 0 ? r : s * kRows + r;
      for (int c = 1; c <= 5; ++c)
        grid(r, c) = Value(std::to_string(key) + "/" + std::to_string(c));
    }
    sheets.push_back({std::to_string(s), grid});
  }
  MergeBench bench;
  bench.Open(sheets);
  bench.AnswerHeaderCount(1);
  Merge(bench);

  const auto& calls = bench.host().calls();
  EXPECT_EQ(calls.Of("Platform.Yield"), std::uint64_t{kSheets + kSheets * (kRows - 1)});
  // Per sheet: one read of the sheet, one block written, and at most one read
  // of the table.
  EXPECT_LE(calls.Of("Range.Value"), 2u * kSheets);
  EXPECT_LE(calls.Of("Range.SetValuesAsIs"), 1u * kSheets);
  EXPECT_EQ(calls.Of("Range.SetValue"), 0u);
  EXPECT_LE(calls.Total() - calls.Of("Platform.Yield"), 40u * kSheets);

  const auto book = bench.Snapshot();
  const auto& merged = SheetNamed(book, kMergeSheet);
  EXPECT_EQ(Values(merged).rows(), kRows + (kSheets - 1) * (kRows - 1 - kRows / 5));
}

}  // namespace
}  // namespace tallyweave::testing
