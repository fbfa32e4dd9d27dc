#include "host/embedded/sheet_rules.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/embedded/address.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::embedded {
namespace {

using testing::GridOf;
using testing::GridsEqual;

Area At(const char* address) { return *ParseArea(address); }

// Rows move on a sheet of a workbook; these tests look at the sheet alone.
void OnBook(SheetData& sheet, const std::function<void(BookData&)>& move) {
  BookData book;
  book.sheets.push_back(std::move(sheet));
  move(book);
  sheet = std::move(book.sheets[0]);
}
void InsertRows(SheetData& sheet, int at, int count, bool format_from_above) {
  OnBook(sheet, [&](BookData& book) { InsertRows(book, 0, at, count, format_from_above); });
}
void DeleteRows(SheetData& sheet, int first_row, int last_row) {
  OnBook(sheet, [&](BookData& book) { DeleteRows(book, 0, first_row, last_row); });
}
void InsertCellsDown(SheetData& sheet, const Area& block, bool format_from_above) {
  OnBook(sheet, [&](BookData& book) { InsertCellsDown(book, 0, block, format_from_above); });
}
void DeleteCellsUp(SheetData& sheet, const Area& block) {
  OnBook(sheet, [&](BookData& book) { DeleteCellsUp(book, 0, block); });
}

// A sheet holding `grid` from the cell `address`.
SheetData SheetWith(const char* address, const host::Grid& grid) {
  SheetData sheet;
  Area area = At(address);
  WriteGrid(sheet,
            {area.first_row, area.first_column, area.first_row + grid.rows() - 1,
             area.first_column + grid.columns() - 1},
            grid);
  return sheet;
}

void SetFormat(SheetData& sheet, int row, int column, std::uint32_t format) {
  if (static_cast<int>(sheet.rows.size()) < row) sheet.rows.resize(row);
  auto& cells = sheet.rows[row - 1].cells;
  if (static_cast<int>(cells.size()) < column) cells.resize(column);
  cells[column - 1].format = format;
}

std::uint32_t FormatOf(const SheetData& sheet, int row, int column) {
  const CellData* cell = FindCell(sheet, row, column);
  return cell ? cell->format : 0;
}

std::optional<double> HeightOf(const SheetData& sheet, int row) {
  return row <= static_cast<int>(sheet.rows.size()) ? sheet.rows[row - 1].height : std::nullopt;
}

host::Grid Read(const SheetData& sheet, const char* address) {
  return ReadGrid(sheet, At(address));
}

TEST(UsedAreaTest, BoundsValuesAndFormats) {
  EXPECT_EQ(UsedArea(SheetData{}), At("A1")) << "an empty sheet";

  SheetData single = SheetWith("C3", GridOf({{7}}));
  EXPECT_EQ(UsedArea(single), At("C3"));

  SheetData values = SheetWith("B2", GridOf({{1, host::Value(), host::Value()}}));
  FillValue(values, At("D5"), "x");
  EXPECT_EQ(UsedArea(values), At("B2:D5"));

  SheetData empty_text = SheetWith("B2", GridOf({{1}}));
  FillValue(empty_text, At("E7"), "");
  EXPECT_EQ(UsedArea(empty_text), At("B2:E7")) << "the empty text is a value";

  SheetData formatted = SheetWith("B2", GridOf({{1}}));
  SetFormat(formatted, 10, 6, 1);
  EXPECT_EQ(UsedArea(formatted), At("B2:F10")) << "a format alone counts";

  SheetData cleared = SheetWith("B2", GridOf({{1, 2}, {3, 4}}));
  FillValue(cleared, At("B3:C3"), host::Value());
  EXPECT_EQ(UsedArea(cleared), At("B2:C2")) << "cleared cells with the default format";

  SheetData formula_only;
  formula_only.rows.resize(4);
  formula_only.rows[3].formulas.push_back({2, "=A1"});
  EXPECT_EQ(UsedArea(formula_only), At("B4"));
}

// Rows 1-3 a table, D4 touching it only at a corner, E6 alone:
//     A  B  C  D  E
//  1  a  b  c
//  2  1     2
//  3  3  4  5
//  4           d
//  6              x
SheetData RegionSheet() {
  SheetData sheet = SheetWith("A1", GridOf({{"a", "b", "c"}, {1, host::Value(), 2}, {3, 4, 5}}));
  FillValue(sheet, At("D4"), "d");
  FillValue(sheet, At("E6"), "x");
  return sheet;
}

TEST(CurrentRegionTest, GrowsWhileABorderingCellIsFilled) {
  SheetData sheet = RegionSheet();
  struct Case {
    const char* from;
    const char* region;
  };
  for (const Case& c : {
           Case{"A1", "A1:D4"},  // the diagonal neighbour D4 belongs to it
           Case{"B2", "A1:D4"},  // an empty cell inside the table
           Case{"D4", "A1:D4"},
           Case{"E6", "E6"},     // alone: no neighbour, not even diagonal
           Case{"G10", "G10"},   // an empty cell with no filled neighbour
           Case{"E5", "A1:E6"},  // empty, but touching both D4 and E6
           Case{"XFD1048576", "XFD1048576"},
       }) {
    Area from = At(c.from);
    EXPECT_EQ(CurrentRegion(sheet, from.first_row, from.first_column), At(c.region)) << c.from;
  }
}

TEST(EndCellTest, CtrlArrowMovement) {
  // Column A: A1 to A3 a run, A5 alone, A9 alone; row 1: A1 to C1, then F1.
  SheetData sheet = SheetWith("A1", GridOf({{"h", "i", "j"}, {1}, {2}}));
  FillValue(sheet, At("A5"), 3);
  FillValue(sheet, At("A9"), 4);
  FillValue(sheet, At("F1"), "k");
  struct Case {
    const char* from;
    Step step;
    const char* to;
  };
  for (const Case& c : {
           Case{"A9", Step::kUp, "A5"},  // over the gap to the next filled cell
           Case{"A5", Step::kUp, "A3"},
           Case{"A3", Step::kUp, "A1"},  // along the run to its end
           Case{"A2", Step::kUp, "A1"},
           Case{"A1", Step::kUp, "A1"},        // at the edge
           Case{"A1048576", Step::kUp, "A9"},  // from the last row: the lowest filled cell
           Case{"B1048576", Step::kUp, "B1"},  // a column whose only value is in row 1
           Case{"D1048576", Step::kUp, "D1"},  // an empty column: the first row
           Case{"A1", Step::kDown, "A3"},
           Case{"A3", Step::kDown, "A5"},
           Case{"A9", Step::kDown, "A1048576"},
           Case{"A1", Step::kRight, "C1"},
           Case{"C1", Step::kRight, "F1"},
           Case{"F1", Step::kRight, "XFD1"},
           Case{"XFD1", Step::kLeft, "F1"},
           Case{"B2", Step::kLeft, "A2"},
       }) {
    Area from = At(c.from);
    auto [row, column] = EndCell(sheet, from.first_row, from.first_column, c.step);
    EXPECT_EQ(AbsoluteAddress({row, column, row, column}), AbsoluteAddress(At(c.to)))
        << c.from << " step " << static_cast<int>(c.step);
  }
}

TEST(OverlapTest, SharedCellsOrNone) {
  EXPECT_EQ(Overlap(At("A1:C3"), At("B2:D4")), At("B2:C3"));
  EXPECT_EQ(Overlap(At("A1:XFD1048576"), At("B2")), At("B2"));
  EXPECT_EQ(Overlap(At("A1:B2"), At("C3:D4")), std::nullopt);
  EXPECT_EQ(Overlap(At("A1:A2"), At("B1:B2")), std::nullopt);
}

TEST(WriteGridTest, FillsFromTheTopLeftAndMarksTheRestNotAvailable) {
  SheetData sheet;
  host::Value na(host::CellError::kNA);
  WriteGrid(sheet, At("B2:D4"), GridOf({{1, 2}, {3, 4}}));
  EXPECT_TRUE(
      GridsEqual(GridOf({{1, 2, na}, {3, 4, na}, {na, na, na}}), Read(sheet, "B2:D4"), 2, 2));
  WriteGrid(sheet, At("B2"), GridOf({{9, 8}, {7, 6}}));
  EXPECT_TRUE(GridsEqual(GridOf({{9, 2}, {3, 4}}), Read(sheet, "B2:C3"), 2, 2))
      << "values beyond the area are dropped";
}

TEST(WriteGridTest, KeepsFormatsAndReplacesFormulas) {
  SheetData sheet = SheetWith("A1", GridOf({{1, 2}}));
  SetFormat(sheet, 1, 1, 3);
  sheet.rows[0].formulas.push_back({1, "=B1"});
  sheet.rows[0].formulas.push_back({2, "=1+1"});
  WriteGrid(sheet, At("A1"), GridOf({{"x"}}));
  EXPECT_EQ(ValueAt(sheet, 1, 1), host::Value("x"));
  EXPECT_EQ(FormatOf(sheet, 1, 1), 3u);
  EXPECT_EQ(FormulaAt(sheet, 1, 1), nullptr);
  ASSERT_NE(FormulaAt(sheet, 1, 2), nullptr);
  EXPECT_EQ(*FormulaAt(sheet, 1, 2), "=1+1");
}

// Rows 1-4 hold 1-4 in column A; row 2 is formatted and 30 points high.
SheetData RowSheet() {
  SheetData sheet = SheetWith("A1", GridOf({{1, "b"}, {2, "c"}, {3}, {4}}));
  SetFormat(sheet, 2, 1, 5);
  SetFormat(sheet, 2, 2, 6);
  sheet.rows[1].height = 30;
  sheet.rows[2].formulas.push_back({1, "=A2+1"});
  return sheet;
}

TEST(InsertRowsTest, RowsBelowMoveAndNewRowsTakeTheRowAbove) {
  SheetData sheet = RowSheet();
  InsertRows(sheet, 3, 2, true);
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {2}, {host::Value()}, {host::Value()}, {3}, {4}}),
                         Read(sheet, "A1:A6")));
  EXPECT_EQ(FormatOf(sheet, 3, 1), 5u);
  EXPECT_EQ(FormatOf(sheet, 4, 2), 6u);
  EXPECT_EQ(HeightOf(sheet, 3), 30);
  EXPECT_EQ(HeightOf(sheet, 4), 30);
  EXPECT_EQ(FormatOf(sheet, 5, 1), 0u) << "the old row 3 keeps its own format";
  ASSERT_NE(FormulaAt(sheet, 5, 1), nullptr) << "formulas move with their row";
  EXPECT_EQ(FormulaAt(sheet, 3, 1), nullptr);

  SheetData plain = RowSheet();
  InsertRows(plain, 2, 1, false);
  EXPECT_EQ(FormatOf(plain, 2, 1), 0u);
  EXPECT_EQ(HeightOf(plain, 2), std::nullopt);
  EXPECT_EQ(HeightOf(plain, 3), 30) << "the formatted row moved down with its height";
  EXPECT_EQ(FormatOf(plain, 3, 2), 6u);
}

TEST(InsertRowsTest, AtTheTopAndBelowTheData) {
  SheetData sheet = RowSheet();
  InsertRows(sheet, 1, 1, true);
  EXPECT_TRUE(GridsEqual(GridOf({{host::Value()}, {1}, {2}}), Read(sheet, "A1:A3")));
  EXPECT_EQ(FormatOf(sheet, 1, 1), 0u) << "row 1 has no row above to take from";

  SheetData below = RowSheet();
  InsertRows(below, 10, 3, true);
  EXPECT_EQ(below, RowSheet()) << "empty rows below the data change nothing";
}

TEST(DeleteRowsTest, RowsBelowMoveUpWithFormatsAndHeights) {
  SheetData sheet = RowSheet();
  DeleteRows(sheet, 1, 1);
  EXPECT_TRUE(GridsEqual(GridOf({{2}, {3}, {4}, {host::Value()}}), Read(sheet, "A1:A4")));
  EXPECT_EQ(HeightOf(sheet, 1), 30);
  EXPECT_EQ(FormatOf(sheet, 1, 1), 5u);
  EXPECT_NE(FormulaAt(sheet, 2, 1), nullptr);

  SheetData all = RowSheet();
  DeleteRows(all, 1, kMaxRows);
  EXPECT_TRUE(all.rows.empty());
}

// A batch gives the workbook that the same rows, one at a time from the
// bottom up, give: cells, formats, heights, merged areas, and the formulas and
// names of every sheet that refer to the moved rows, each moved once.
TEST(MoveRowsTest, ABatchEqualsOneRowAtATimeFromTheBottomUp) {
  const struct {
    const char* what;
    bool deletion;
    std::vector<int> rows;
  } cases[] = {
      {"insert above scattered rows", false, {2, 4}},
      {"insert above adjacent rows and row 1", false, {1, 2, 3, 4}},
      {"insert right below the stored rows and far below", false, {5, 9}},
      {"delete scattered rows", true, {1, 3}},
      {"delete a run and rows past the stored ones", true, {2, 3, 4, 8}},
      {"delete every row", true, {1, 2, 3, 4}},
  };
  BookData start;
  start.sheets.push_back(RowSheet());
  start.sheets[0].name = "数据";
  start.sheets[0].merged = {{1, 3, 2, 4}, {2, 3, 3, 3}, {4, 5, 4, 6}};
  start.sheets[0].rows[0].formulas.push_back({3, "=SUM(A1:A4)+$B$3+A$9"});
  start.sheets.push_back(SheetWith("A1", GridOf({{1}, {2}})));
  start.sheets[1].name = "汇总";
  start.sheets[1].rows[0].formulas.push_back({2, "=数据!A2+SUM(数据!A3:B4)+A2"});
  start.sheets[1].rows[1].formulas.push_back({2, "=SUM('数据'!2:3)"});
  start.defined_names.push_back({"表", "数据!$A$1:$B$4", std::nullopt});
  start.defined_names.push_back({"尾行", "数据!$A$4", std::nullopt});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BookData one_by_one = start;
    BookData batch = start;
    std::vector<std::pair<int, int>> steps;
    for (auto row = c.rows.rbegin(); row != c.rows.rend(); ++row) {
      if (c.deletion) {
        DeleteRows(one_by_one, 0, *row, *row);
      } else {
        InsertRows(one_by_one, 0, *row, 1, true);
      }
      steps.emplace_back(*row, c.deletion ? *row : 1);
    }
    MoveRows(batch, 0, c.deletion ? RowMap::Deletion(steps) : RowMap::Insertion(steps));
    EXPECT_EQ(batch.sheets[0].rows, one_by_one.sheets[0].rows);
    EXPECT_EQ(batch.sheets[0].merged, one_by_one.sheets[0].merged);
    EXPECT_EQ(batch.sheets[1].rows, one_by_one.sheets[1].rows);
    EXPECT_EQ(batch.defined_names, one_by_one.defined_names);
    if (c.rows.front() <= 4) {
      EXPECT_NE(batch.defined_names, start.defined_names) << "the names moved at all";
    }
  }
}

TEST(MoveRowsTest, AnInsertionAtTheSheetsEndFitsOnlyWhileFilledCellsStayOn) {
  SheetData sheet = SheetWith("A1", GridOf({{1}}));
  FillValue(sheet, {kMaxRows - 2, 2, kMaxRows - 2, 2}, "last");
  EXPECT_TRUE(RowsFit(sheet, RowMap::Insertion({{kMaxRows - 2, 1}, {5, 1}})));
  EXPECT_FALSE(RowsFit(sheet, RowMap::Insertion({{kMaxRows - 2, 1}, {5, 1}, {2, 1}})));
  EXPECT_TRUE(RowsFit(sheet, RowMap::Insertion({{kMaxRows - 1, 5}})))
      << "rows below the last filled one may go";
}

TEST(RowsFitTest, RefusesToPushFilledCellsOffTheSheet) {
  SheetData sheet = RowSheet();
  EXPECT_TRUE(RowsFit(sheet, 100, 1, kMaxColumns));
  FillValue(sheet, {kMaxRows - 1, 3, kMaxRows - 1, 3}, "last");
  EXPECT_TRUE(RowsFit(sheet, 1, 1, kMaxColumns));
  EXPECT_FALSE(RowsFit(sheet, 2, 1, kMaxColumns));
  EXPECT_TRUE(RowsFit(sheet, 2, 1, 2)) << "only the moving columns count";
  EXPECT_FALSE(RowsFit(sheet, 2, 3, 3));
  EXPECT_TRUE(ColumnsFit(sheet, 100, 1, kMaxRows));
  FillValue(sheet, {1, kMaxColumns, 1, kMaxColumns}, "edge");
  EXPECT_FALSE(ColumnsFit(sheet, 1, 1, 1));
  EXPECT_TRUE(ColumnsFit(sheet, 1, 2, 5));
}

TEST(InsertCellsDownTest, MovesOnlyTheBlocksColumns) {
  SheetData sheet =
      SheetWith("A1", GridOf({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}));
  SetFormat(sheet, 1, 2, 4);
  InsertCellsDown(sheet, At("B2:B3"), true);
  host::Value e;
  EXPECT_TRUE(GridsEqual(
      GridOf({{"a1", "b1", "c1"}, {"a2", e, "c2"}, {"a3", e, "c3"}, {e, "b2", e}, {e, "b3", e}}),
      Read(sheet, "A1:C5")));
  EXPECT_EQ(FormatOf(sheet, 2, 2), 4u) << "the new cells take the format of the cell above";
  EXPECT_EQ(FormatOf(sheet, 3, 2), 4u);
  EXPECT_EQ(FormatOf(sheet, 2, 1), 0u);

  DeleteCellsUp(sheet, At("B2:B3"));
  EXPECT_TRUE(GridsEqual(GridOf({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}}),
                         Read(sheet, "A1:C3")));
  EXPECT_EQ(UsedArea(sheet), At("A1:C3"));
}

TEST(InsertCellsRightTest, MovesOnlyTheBlocksRowsAndWholeColumnsMoveTheirRecords) {
  SheetData sheet = SheetWith("A1", GridOf({{"a1", "b1"}, {"a2", "b2"}}));
  ColumnData hidden_wide;
  hidden_wide.width = 20;
  hidden_wide.hidden = true;
  hidden_wide.outline_level = 1;
  sheet.columns[2] = hidden_wide;
  InsertCellsRight(sheet, At("A2"), false);
  host::Value e;
  EXPECT_TRUE(GridsEqual(GridOf({{"a1", "b1", e}, {e, "a2", "b2"}}), Read(sheet, "A1:C2")));
  EXPECT_EQ(sheet.columns.at(2), hidden_wide) << "a block leaves the columns";

  InsertCellsRight(sheet, At("A:A"), false);
  EXPECT_TRUE(GridsEqual(GridOf({{e, "a1", "b1", e}, {e, e, "a2", "b2"}}), Read(sheet, "A1:D2")));
  EXPECT_EQ(sheet.columns.count(2), 0u);
  EXPECT_EQ(sheet.columns.at(3), hidden_wide);

  DeleteCellsLeft(sheet, At("A:B"));
  EXPECT_TRUE(GridsEqual(GridOf({{"b1", e}, {"a2", "b2"}}), Read(sheet, "A1:B2")));
  EXPECT_EQ(sheet.columns.at(1), hidden_wide);
}

TEST(InsertCellsRightTest, NewColumnsTakeTheWidthAndFormatOnTheirLeftButNotItsVisibility) {
  SheetData sheet = SheetWith("A1", GridOf({{"a1", "b1"}}));
  ColumnData left;
  left.width = 12;
  left.custom_width = true;
  left.format = 3;
  left.hidden = true;
  left.outline_level = 2;
  sheet.columns[1] = left;
  InsertCellsRight(sheet, At("B:C"), true);
  ColumnData made;
  made.width = 12;
  made.custom_width = true;
  made.format = 3;
  EXPECT_EQ(sheet.columns.at(2), made);
  EXPECT_EQ(sheet.columns.at(3), made);
  EXPECT_EQ(sheet.columns.at(1), left);
  EXPECT_EQ(sheet.columns.count(4), 0u) << "column B had no record, and moved to D";
}

TEST(MergedAreasTest, FollowTheirCells) {
  SheetData sheet;
  sheet.merged = {At("A2:B3"), At("D5:E5"), At("A8:C8")};
  InsertRows(sheet, 3, 2, false);
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A2:B5"), At("D7:E7"), At("A10:C10")}));
  DeleteRows(sheet, 6, 7);
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A2:B5"), At("A8:C8")}));
  DeleteRows(sheet, 1, 3);
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A1:B2"), At("A5:C5")}));
}

TEST(CopyBlockTest, PastesValuesFormulasFormatsAndHeights) {
  SheetData source = RowSheet();
  CellBlock block = CopyBlock(source, At("A2:B3"));
  EXPECT_EQ(block.row_count, 2);
  EXPECT_EQ(block.column_count, 2);

  SheetData all = SheetWith("D5", GridOf({{"old", "old"}, {"old", "old"}}));
  SetFormat(all, 6, 5, 9);
  PasteBlock(all, 5, 4, block, PastePart::kAll, false);
  EXPECT_TRUE(GridsEqual(GridOf({{2, "c"}, {3, host::Value()}}), Read(all, "D5:E6"), 5, 4));
  EXPECT_EQ(FormatOf(all, 5, 4), 5u);
  EXPECT_EQ(FormatOf(all, 6, 5), 0u) << "a default cell of the block clears the format";
  ASSERT_NE(FormulaAt(all, 6, 4), nullptr);
  EXPECT_EQ(*FormulaAt(all, 6, 4), "=D5+1") << "relative references move with the paste";
  EXPECT_EQ(HeightOf(all, 5), std::nullopt) << "no heights unless asked";

  SheetData values = SheetWith("A1", GridOf({{"x"}}));
  SetFormat(values, 1, 1, 9);
  PasteBlock(values, 1, 1, block, PastePart::kValues, false);
  EXPECT_EQ(ValueAt(values, 1, 1), host::Value(2));
  EXPECT_EQ(FormatOf(values, 1, 1), 9u);
  EXPECT_EQ(FormulaAt(values, 2, 1), nullptr) << "pasting values drops formulas";

  SheetData formats = SheetWith("A1", GridOf({{"x"}}));
  PasteBlock(formats, 1, 1, block, PastePart::kFormats, false);
  EXPECT_EQ(ValueAt(formats, 1, 1), host::Value("x"));
  EXPECT_EQ(FormatOf(formats, 1, 1), 5u);

  SheetData rows;
  PasteBlock(rows, 7, 1, CopyBlock(source, WholeRows(2, 3)), PastePart::kAll, true);
  EXPECT_EQ(HeightOf(rows, 7), 30);
  EXPECT_EQ(HeightOf(rows, 8), std::nullopt);
  EXPECT_EQ(ValueAt(rows, 7, 2), host::Value("c"));
}

// Where the formatted runs of the text in B2 are after each change; none
// when the change replaced them.
TEST(RichTextTest, RunsMoveWithTheirCellAndGoWhenItIsWritten) {
  struct Case {
    const char* what;
    std::function<void(SheetData&)> change;
    std::vector<RichText> row2, row3;
  };
  const std::string runs = "<r><rPr><b/></rPr><t>b2</t></r>";
  const std::vector<Case> cases = {
      {"a value written over it",
       [](SheetData& s) { WriteGrid(s, At("B2"), GridOf({{"x"}})); },
       {},
       {}},
      {"a value filled over it", [](SheetData& s) { FillValue(s, At("A2:C2"), "x"); }, {}, {}},
      {"a write beside it",
       [](SheetData& s) { WriteGrid(s, At("C2"), GridOf({{"x"}})); },
       {{2, runs}},
       {}},
      {"whole rows inserted above",
       [](SheetData& s) { InsertRows(s, 2, 1, false); },
       {},
       {{2, runs}}},
      {"cells shifted down",
       [](SheetData& s) { InsertCellsDown(s, At("B1:B1"), false); },
       {},
       {{2, runs}}},
      {"cells shifted right",
       [](SheetData& s) { InsertCellsRight(s, At("A2"), false); },
       {{3, runs}},
       {}},
      {"the cell deleted left", [](SheetData& s) { DeleteCellsLeft(s, At("B2")); }, {}, {}},
      {"values pasted over it",
       [](SheetData& s) { PasteBlock(s, 2, 2, CopyBlock(s, At("A1")), PastePart::kValues, false); },
       {},
       {}},
      {"its cell copied below",
       [](SheetData& s) { PasteBlock(s, 3, 2, CopyBlock(s, At("B2")), PastePart::kAll, false); },
       {{2, runs}},
       {{2, runs}}},
  };
  for (const Case& c : cases) {
    SheetData sheet = SheetWith("A1", GridOf({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}}));
    sheet.rows[1].rich = {{2, runs}};
    c.change(sheet);
    auto rich = [&](int row) {
      return row <= static_cast<int>(sheet.rows.size()) ? sheet.rows[row - 1].rich
                                                        : std::vector<RichText>{};
    };
    EXPECT_EQ(rich(2), c.row2) << c.what;
    EXPECT_EQ(rich(3), c.row3) << c.what;
  }
}

TEST(InsertRowsTest, NewRowsTakeAMeasuredHeightAsMeasured) {
  SheetData sheet = SheetWith("A1", GridOf({{"a1"}, {"a2"}}));
  sheet.rows[0].height = 24.75;
  sheet.rows[0].auto_height = true;
  InsertRows(sheet, 2, 1, true);
  EXPECT_EQ(sheet.rows[1].height, 24.75);
  EXPECT_TRUE(sheet.rows[1].auto_height);
  SetRowHeights(sheet, 2, 2, 30);
  EXPECT_FALSE(sheet.rows[1].auto_height) << "a height set is the user's";
}

TEST(SetLineStyleTest, EveryEdgeOfEveryCellSoInnerLinesShow) {
  SheetData sheet = SheetWith("B2", GridOf({{1}}));
  std::vector<Format> formats{Format{}};
  FormatTable table;
  SetLineStyle(sheet, At("B2:C3"), formats, table, 1);
  std::uint32_t bordered = FormatOf(sheet, 2, 2);
  ASSERT_NE(bordered, 0u);
  const Borders& borders = formats[bordered].borders;
  for (const BorderEdge* edge : {&borders.left, &borders.right, &borders.top, &borders.bottom}) {
    EXPECT_EQ(edge->line_style, 1);
    EXPECT_EQ(edge->weight, 2);
  }
  for (const char* cell : {"B3", "C2", "C3"}) {
    Area a = At(cell);
    EXPECT_EQ(FormatOf(sheet, a.first_row, a.first_column), bordered) << "one format, " << cell;
  }
  EXPECT_EQ(FormatOf(sheet, 4, 2), 0u);
  EXPECT_EQ(UsedArea(sheet), At("B2:C3"));

  SetLineStyle(sheet, At("A1:C3"), formats, table, 0);
  EXPECT_EQ(FormatOf(sheet, 2, 2), 0u) << "cleared borders give the default format back";
  EXPECT_EQ(UsedArea(sheet), At("B2"));
}

TEST(SetRowHeightsTest, EveryRowOfTheBlock) {
  SheetData sheet;
  SetRowHeights(sheet, 2, 30, 27);
  EXPECT_EQ(HeightOf(sheet, 1), std::nullopt);
  EXPECT_EQ(HeightOf(sheet, 2), 27);
  EXPECT_EQ(HeightOf(sheet, 30), 27);
  EXPECT_EQ(HeightOf(sheet, 31), std::nullopt);
  EXPECT_EQ(UsedArea(sheet), At("A1")) << "heights do not make cells used";
}

}  // namespace
}  // namespace tallyweave::embedded
