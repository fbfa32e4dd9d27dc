// 插入表头 on small sheets that each show one behaviour: the prompt, where the
// copies go for whole rows and for a narrower block, what a copy keeps, the
// rows that get none, and the picks that end the command unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/model.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::Value;

constexpr const char* kPrompt = "请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。";
constexpr const char* kTitle = "表头区域";
const Value kEmpty;

// The prompts reach the script through this, which notes whether the screen
// was being updated while each was up.
class WatchedUi : public embedded::Ui {
 public:
  WatchedUi(embedded::Ui& script, std::function<bool()> screen_updating)
      : script_(script), screen_updating_(std::move(screen_updating)) {}
  embedded::Answer Ask(const embedded::Prompt& prompt) override {
    updating_at_prompts.push_back(screen_updating_());
    return script_.Ask(prompt);
  }
  std::vector<bool> updating_at_prompts;

 private:
  embedded::Ui& script_;
  std::function<bool()> screen_updating_;
};

// The prompt, offering `offered` and answered with `picked`, then the command.
void InsertHeaders(MergeBench& bench, const std::string& offered, const std::string& picked) {
  bench.ui().ExpectInputBox(kPrompt, kTitle, Value(offered), 8, Answer::Range(picked));
  commands::InsertHeads(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
}

host::Grid SheetValues(MergeBench& bench) { return Values(bench.Snapshot().sheets[0]); }

// --- The prompt ----------------------------------------------------------------

TEST(InsertHeadsPrompt, OffersTheSelectionWithTheScreenOffAndLeavesTheHeaderSelected) {
  MergeBench bench;
  bench.Open({{"工资", GridOf({{"姓名", "工资"}, {"甲", 1}, {"乙", 2}})}});
  auto watched =
      std::make_shared<WatchedUi>(bench.ui(), [&] { return bench.host().screen_updating(); });
  bench.host().SetUi(watched);
  bench.app().ActiveSheet()->RangeAt("A1:B1")->Select();
  InsertHeaders(bench, "$A$1:$B$1", "$A$1:$B$1");
  EXPECT_EQ(watched->updating_at_prompts, std::vector<bool>{false});
  EXPECT_TRUE(bench.host().screen_updating());
  EXPECT_EQ(bench.app().Selection()->Address(), "$A$1:$B$1");
  EXPECT_TRUE(GridsEqual(GridOf({{"姓名", "工资"}, {"甲", 1}, {"姓名", "工资"}, {"乙", 2}}),
                         SheetValues(bench)));
}

// A cancel, and a pick of several areas, end the command with nothing
// changed and the screen on again.
TEST(InsertHeadsPrompt, ACancelOrAPickOfSeveralAreasChangesNothing) {
  for (const char* picked : {"", "$A$1:$B$1,$A$3:$B$3", "$A$1:$B$1,$D$1:$E$1"}) {
    SCOPED_TRACE(*picked ? picked : "cancel");
    MergeBench bench;
    bench.Open({{"工资", GridOf({{"姓名", "工资"}, {"甲", 1}, {"乙", 2}, {"丙", 3}})}});
    const auto before = bench.Snapshot();
    bench.ui().ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8,
                              *picked ? Answer::Range(picked) : Answer::Cancelled());
    commands::InsertHeads(bench.app(), bench.platform());
    EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
    EXPECT_TRUE(bench.host().screen_updating());
    EXPECT_EQ(bench.app().Selection()->Address(), "$A$1");
  }
}

// --- Where the copies go --------------------------------------------------------

struct PlacementCase {
  const char* what;
  host::Grid sheet;  // from A1
  const char* picked;
  host::Grid result;
};

TEST(InsertHeadsPlacement, EveryRowBelowTheFirstDataRowGetsAHeaderAboveIt) {
  const std::vector<PlacementCase> cases = {
      {"one header row over rows 2 to 4",
       GridOf({{"名", "额", "注"}, {"甲", 1, "a"}, {"乙", 2, "b"}, {"丙", 3, "c"}}), "$A$1:$C$1",
       GridOf({{"名", "额", "注"},
               {"甲", 1, "a"},
               {"名", "额", "注"},
               {"乙", 2, "b"},
               {"名", "额", "注"},
               {"丙", 3, "c"}})},
      {"two header rows over rows 3 to 5",
       GridOf({{"表"}, {"名", "额"}, {"甲", 1}, {"乙", 2}, {"丙", 3}}), "$A$1:$B$2",
       GridOf({{"表"},
               {"名", "额"},
               {"甲", 1},
               {"表"},
               {"名", "额"},
               {"乙", 2},
               {"表"},
               {"名", "额"},
               {"丙", 3}})},
      {"whole rows: entire rows go in, every column moves",
       GridOf({{"名", "额", kEmpty, kEmpty, "右"},
               {"甲", 1, kEmpty, kEmpty, "x"},
               {"乙", 2, kEmpty, kEmpty, "y"}}),
       "$1:$1",
       GridOf({{"名", "额", kEmpty, kEmpty, "右"},
               {"甲", 1, kEmpty, kEmpty, "x"},
               {"名", "额", kEmpty, kEmpty, "右"},
               {"乙", 2, kEmpty, kEmpty, "y"}})},
      {"a narrower header moves only its own columns",
       GridOf(
           {{"名", "额", "注", "D", "E"}, {"甲", 1, "a", "d1", "e1"}, {"乙", 2, "b", "d2", "e2"}}),
       "$A$1:$C$1",
       GridOf({{"名", "额", "注", "D", "E"},
               {"甲", 1, "a", "d1", "e1"},
               {"名", "额", "注", "d2", "e2"},
               {"乙", 2, "b"}})},
      {"an empty row down to the last row gets a header like any other",
       GridOf({{"名", "额"}, {"甲", 1}, {kEmpty, kEmpty}, {"丙", 3}}), "$A$1:$B$1",
       GridOf({{"名", "额"}, {"甲", 1}, {"名", "额"}, {kEmpty, kEmpty}, {"名", "额"}, {"丙", 3}})},
      {"a second table further down the key column gets headers too",
       GridOf({{"名", "额"}, {"甲", 1}, {"乙", 2}, {kEmpty}, {"另"}}), "$A$1:$B$1",
       GridOf({{"名", "额"},
               {"甲", 1},
               {"名", "额"},
               {"乙", 2},
               {"名", "额"},
               {kEmpty},
               {"名", "额"},
               {"另"}})},
      {"one data row: nothing goes in", GridOf({{"名", "额"}, {"甲", 1}}), "$A$1:$B$1",
       GridOf({{"名", "额"}, {"甲", 1}})},
      {"no data row: nothing goes in", GridOf({{"名", "额"}}), "$A$1:$B$1", GridOf({{"名", "额"}})},
      {"the last row is the key column's: longer columns beside it get nothing more",
       GridOf({{"名", "额"}, {"甲", 1}, {"乙", 2}, {kEmpty, 3}, {kEmpty, 4}}), "$A$1:$B$1",
       GridOf({{"名", "额"}, {"甲", 1}, {"名", "额"}, {"乙", 2}, {kEmpty, 3}, {kEmpty, 4}})},
      {"a narrow header keys on its own first column",
       GridOf({{"A", "名", "额"}, {"a", "甲", 1}, {"b", "乙", 2}, {"c"}, {"d"}}), "$B$1:$C$1",
       GridOf({{"A", "名", "额"}, {"a", "甲", 1}, {"b", "名", "额"}, {"c", "乙", 2}, {"d"}})},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"表", c.sheet}});
    InsertHeaders(bench, "$A$1", c.picked);
    EXPECT_TRUE(GridsEqual(c.result, SheetValues(bench)));
  }
}

// Whole rows are keyed on the used range's first column: a table from
// column B takes its last row there, not in the empty column A.
TEST(InsertHeadsPlacement, WholeRowsFindTheLastRowInTheFirstUsedColumn) {
  MergeBench bench;
  bench.Open({{"表", GridOf({{"名", "额"}, {"甲", 1}, {"乙", 2}, {"丙", 3}}), 2, 2}});
  InsertHeaders(bench, "$A$1", "$2:$2");
  EXPECT_TRUE(GridsEqual(GridOf({{kEmpty},
                                 {kEmpty, "名", "额"},
                                 {kEmpty, "甲", 1},
                                 {kEmpty, "名", "额"},
                                 {kEmpty, "乙", 2},
                                 {kEmpty, "名", "额"},
                                 {kEmpty, "丙", 3}}),
                         SheetValues(bench)));
}

// --- What a copy keeps ----------------------------------------------------------

// The header holds a formula with a relative and an absolute reference, a
// format, a merged pair of cells and, for whole rows, its own height.
void WithRichHeader(MergeBench& bench) {
  bench.Open({{"表", GridOf({{"标题"}, {"名", "额", 0}, {"甲", 1}, {"乙", 2}})}});
  bench.host().Edit(*bench.app().ActiveWorkbook(), [](embedded::BookData& book) {
    embedded::Format bold;
    bold.font.bold = true;
    book.formats.push_back(bold);
    embedded::SheetData& sheet = book.sheets[0];
    sheet.rows[1].cells[0].format = static_cast<std::uint32_t>(book.formats.size() - 1);
    sheet.rows[1].formulas.push_back({3, "=B3+$B$3"});
    sheet.rows[1].height = 30;
    sheet.merged.push_back({2, 1, 2, 2});
  });
}

TEST(InsertHeadsCopies, KeepFormulasFormatsMergedCellsAndForWholeRowsTheirHeight) {
  for (bool whole_rows : {true, false}) {
    SCOPED_TRACE(whole_rows ? "whole rows" : "block");
    MergeBench bench;
    WithRichHeader(bench);
    InsertHeaders(bench, "$A$1", whole_rows ? "$2:$2" : "$A$2:$C$2");
    const embedded::BookData book = bench.Snapshot();
    const embedded::SheetData& sheet = book.sheets[0];
    EXPECT_TRUE(GridsEqual(
        GridOf({{"标题"}, {"名", "额", 0}, {"甲", 1}, {"名", "额", 0}, {"乙", 2}}), Values(sheet)));
    EXPECT_TRUE(FormatAt(book, sheet, 4, 1).font.bold);
    ASSERT_EQ(sheet.rows[3].formulas.size(), 1u);
    // As the header's, its relative reference reads from the row below it.
    EXPECT_EQ(sheet.rows[3].formulas[0].text, "=B5+$B$3");
    EXPECT_EQ(sheet.merged, (std::vector<embedded::Area>{{2, 1, 2, 2}, {4, 1, 4, 2}}));
    EXPECT_EQ(RowHeights(sheet), whole_rows ? (std::map<int, double>{{2, 30}, {4, 30}})
                                            : (std::map<int, double>{{2, 30}}));
  }
}

// --- Cost -------------------------------------------------------------------------

// However many rows get a header, the command makes the same few host
// calls, the copies one of them.
TEST(InsertHeadsCost, OneHostOperationPutsInEveryCopy) {
  for (int data_rows : {3, 300}) {
    MergeBench bench;
    host::Grid sheet(data_rows + 1, 2);
    sheet(1, 1) = "名";
    sheet(1, 2) = "额";
    for (int r = 2; r <= data_rows + 1; ++r) {
      sheet(r, 1) = "人" + std::to_string(r);
      sheet(r, 2) = r;
    }
    bench.Open({{"表", sheet}});
    InsertHeaders(bench, "$A$1", "$A$1:$B$1");
    EXPECT_EQ(bench.host().calls().Of("Range.InsertCopiesAbove"), 1u);
    EXPECT_EQ(bench.host().calls().Of("Range.Insert"), 0u);
    EXPECT_LE(bench.host().calls().Total(), 20u);
    EXPECT_EQ(Values(bench.Snapshot().sheets[0]).rows(), 2 * data_rows);
  }
}

}  // namespace
}  // namespace tallyweave::testing
