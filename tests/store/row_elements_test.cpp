// Rows inserted and deleted in a workbook read from a file take along, in
// the file saved afterwards, what the sheet anchors to them beyond cells and
// formulas: links, conditional formats, validations, filters, page breaks,
// panes and selections, notes and their boxes, pictures, tables, and the
// references other sheets' validations and formats, charts and pivot caches
// make to the moved rows.
// openpyxl reads the saved file back; what it does not read is read from
// the package's XML (row_elements.py); LibreOffice reads one file as well.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "host/embedded/embedded_host.h"
#include "host/host.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string RunScript(const std::string& command, const fs::path& out) {
  int status = std::system((command + " > '" + out.string() + "' 2>&1").c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(status, 0) << command << "\n" << text.str();
  return text.str();
}

// The fixture as row_elements.py writes it, read back as it is.
constexpr const char* kFixture = R"([明细]
link A4 http://www.example.com/a
note A5 第五行
link A6 '其他'!A1
note A9 第九行
link D9 '其他'!A2
format A3:A12 A3>5
format C5 0
validation B3:B12 $F$3:$F$5 None
validation B5:B6 0 9
filter A2:C12
break after row 5
break after row 8
frozen above A3
selection A8 A8 C9:C10
table 金额表 H2:I12 filter H2:I12
x14 validation E3:E12 '明细'!$G$3:$G$12
note box row 4 column 0 anchor 1, 15, 3, 2, 3, 15, 7, 16
note box row 8 column 0 anchor 1, 15, 7, 2, 3, 15, 11, 16
picture twoCellAnchor from 3,3+19050 to 5,7+9525
picture oneCellAnchor from 6,9+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
[其他]
format A1:A3 A1='明细'!$A$9
validation B1:B3 '明细'!$A$3:$A$12 None
selection A1 A1
chart series '明细'!$C$2 '明细'!$A$3:$A$12 '明细'!$C$3:$C$12
picture twoCellAnchor from 3,1+0 to 9,15+0
pivot cache 明细 A2:C12
)";

class RowElementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(::testing::TempDir()) / "row_elements_tests" /
              (std::string(info->name()) + "." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    RunScript(Script() + " make '" + folder_.string() + "'", folder_ / "make.out");
    embedded::EmbeddedOptions options;
    options.store = std::make_shared<XlsxStore>();
    host_ = std::make_unique<embedded::EmbeddedHost>(options);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }

  static std::string Script() {
    return std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_ROW_ELEMENTS_SCRIPT;
  }

  host::WorkbookPtr Open() {
    return host_->application()->Workbooks()->Open((folder_ / "row_elements.xlsx").string());
  }

  // The workbook saved under `name`, its package checked, as the script reads it.
  std::string Saved(host::Workbook& book, const std::string& name) {
    fs::path saved = folder_ / name;
    book.SaveCopyAs(saved.string());
    RunScript(std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_STORE_SCRIPT + " check '" +
                  saved.string() + "'",
              folder_ / (name + ".check"));
    return RunScript(Script() + " dump '" + saved.string() + "'", folder_ / (name + ".dump"));
  }

  // The workbook freshly opened, changed by `change` on 明细, saved and read back.
  std::string AfterChange(const std::string& name,
                          const std::function<void(host::Sheet&)>& change) {
    host::WorkbookPtr book = Open();
    change(*book->Worksheets()->Item("明细"));
    std::string dump = Saved(*book, name);
    book->Close(false);
    return dump;
  }

  fs::path folder_;
  std::unique_ptr<embedded::EmbeddedHost> host_;
};

TEST_F(RowElementsTest, ASaveWithoutRowsMovedKeepsEveryElementWhereItWas) {
  EXPECT_EQ(RunScript(Script() + " dump '" + (folder_ / "row_elements.xlsx").string() + "'",
                      folder_ / "fixture.dump"),
            kFixture);
  host::WorkbookPtr book = Open();
  book->Worksheets()->Item("明细")->RangeAt("K20")->SetValue(host::Value(1.0));
  EXPECT_EQ(Saved(*book, "untouched.xlsx"), kFixture);
}

TEST_F(RowElementsTest, InsertedRowsMoveWhatLiesBelowAndWidenWhatSpansThem) {
  // Two rows at row 4: the page break above row 6 goes with row 6, the
  // frozen title and header rows stay as they are, the list F3:F5 of the
  // validation and the area of everything spanning row 4 widen, the
  // picture whose top is in row 4 moves, the one fixed to the page stays;
  // the chart on 其他 draws the widened ranges.
  EXPECT_EQ(AfterChange("inserted.xlsx", [](host::Sheet& sheet) { sheet.Rows("4:5")->Insert(); }),
            R"([明细]
link A6 http://www.example.com/a
note A7 第五行
link A8 '其他'!A1
note A11 第九行
link D11 '其他'!A2
format A3:A14 A3>5
format C7 0
validation B3:B14 $F$3:$F$7 None
validation B7:B8 0 9
filter A2:C14
break after row 7
break after row 10
frozen above A3
selection A10 A10 C11:C12
table 金额表 H2:I14 filter H2:I14
x14 validation E3:E14 '明细'!$G$3:$G$14
note box row 6 column 0 anchor 1, 15, 5, 2, 3, 15, 9, 16
note box row 10 column 0 anchor 1, 15, 9, 2, 3, 15, 13, 16
picture twoCellAnchor from 3,5+19050 to 5,9+9525
picture oneCellAnchor from 6,11+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
[其他]
format A1:A3 A1='明细'!$A$11
validation B1:B3 '明细'!$A$3:$A$14 None
selection A1 A1
chart series '明细'!$C$2 '明细'!$A$3:$A$14 '明细'!$C$3:$C$14
picture twoCellAnchor from 3,1+0 to 9,15+0
pivot cache 明细 A2:C14
)");
}

TEST_F(RowElementsTest, DeletedRowsDropWhatLayOnlyOnThemAndShrinkWhatSpannedThem) {
  // Rows 5 and 6 go: the link in A6, the note in A5 with its box, the
  // format of C5 and the validation of B5:B6 with them; the break above
  // row 6 stays above the first row left below; the picture over rows 4
  // to 8 keeps its top and loses two rows.
  EXPECT_EQ(AfterChange("deleted.xlsx", [](host::Sheet& sheet) { sheet.Rows("5:6")->Delete(); }),
            R"([明细]
link A4 http://www.example.com/a
note A7 第九行
link D7 '其他'!A2
format A3:A10 A3>5
validation B3:B10 $F$3:$F$4 None
filter A2:C10
break after row 4
break after row 6
frozen above A3
selection A6 A6 C7:C8
table 金额表 H2:I10 filter H2:I10
x14 validation E3:E10 '明细'!$G$3:$G$10
note box row 6 column 0 anchor 1, 15, 5, 2, 3, 15, 9, 16
picture twoCellAnchor from 3,3+19050 to 5,5+9525
picture oneCellAnchor from 6,7+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
[其他]
format A1:A3 A1='明细'!$A$7
validation B1:B3 '明细'!$A$3:$A$10 None
selection A1 A1
chart series '明细'!$C$2 '明细'!$A$3:$A$10 '明细'!$C$3:$C$10
picture twoCellAnchor from 3,1+0 to 9,15+0
pivot cache 明细 A2:C10
)");
}

TEST_F(RowElementsTest, CellsShiftedDownMoveOnlyWhatLiesInTheirColumns) {
  // A4:B5 shifted down: columns A and B move, so the filter on A:C, the
  // table, the pictures, breaks and panes stay; an area lying partly in
  // the moved columns stays too, and so do the chart's values in column C.
  EXPECT_EQ(
      AfterChange("shifted.xlsx",
                  [](host::Sheet& sheet) { sheet.RangeAt("A4:B5")->Insert(host::Shift::kDown); }),
      R"([明细]
link A6 http://www.example.com/a
note A7 第五行
link A8 '其他'!A1
link D9 '其他'!A2
note A11 第九行
format A3:A14 A3>5
format C5 0
validation B3:B14 $F$3:$F$5 None
validation B7:B8 0 9
filter A2:C12
break after row 5
break after row 8
frozen above A3
selection A10 A10 C9:C10
table 金额表 H2:I12 filter H2:I12
x14 validation E3:E12 '明细'!$G$3:$G$12
note box row 6 column 0 anchor 1, 15, 5, 2, 3, 15, 9, 16
note box row 10 column 0 anchor 1, 15, 9, 2, 3, 15, 13, 16
picture twoCellAnchor from 3,3+19050 to 5,7+9525
picture oneCellAnchor from 6,9+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
[其他]
format A1:A3 A1='明细'!$A$11
validation B1:B3 '明细'!$A$3:$A$14 None
selection A1 A1
chart series '明细'!$C$2 '明细'!$A$3:$A$14 '明细'!$C$3:$C$12
picture twoCellAnchor from 3,1+0 to 9,15+0
pivot cache 明细 A2:C12
)");
}

TEST_F(RowElementsTest, BlankRowsAboveEveryRowAsLibreOfficeReadsThem) {
  // A blank row above each of rows 3 to 12, bottom up, one at a time: row r
  // lands on 2r - 2. LibreOffice, saving the file again, finds every
  // element it keeps there.
  host::WorkbookPtr book = Open();
  host::SheetPtr sheet = book->Worksheets()->Item("明细");
  for (int row = 12; row >= 3; --row) sheet->Row(row)->Insert();
  EXPECT_EQ(Saved(*book, "blank.xlsx"), R"([明细]
link A6 http://www.example.com/a
note A8 第五行
link A10 '其他'!A1
note A16 第九行
link D16 '其他'!A2
format A4:A22 A4>5
format C8 0
validation B4:B22 $F$4:$F$8 None
validation B8:B10 0 9
filter A2:C22
break after row 9
break after row 15
frozen above A3
selection A14 A14 C16:C18
table 金额表 H2:I22 filter H2:I22
x14 validation E4:E22 '明细'!$G$4:$G$22
note box row 7 column 0 anchor 1, 15, 6, 2, 3, 15, 10, 16
note box row 15 column 0 anchor 1, 15, 14, 2, 3, 15, 18, 16
picture twoCellAnchor from 3,5+19050 to 5,13+9525
picture oneCellAnchor from 6,17+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
[其他]
format A1:A3 A1='明细'!$A$16
validation B1:B3 '明细'!$A$4:$A$22 None
selection A1 A1
chart series '明细'!$C$2 '明细'!$A$4:$A$22 '明细'!$C$4:$C$22
picture twoCellAnchor from 3,1+0 to 9,15+0
pivot cache 明细 A2:C22
)");
  const std::string resaved = RunScript(
      Script() + " libreoffice '" + (folder_ / "blank.xlsx").string() + "'", folder_ / "lo.dump");
  // LibreOffice writes references without quotes and the validations of
  // overlapping areas apart.
  for (const char* line :
       {"link A6 http://www.example.com/a\n", "note A8 第五行\n", "link A10 '其他'!A1\n",
        "note A16 第九行\n", "format A4:A22 A4>5\n", "format C8 0\n", "validation B8:B10 0 9\n",
        "validation E4:E22 明细!$G$4:$G$22 0\n", "filter A2:C22\n", "break after row 9\n",
        "break after row 15\n", "table 金额表 H2:I22 filter H2:I22\n",
        "note box row 15 column 0 anchor 1, 15, 14, 2, 3, 15, 18, 16\n",
        "format A1:A3 A1=明细!$A$16\n", "validation B1:B3 明细!$A$4:$A$22 0\n",
        "chart series 明细!$C$2 明细!$A$4:$A$22 明细!$C$4:$C$22\n"}) {
    EXPECT_THAT(resaved, HasSubstr(line));
  }
}

TEST_F(RowElementsTest, FrozenRowsGrowAndShrinkOnlyWithRowsAmongThem) {
  // Rows 1 and 2 are frozen.
  struct Case {
    const char* rows;
    bool insert;
    const char* frozen;
  } cases[] = {
      {"2", true, "frozen above A4"},     // among the frozen rows: frozen too
      {"1", true, "frozen above A4"},     // above them all
      {"3", true, "frozen above A3"},     // right below them: into the scrolling part
      {"2", false, "frozen above A2"},    // one of them deleted
      {"3:4", false, "frozen above A3"},  // rows below them deleted
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.insert ? "insert" : "delete") + c.rows + ".xlsx";
    std::replace(name.begin(), name.end(), ':', '-');
    std::string dump = AfterChange(name, [&](host::Sheet& sheet) {
      if (c.insert) {
        sheet.Rows(c.rows)->Insert();
      } else {
        sheet.Rows(c.rows)->Delete();
      }
    });
    EXPECT_THAT(dump, HasSubstr(std::string("\n") + c.frozen + "\n")) << c.rows << " " << c.insert;
  }
}

TEST_F(RowElementsTest, APictureWhoseTopRowIsDeletedStartsAtTheRowBelow) {
  std::string dump =
      AfterChange("top_deleted.xlsx", [](host::Sheet& sheet) { sheet.Rows("4")->Delete(); });
  EXPECT_THAT(dump, HasSubstr("picture twoCellAnchor from 3,3+0 to 5,6+9525\n"));
  EXPECT_THAT(dump, HasSubstr("picture oneCellAnchor from 6,8+0\n"));
  // The link in A4 goes with its row; the one below moves up.
  EXPECT_THAT(dump, Not(HasSubstr("example.com")));
  EXPECT_THAT(dump, HasSubstr("link A5 '其他'!A1\n"));
}

TEST_F(RowElementsTest, MovesInTurnGiveWhatTheirSumGives) {
  // A row inserted and deleted again, and rows inserted at 4 then deleted
  // with the two below them, are the original rows 4 and 5 deleted: each
  // element lands where that one deletion puts it.
  std::string in_turn = AfterChange("in_turn.xlsx", [](host::Sheet& sheet) {
    sheet.Rows("10")->Insert();
    sheet.Rows("4:5")->Insert();
    sheet.Rows("12")->Delete();  // the row inserted at 10
    sheet.Rows("4:7")->Delete();
  });
  std::string at_once =
      AfterChange("at_once.xlsx", [](host::Sheet& sheet) { sheet.Rows("4:5")->Delete(); });
  EXPECT_EQ(in_turn, at_once);
  EXPECT_NE(at_once, kFixture);
}

TEST_F(RowElementsTest, ACopyOfTheSheetMovesItsOwnLinkedPartsAlone) {
  host::WorkbookPtr book = Open();
  host::SheetsPtr sheets = book->Worksheets();
  sheets->Item("明细")->Copy(*sheets->Item("其他"));
  host::SheetPtr copy = sheets->Item(3);
  copy->Rows("1")->Insert();
  std::string dump = Saved(*book, "copied.xlsx");
  const std::size_t copy_at = dump.find("[" + copy->Name() + "]");
  ASSERT_NE(copy_at, std::string::npos) << dump;
  std::string original = dump.substr(0, dump.find("[其他]"));
  std::string moved = dump.substr(copy_at);
  // The original is as it was.
  EXPECT_EQ(original, std::string(kFixture).substr(0, std::string(kFixture).find("[其他]")));
  for (const char* line :
       {"note A6 第五行\n", "note A10 第九行\n", "note box row 5 column 0 anchor 1, 15, 4, 2",
        "picture twoCellAnchor from 3,4+19050 to 5,8+9525\n", "frozen above A4\n",
        "break after row 6\n"}) {
    EXPECT_THAT(moved, HasSubstr(line));
  }
}

TEST_F(RowElementsTest, ASheetCopiedIntoAnotherWorkbookBringsItsPartsMovedWithItsRows) {
  host::WorkbookPtr source = Open();
  host::WorkbookPtr target = host_->NewWorkbook({"表一"});
  source->Worksheets()->Item("明细")->Copy(*target->Worksheets()->Item("表一"));
  host::SheetPtr copy = target->Worksheets()->Item(2);
  copy->Rows("5:6")->Delete();
  source->Close(false);
  fs::path saved = folder_ / "other.xlsx";
  target->SaveCopyAs(saved.string());
  // The package's XML alone: the copy's formats refer to differential
  // formats the new workbook's styles do not have, which openpyxl refuses.
  EXPECT_EQ(RunScript(Script() + " raw '" + saved.string() + "'", folder_ / "other.raw"),
            "[表一]\n[" + copy->Name() + R"(]
note A7
x14 validation E3:E10 '明细'!$G$3:$G$12
note box row 6 column 0 anchor 1, 15, 5, 2, 3, 15, 9, 16
picture twoCellAnchor from 3,3+19050 to 5,5+9525
picture oneCellAnchor from 6,7+0
picture twoCellAnchor/absolute from 10,5+0 to 11,6+0
)");
}

}  // namespace
}  // namespace tallyweave::store
