#include "host/embedded/row_elements.h"

#include <gtest/gtest.h>

#include "host/embedded/address.h"
#include "host/embedded/formula_refs.h"
#include "host/embedded/sheet_rules.h"

namespace tallyweave::embedded {
namespace {

Area At(const char* address) { return *ParseArea(address); }

// Formulas on "Data" and on another sheet, after rows of "Data" move.
TEST(WithRowsMovedTest, ReferencesFollowTheirRowsAsTheHostAdjustsThem) {
  struct Case {
    const char* formula;
    bool on_sheet;
    RowMap map;
    const char* expected;
  };
  const RowMap insert_3_at_5 = RowMap::Insertion({{5, 3}});
  const RowMap delete_5_to_6 = RowMap::Deletion({{5, 6}});
  const RowMap block_b_down = RowMap::Insertion({{5, 2}}, 2, 2);
  const Case cases[] = {
      // A cell follows its row, relative and absolute alike; rows above stay.
      {"=A5+$B$6+A$4+$C9", true, insert_3_at_5, "=A8+$B$9+A$4+$C12"},
      {"=a5*2", true, insert_3_at_5, "=A8*2"},
      // A range moves, widens by rows inserted inside it, stays above.
      {"=SUM(A5:B9)+SUM(A2:A5)+SUM(A1:A4)", true, insert_3_at_5,
       "=SUM(A8:B12)+SUM(A2:A8)+SUM(A1:A4)"},
      {"=SUM($A$9:$A$5)", true, insert_3_at_5, "=SUM($A$12:$A$8)"},
      // Deleted: a cell is #REF!, a range loses its deleted rows, or is #REF!.
      {"=A5+A7+A4", true, delete_5_to_6, "=#REF!+A5+A4"},
      {"=SUM(A4:A8)+SUM(A5:A6)+SUM(A6:A9)", true, delete_5_to_6,
       "=SUM(A4:A6)+SUM(#REF!)+SUM(A5:A7)"},
      // Whole rows move with every column; whole columns never change.
      {"=SUM(5:9)+SUM($4:$4)+SUM(A:A)", true, insert_3_at_5, "=SUM(8:12)+SUM($4:$4)+SUM(A:A)"},
      {"=SUM(5:6)", true, delete_5_to_6, "=SUM(#REF!)"},
      // A block of column B moving: only what lies in B follows.
      {"=B5+A5+SUM(B5:B9)+SUM(A5:B9)+SUM(5:5)", true, block_b_down,
       "=B7+A5+SUM(B7:B11)+SUM(A5:B9)+SUM(5:5)"},
      // Other sheets: only references naming this one, any case, quoted or not.
      {"=Data!A5+A5+data!A6+'Data'!A7+Other!A5", false, insert_3_at_5,
       "=Data!A8+A5+data!A9+'Data'!A10+Other!A5"},
      {"=Data!A5+A5", true, delete_5_to_6, "=Data!#REF!+#REF!"},
      // Texts, function names that read like cells, names and errors stay.
      {"=\"A5\"&LOG10(A5)&Rate5&#REF!&A1048576", true, insert_3_at_5,
       "=\"A5\"&LOG10(A8)&Rate5&#REF!&#REF!"},
      // Another workbook's sheet and a run of sheets are not this sheet.
      {"=[1]Data!A5+'[Book2.xlsx]Data'!A5+SUM(Data:Other!A5)", false, insert_3_at_5,
       "=[1]Data!A5+'[Book2.xlsx]Data'!A5+SUM(Data:Other!A5)"},
      // Table references name columns, not cells.
      {"=SUM(Table1[Q5])+A5", true, insert_3_at_5, "=SUM(Table1[Q5])+A8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithRowsMoved(c.formula, "Data", c.on_sheet, c.map), c.expected) << c.formula;
  }
}

TEST(WithRowsMovedTest, QuotedSheetNamesAndBatches) {
  const RowMap batch = RowMap::Insertion({{3, 1}, {10, 2}});
  EXPECT_EQ(WithRowsMoved("'My sheet'!A5:B9+'It''s'!A12+SUM('My sheet'!A9:A12)", "My sheet", false,
                          batch),
            "'My sheet'!A6:B10+'It''s'!A12+SUM('My sheet'!A10:A15)");
  EXPECT_EQ(WithRowsMoved("'It''s'!A12", "It's", false, batch), "'It''s'!A15");
  EXPECT_EQ(WithRowsMoved("数据!A5+'数据'!A5", "数据", false, RowMap::Deletion({{1, 2}})),
            "数据!A3+'数据'!A3");
}

TEST(RewriteReferencesTest, FindsEachKindWithItsSheet) {
  std::vector<std::string> found;
  RewriteReferences(
      "=SUM(Sheet2!$A$1:B$2)+'a b'!C3+4:5+Z:$AB+MAX(1,2.5)+T(\"B2\")",
      [&](const FormulaReference& reference) -> std::optional<std::string> {
        found.push_back(std::string(reference.qualifier) + "|" + AddressText(reference));
        return std::nullopt;
      });
  EXPECT_EQ(found, (std::vector<std::string>{"Sheet2|$A$1:B$2", "'a b'|C3", "|4:5", "|Z:$AB"}));
  EXPECT_EQ(QualifiedSheet("'It''s'"), "It's");
  EXPECT_EQ(QualifiedSheet("[1]Data"), std::nullopt);
  EXPECT_EQ(QualifiedSheet("Data:Other"), std::nullopt);
}

TEST(MovedEdgeTest, GoesWithTheRowBelowOrStaysAboveTheNextRowLeft) {
  EXPECT_EQ(MovedEdge(5, RowMap::Insertion({{5, 2}})), 7);
  EXPECT_EQ(MovedEdge(5, RowMap::Insertion({{6, 2}})), 5);
  EXPECT_EQ(MovedEdge(6, RowMap::Deletion({{4, 7}})), 4);
  EXPECT_EQ(MovedEdge(9, RowMap::Deletion({{4, 7}})), 5);
  EXPECT_EQ(MovedEdge(kMaxRows, RowMap::Insertion({{3, 1}})), kMaxRows + 1);
}

// A workbook of two sheets, formulas on both and names of the first.
BookData TwoSheets() {
  BookData book;
  book.sheets.resize(2);
  book.sheets[0].name = "Data";
  book.sheets[1].name = "Sum";
  book.sheets[0].rows.resize(10);
  book.sheets[0].rows[9].formulas = {{1, "=SUM(A2:A9)"}, {2, "=Sum!A5"}};
  book.sheets[1].rows.resize(1);
  book.sheets[1].rows[0].formulas = {{1, "=Data!A10+A5"}, {2, "=SUM(Data!B5:B8)"}};
  book.defined_names = {{"_xlnm.Print_Area", "Data!$A$1:$C$10", 0},
                        {"_xlnm.Print_Titles", "Data!$1:$2", 0},
                        {"Totals", "Data!$A$10", std::nullopt},
                        {"Elsewhere", "Sum!$A$5", std::nullopt}};
  return book;
}

std::vector<std::string> Texts(const BookData& book) {
  std::vector<std::string> texts;
  for (const SheetData& sheet : book.sheets) {
    for (const RowData& row : sheet.rows) {
      for (const FormulaCell& formula : row.formulas) texts.push_back(formula.text);
    }
  }
  for (const DefinedName& name : book.defined_names) texts.push_back(name.refers_to);
  return texts;
}

TEST(MoveRowAnchoredTest, FormulasOfEverySheetAndNamesFollowTheEngineRowMoves) {
  BookData book = TwoSheets();
  InsertRows(book, 0, 1, 2, false);
  EXPECT_EQ(Texts(book), (std::vector<std::string>{"=SUM(A4:A11)", "=Sum!A5", "=Data!A12+A5",
                                                   "=SUM(Data!B7:B10)", "Data!$A$3:$C$12",
                                                   "Data!$3:$4", "Data!$A$12", "Sum!$A$5"}));
  DeleteRows(book, 0, 1, 3);
  EXPECT_EQ(Texts(book),
            (std::vector<std::string>{"=SUM(A1:A8)", "=Sum!A5", "=Data!A9+A5", "=SUM(Data!B4:B7)",
                                      "Data!$A$1:$C$9", "Data!$1:$1", "Data!$A$9", "Sum!$A$5"}));
  // A block of column A moves: what lies in A alone follows, the SUM's own
  // cell with it.
  InsertCellsDown(book, 0, At("A2:A3"), false);
  ASSERT_NE(FormulaAt(book.sheets[0], 11, 1), nullptr);
  EXPECT_EQ(*FormulaAt(book.sheets[0], 11, 1), "=SUM(A1:A10)");
  EXPECT_EQ(*FormulaAt(book.sheets[1], 1, 1), "=Data!A11+A5");
  EXPECT_EQ(*FormulaAt(book.sheets[1], 1, 2), "=SUM(Data!B4:B7)");
  EXPECT_EQ(book.defined_names[0].refers_to, "Data!$A$1:$C$9");
  EXPECT_EQ(book.defined_names[2].refers_to, "Data!$A$11");
  DeleteCellsUp(book, 0, At("A11"));
  EXPECT_EQ(*FormulaAt(book.sheets[1], 1, 1), "=Data!#REF!+A5");
  EXPECT_EQ(book.defined_names[2].refers_to, "Data!#REF!");
}

TEST(MoveRowAnchoredTest, ABatchMovesAsItsRowsOneAtATimeFromTheBottomUp) {
  BookData batched = TwoSheets(), single = TwoSheets();
  MoveRowAnchored(batched, 0, RowMap::Insertion({{3, 1}, {9, 2}, {12, 1}}));
  for (auto [at, count] : {std::pair{12, 1}, {9, 2}, {3, 1}}) {
    MoveRowAnchored(single, 0, RowMap::Insertion({{at, count}}));
  }
  EXPECT_EQ(Texts(batched), Texts(single));
  EXPECT_EQ(Texts(batched)[0], "=SUM(A2:A12)");

  BookData deleted = TwoSheets(), one_by_one = TwoSheets();
  MoveRowAnchored(deleted, 0, RowMap::Deletion({{2, 2}, {5, 6}, {10, 10}}));
  for (auto [first, last] : {std::pair{10, 10}, {5, 6}, {2, 2}}) {
    MoveRowAnchored(one_by_one, 0, RowMap::Deletion({{first, last}}));
  }
  EXPECT_EQ(Texts(deleted), Texts(one_by_one));
  EXPECT_EQ(Texts(deleted)[0], "=SUM(A2:A6)");
}

TEST(MoveRowAnchoredTest, MergedAreasFollowTheirCells) {
  BookData book;
  book.sheets.resize(1);
  SheetData& sheet = book.sheets[0];
  sheet.merged = {At("A2:B3"), At("D5:E5"), At("A8:C8")};
  MoveRowAnchored(book, 0, RowMap::Insertion({{3, 2}}));
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A2:B5"), At("D7:E7"), At("A10:C10")}));
  MoveRowAnchored(book, 0, RowMap::Deletion({{6, 7}}));
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A2:B5"), At("A8:C8")}));
  // Cells shifted down in A:B move the areas within A:B that start below, not into one.
  MoveRowAnchored(book, 0, RowMap::Insertion({{3, 1}, {8, 1}}, 1, 2));
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A2:B5"), At("A8:C8")}));
  MoveRowAnchored(book, 0, RowMap::Insertion({{1, 1}}, 1, 3));
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A3:B6"), At("A9:C9")}));
  MoveRowAnchored(book, 0, RowMap::Deletion({{1, 4}, {9, 9}}));
  EXPECT_EQ(sheet.merged, (std::vector<Area>{At("A1:B2")}));
}

TEST(MoveRowAnchoredTest, KeepsTheMapsForTheStoreOnlyForASheetReadFromAFile) {
  BookData book;
  book.sheets.resize(2);
  book.sheets[0].kept_xml = "<worksheet/>";
  RowMap map = RowMap::Insertion({{2, 1}});
  MoveRowAnchored(book, 0, map);
  MoveRowAnchored(book, 1, map);
  ASSERT_EQ(book.sheets[0].kept_row_moves.size(), 1u);
  EXPECT_EQ(book.sheets[0].kept_row_moves[0]->Steps(), map.Steps());
  EXPECT_TRUE(book.sheets[1].kept_row_moves.empty());
}

}  // namespace
}  // namespace tallyweave::embedded
