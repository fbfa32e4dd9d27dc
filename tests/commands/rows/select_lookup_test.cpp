// 选择查询 on small workbooks that each show one behaviour: the three prompts,
// which first values match which patterns, where the matched rows land, and
// the ways the command ends without writing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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

constexpr const char* kRangePrompt = "请选择：查询区域";
constexpr const char* kRangeTitle = "查询区域";
constexpr const char* kPatternPrompt = "请选择或输入：查询目标";
constexpr const char* kPatternTitle = "查询";
constexpr const char* kTargetPrompt = "请选择：放置查询结果的区域";
constexpr const char* kTargetTitle = "查询结果";

const Value kEmpty;

// The three prompts, each answered; the first offers `offered`.
void Script(MergeBench& bench, const std::string& offered, const std::string& range,
            const std::string& pattern, const std::string& target) {
  bench.ui()
      .ExpectInputBox(kRangePrompt, kRangeTitle, Value(offered), 8, Answer::Range(range))
      .ExpectInputBox(kPatternPrompt, kPatternTitle, std::nullopt, std::nullopt,
                      Answer::Text(pattern))
      .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range(target));
}

void Lookup(MergeBench& bench) {
  commands::SelectLookup(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

std::string ActiveSheetName(MergeBench& bench) { return bench.app().ActiveSheet()->Name(); }

// --- Prompts --------------------------------------------------------------------

TEST(SelectLookupPrompts, TheRangePromptOffersTheSelectionThePatternIsATextPrompt) {
  MergeBench bench;
  bench.Open({{"数据", GridOf({{"甲", 1}, {"乙", 2}, {"甲", 3}})}});
  bench.app().ActiveSheet()->RangeAt("A2:B3")->Select();
  Script(bench, "$A$2:$B$3", "$A$1:$B$3", "甲", "$D$5");
  Lookup(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"甲", 1}, {"甲", 3}}),
                         std::get<host::Grid>(bench.app().ActiveSheet()->RangeAt("D5:E6")->Value()),
                         5, 4));
}

// A cancel on any of the three prompts ends the command with the workbook,
// the active sheet and the selection as they were.
TEST(SelectLookupPrompts, ACancelOnAnyPromptChangesNothing) {
  for (int cancelled = 1; cancelled <= 3; ++cancelled) {
    SCOPED_TRACE("prompt " + std::to_string(cancelled));
    MergeBench bench;
    bench.Open({{"数据", GridOf({{"a", 1}, {"a", 2}})}, {"结果"}});
    bench.app().ActiveSheet()->RangeAt("A1:B2")->Select();
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1:$B$2"), 8,
                              cancelled == 1 ? Answer::Cancelled() : Answer::Range("$A$1:$B$2"));
    if (cancelled >= 2) {
      bench.ui().ExpectInputBox(kPatternPrompt, kPatternTitle, std::nullopt, std::nullopt,
                                cancelled == 2 ? Answer::Cancelled() : Answer::Text("a"));
    }
    if (cancelled == 3) {
      bench.ui().ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Cancelled());
    }
    Lookup(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(ActiveSheetName(bench), "数据");
    EXPECT_EQ(bench.app().Selection()->Address(), "$A$1:$B$2");
  }
}

// A cell picked in the text prompt gives its reference as the text; that
// text is the pattern, and it matches only itself.
TEST(SelectLookupPrompts, APickedCellIsTakenAsTheTextThePromptGives) {
  MergeBench bench;
  bench.Open({{"数据", GridOf({{"$A$1", 1}, {"a", 2}, {"$A$1", 3}})}});
  bench.ui()
      .ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1"), 8, Answer::Range("$A$1:$B$3"))
      .ExpectInputBox(kPatternPrompt, kPatternTitle, std::nullopt, std::nullopt,
                      Answer::Range("$A$1"))
      .ExpectInputBox(kTargetPrompt, kTargetTitle, std::nullopt, 8, Answer::Range("$D$1"));
  Lookup(bench);
  EXPECT_TRUE(
      GridsEqual(GridOf({{"$A$1", 1, kEmpty, "$A$1", 1}, {"a", 2, kEmpty, "$A$1", 3}, {"$A$1", 3}}),
                 Values(bench.Snapshot().sheets[0])));
}

// --- Which rows match ----------------------------------------------------------------

struct MatchCase {
  const char* what;
  std::vector<Value> first;  // the first column, from A1; column B holds the row number
  std::string pattern;
  std::vector<int> matched;  // the row numbers that land at the target, in order
};

void ExpectMatches(const MatchCase& c) {
  SCOPED_TRACE(c.what);
  MergeBench bench;
  host::Grid table(static_cast<int>(c.first.size()), 2);
  for (int r = 1; r <= table.rows(); ++r) {
    table(r, 1) = c.first[static_cast<size_t>(r - 1)];
    table(r, 2) = Value(r);
  }
  bench.Open({{"数据", table}, {"结果"}});
  const std::string address = "$A$1:$B$" + std::to_string(table.rows());
  Script(bench, "$A$1", address, c.pattern, "结果!$A$1");
  Lookup(bench);
  // Read back through the host, which tells a currency apart; the empty text
  // is written as an empty cell.
  const int n = static_cast<int>(c.matched.size());
  if (n == 0) {
    EXPECT_EQ(Values(SheetNamed(bench.Snapshot(), "结果")).rows(), 0);
  } else {
    host::Grid expected(n, 2);
    for (int k = 1; k <= n; ++k) {
      const int row = c.matched[static_cast<size_t>(k - 1)];
      const Value& first = table(row, 1);
      expected(k, 1) = first.is_text() && first.text().empty() ? kEmpty : first;
      expected(k, 2) = Value(row);
    }
    const auto written = bench.app().Worksheets()->Item("结果")->RangeAt("A1")->Resize(n + 1, 3);
    host::Grid beyond(n + 1, 3);
    for (int k = 1; k <= n; ++k) {
      beyond(k, 1) = expected(k, 1);
      beyond(k, 2) = expected(k, 2);
    }
    EXPECT_TRUE(GridsEqual(beyond, std::get<host::Grid>(written->Value())));
  }
  EXPECT_EQ(ActiveSheetName(bench), c.matched.empty() ? "数据" : "结果");
}

TEST(SelectLookupMatching, TheWholeTextOfTheFirstValueAgainstThePattern) {
  const std::vector<MatchCase> cases = {
      {"ab* takes ab itself and every text that begins with it",
       {"ab", "abc", "xab", "AB", "a", "ab "},
       "ab*",
       {1, 2, 6}},
      {"a?c: one character between", {"abc", "a1c", "ac", "abbc"}, "a?c", {1, 2}},
      {"no wildcard: only the equal text", {"abc", "xabcx", "ABC", "abc"}, "abc", {1, 4}},
      {"*abc* finds it anywhere", {"abc", "xabcx", "ab", "xxabc"}, "*abc*", {1, 2, 4}},
      {"case counts", {"abc", "ABC", "Abc"}, "ABC", {2}},
      {"Chinese characters are one character each", {"张三", "张三丰", "李四", "张"}, "张?", {1}},
      {"a bracketed wildcard is itself", {"a*b", "axb", "a?b"}, "a[*]b", {1}},
  };
  for (const auto& c : cases) ExpectMatches(c);
}

// Values that are not texts are compared by their text form: a number as its
// plain text, a date and a truth value as the host writes them.
TEST(SelectLookupMatching, NumbersDatesAndTruthValuesByTheirText) {
  const std::vector<Value> numbers = {123, "123", 1234, 12.3, 0.1 + 0.2, host::Currency{123}};
  const std::vector<MatchCase> cases = {
      {"123 as 123", numbers, "123", {1, 2, 6}},
      {"123 as 1*", numbers, "1*", {1, 2, 3, 4, 6}},
      {"123 as 1?3", numbers, "1?3", {1, 2, 6}},
      {"123 as ###", numbers, "###", {1, 2, 6}},
      {"0.1 + 0.2 reads 0.3", numbers, "0.3", {5}},
      {"a date as year/month/day", {Date{45296}, "2024/1/5", Date{45296.5}}, "2024/1/5", {1, 2}},
      {"a date with its time", {Date{45296.5}}, "2024/1/5 12:00:00", {1}},
      {"truth values as TRUE and FALSE", {true, false, "TRUE", "true"}, "TRUE", {1, 3}},
      {"FALSE", {true, false}, "F*", {2}},
  };
  for (const auto& c : cases) ExpectMatches(c);
}

TEST(SelectLookupMatching, EmptyCellsErrorValuesAndMalformedPatterns) {
  const std::vector<Value> mixed = {"a", kEmpty, "", CellError::kNA, "#N/A", 0, "[a"};
  const std::vector<MatchCase> cases = {
      {"an empty pattern finds the empty cells and empty texts", mixed, "", {2, 3}},
      {"a star finds everything but an error value", mixed, "*", {1, 2, 3, 5, 6, 7}},
      {"an error value is never matched, even by its own text", mixed, "[#]N/A", {5}},
      {"an error value is never matched by ?*", mixed, "?*", {1, 5, 6, 7}},
      {"a list left open matches nothing, not even itself", mixed, "[a", {}},
      {"a descending range matches nothing", {"b", "m", "z"}, "[z-a]", {}},
      {"nothing matches: nothing written, the active sheet stays", mixed, "zzz", {}},
  };
  for (const auto& c : cases) ExpectMatches(c);
}

// --- Where the rows land -------------------------------------------------------------

struct PlaceCase {
  const char* what;
  std::string range;    // the first answer
  std::string pattern;  // the second
  std::string target;   // the third
  std::string sheet;    // the sheet looked at afterwards, which is active at the end
  host::Grid values;    // its values afterwards, from A1
};

TEST(SelectLookupPlace, MatchesStandOneUnderAnotherFromTheTargetsTopLeftCell) {
  // Rows 3, 10 and 12 begin with 张; columns A to C, with D beyond the range.
  host::Grid table(12, 4);
  for (int r = 1; r <= 12; ++r) {
    table(r, 1) = Value(r == 3 || r == 10 || r == 12 ? "张" + std::to_string(r) : "李");
    table(r, 2) = Value(r);
    table(r, 3) = Value("c" + std::to_string(r));
    table(r, 4) = Value("d");
  }
  const std::vector<PlaceCase> cases = {
      {"rows 3, 10 and 12 on three consecutive rows", "$A$1:$C$12", "张*", "结果!$B$2", "结果",
       GridOf({{},
               {kEmpty, "张3", 3, "c3"},
               {kEmpty, "张10", 10, "c10"},
               {kEmpty, "张12", 12, "c12"}})},
      {"only the top-left cell of a target of several cells", "$A$1:$C$12", "张*",
       "结果!$C$1:$H$30", "结果",
       GridOf({{kEmpty, kEmpty, "张3", 3, "c3"},
               {kEmpty, kEmpty, "张10", 10, "c10"},
               {kEmpty, kEmpty, "张12", 12, "c12"}})},
      {"the columns of the range, not the sheet's row", "$A$1:$B$12", "张1?", "结果!$A$1", "结果",
       GridOf({{"张10", 10}, {"张12", 12}})},
      {"whole columns are clipped to the used range", "$A:$B", "张1?", "结果!$A$1", "结果",
       GridOf({{"张10", 10}, {"张12", 12}})},
      {"a range within the table: its first column is the one compared", "$B$2:$C$12", "1#",
       "结果!$A$1", "结果", GridOf({{10, "c10"}, {11, "c11"}, {12, "c12"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"数据", table}, {"结果"}});
    Script(bench, "$A$1", c.range, c.pattern, c.target);
    Lookup(bench);
    EXPECT_EQ(ActiveSheetName(bench), c.sheet);
    EXPECT_TRUE(GridsEqual(c.values, Values(SheetNamed(bench.Snapshot(), c.sheet))));
  }
}

// A target overlapping the range is written after the whole range was read,
// so every match is the row as it stood before the command.
TEST(SelectLookupPlace, ATargetOnTheSearchedRowsGetsTheRowsAsTheyWere) {
  MergeBench bench;
  bench.Open({{"数据", GridOf({{"x", 1}, {"a", 2}, {"x", 3}, {"x", 4}})}});
  Script(bench, "$A$1", "$A$1:$B$4", "x", "$A$2");
  Lookup(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"x", 1}, {"x", 1}, {"x", 3}, {"x", 4}}),
                         Values(bench.Snapshot().sheets[0])));
}

// Nothing is cleared first: a second run with fewer matches leaves the
// surplus rows of the first below its own.
TEST(SelectLookupPlace, ASecondRunWithFewerMatchesLeavesTheSurplusRows) {
  MergeBench bench;
  bench.Open({{"数据", GridOf({{"a1", 1}, {"a2", 2}, {"b", 3}, {"a3", 4}})}, {"结果"}});
  Script(bench, "$A$1", "$A$1:$B$4", "a*", "结果!$A$1");
  Lookup(bench);
  bench.app().Worksheets()->Item("数据")->Activate();
  Script(bench, "$A$1", "$A$1:$B$4", "a2", "结果!$A$1");
  Lookup(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"a2", 2}, {"a2", 2}, {"a3", 4}}),
                         Values(SheetNamed(bench.Snapshot(), "结果"))));
}

// The values are written as they are: texts that typing would turn into
// numbers, truth values or errors stay texts; numbers, dates, truth values,
// errors and currency keep their kind; a formula arrives as its value. The
// target cells keep their formats, and no borders are drawn.
TEST(SelectLookupPlace, ValuesKeepTheirKindAndTheTargetItsFormats) {
  const host::Grid row =
      GridOf({{"k", "007", "TRUE", "#N/A", "1/2", "110101199202021234", 12.5, Date{45000}, true,
               CellError::kDiv0, host::Currency{3}, kEmpty, ""}});
  MergeBench bench;
  const auto workbook = bench.Open({{"数据", row}, {"结果"}});
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    // B1 becomes a formula whose last result is "007".
    book.sheets[0].rows[0].formulas.push_back({2, "=\"007\""});
    embedded::Format percent;
    percent.number_format = "0.00%";
    book.formats.push_back(percent);
    book.sheets[1].rows.resize(1);
    book.sheets[1].rows[0].cells.resize(3);
    book.sheets[1].rows[0].cells[2].format = static_cast<std::uint32_t>(book.formats.size() - 1);
  });
  const auto before = bench.Snapshot();
  Script(bench, "$A$1", "$A$1:$M$1", "k", "结果!$A$1");
  // A one-row range is a table, not one value.
  Lookup(bench);
  const auto after = bench.Snapshot();
  const auto& target = SheetNamed(after, "结果");
  const host::Grid written =
      std::get<host::Grid>(bench.app().ActiveSheet()->RangeAt("A1:M1")->Value());
  for (int c = 1; c <= row.columns(); ++c) {
    SCOPED_TRACE(CellName(1, c));
    const Value want = row(1, c).is_text() && row(1, c).text().empty() ? kEmpty : row(1, c);
    EXPECT_EQ(written(1, c), want);
    // A currency is kept in a currency format, which is how the host tells it.
    if (!want.is_currency()) {
      EXPECT_EQ(FormatAt(after, target, 1, c), FormatAt(before, SheetNamed(before, "结果"), 1, c));
    }
  }
  EXPECT_EQ(BorderMap(after, target, 1, row.columns()), std::vector<std::string>{"............."});
  EXPECT_TRUE(target.rows[0].formulas.empty());
  EXPECT_TRUE(before.sheets[0].rows == after.sheets[0].rows) << "the searched sheet was written";
}

// --- Ends without writing ----------------------------------------------------------

TEST(SelectLookupEnds, NoTableToSearchEndsBeforeThePattern) {
  struct Case {
    const char* what;
    std::string range;
  };
  const std::vector<Case> cases = {
      {"a range outside the used range", "$F$1:$G$4"},
      {"a range that clips to one cell", "$B$3:$D$9"},
      {"a range on another sheet than the active one", "结果!$A$1:$B$3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open(
        {{"数据", GridOf({{"a", 1}, {"a", 2}, {"a", 3}})}, {"结果", GridOf({{"a", 1}, {"a", 2}})}});
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kRangePrompt, kRangeTitle, Value("$A$1"), 8, Answer::Range(c.range));
    Lookup(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(ActiveSheetName(bench), "数据");
  }
}

// The target's sheet is looked up by name in the active workbook: picked in
// another workbook whose sheet name the active one lacks, it gets nothing,
// and no sheet is activated.
TEST(SelectLookupEnds, ATargetInAnotherWorkbookGetsNothing) {
  MergeBench bench;
  const auto other = bench.Open({{"别处"}});
  const auto before_other = bench.host().data(*other);
  bench.Open({{"数据", GridOf({{"a", 1}, {"a", 2}})}});
  const auto before = bench.Snapshot();
  Script(bench, "$A$1", "$A$1:$B$2", "a", "[Book1]别处!$A$1");
  Lookup(bench);
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
  EXPECT_TRUE(BooksEqual(before_other, bench.host().data(*other)));
  EXPECT_EQ(ActiveSheetName(bench), "数据");
}

// Matches that would land below the sheet's last row are skipped; those
// above it are written.
TEST(SelectLookupEnds, RowsBeyondTheSheetsEndAreSkipped) {
  MergeBench bench;
  bench.Open({{"数据", GridOf({{"a", 1}, {"a", 2}, {"a", 3}})}, {"结果"}});
  Script(bench, "$A$1", "$A$1:$B$3", "a", "结果!$A$1048575");
  Lookup(bench);
  EXPECT_EQ(ActiveSheetName(bench), "结果");
  const auto book = bench.Snapshot();
  const auto& target = SheetNamed(book, "结果");
  EXPECT_EQ(CellValue(target, 1048575, 2), Value(1));
  EXPECT_EQ(CellValue(target, 1048576, 2), Value(2));
}

// --- Through the seam ------------------------------------------------------------------

// The range is read once; a row that does not match costs nothing through
// the host, and each match the same few calls.
TEST(SelectLookupSeam, HostCallsGrowWithTheMatchesAloneAtOneWriteEach) {
  const auto calls = [](int rows, int every) {
    MergeBench bench;
    host::Grid table(rows, 3);
    for (int r = 1; r <= rows; ++r) {
      table(r, 1) = Value(r % every == 0 ? "abc" + std::to_string(r) : "x" + std::to_string(r));
      table(r, 2) = Value(r);
    }
    bench.Open({{"数据", table}, {"结果"}});
    Script(bench, "$A$1", "$A:$C", "*abc*", "结果!$A$1");
    Lookup(bench);
    return std::make_pair(bench.host().calls().Total(),
                          bench.host().calls().Of("Range.SetValuesAsIs"));
  };
  const auto [ten_matches, ten_writes] = calls(100, 10);
  const auto [ten_in_many, ten_in_many_writes] = calls(5000, 500);
  const auto [fifty_matches, fifty_writes] = calls(500, 10);
  EXPECT_EQ(ten_writes, 10u);
  EXPECT_EQ(ten_in_many_writes, 10u);
  EXPECT_EQ(fifty_writes, 50u);
  EXPECT_EQ(ten_matches, ten_in_many) << "rows that do not match cost nothing";
  // Forty more matches: an offset and a write each.
  EXPECT_EQ(fifty_matches - ten_matches, 80u);
}

}  // namespace
}  // namespace tallyweave::testing
