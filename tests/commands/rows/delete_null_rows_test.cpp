// 删除空行 on small sheets: the confirmation, which rows go, what stays, and
// that the column is read once and the rows deleted in one host operation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/rows/null_rows_sheet.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using host::CellError;
using host::Date;
using host::Value;

constexpr const char* kQuestion = "是否删除该单元格以下的所有空行或0值行！";
constexpr const char* kTitle = "删除所有空行或0值行";
constexpr int kOkCancelCritical = 17;

const Value kEmpty;

void Delete(MergeBench& bench) {
  commands::DeleteNullRows(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_TRUE(bench.host().screen_updating()) << "screen updating back on";
}

void Confirm(MergeBench& bench, int button = host::kAnswerOk) {
  bench.ui().ExpectMessageBox(kQuestion, kTitle, kOkCancelCritical, button);
}

TEST(DeleteNullRowsConfirmation, CancelOrAnyAnswerButOkChangesNothing) {
  for (const int button : {static_cast<int>(host::kAnswerCancel), 0}) {
    SCOPED_TRACE(button);
    MergeBench bench;
    bench.Open({{"S", TestColumn({"金额", 0, kEmpty, 3})}});
    bench.app().Cells(2, 1)->Select();
    const auto before = bench.Snapshot();
    Confirm(bench, button);
    Delete(bench);
    EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
  }
}

TEST(DeleteNullRowsConfirmation, OutsideAnyTableNoQuestionAndNoChange) {
  MergeBench bench;
  bench.Open({{"S", TestColumn({"金额", 0, kEmpty, 3})}});
  bench.app().Cells(30, 9)->Select();
  const auto before = bench.Snapshot();
  Delete(bench);  // a message box would not be in the script
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
}

TEST(DeleteNullRowsRows, BlankAndZeroRowsGoFromTheActiveRowDown) {
  const struct {
    const char* what;
    std::vector<Value> column;
    int active_row;
    std::vector<std::string> labels;  // column B afterwards
  } cases[] = {
      {"an amount column: nothing, 0 and a 0 typed as text go",
       {"金额", 5, kEmpty, 0, 7, "0", "n/a"},
       2,
       {"r1", "r2", "r5", "r7"}},
      {"the active cell's own row goes; rows above never",
       {0, "金额", 0, 4},
       3,
       {"r1", "r2", "r4"}},
      {"the title row stays", {"金额", 0, 4}, 1, {"r1", "r3"}},
      {"texts that read as zero go, every other text stays",
       {"金额", "0.00", " 0", "-0", "0e5", "", "abc", "0abc", "1", "零"},
       2,
       {"r1", "r7", "r8", "r9", "r10"}},
      {"FALSE goes; TRUE, errors and non-zero numbers stay",
       {"金额", false, true, Value(CellError::kNA), Value(CellError::kDiv0), 0.001, -1},
       2,
       {"r1", "r3", "r4", "r5", "r6", "r7"}},
      {"a date stays unless it is day zero",
       {"日期", Value(Date{45000}), Value(Date{0})},
       2,
       {"r1", "r2"}},
      {"a currency amount of zero goes", {"金额", Value(host::Currency{0}), 2}, 2, {"r1", "r3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"S", TestColumn(c.column)}});
    bench.app().Cells(c.active_row, 1)->Select();
    Confirm(bench);
    Delete(bench);
    EXPECT_EQ(Labels(bench.Snapshot().sheets[0]), c.labels);
  }
}

// The scan reaches below the table: a notes row whose test cell is empty
// goes too, and the empty rows between move nothing visible.
TEST(DeleteNullRowsRows, ANotesRowBelowTheTableGoesToo) {
  MergeBench bench;
  bench.Open(
      {{"S",
        GridOf({{"金额", "标题"}, {1, "甲"}, {2, "乙"}, {kEmpty, kEmpty}, {kEmpty, "备注"}})}});
  bench.app().Cells(2, 1)->Select();
  Confirm(bench);
  Delete(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"金额", "标题"}, {1, "甲"}, {2, "乙"}}),
                         Values(bench.Snapshot().sheets[0])));
}

// Merged areas shrink with their deleted rows and go with the last of them.
TEST(DeleteNullRowsRows, MergedAreasShrinkOrGoWithTheirRows) {
  MergeBench bench;
  const auto workbook = bench.Open({{"S", TestColumn({"金额", 1, 0, 2, 0, 3})}});
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    book.sheets[0].merged = {{2, 3, 4, 4}, {5, 3, 5, 5}, {6, 3, 6, 4}};
  });
  bench.app().Cells(2, 1)->Select();
  Confirm(bench);
  Delete(bench);
  const auto book = bench.Snapshot();
  const auto& sheet = book.sheets[0];
  EXPECT_EQ(Labels(sheet), (std::vector<std::string>{"r1", "r2", "r4", "r6"}));
  EXPECT_EQ(sheet.merged, (std::vector<embedded::Area>{{2, 3, 3, 4}, {4, 3, 4, 4}}));
}

TEST(DeleteNullRowsRows, OneReadAndOneDeletionWhateverTheLength) {
  for (const int rows : {10, 10'000}) {
    SCOPED_TRACE(rows);
    MergeBench bench;
    std::vector<Value> column;
    for (int r = 0; r < rows; ++r) column.emplace_back(r % 2 == 0 ? 1 : 0);
    bench.Open({{"S", TestColumn(column)}});
    bench.app().Cells(1, 1)->Select();
    bench.host().calls().Reset();
    Confirm(bench);
    Delete(bench);
    EXPECT_EQ(bench.host().calls().Of("Range.Value"), 1u);
    EXPECT_EQ(bench.host().calls().Of("Sheet.DeleteRows"), 1u);
    EXPECT_EQ(bench.host().calls().Of("Range.Delete"), 0u);
    EXPECT_EQ(static_cast<int>(bench.Snapshot().sheets[0].rows.size()), rows / 2);
  }
}

}  // namespace
}  // namespace tallyweave::testing
