// 拆分表格 on small workbooks that each show one behaviour: the prompt, where
// rows go and in which order their sheets stand, what a written row keeps,
// the values that cannot name a sheet, the ways the command ends without
// writing, and what a yield may bring.

#include <gtest/gtest.h>

#include <functional>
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

// The line breaks are CRLF pairs, and every prompt scripted below expects this exact text, so a
// change of wording in the command has to be made here too.
constexpr const char* kPrompt =
    "请选择：拆分条件（列标题）\r\n\r\n将所选列标题以下各行按内容拆分为多个工作表。\r\n\r\n"
    "注意：表格左边和上边不能有空行或空列";
constexpr const char* kTitle = "拆分条件";

// A default-constructed value stands for an empty cell; the empty text "" is a different value,
// and the naming test below uses both.
const Value kEmpty;

// The prompt answered with `header` on the active sheet, which offers $A$1.
void Split(MergeBench& bench, const std::string& header) {
  // The answer is queued before the command runs, because the command asks while it runs. The
  // offer is fixed at $A$1, so a test that selects something else first has to script its own
  // prompt.
  bench.ui().ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, Answer::Range(header));
  commands::SplitByColumn(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

// North stands on both sides of South, so a split has to return to a sheet it has already left:
// North gets two rows, South one.
const host::Grid kRegions = GridOf({{"地区", "姓名", "金额"},
                                    {"North", "张三", 10},
                                    {"South", "李四", 20},
                                    {"North", "王五", 30}});

// --- The prompt ------------------------------------------------------------------

TEST(SplitByColumnPrompt, OffersTheSelectionsAddress) {
  MergeBench bench;
  bench.Open({{"数据", kRegions}});
  // The selection and the answer differ on purpose. B1:C2 must be offered in full, yet the split
  // follows the answered $A$1: the new sheets are North and South, not names from column B.
  bench.app().ActiveSheet()->RangeAt("B1:C2")->Select();
  bench.ui().ExpectInputBox(kPrompt, kTitle, Value("$B$1:$C$2"), 8, Answer::Range("$A$1"));
  commands::SplitByColumn(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_EQ(SheetNames(bench.Snapshot()), (std::vector<std::string>{"数据", "North", "South"}));
}

// Nothing is written, no sheet is added and the active sheet stays.
TEST(SplitByColumnPrompt, EndingsThatChangeNothing) {
  struct Case {
    const char* what;
    host::Grid cells;
    // Both count from 1 and give the cell where the top-left value of `cells` is put; 2, 1 starts
    // the table at A2.
    int row, column;  // where the cells stand
    Answer answer;
  };
  // In the two shifted cases the answer is the table's real header cell, so only the table's
  // position can end the run. The single cell has a usable header but no row below it to split.
  const std::vector<Case> cases = {
      {"a cancel", kRegions, 1, 1, Answer::Cancelled()},
      {"an empty header cell", GridOf({{kEmpty, "姓名"}, {"North", "张三"}}), 1, 1,
       Answer::Range("$A$1")},
      {"an error value in the header cell", GridOf({{CellError::kNA, "姓名"}, {"North", "张三"}}),
       1, 1, Answer::Range("$A$1")},
      {"a table below A1", kRegions, 2, 1, Answer::Range("$A$2")},
      {"a table right of A1", kRegions, 1, 2, Answer::Range("$B$1")},
      {"a single cell", GridOf({{"地区"}}), 1, 1, Answer::Range("$A$1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"数据", c.cells, c.row, c.column}});
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, c.answer);
    commands::SplitByColumn(bench.app(), bench.platform());
    EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
    // The whole book is compared, so an added sheet fails the case just as a written cell does.
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_EQ(bench.app().ActiveSheet()->Name(), "数据");
  }
}

// --- Where rows go ------------------------------------------------------------------

struct PlaceCase {
  const char* what;
  std::vector<SheetSetup> sheets;  // the first is the source
  // The address given as the answer; it may cover several cells, as $B$1:$C$1 does, and then the
  // first one's column is split.
  std::string header;
  std::vector<std::string> names;                           // every sheet afterwards, in tab order
  // Only the sheets listed here have their values compared; `names` still covers all of them.
  std::vector<std::pair<std::string, host::Grid>> results;  // sheets' values from A1
  // In each case this is the sheet added last, not the last one written to: with North, South,
  // North it is South.
  std::string active;
};

void ExpectPlaces(const PlaceCase& c) {
  SCOPED_TRACE(c.what);
  MergeBench bench;
  bench.Open(c.sheets);
  Split(bench, c.header);
  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), c.names);
  for (const auto& [name, values] : c.results) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(GridsEqual(values, Values(SheetNamed(book, name))));
  }
  EXPECT_EQ(bench.app().ActiveSheet()->Name(), c.active);
}

TEST(SplitByColumnPlaces, NewSheetsStandAfterTheSourceInTheOrderOfFirstOccurrence) {
  // In the numbers case, the book holds 数据, 2023 and x when the value 1 is first met. A lookup by
  // position would return the source; the lookup by name finds nothing, so a sheet "1" is added,
  // and the later 1 goes to it. In the existing-sheet case North matches "north" regardless of
  // case, and South, the only new sheet, stands between the source and it.
  const std::vector<PlaceCase> cases = {
      {"North, South, North",
       {{"数据", kRegions}, {"其他"}},
       "$A$1",
       {"数据", "North", "South", "其他"},
       {{"North", GridOf({{"地区", "姓名", "金额"}, {"North", "张三", 10}, {"North", "王五", 30}})},
        {"South", GridOf({{"地区", "姓名", "金额"}, {"South", "李四", 20}})},
        {"数据", kRegions}},
       "South"},
      {"a two-row title, picked in its second row",
       {{"数据", GridOf({{"工资表"}, {"部门", "姓名"}, {"甲", "张三"}, {"乙", "李四"}})}},
       "$A$2",
       {"数据", "甲", "乙"},
       {{"甲", GridOf({{"工资表"}, {"部门", "姓名"}, {"甲", "张三"}})},
        {"乙", GridOf({{"工资表"}, {"部门", "姓名"}, {"乙", "李四"}})}},
       "乙"},
      {"another column picked, a range of several cells",
       {{"数据", kRegions}},
       "$B$1:$C$1",
       {"数据", "张三", "李四", "王五"},
       {{"李四", GridOf({{"地区", "姓名", "金额"}, {"South", "李四", 20}})}},
       "王五"},
      {"numbers name sheets by their text, found by name and not by position",
       {{"数据", GridOf({{"年"}, {2023}, {1}, {2}, {1}, {0.5}})}, {"x"}},
       "$A$1",
       {"数据", "2023", "1", "2", "0.5", "x"},
       {{"1", GridOf({{"年"}, {1}, {1}})}, {"2", GridOf({{"年"}, {2}})}},
       "0.5"},
      {"abc and ABC go to the sheet of the one met first",
       {{"数据", GridOf({{"k", "v"}, {"abc", 1}, {"ABC", 2}, {"Abc", 3}})}},
       "$A$1",
       {"数据", "abc"},
       {{"abc", GridOf({{"k", "v"}, {"abc", 1}, {"ABC", 2}, {"Abc", 3}})}},
       "abc"},
      {"an existing sheet gets the rows below its table, without a title",
       {{"数据", kRegions}, {"north", GridOf({{"旧", 1}, {"旧", 2}})}},
       "$A$1",
       {"数据", "South", "north"},
       {{"north", GridOf({{"旧", 1}, {"旧", 2}, {"North", "张三", 10}, {"North", "王五", 30}})}},
       "South"},
      {"the source's own name appends below the source table, which is not read again",
       {{"数据", GridOf({{"k", "v"}, {"数据", 1}, {"x", 2}, {"数据", 3}})}},
       "$A$1",
       {"数据", "x"},
       {{"数据",
         GridOf({{"k", "v"}, {"数据", 1}, {"x", 2}, {"数据", 3}, {"数据", 1}, {"数据", 3}})}},
       "x"},
      {"rows below an empty row are not in the table",
       {{"数据", GridOf({{"k"}, {"a"}, {kEmpty}, {"b"}})}},
       "$A$1",
       {"数据", "a"},
       {},
       "a"},
  };
  for (const auto& c : cases) ExpectPlaces(c);
}

TEST(SplitByColumnPlaces, ARunTwiceAppendsEveryRowASecondTime) {
  MergeBench bench;
  bench.Open({{"数据", kRegions}});
  Split(bench, "$A$1");
  bench.Snapshot();
  // The first run leaves South active. The source has to be active again before the second run, as
  // the answer $A$1 is meant on the active sheet.
  bench.app().Worksheets()->Item("数据")->Activate();
  bench.ui().ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, Answer::Range("$A$1"));
  commands::SplitByColumn(bench.app(), bench.platform());
  const auto book = bench.Snapshot();
  EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"数据", "North", "South"}));
  // The second run finds both sheets there, so it writes no second title: one title row, then the
  // two North rows twice.
  EXPECT_TRUE(GridsEqual(GridOf({{"地区", "姓名", "金额"},
                                 {"North", "张三", 10},
                                 {"North", "王五", 30},
                                 {"North", "张三", 10},
                                 {"North", "王五", 30}}),
                         Values(SheetNamed(book, "North"))));
}

// --- What a written row keeps -----------------------------------------------------------

TEST(SplitByColumnRows, ValuesKeepTheirTypesAndOnlyTheTitleKeepsItsFormats) {
  MergeBench bench;
  // Every row has the key "a", so the new sheet should equal the whole source grid. The texts
  // "007", "1/2", "=1+1", "TRUE" and "#N/A" are ones that typing would turn into something else;
  // they must arrive as texts.
  const host::Grid cells = GridOf({{"k", "号码", "日期", "真", "公式"},
                                   {"a", "110101199202021234", Date{45000}, true, 3},
                                   {"a", "007", Date{45001.5}, false, "1/2"},
                                   {"a", "=1+1", "TRUE", "#N/A", CellError::kDiv0}});
  auto workbook = bench.Open({{"数据", cells}});
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    embedded::Format bold;
    bold.font.bold = true;
    embedded::Format percent;
    percent.number_format = "0.00%";
    book.formats.push_back(bold);
    book.formats.push_back(percent);
    // The two formats were just appended, so bold is the last but one and percent the last. Taking
    // the index from the size keeps it right whatever formats the book already had.
    const auto bold_index = static_cast<std::uint32_t>(book.formats.size() - 2);
    // Rows and cells count from 0 here, so this is B1 in the title; the next line sets E2, a data
    // cell. FormatAt below counts from 1.
    book.sheets[0].rows[0].cells[1].format = bold_index;
    book.sheets[0].rows[1].cells[4].format = bold_index + 1;
    // A formula's column counts from 1, unlike the cell index above: 5 is column E. Its result
    // equals the 3 already stored in E2, so the value comparison still holds when the formula
    // arrives as its value.
    book.sheets[0].rows[1].formulas.push_back({5, "=1+2"});
  });
  Split(bench, "$A$1");
  const auto book = bench.Snapshot();
  const auto& a = SheetNamed(book, "a");
  EXPECT_TRUE(GridsEqual(cells, Values(a)));
  EXPECT_TRUE(FormatAt(book, a, 1, 2).font.bold);
  // E2 is a percentage in the source, but data rows are written as values only, so the new sheet's
  // cell stays General.
  EXPECT_EQ(FormatAt(book, a, 2, 5).number_format, "General");
  for (const auto& row : a.rows) EXPECT_TRUE(row.formulas.empty());
  // The map covers one row and one column more than the 4 by 5 table, to show that the borders
  // stop at its edge. The title row has none, as its source cells had none.
  EXPECT_EQ(BorderMap(book, a, 5, 6),
            (std::vector<std::string>{"......", "xxxxx.", "xxxxx.", "xxxxx.", "......"}));
}

// --- Values that cannot name a sheet ------------------------------------------------------

TEST(SplitByColumnNames, AValueThatCannotNameASheetGoesToItsNameMadeValid) {
  // Longer than the 31 characters a sheet name may have, so the expected name is cut to 31.
  const std::string long_text(40, 'x');
  // Column n numbers the data rows, so the checks below can tell which rows reached a sheet even
  // where their keys differ.
  const host::Grid cells = GridOf({{"k", "n"},
                                   {kEmpty, 1},
                                   {"a/b", 2},
                                   {"A/B", 3},
                                   {"a:b", 4},
                                   {long_text, 5},
                                   {"", 6},
                                   {"图表1", 7},
                                   {"[x]*?\\", 8},
                                   {"'q'", 9},
                                   {CellError::kDiv0, 10},
                                   {Date{45000}, 11},
                                   {"图表1", 12}});
  MergeBench bench;
  auto workbook = bench.Open({{"数据", cells}, {"a_b"}, {"图表1"}});
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    // A chart sheet occupies its name but has no cells to take rows, so the value 图表1 needs
    // another name, 图表1 (2).
    book.sheets[2].kind = embedded::SheetKind::kChart;
  });
  const auto before = bench.Snapshot();
  Split(bench, "$A$1");
  const auto book = bench.Snapshot();
  // "a/b" becomes a_b, which is taken, so it gets a_b (2). "A/B" differs from it only in case and
  // shares that sheet. "a:b" also becomes a_b but is another value, so it gets a_b (3). The empty
  // cell and the empty text share 空白, and the date 45000 reads 2023/3/15 before its slashes are
  // replaced.
  EXPECT_EQ(SheetNames(book),
            (std::vector<std::string>{"数据", "空白", "a_b (2)", "a_b (3)", std::string(31, 'x'),
                                      "图表1 (2)", "_x____", "_q_", "#DIV_0!", "2023_3_15", "a_b",
                                      "图表1"}));
  const std::vector<std::pair<std::string, std::vector<int>>> rows = {
      {"空白", {1, 6}},       {"a_b (2)", {2, 3}}, {"a_b (3)", {4}}, {std::string(31, 'x'), {5}},
      {"图表1 (2)", {7, 12}}, {"_x____", {8}},     {"_q_", {9}},     {"#DIV_0!", {10}},
      {"2023_3_15", {11}}};
  for (const auto& [name, numbers] : rows) {
    SCOPED_TRACE(name);
    const host::Grid values = Values(SheetNamed(book, name));
    // One title row stands above the numbered rows.
    ASSERT_EQ(values.rows(), static_cast<int>(numbers.size()) + 1);
    for (size_t i = 0; i < numbers.size(); ++i) {
      // Index 0 is sheet row 2, the first below the title; column 2 is n.
      EXPECT_EQ(values(static_cast<int>(i) + 2, 2), Value(numbers[i]));
    }
  }
  // The sheet a_b was there before and no value reads exactly a_b, so it must stay empty: a name
  // made valid never leads to an existing sheet here.
  EXPECT_TRUE(Values(SheetNamed(book, "a_b")) == host::Grid());
  // New sheets are expected, so both books are cut down to their first sheet, the source, before
  // they are compared.
  EXPECT_TRUE(BooksEqual(
      [&] {
        auto source_only = before;
        source_only.sheets.resize(1);
        return source_only;
      }(),
      [&] {
        auto source_only = book;
        source_only.sheets.erase(source_only.sheets.begin() + 1, source_only.sheets.end());
        return source_only;
      }()));
}

// --- Yields ---------------------------------------------------------------------------

TEST(SplitByColumnYields, OneYieldBeforeEveryRow) {
  MergeBench bench;
  bench.Open({{"数据", kRegions}});
  Split(bench, "$A$1");
  // One for each of the three data rows; the title row brings none.
  EXPECT_EQ(bench.Yields(), 3u);
}

// What the user does during a yield is met by the next row as it stands then.
TEST(SplitByColumnYields, WhatHappensDuringAYield) {
  // A yield comes before each row, so at the third one rows 1 and 2 are written and row 3, the
  // second "a", is next.
  const host::Grid cells = GridOf({{"k", "n"}, {"a", 1}, {"b", 2}, {"a", 3}, {"c", 4}, {"a", 5}});
  struct Case {
    const char* what;
    std::function<void(MergeBench&)> at_third_yield;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, host::Grid>> results;
  };
  // Renaming: 甲 keeps row 1, and row 3 adds a new "a" behind b, the last sheet added, which row 5
  // then finds. Typing: "a" holds its title and row 1, so the typed text stands in row 3 and the
  // next rows go to 4 and 5. Activating: a sheet placed after the active one would give 数据, c, a,
  // b; c has to follow b instead.
  const std::vector<Case> cases = {
      {"a renamed sheet is not found again: the next row of its value makes a new one",
       [](MergeBench& bench) { bench.app().Worksheets()->Item("a")->SetName("甲"); },
       {"数据", "甲", "b", "a", "c"},
       {{"甲", GridOf({{"k", "n"}, {"a", 1}})}, {"a", GridOf({{"k", "n"}, {"a", 3}, {"a", 5}})}}},
      {"rows typed below a table are met: the next row goes below them",
       [](MergeBench& bench) {
         bench.app().Worksheets()->Item("a")->Cells(3, 1)->SetValue(Value("手写"));
       },
       {"数据", "a", "b", "c"},
       {{"a", GridOf({{"k", "n"}, {"a", 1}, {"手写"}, {"a", 3}, {"a", 5}})}}},
      {"another sheet activated: new sheets still follow the last one added",
       [](MergeBench& bench) { bench.app().Worksheets()->Item("数据")->Activate(); },
       {"数据", "a", "b", "c"},
       {{"c", GridOf({{"k", "n"}, {"c", 4}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"数据", cells}});
    int yields = 0;
    bench.host().SetYieldHook([&] {
      // The count goes on after the third yield, so the action happens once in a run.
      if (++yields == 3) c.at_third_yield(bench);
    });
    Split(bench, "$A$1");
    const auto book = bench.Snapshot();
    EXPECT_EQ(SheetNames(book), c.names);
    for (const auto& [name, values] : c.results) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(GridsEqual(values, Values(SheetNamed(book, name))));
    }
  }
}

TEST(SplitByColumnYields, AClosedWorkbookEndsTheRun) {
  MergeBench bench;
  auto workbook = bench.Open({{"数据", kRegions}});
  int yields = 0;
  bench.host().SetYieldHook([&] {
    // The workbook closes after the first row was written and before the second; false closes it
    // without saving.
    if (++yields == 2) workbook->Close(false);
  });
  Split(bench, "$A$1");
  // A run that went on to the third row would have yielded a third time.
  EXPECT_EQ(yields, 2);
  EXPECT_EQ(bench.app().Workbooks()->Count(), 0);
}

// The same command started again during a yield runs to its end inside it;
// the first run then appends below what the second one wrote.
TEST(SplitByColumnYields, ASecondRunDuringAYieldOverwritesNothing) {
  MergeBench bench;
  bench.Open({{"数据", kRegions}});
  // Both answers are queued at the start, as the second prompt appears while the first run is
  // still under way. Split is not used because it queues one answer only.
  bench.ui()
      .ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, Answer::Range("$A$1"))
      .ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, Answer::Range("$A$1"));
  int yields = 0;
  bench.host().SetYieldHook([&] {
    // The inner run yields through this same hook, taking the count to 5. Testing for exactly 2 is
    // what keeps it from starting a further run inside itself.
    if (++yields == 2) {
      // The outer run has added North by now; the inner run has to start from the source sheet.
      bench.app().Worksheets()->Item("数据")->Activate();
      commands::SplitByColumn(bench.app(), bench.platform());
    }
  });
  commands::SplitByColumn(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  const auto book = bench.Snapshot();
  // The outer run writes 张三, the inner run writes 张三 and 王五, and the outer run then adds its own
  // 王五 below them. South is first made by the inner run, so the outer run finds it and adds its
  // row without a second title.
  EXPECT_TRUE(GridsEqual(GridOf({{"地区", "姓名", "金额"},
                                 {"North", "张三", 10},
                                 {"North", "张三", 10},
                                 {"North", "王五", 30},
                                 {"North", "王五", 30}}),
                         Values(SheetNamed(book, "North"))));
  EXPECT_TRUE(
      GridsEqual(GridOf({{"地区", "姓名", "金额"}, {"South", "李四", 20}, {"South", "李四", 20}}),
                 Values(SheetNamed(book, "South"))));
}

}  // namespace
}  // namespace tallyweave::testing
