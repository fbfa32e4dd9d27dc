/*
 * Drives cell ranges, row operations and copy mode of the embedded host through sheet handles, and
 * checks what comes back against what the workbook stores. Cells are filled with Put or SetValue
 * and read with Get or One as a caller sees them, while Data, FormatAt, HeightAt and host.data
 * look at the stored rows, formats and heights. State that a plain write would not produce, such
 * as a formula beside its cell or an empty text, is placed with host.Edit. Copy mode outlives the
 * call that starts it, so the order of calls matters: pasting and selecting leave it on, while a
 * write, an insertion or a deletion ends it. Refusals are checked by their error kind, and in
 * several tests by a second look at the workbook.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/embedded/formats.h"
#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::embedded {
namespace {

using host::ErrorKind;
using testing::GridOf;
using testing::GridsEqual;

using RangeTest = EngineTest;

// The type of the result follows the size of the range and not its content: one cell gives a plain
// value, more than one gives a grid.
TEST_F(RangeTest, ValueIsOneValueForACellAndAGridOtherwise) {
  auto sheet = NewSheet();
  Put(*sheet, "B2", GridOf({{1, "ab"}, {true, host::Date{45000}}}));
  EXPECT_EQ(One(*sheet, "C2"), host::Value("ab"));
  // A cell far outside the written block reads as the empty value and is no error.
  EXPECT_EQ(One(*sheet, "Z99"), host::Value());
  host::RangeValue block = sheet->RangeAt("B2:C3")->Value();
  ASSERT_TRUE(std::holds_alternative<host::Grid>(block));
  // The trailing 2, 2 is the top row and left column of the block on the sheet; the comparison of
  // E1:F1 in the next test passes 1, 5 in the same way.
  EXPECT_TRUE(GridsEqual(GridOf({{1, "ab"}, {true, host::Date{45000}}}),
                         std::get<host::Grid>(block), 2, 2));
  // Two empty cells still come back as a grid, so a caller may choose the variant's alternative
  // from the range's shape alone.
  EXPECT_TRUE(std::holds_alternative<host::Grid>(sheet->RangeAt("A1:A2")->Value()));
}

TEST_F(RangeTest, SetValueFillsTheRangeOrWritesAGrid) {
  auto sheet = NewSheet();
  sheet->RangeAt("A1:B2")->SetValue(host::Value(0));
  EXPECT_TRUE(GridsEqual(GridOf({{0, 0}, {0, 0}}), Get(*sheet, "A1:B2")));

  // A grid smaller than its range is not repeated. The 2 by 2 grid fills A1:B2 of A1:C3, and the
  // five cells it does not reach, C1, C2 and the whole of row 3, become #N/A.
  host::Value na(host::CellError::kNA);
  sheet->RangeAt("A1:C3")->SetValue(GridOf({{1, 2}, {3, 4}}));
  EXPECT_TRUE(GridsEqual(GridOf({{1, 2, na}, {3, 4, na}, {na, na, na}}), Get(*sheet, "A1:C3")));

  // A grid larger than its range is cut to the range: E1 takes the top-left value and F1 stays
  // empty.
  sheet->RangeAt("E1")->SetValue(GridOf({{"kept", "dropped"}}));
  EXPECT_TRUE(GridsEqual(GridOf({{"kept", host::Value()}}), Get(*sheet, "E1:F1"), 1, 5));
}

TEST_F(RangeTest, WritingReplacesFormulasAndKeepsFormats) {
  auto sheet = NewSheet();
  sheet->RangeAt("A1")->SetValue(host::Value(3));
  SetCellFormat("Sheet1", 1, 1, Bold());
  // Formulas are held by the row, apart from the cell values, each as a column number and a text.
  // Edit adds one to A1 directly, so the cell has both its value 3 and a formula before the write.
  host.Edit(*book, [](BookData& data) { data.sheets[0].rows[0].formulas.push_back({1, "=1+2"}); });
  sheet->RangeAt("A1")->SetValue(host::Value("x"));
  EXPECT_EQ(One(*sheet, "A1"), host::Value("x"));
  EXPECT_TRUE(FormatAt("Sheet1", 1, 1).font.bold);
  // Had the formula stayed in the row, it would still stand for A1 next to the new text.
  EXPECT_TRUE(Data("Sheet1").rows[0].formulas.empty());
}

TEST_F(RangeTest, CoordinatesOffTheSheetAreRefused) {
  auto sheet = NewSheet();
  auto b2 = sheet->RangeAt("B2");
  // Each call steps just over a limit of 1,048,576 rows, 16,384 columns or a lowest index of 1.
  // From B2, an offset of 16,383 columns gives column 2 + 16,383 = 16,385, a height of 1,048,576
  // ends at row 1,048,577, and Cell(-1, 1) gives row 2 - 1 - 1 = 0. The addresses fail for a row 0
  // or for naming another sheet.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { sheet->Cells(0, 3); },
           [&] { sheet->Cells(3, 0); },
           [&] { sheet->Cells(1'048'577, 1); },
           [&] { sheet->Cells(1, 16'385); },
           [&] { sheet->Row(0); },
           [&] { b2->Offset(-2, 0); },
           [&] { b2->Offset(0, 16'383); },
           [&] { b2->Resize(0, 1); },
           [&] { b2->Resize(1'048'576, 1); },
           [&] { b2->Cell(-1, 1); },
           [&] { sheet->RangeAt("A0"); },
           [&] { sheet->RangeAt("Other!A1"); },
           [&] { sheet->Rows("0:3"); },
       }) {
    EXPECT_HOST_ERROR(call(), ErrorKind::kInvalidArgument, "");
  }
  // Cells of a range count from its top-left cell and may reach outside it.
  EXPECT_EQ(b2->Cell(0, 0)->Address(), "$A$1");
  // Cell counts from 1, so the row is 2 + 2 - 1 = 3 and the column 2 + 3 - 1 = 4, which is D3.
  EXPECT_EQ(sheet->RangeAt("B2:D4")->Cell(2, 3)->Address(), "$D$3");
  // The last row and column themselves are accepted, which fixes both limits exactly.
  EXPECT_EQ(sheet->Cells(1'048'576, 16'384)->Address(), "$XFD$1048576");
}

TEST_F(RangeTest, TheWholeSheetCanBeClearedButNotReadInOnePiece) {
  auto sheet = NewSheet();
  Put(*sheet, "B2", GridOf({{1, 2}}));
  // A whole sheet is 1,048,576 x 16,384 cells, about 17 billion, too many for one grid. The range
  // itself is valid, hence kHost and not kInvalidArgument.
  EXPECT_HOST_ERROR(sheet->AllCells()->Value(), ErrorKind::kHost, "");
  EXPECT_HOST_ERROR(sheet->AllCells()->SetValue(host::Value(0)), ErrorKind::kHost, "");
  // Writing the empty value is a clear, which needs no cell to be created, so the size that stops
  // the fill with 0 does not stop this.
  sheet->AllCells()->SetValue(host::Value());
  EXPECT_EQ(sheet->UsedRange()->Address(), "$A$1");
  // Clearing drops the stored rows altogether instead of leaving rows of empty cells.
  EXPECT_TRUE(Data("Sheet1").rows.empty());
}

TEST_F(RangeTest, AddressesAndShapes) {
  auto sheet = NewSheet();
  // Rows 3 to 7 and columns B to D: five by three. The offset and resize below return new ranges
  // and leave this one as it is, so each expectation starts from B3:D7.
  auto block = sheet->RangeAt("B3:D7");
  EXPECT_EQ(block->Address(), "$B$3:$D$7");
  EXPECT_EQ(block->Row(), 3);
  EXPECT_EQ(block->Column(), 2);
  EXPECT_EQ(block->RowCount(), 5);
  EXPECT_EQ(block->ColumnCount(), 3);
  EXPECT_EQ(block->EntireRow()->Address(), "$3:$7");
  // Rows 3 to 7 move down to 4 to 8, and columns B to D move left to A to C.
  EXPECT_EQ(block->Offset(1, -1)->Address(), "$A$4:$C$8");
  EXPECT_EQ(block->Resize(1, 1)->Address(), "$B$3");
  EXPECT_EQ(sheet->Rows("2:30")->Address(), "$2:$30");
  EXPECT_EQ(sheet->Row(5)->Address(), "$5:$5");
  EXPECT_EQ(sheet->RangeAt("A:C")->Address(), "$A:$C");
  // Whole rows and the whole sheet are written as row addresses without columns, though the column
  // count is still 16,384.
  EXPECT_EQ(sheet->AllCells()->Address(), "$1:$1048576");
  EXPECT_EQ(sheet->AllCells()->ColumnCount(), 16'384);
  // The corners may come in any order: D9 and F2 give rows 2 to 9 and columns D to F.
  EXPECT_EQ(sheet->RangeBetween(*sheet->Cells(9, 4), *sheet->Cells(2, 6))->Address(), "$D$2:$F$9");
  EXPECT_EQ(block->Parent()->Name(), "Sheet1");
}

TEST_F(RangeTest, RangeBetweenCornersOfAnotherSheetIsRefused) {
  auto sheet = NewSheet({"Sheet1", "Sheet2"});
  auto other = book->Worksheets()->Item(2);
  // Both corners are valid cells, so the refusal rests on the sheet they belong to.
  EXPECT_HOST_ERROR(sheet->RangeBetween(*sheet->Cells(1, 1), *other->Cells(2, 2)),
                    ErrorKind::kInvalidArgument, "");
}

TEST_F(RangeTest, UsedRangeCurrentRegionAndEnd) {
  auto sheet = NewSheet();
  // A sheet without content answers with A1 and not with null or an error.
  EXPECT_EQ(sheet->UsedRange()->Address(), "$A$1");
  Put(*sheet, "C3", GridOf({{"h1", "h2"}, {1, 2}, {3, 4}}));
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$D$5");
  sheet->RangeAt("F9")->SetValue(host::Value("x"));
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$F$9");
  sheet->RangeAt("F9")->SetValue(host::Value());
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$D$5") << "clearing shrinks it again";
  sheet->RangeAt("F9")->SetValue(host::Value(""));
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$D$5") << "writing the empty text clears";
  // An empty text a cell holds from its file (a formula's result) is a value.
  host.Edit(*book, [](BookData& data) {
    // The vectors count from 0, so rows[8].cells[5] is F9. Both have to be grown first, because a
    // row or cell past the stored content has no entry.
    data.sheets[0].rows.resize(9);
    data.sheets[0].rows[8].cells.resize(6);
    data.sheets[0].rows[8].cells[5].value = host::Value("");
  });
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$F$9") << "the empty text is a value";
  // Cutting the rows back to five removes the empty text in F9, so the next check starts again
  // from C3:D5.
  host.Edit(*book, [](BookData& data) { data.sheets[0].rows.resize(5); });
  // E12 has a border and no value; the used range grows to row 12 and column E and no longer
  // reaches F.
  sheet->RangeAt("E12")->SetBorderLineStyle(host::LineStyle::kContinuous);
  EXPECT_EQ(sheet->UsedRange()->Address(), "$C$3:$E$12") << "a format counts";

  // The region is bounded by empty rows and columns around the filled block, so the bordered but
  // empty E12 does not widen it. A cell with no filled neighbours, H20, is its own region.
  EXPECT_EQ(sheet->RangeAt("D4")->CurrentRegion()->Address(), "$C$3:$D$5");
  EXPECT_EQ(sheet->RangeAt("H20")->CurrentRegion()->Address(), "$H$20");
  // End has two ways to go: from an empty cell it runs to the first filled one, as from C1048576
  // up to C5 or from A3 right to C3; from a filled cell it runs to the last of its block, as from
  // C3 down to C5.
  EXPECT_EQ(sheet->Cells(1'048'576, 3)->End(host::Direction::kUp)->Address(), "$C$5");
  EXPECT_EQ(sheet->Cells(3, 3)->End(host::Direction::kDown)->Address(), "$C$5");
  EXPECT_EQ(sheet->Cells(3, 1)->End(host::Direction::kToRight)->Address(), "$C$3");
  EXPECT_EQ(sheet->Cells(3, 4)->End(host::Direction::kToLeft)->Address(), "$C$3");
}

TEST_F(RangeTest, IntersectSharesCellsOnOneSheetOnly) {
  auto sheet = NewSheet({"Sheet1", "Sheet2"});
  auto other = book->Worksheets()->Item(2);
  auto a = sheet->RangeAt("A1:C3");
  EXPECT_EQ(app->Intersect(*a, *sheet->RangeAt("B2:D4"))->Address(), "$B$2:$C$3");
  EXPECT_EQ(app->Intersect(*sheet->RangeAt("A:A"), *a)->Address(), "$A$1:$A$3");
  // No shared cell gives a null range and no error, so a caller has to test the result before
  // using it.
  EXPECT_EQ(app->Intersect(*a, *sheet->RangeAt("D4")), nullptr);
  // Equal addresses on different sheets share nothing; the same holds below for a sheet of another
  // workbook that has the same name.
  EXPECT_EQ(app->Intersect(*a, *other->RangeAt("A1:C3")), nullptr);
  auto second_book = host.NewWorkbook({"Sheet1"});
  EXPECT_EQ(app->Intersect(*a, *second_book->Worksheets()->Item(1)->RangeAt("A1")), nullptr);
}

TEST_F(RangeTest, WholeRowsInsertAndDeleteMoveTheRowsBelow) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"r1"}, {"r2"}, {"r3"}}));
  SetCellFormat("Sheet1", 2, 1, Bold());
  sheet->Rows("2")->SetRowHeight(30);
  // This handle is taken before the insertion to show that it names coordinates, not the cell that
  // held r3.
  auto kept = sheet->RangeAt("A3");

  sheet->Row(3)->Insert(host::Shift::kDown);
  host::Value e;
  EXPECT_TRUE(GridsEqual(GridOf({{"r1"}, {"r2"}, {e}, {"r3"}}), Get(*sheet, "A1:A4")));
  EXPECT_TRUE(FormatAt("Sheet1", 3, 1).font.bold) << "the new row takes the row above";
  EXPECT_EQ(HeightAt("Sheet1", 3), 30);
  EXPECT_EQ(kept->Address(), "$A$3") << "a range keeps its coordinates";
  EXPECT_EQ(std::get<host::Value>(kept->Value()), e);

  // Deleting r1 and r2 brings the inserted row up from 3 to 1 together with its bold format and
  // its height of 30, and r3 from 4 to 2.
  sheet->Rows("1:2")->Delete();
  EXPECT_TRUE(GridsEqual(GridOf({{e}, {"r3"}, {e}}), Get(*sheet, "A1:A3")));
  EXPECT_EQ(HeightAt("Sheet1", 1), 30);
  EXPECT_TRUE(FormatAt("Sheet1", 1, 1).font.bold);
}

TEST_F(RangeTest, BlockInsertMovesOnlyItsColumns) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}}));
  // Only columns A and B move down by one row. c2 stays in row 2, so the old second row ends up
  // split over rows 2 and 3.
  sheet->RangeAt("A2:B2")->Insert(host::Shift::kDown);
  host::Value e;
  EXPECT_TRUE(GridsEqual(GridOf({{"a1", "b1", "c1"}, {e, e, "c2"}, {"a2", "b2", e}}),
                         Get(*sheet, "A1:C3")));
  // Without a shift this block, wider than it is tall, closes upwards and undoes the insertion
  // exactly.
  sheet->RangeAt("A2:B2")->Delete();
  EXPECT_TRUE(GridsEqual(GridOf({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}}), Get(*sheet, "A1:C2")));
  // Without a shift the host goes by the shape: a tall block moves right.
  sheet->RangeAt("A1:A2")->Insert();
  EXPECT_TRUE(
      GridsEqual(GridOf({{e, "a1", "b1", "c1"}, {e, "a2", "b2", "c2"}}), Get(*sheet, "A1:D2")));
}

TEST_F(RangeTest, InsertThatWouldPushCellsOffTheSheetIsRefused) {
  auto sheet = NewSheet();
  sheet->Cells(1'048'576, 2)->SetValue(host::Value("last"));
  sheet->Cells(1, 2)->SetValue(host::Value("first"));
  // B1048576 is filled, so one more row above it would need row 1,048,577. The refusal comes
  // before any cell moves, for a whole row as for a block in column B.
  EXPECT_HOST_ERROR(sheet->Row(1)->Insert(host::Shift::kDown), ErrorKind::kInvalidArgument, "");
  EXPECT_HOST_ERROR(sheet->RangeAt("B1")->Insert(host::Shift::kDown), ErrorKind::kInvalidArgument,
                    "");
  EXPECT_EQ(One(*sheet, "B1"), host::Value("first")) << "nothing moved";
  sheet->RangeAt("A1")->Insert(host::Shift::kDown);  // column A has room
  EXPECT_EQ(One(*sheet, "B1"), host::Value("first"));
}

// The header insertion command: copy the header rows, insert the copies
// above every data row from the bottom up.
TEST_F(RangeTest, InsertingCopiedWholeRowsInsertsThemWithFormatsAndHeights) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"name", "pay"}, {"ann", 1}, {"bob", 2}, {"cy", 3}}));
  SetCellFormat("Sheet1", 1, 1, Bold());
  sheet->Rows("1")->SetRowHeight(24);
  auto header = sheet->Rows("1");
  // Going from row 4 up to row 3 keeps the numbers of the rows still to be handled: inserting at 4
  // moves cy to 5 and leaves bob in 3. From the top down, the first insertion would already have
  // shifted cy.
  for (int i = 4; i >= 3; --i) {
    // The copy is repeated in each pass because the insertion ends copy mode. The header range can
    // be reused, since row 1 lies above each insertion and keeps its place.
    header->Copy();
    sheet->Row(i)->Insert();
  }
  EXPECT_TRUE(GridsEqual(
      GridOf(
          {{"name", "pay"}, {"ann", 1}, {"name", "pay"}, {"bob", 2}, {"name", "pay"}, {"cy", 3}}),
      Get(*sheet, "A1:B6")));
  for (int row : {1, 3, 5}) {
    EXPECT_TRUE(FormatAt("Sheet1", row, 1).font.bold) << "row " << row;
    EXPECT_EQ(HeightAt("Sheet1", row), 24) << "row " << row;
  }
  // Row 4 is bob's data row, which must not pick up the format of the header copies around it.
  EXPECT_FALSE(FormatAt("Sheet1", 4, 1).font.bold);
  // Inserting ended copy mode: the next insert is an empty row.
  sheet->Row(2)->Insert();
  EXPECT_EQ(One(*sheet, "A2"), host::Value());
  EXPECT_EQ(One(*sheet, "A3"), host::Value("ann"));
}

// Whole rows in one operation, numbered as before it: as the host inserts and
// deletes at a union of rows.
TEST_F(RangeTest, RowBatchesInsertAboveAndDeleteTheListedRows) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"t"}, {"a"}, {"b"}, {"c"}}));
  SetCellFormat("Sheet1", 2, 1, Bold());
  // Copied cells are not what a batch inserts: its rows are empty.
  sheet->RangeAt("A1")->Copy();
  // The row numbers refer to the sheet before the call, in any order. With t, a, b and c in rows 1
  // to 4, an empty row goes above each of a, b and c, and c ends in row 4 + 3 = 7.
  sheet->InsertRowsAbove({4, 2, 3});
  const host::Value e;
  EXPECT_TRUE(
      GridsEqual(GridOf({{"t"}, {e}, {"a"}, {e}, {"b"}, {e}, {"c"}}), Get(*sheet, "A1:A7")));
  EXPECT_TRUE(FormatAt("Sheet1", 4, 1).font.bold) << "made below the bold row a";
  EXPECT_FALSE(FormatAt("Sheet1", 2, 1).font.bold);
  EXPECT_HOST_ERROR(sheet->RangeAt("A1")->PasteSpecial(host::PasteType::kAll), ErrorKind::kHost, "")
      << "copy mode ended";

  // These numbers too are those before the call: rows 2, 4 and 6 are empty and 5 holds b, so t, a
  // and c remain. Deleting one by one with the same numbers would hit other rows.
  sheet->DeleteRows({6, 2, 4, 5});
  EXPECT_TRUE(GridsEqual(GridOf({{"t"}, {"a"}, {"c"}, {e}}), Get(*sheet, "A1:A4")));
  // An empty list is accepted and changes nothing.
  sheet->DeleteRows({});
  EXPECT_TRUE(GridsEqual(GridOf({{"t"}, {"a"}, {"c"}}), Get(*sheet, "A1:A3")));
}

TEST_F(RangeTest, RowBatchesTheHostRefusesChangeNothing) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{1}, {2}, {3}}));
  // The cell sits one row above the last, which leaves room for exactly one inserted row.
  sheet->Cells(kMaxRows - 1, 2)->SetValue(host::Value("near the end"));
  const BookData before = host.data(*book);
  // A row listed twice is refused for both batch calls, unlike InsertCopiesAbove, where it asks
  // for two copies.
  EXPECT_HOST_ERROR(sheet->InsertRowsAbove({2, 2}), ErrorKind::kInvalidArgument, "");
  EXPECT_HOST_ERROR(sheet->DeleteRows({3, 1, 3}), ErrorKind::kInvalidArgument, "");
  EXPECT_HOST_ERROR(sheet->InsertRowsAbove({0}), ErrorKind::kInvalidArgument, "");
  EXPECT_HOST_ERROR(sheet->DeleteRows({kMaxRows + 1}), ErrorKind::kInvalidArgument, "");
  EXPECT_HOST_ERROR(sheet->InsertRowsAbove({1, 2}), ErrorKind::kInvalidArgument, "")
      << "the last filled cell would be pushed off the sheet";
  // One comparison after all five refusals is enough, since any partial change would still show in
  // the book.
  EXPECT_TRUE(testing::BooksEqual(before, host.data(*book)));
  // A single row fits and moves the text into the very last row, so the refusal of two rows above
  // was about room and not about the sheet's end being near.
  sheet->InsertRowsAbove({1});
  EXPECT_EQ(One(*sheet, "B1048576"), host::Value("near the end"));

  host.AddChartSheet(*book, "图表");
  // A chart sheet refuses with kUnsupported even for a row number that a worksheet accepts.
  EXPECT_HOST_ERROR(book->Sheets()->Item("图表")->InsertRowsAbove({1}), ErrorKind::kUnsupported,
                    "");
}

TEST_F(RangeTest, InsertingACopiedBlockShiftsDownOnlyItsColumns) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"h1", "h2", "h3", "h4"}, {"a", 1, 2, "x"}, {"b", 3, 4, "y"}}));
  SetCellFormat("Sheet1", 1, 2, Bold());
  auto header = sheet->RangeAt("A1:B1");
  header->Copy();
  // The target is one cell and the copied range gives the size, so A3:B3 is opened up. b and 3
  // move to row 4, while 4 and y in columns C and D stay in row 3.
  sheet->Cells(3, 1)->Insert(host::Shift::kDown);
  host::Value e;
  EXPECT_TRUE(GridsEqual(
      GridOf({{"h1", "h2", "h3", "h4"}, {"a", 1, 2, "x"}, {"h1", "h2", 4, "y"}, {"b", 3, e, e}}),
      Get(*sheet, "A1:D4")));
  EXPECT_TRUE(FormatAt("Sheet1", 3, 2).font.bold);
}

// A copy of a range above many rows in one call has the result of copying
// and inserting it at each row from the bottom up: the cells, the copies'
// formulas, formulas of another sheet and defined names reading the moved
// rows, merged areas. Rows in any order; a row given twice gets two copies.
struct CopiesCase {
  const char* what;
  // The form of the address picks the kind of insertion: "1:2" stands for whole rows, "A1:B2" for
  // a block that shifts its own columns.
  const char* copied;
  // Row numbers as they are before the call, even where earlier copies move those rows.
  std::vector<int> rows;
};

// Two hosts start from the same book. One makes the single call, the other repeats copy and
// insert, and the resulting books must be equal. In the first case the old row 7 ends in row 13,
// as three copies of two rows go in at or above it.
TEST(InsertCopiesAbove, EqualsACopyAndAnInsertionAtEachRowFromTheBottomUp) {
  const std::vector<CopiesCase> cases = {
      {"whole rows", "1:2", {4, 5, 7}},
      {"whole rows, unsorted, one row twice", "1:2", {7, 4, 7, 9}},
      {"a block", "A1:B2", {4, 6, 8}},
      {"a block, one row twice", "B1:C1", {5, 3, 5}},
  };
  // The book is built anew in each host, so the two runs share no cells, names or copy mode.
  const auto setup = [](EmbeddedHost& engine) {
    host::WorkbookPtr book = engine.NewWorkbook({"Sheet1", "Sheet2"});
    host::Grid cells(10, 4);
    for (int r = 1; r <= 10; ++r) {
      for (int c = 1; c <= 4; ++c) cells(r, c) = "r" + std::to_string(r) + "c" + std::to_string(c);
    }
    book->Worksheets()->Item(1)->Cells(1, 1)->Resize(10, 4)->SetValue(cells);
    engine.Edit(*book, [](BookData& data) {
      SheetData& sheet = data.sheets[0];
      // One formula mixes a relative reference, an absolute one and an area that spans the
      // insertion rows. It sits in a copied row for the whole-row cases, so both the original and
      // its copies have to come out right.
      sheet.rows[0].formulas = {{3, "=A3+$A$3+SUM(A4:B9)"}};
      sheet.rows[1].formulas = {{2, "=B2&A1"}, {4, "=D8"}};
      sheet.rows[5].formulas = {{1, "=A7*2"}};
      // The areas are given as first row, first column, last row, last column. A2:B2 lies within
      // the copied rows; A8:D9 lies below them, and row 9 in the second case inserts between its
      // two rows.
      sheet.merged = {{2, 1, 2, 2}, {8, 1, 9, 4}};
      data.sheets[1].rows.resize(1);
      // A formula on Sheet2 reads Sheet1, which shows whether references outside the changed sheet
      // follow the moved rows as well.
      data.sheets[1].rows[0].formulas = {{1, "=Sheet1!A5+Sheet1!D9"}};
      data.defined_names = {{"表", "Sheet1!$A$4:$B$8", std::nullopt}};
    });
    return book;
  };
  for (const CopiesCase& c : cases) {
    SCOPED_TRACE(c.what);
    EmbeddedHost batched, literal;
    host::WorkbookPtr batched_book = setup(batched), literal_book = setup(literal);
    batched_book->Worksheets()->Item(1)->RangeAt(c.copied)->InsertCopiesAbove(c.rows);

    host::SheetPtr sheet = literal_book->Worksheets()->Item(1);
    host::RangePtr copied = sheet->RangeAt(c.copied);
    // A range as wide as the sheet counts as whole rows. The two kinds need different calls below,
    // because inserting at a single cell would not open a whole row.
    const bool whole_rows = copied->ColumnCount() == sheet->AllCells()->ColumnCount();
    std::vector<int> bottom_up = c.rows;
    // Sorting through reverse iterators gives a descending order and keeps duplicates: 7, 4, 7, 9
    // becomes 9, 7, 7, 4. Lower rows go first so that the remaining numbers stay valid.
    std::sort(bottom_up.rbegin(), bottom_up.rend());
    for (int row : bottom_up) {
      copied->Copy();
      if (whole_rows) {
        sheet->Row(row)->Insert();
      } else {
        // The insertion starts in the first column of the copied block, column B for B1:C1, so
        // that the copy lands under its source.
        sheet->Cells(row, copied->Column())->Insert(host::Shift::kDown);
      }
    }
    EXPECT_TRUE(testing::BooksEqual(literal.data(*literal_book), batched.data(*batched_book)));
    EXPECT_EQ(literal.data(*literal_book).defined_names, batched.data(*batched_book).defined_names);
    // As after an insertion of copied cells, copy mode is over.
    EXPECT_HOST_ERROR(sheet->RangeAt("F1")->PasteSpecial(host::PasteType::kAll), ErrorKind::kHost,
                      "");
    EXPECT_HOST_ERROR(
        batched_book->Worksheets()->Item(1)->RangeAt("F1")->PasteSpecial(host::PasteType::kAll),
        ErrorKind::kHost, "");
  }
}

TEST_F(RangeTest, InsertCopiesAboveRefusesRowsNotBelowTheRangeAndWholeColumns) {
  auto sheet = NewSheet();
  Put(*sheet, "A1", GridOf({{"h"}, {"a"}, {"b"}, {"c"}}));
  const auto before = host.data(*book);
  // Row 5 alone would be accepted, but row 3 lies inside A2:B3, and one bad row refuses the whole
  // call. For whole columns no row can lie below the range, since it reaches the end of the sheet.
  EXPECT_HOST_ERROR(sheet->RangeAt("A2:B3")->InsertCopiesAbove({5, 3}), ErrorKind::kInvalidArgument,
                    "");
  EXPECT_HOST_ERROR(sheet->RangeAt("A:A")->InsertCopiesAbove({5}), ErrorKind::kInvalidArgument, "");
  EXPECT_TRUE(testing::BooksEqual(before, host.data(*book))) << "a refusal changes nothing";
}

TEST_F(RangeTest, PasteSpecialPastesAtTheTopLeftAndKeepsCopyMode) {
  auto sheet = NewSheet({"Sheet1", "Sheet2"});
  Put(*sheet, "A1", GridOf({{"t1", "t2"}, {"s1", "s2"}}));
  SetCellFormat("Sheet1", 1, 1, Bold());
  sheet->Rows("1")->SetRowHeight(40);
  auto target = book->Worksheets()->Item(2);
  sheet->RangeAt("A1:B1")->Copy();
  // The size of the target does not count: the copied 1 by 2 block goes to C5:D5 once and the rest
  // of C5:Z99 stays empty.
  target->RangeAt("C5:Z99")->PasteSpecial(host::PasteType::kAll);
  target->RangeAt("A1")->PasteSpecial(host::PasteType::kAll);
  EXPECT_TRUE(GridsEqual(GridOf({{"t1", "t2"}}), Get(*target, "A1:B1")));
  EXPECT_TRUE(GridsEqual(GridOf({{"t1", "t2", host::Value()}}), Get(*target, "C5:E5"), 5, 3));
  EXPECT_TRUE(FormatAt("Sheet2", 5, 3).font.bold);
  EXPECT_EQ(HeightAt("Sheet2", 1), std::nullopt) << "a block brings no heights";

  // A second Copy replaces the first one without copy mode having to end in between.
  sheet->Rows("1")->Copy();
  target->RangeAt("A10")->PasteSpecial(host::PasteType::kAll);
  EXPECT_EQ(HeightAt("Sheet2", 10), 40) << "whole rows bring their heights";
  // A whole row is 16,384 columns wide, so starting in B it would run one column off the sheet.
  EXPECT_HOST_ERROR(target->RangeAt("B12")->PasteSpecial(host::PasteType::kAll),
                    ErrorKind::kInvalidArgument, "")
      << "whole rows do not fit beside column A";

  target->RangeAt("A20")->SetValue(host::Value(1));  // writing ends copy mode
  EXPECT_HOST_ERROR(target->RangeAt("A1")->PasteSpecial(host::PasteType::kAll), ErrorKind::kHost,
                    "");
}

TEST_F(RangeTest, PasteValuesAndFormatsSeparately) {
  auto sheet = NewSheet();
  sheet->RangeAt("A1")->SetValue(host::Value("v"));
  SetCellFormat("Sheet1", 1, 1, Bold());
  sheet->RangeAt("A1")->Copy();
  // Pasting writes cells but leaves copy mode on, which is why one Copy serves both this paste and
  // the next.
  sheet->RangeAt("B1")->PasteSpecial(host::PasteType::kValues);
  sheet->RangeAt("C1")->PasteSpecial(host::PasteType::kFormats);
  EXPECT_TRUE(GridsEqual(GridOf({{"v", "v", host::Value()}}), Get(*sheet, "A1:C1")));
  // The values-only paste leaves B1 without the bold format, and the formats-only paste leaves C1
  // bold but empty.
  EXPECT_FALSE(FormatAt("Sheet1", 1, 2).font.bold);
  EXPECT_TRUE(FormatAt("Sheet1", 1, 3).font.bold);
}

TEST_F(RangeTest, CopyModeSurvivesActivateAndSelectButNotDelete) {
  auto sheet = NewSheet({"Sheet1", "Sheet2"});
  sheet->RangeAt("A1")->SetValue(host::Value("t"));
  sheet->RangeAt("A1")->Copy();
  auto second = book->Worksheets()->Item(2);
  second->Activate();
  second->RangeAt("B2")->Select();
  sheet->Activate();
  second->RangeAt("C3")->PasteSpecial(host::PasteType::kAll);
  EXPECT_EQ(One(*second, "C3"), host::Value("t"));
  // Row 9 is empty, so the deletion moves no content, yet it ends copy mode.
  second->Row(9)->Delete();
  EXPECT_HOST_ERROR(second->RangeAt("C4")->PasteSpecial(host::PasteType::kAll), ErrorKind::kHost,
                    "");
}

TEST_F(RangeTest, BordersDrawEveryEdgeAndInnerLine) {
  auto sheet = NewSheet();
  sheet->RangeAt("B2:C3")->SetBorderLineStyle(host::LineStyle::kContinuous);
  // Each cell stores its own four edges, so an inner line is held twice, for example as the right
  // edge of B2 and the left edge of C2. Every cell of the block therefore has all four.
  for (auto [row, column] : {std::pair{2, 2}, {2, 3}, {3, 2}, {3, 3}}) {
    const Borders& borders = FormatAt("Sheet1", row, column).borders;
    EXPECT_EQ(borders.left.line_style, 1);
    EXPECT_EQ(borders.right.line_style, 1);
    EXPECT_EQ(borders.top.line_style, 1);
    EXPECT_EQ(borders.bottom.line_style, 1);
  }
  EXPECT_EQ(FormatAt("Sheet1", 4, 2).borders, Borders{});
  // Clearing works on the edges of the addressed cells. C2 loses its bottom edge, while C3 keeps
  // the top edge it stores itself, so the line between them is still there.
  sheet->RangeAt("B2:C2")->SetBorderLineStyle(host::LineStyle::kNone);
  EXPECT_EQ(FormatAt("Sheet1", 2, 3).borders, Borders{});
  EXPECT_EQ(FormatAt("Sheet1", 3, 3).borders.top.line_style, 1);
}

TEST_F(RangeTest, RowHeightsByRowAddress) {
  auto sheet = NewSheet();
  // Both ends of the address count: rows 2 and 30 get the height, rows 1 and 31 keep none of their
  // own.
  sheet->Rows("2:30")->SetRowHeight(27);
  EXPECT_EQ(HeightAt("Sheet1", 1), std::nullopt);
  EXPECT_EQ(HeightAt("Sheet1", 2), 27);
  EXPECT_EQ(HeightAt("Sheet1", 30), 27);
  EXPECT_EQ(HeightAt("Sheet1", 31), std::nullopt);
  EXPECT_HOST_ERROR(sheet->Rows("2")->SetRowHeight(410), ErrorKind::kInvalidArgument, "");
  // A malformed address already fails in Rows, before there is a range whose height could be set.
  EXPECT_HOST_ERROR(sheet->Rows("2:x"), ErrorKind::kInvalidArgument, "");
}

TEST_F(RangeTest, SelectionIsPerSheetAndOnlyOnTheActiveSheet) {
  auto first = NewSheet({"Sheet1", "Sheet2"});
  auto second = book->Worksheets()->Item(2);
  EXPECT_EQ(app->Selection()->Address(), "$A$1");
  first->RangeAt("B2:C3")->Select();
  EXPECT_EQ(app->ActiveCell()->Address(), "$B$2");
  EXPECT_EQ(app->Selection()->Address(), "$B$2:$C$3");
  // Sheet1 is still the active sheet here, and a range can be selected only on the active one.
  EXPECT_HOST_ERROR(second->RangeAt("D4")->Select(), ErrorKind::kHost, "");
  second->Activate();
  // A1 shows two things: Sheet2 has a selection of its own, and the refused Select did not leave
  // D4 behind.
  EXPECT_EQ(app->Selection()->Address(), "$A$1");
  second->RangeAt("D4")->Select();
  first->Activate();
  EXPECT_EQ(app->Selection()->Address(), "$B$2:$C$3");
  // Cells and rows asked of the application belong to the active sheet, Sheet1 again by now.
  EXPECT_EQ(app->Cells(2, 2)->Parent()->Name(), "Sheet1");
  EXPECT_EQ(app->Row(4)->Address(), "$4:$4");
}

TEST_F(RangeTest, WrittenTextsAreStoredAsTheyWouldBeTyped) {
  // A text is converted only if it reads as a number, a boolean or an error name as a whole.
  // Spaces around a number and leading zeros go, and upper or lower case does not matter for
  // booleans and errors. "#SPILL" lacks its mark, and "12 units" and "2024/1/1" are no plain
  // numbers, so they stay texts.
  const struct {
    host::Value written;
    host::Value stored;
  } cases[] = {
      {"", host::Value()},
      {"123", 123},
      {" 1.50 ", 1.5},
      {"-2E3", -2000},
      {"001", 1},
      {"true", true},
      {"FALSE", false},
      {"#N/A", host::CellError::kNA},
      {"#n/a", host::CellError::kNA},
      {"#SPILL!", host::CellError::kSpill},
      {"#getting_data", host::CellError::kGettingData},
      {"#SPILL", "#SPILL"},
      {"  ", "  "},
      {"12 units", "12 units"},
      {"2024/1/1", "2024/1/1"},
      {"合计", "合计"},
  };
  auto sheet = NewSheet();
  for (const auto& c : cases) {
    sheet->RangeAt("A1")->SetValue(c.written);
    EXPECT_EQ(std::get<host::Value>(sheet->RangeAt("A1")->Value()), c.stored)
        << host::DebugText(c.written);
    // The same text goes through the grid form of the write, which must convert it in the same way
    // as the single value above.
    sheet->RangeAt("B1:C1")->SetValue(GridOf({{c.written, 7}}));
    EXPECT_EQ(std::get<host::Value>(sheet->RangeAt("B1")->Value()), c.stored)
        << host::DebugText(c.written) << " in a grid";
  }
  // A cell formatted as text keeps the text as it is.
  host.Edit(*book, [](BookData& data) {
    Format text;
    text.number_format = "@";
    data.formats.push_back(text);
    data.sheets[0].rows.resize(2);
    data.sheets[0].rows[1].cells.resize(2);
    // A cell refers to its format by index into the book's list. The new format was just appended,
    // so its index is the size minus one; rows[1].cells[1] is B2.
    data.sheets[0].rows[1].cells[1].format = static_cast<std::uint32_t>(data.formats.size() - 1);
  });
  sheet->RangeAt("A2:B2")->SetValue(GridOf({{"007", "007"}}));
  EXPECT_TRUE(
      GridsEqual(GridOf({{7, "007"}}), std::get<host::Grid>(sheet->RangeAt("A2:B2")->Value())));
  // One value filled over two cells is converted for each cell by its format: A2 stores the number
  // 8, B2 the text "08".
  sheet->RangeAt("A2:B2")->SetValue(host::Value("08"));
  EXPECT_TRUE(
      GridsEqual(GridOf({{8, "08"}}), std::get<host::Grid>(sheet->RangeAt("A2:B2")->Value())));
}

TEST_F(RangeTest, ALiteralWriteKeepsEveryValueAsItIs) {
  // Texts that an ordinary write could turn into something else. The first has 18 digits; doubles
  // of that size lie 16 apart, so as a number it would lose its last digits.
  const host::Value kept[] = {"110101199202021234",
                              "007",
                              "1/2",
                              "50%",
                              "TRUE",
                              "#N/A",
                              "-0",
                              "=1+1",
                              "'abc",
                              " 12 ",
                              "  ",
                              12.5,
                              true,
                              host::Date{45300.5},
                              host::CellError::kDiv0};
  auto sheet = NewSheet();
  const int count = static_cast<int>(std::size(kept));
  host::Grid row(1, count);
  // The grid counts from 1 and the array from 0.
  for (int c = 1; c <= count; ++c) row(1, c) = kept[c - 1];
  // Resetting the counters just before the write lets the next check show that the 15 values went
  // over in one call.
  host.calls().Reset();
  sheet->Cells(2, 1)->Resize(1, count)->SetValuesAsIs(row);
  EXPECT_EQ(host.calls().Of("Range.SetValuesAsIs"), 1u);
  EXPECT_TRUE(
      GridsEqual(row, std::get<host::Grid>(sheet->Cells(2, 1)->Resize(1, count)->Value()), 2, 1));

  // An empty text leaves its cell empty, so it does not widen the used range.
  sheet->RangeAt("A3:C3")->SetValuesAsIs(GridOf({{"=2+2", "", ""}}));
  EXPECT_EQ(std::get<host::Value>(sheet->RangeAt("A3")->Value()), host::Value("=2+2"));
  EXPECT_TRUE(std::get<host::Value>(sheet->RangeAt("B3")->Value()).is_empty());
  // The 15 values of row 2 reach from A to O, and "=2+2" adds row 3. The row of empty texts
  // written next must leave this as it is.
  EXPECT_EQ(sheet->UsedRange()->Address(), "$A$2:$O$3");
  sheet->RangeAt("A4:B4")->SetValuesAsIs(GridOf({{"", ""}}));
  EXPECT_EQ(sheet->UsedRange()->Address(), "$A$2:$O$3");
}

// The host keeps an amount as a number in a currency format: it reads as
// currency, and a cell of the General format that an amount is written to
// takes the currency format, so a copied amount stays one.
TEST_F(RangeTest, AmountsAreNumbersInACurrencyFormat) {
  auto sheet = NewSheet();
  // Three starting points: A1 gets a currency format, B1 stays General and C1 gets a number format
  // without currency.
  Put(*sheet, "A1", GridOf({{1234.5, 2, 3}}));
  Format yuan;
  yuan.number_format = "\"¥\"#,##0.00";
  SetCellFormat("Sheet1", 1, 1, yuan);
  Format two_places;
  two_places.number_format = "0.00";
  SetCellFormat("Sheet1", 1, 3, two_places);
  // The write stored a plain 1234.5; the format alone makes it read as currency.
  EXPECT_EQ(One(*sheet, "A1"), host::Value(host::Currency{1234.5}));
  EXPECT_TRUE(GridsEqual(GridOf({{host::Currency{1234.5}, 2, 3}}), Get(*sheet, "A1:C1")));

  // Written back, through every way of writing: the number is stored, and a
  // General cell takes the currency format while another format stays.
  sheet->RangeAt("A2:C2")->SetValuesAsIs(Get(*sheet, "A1:C1"));
  sheet->RangeAt("A3:A4")->SetValue(host::Value(host::Currency{-7.25}));
  Put(*sheet, "B3", GridOf({{host::Currency{0.5}}}));
  sheet->RangeAt("C1")->SetValue(host::Value(host::Currency{9}));
  EXPECT_TRUE(GridsEqual(GridOf({{host::Currency{1234.5}, 2, 9},
                                 {host::Currency{1234.5}, 2, 3},
                                 {host::Currency{-7.25}, host::Currency{0.5}, host::Value()},
                                 {host::Currency{-7.25}, host::Value(), host::Value()}}),
                         Get(*sheet, "A1:C4")));
  // The amount is stored in C1, but its 0.00 format is not replaced, so it reads back as a plain
  // 9.
  EXPECT_EQ(One(*sheet, "C1"), host::Value(9)) << "a cell formatted 0.00 keeps its format";
  EXPECT_EQ(FormatAt("Sheet1", 2, 1).number_format, kCurrencyNumberFormat);
  // B1 was read as a plain 2, so writing it back gives B2 no currency format, although the same
  // grid carried an amount for A2.
  EXPECT_EQ(FormatAt("Sheet1", 2, 2).number_format, "General");
  EXPECT_EQ(FormatAt("Sheet1", 1, 3).number_format, "0.00");
  EXPECT_TRUE(Data("Sheet1").rows[1].cells[0].value == host::Value(1234.5))
      << "the cell holds the number itself";

  // A cell's other format properties stay; only the number format changes.
  SetCellFormat("Sheet1", 5, 1, Bold());
  sheet->RangeAt("A5")->SetValue(host::Value(host::Currency{1}));
  EXPECT_TRUE(FormatAt("Sheet1", 5, 1).font.bold);
  EXPECT_EQ(FormatAt("Sheet1", 5, 1).number_format, kCurrencyNumberFormat);
}

TEST(CurrencyFormat, ShowsACurrencySymbol) {
  // A symbol counts when it is shown: bare, quoted, escaped with a backslash, or between "[$" and
  // the hyphen of a bracket. "[$-804]" has nothing before the hyphen, so its dollar sign is only
  // part of the bracket and the date code is not currency.
  const struct {
    const char* code;
    bool currency;
  } cases[] = {
      {"\"¥\"#,##0.00;\"¥\"\\-#,##0.00", true},
      {"¥#,##0", true},
      {"$#,##0.00_);($#,##0.00)", true},
      {"\\$0.00", true},
      {"[$€-407] #,##0.00", true},
      {"[$¥-804]#,##0.00", true},
      {"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\)", true},
      {"#,##0.00 [$£-809]", true},
      {"￥#,##0", true},
      {"General", false},
      {"0.00", false},
      {"#,##0.00_);[Red](#,##0.00)", false},
      {"[$-804]yyyy\"年\"m\"月\"d\"日\"", false},
      {"0.00\"元\"", false},
      {"@", false},
      {"_$0", false},  // a space as wide as the symbol, not the symbol
      {"*$0", false},  // the symbol as fill
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCurrencyFormat(c.code), c.currency) << c.code;
  }
}

TEST_F(RangeTest, LargeGridsMoveInOnePiece) {
  // Two million cells: large, but accepted in one write and one read, unlike the whole sheet
  // above.
  constexpr int kRows = 200'000, kColumns = 10;
  host::Grid grid(kRows, kColumns);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      // Odd columns hold numbers and even ones texts, both derived from the row, so a row put in
      // the wrong place would show. Row 2, column 3 holds 23.
      grid(r, c) = c % 2 ? host::Value(r * 10.0 + c) : host::Value("t" + std::to_string(r));
    }
  }
  auto sheet = NewSheet();
  sheet->Cells(1, 1)->Resize(kRows, kColumns)->SetValue(grid);
  // Reading through the used range also checks that it covers exactly the block written, since the
  // grid's size follows from it.
  host::Grid back = std::get<host::Grid>(sheet->UsedRange()->Value());
  EXPECT_TRUE(GridsEqual(grid, back));
}

}  // namespace
}  // namespace tallyweave::embedded
