// 插入空行 on small sheets: the message outside a table, which rows get an
// empty row above them, what the new rows look like, and that the column is
// read once and the rows inserted in one host operation.

#include <gtest/gtest.h>

#include <map>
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

const Value kEmpty;

void Insert(MergeBench& bench) {
  commands::InsertNullRows(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_TRUE(bench.host().screen_updating()) << "screen updating back on";
}

TEST(InsertNullRowsMessage, OutsideAnyTableTheMessageAndNoChange) {
  MergeBench bench;
  bench.Open({{"S", TestColumn({"标题", 1, 2})}});
  bench.app().Cells(20, 8)->Select();
  const auto before = bench.Snapshot();
  bench.ui().ExpectMessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格", host::kOkOnly,
                              host::kAnswerOk);
  Insert(bench);
  EXPECT_TRUE(BooksEqual(before, bench.Snapshot()));
}

TEST(InsertNullRowsRows, AnEmptyRowAboveEveryRowWhoseTestCellHoldsAValue) {
  const struct {
    const char* what;
    std::vector<Value> column;
    int active_row;
    std::vector<std::string> labels;  // column B afterwards
  } cases[] = {
      {"a title row and four data rows: none above the title",
       {"标题", 1, 2, 3, 4},
       1,
       {"r1", "", "r2", "", "r3", "", "r4", "", "r5"}},
      {"an empty test cell gets none, a 0 gets one",
       {"标题", 1, kEmpty, 0, 4},
       1,
       {"r1", "", "r2", "r3", "", "r4", "", "r5"}},
      {"from the middle: rows above and the active row itself get none",
       {"标题", 1, 2, 3, 4},
       3,
       {"r1", "r2", "r3", "", "r4", "", "r5"}},
      // The empty text is no value here, as an empty cell.
      {"the empty text counts as empty", {"标题", "", 2}, 1, {"r1", "r2", "", "r3"}},
      {"every other kind of value counts",
       {"标题", false, true, Value(CellError::kNA), Value(Date{45000}), " ", "0", "abc"},
       1,
       {"r1", "", "r2", "", "r3", "", "r4", "", "r5", "", "r6", "", "r7", "", "r8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MergeBench bench;
    bench.Open({{"S", TestColumn(c.column)}});
    bench.app().Cells(c.active_row, 1)->Select();
    Insert(bench);
    EXPECT_EQ(Labels(bench.Snapshot().sheets[0]), c.labels);
  }
}

// The scan reaches the active cell's row plus the used range's row count:
// a second table further down, within that bound, gets rows as well.
TEST(InsertNullRowsRows, ASecondTableWithinTheScanEndGetsRowsToo) {
  MergeBench bench;
  bench.Open(
      {{"S",
        GridOf(
            {{"甲", "r1"}, {1, "r2"}, {kEmpty, kEmpty}, {kEmpty, kEmpty}, {2, "r5"}, {3, "r6"}})}});
  bench.app().Cells(1, 1)->Select();
  Insert(bench);
  EXPECT_EQ(Labels(bench.Snapshot().sheets[0]),
            (std::vector<std::string>{"r1", "", "r2", "", "", "", "r5", "", "r6"}));
}

// The rows inserted by the first run are empty in the test column.
TEST(InsertNullRowsRows, TwiceGivesTwoEmptyRowsAboveEveryRow) {
  MergeBench bench;
  bench.Open({{"S", TestColumn({"标题", 1, 2})}});
  bench.app().Cells(1, 1)->Select();
  Insert(bench);
  Insert(bench);
  EXPECT_EQ(Labels(bench.Snapshot().sheets[0]),
            (std::vector<std::string>{"r1", "", "", "r2", "", "", "r3"}));
}

// New rows are made as the host makes a whole row: the cell formats and the
// height of the row above; merged areas grow or move with their rows; the
// active cell stays where it was.
TEST(InsertNullRowsRows, NewRowsTakeTheRowAboveAndMergedAreasMove) {
  MergeBench bench;
  const auto workbook = bench.Open({{"S", TestColumn({"标题", 1, 2})}});
  bench.host().Edit(*workbook, [](embedded::BookData& book) {
    embedded::Format two_places;
    two_places.number_format = "0.00";
    book.formats.push_back(two_places);
    auto& sheet = book.sheets[0];
    sheet.rows[1].cells[1].format = 1;  // B2
    sheet.rows[1].height = 33;
    sheet.merged = {{1, 3, 2, 4}, {3, 3, 3, 4}};  // C1:D2 across an insertion, C3:D3 below one
  });
  bench.app().Cells(1, 1)->Select();
  Insert(bench);
  const auto book = bench.Snapshot();
  const auto& sheet = book.sheets[0];
  EXPECT_EQ(Labels(sheet), (std::vector<std::string>{"r1", "", "r2", "", "r3"}));
  // Row 4 is new below row 3, the former row 2.
  EXPECT_EQ(FormatAt(book, sheet, 4, 2).number_format, "0.00");
  EXPECT_EQ(FormatAt(book, sheet, 4, 1).number_format, "General");
  EXPECT_EQ(RowHeights(sheet), (std::map<int, double>{{3, 33}, {4, 33}}));
  EXPECT_EQ(sheet.merged, (std::vector<embedded::Area>{{1, 3, 3, 4}, {5, 3, 5, 4}}));
  EXPECT_EQ(bench.app().ActiveCell()->Address(), "$A$1");
}

TEST(InsertNullRowsRows, OneReadAndOneInsertionWhateverTheLength) {
  for (const int rows : {10, 10'000}) {
    SCOPED_TRACE(rows);
    MergeBench bench;
    std::vector<Value> column(static_cast<size_t>(rows), Value(1));
    bench.Open({{"S", TestColumn(column)}});
    bench.app().Cells(1, 1)->Select();
    bench.host().calls().Reset();
    Insert(bench);
    EXPECT_EQ(bench.host().calls().Of("Range.Value"), 1u);
    EXPECT_EQ(bench.host().calls().Of("Sheet.InsertRowsAbove"), 1u);
    EXPECT_EQ(bench.host().calls().Of("Range.Insert"), 0u);
    EXPECT_EQ(static_cast<int>(bench.Snapshot().sheets[0].rows.size()), 2 * rows - 1);
  }
}

}  // namespace
}  // namespace tallyweave::testing
