#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::embedded {
namespace {

using host::ErrorKind;
using testing::GridOf;
using testing::GridsEqual;

using SheetsTest = EngineTest;

std::vector<std::string> Names(host::Sheets& sheets) {
  std::vector<std::string> names;
  for (int i = 1; i <= sheets.Count(); ++i) names.push_back(sheets.Item(i)->Name());
  return names;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(SheetsTest, LookupByNameWithoutCaseAndByPosition) {
  NewSheet({"Sheet1", "汇总表", "Data"});
  auto sheets = book->Sheets();
  EXPECT_EQ(sheets->Item("sheet1")->Name(), "Sheet1");
  EXPECT_EQ(sheets->Item("DATA")->Name(), "Data");
  EXPECT_EQ(sheets->Item("汇总表")->Name(), "汇总表");
  EXPECT_EQ(sheets->Item(2)->Name(), "汇总表");
  EXPECT_HOST_ERROR(sheets->Item(0), ErrorKind::kNotFound, "");
  EXPECT_HOST_ERROR(sheets->Item(4), ErrorKind::kNotFound, "");
  EXPECT_HOST_ERROR(sheets->Item("Sheet 1"), ErrorKind::kNotFound, "");
}

// A name found once is found where the sheet is now: after a sheet was added
// before it, after renames that hand its name to another sheet, and after
// names were swapped in the data behind the host's back; and a collection
// finds only its own members by a name the workbook holds.
TEST_F(SheetsTest, LookupByNameFindsTheSheetAsTheWorkbookIsNow) {
  auto first = NewSheet({"甲", "乙", "丙"});
  auto sheets = book->Worksheets();
  EXPECT_EQ(sheets->Item("丙")->Name(), "丙");
  sheets->Add(*first);
  EXPECT_EQ(Names(*sheets), (std::vector<std::string>{"甲", "Sheet1", "乙", "丙"}));
  sheets->Item("丙")->RangeAt("A1")->SetValue(host::Value("丙的"));
  EXPECT_EQ(One(*sheets->Item(4), "A1"), host::Value("丙的")) << "the sheet moved one place";

  sheets->Item("丙")->SetName("丁");
  EXPECT_HOST_ERROR(sheets->Item("丙"), ErrorKind::kNotFound, "");
  sheets->Item("乙")->SetName("丙");
  EXPECT_EQ(One(*sheets->Item("丙"), "A1"), host::Value()) << "the former 乙";
  EXPECT_EQ(One(*sheets->Item("丁"), "A1"), host::Value("丙的"));

  host.Edit(*book, [](BookData& data) { std::swap(data.sheets[2].name, data.sheets[3].name); });
  EXPECT_EQ(One(*sheets->Item("丙"), "A1"), host::Value("丙的"));
  EXPECT_EQ(One(*sheets->Item("丁"), "A1"), host::Value());

  host.AddChartSheet(*book, "图");
  EXPECT_EQ(book->Sheets()->Item("图")->Name(), "图");
  EXPECT_HOST_ERROR(book->Worksheets()->Item("图"), ErrorKind::kNotFound, "");
  EXPECT_EQ(book->SheetGroup({"甲", "丁"})->Item("丁")->Name(), "丁");
  EXPECT_HOST_ERROR(book->SheetGroup({"甲", "丁"})->Item("丙"), ErrorKind::kNotFound, "");
}
// A collection held across changes lists the sheets as they are at each
// call: sheets added through another collection or by the host, a chart
// sheet among the sheets but not the worksheets, and a sheet the data made a
// chart behind the host's back.
TEST_F(SheetsTest, AHeldCollectionListsTheSheetsAsTheyAreNow) {
  auto first = NewSheet({"甲", "乙"});
  auto sheets = book->Sheets();
  auto worksheets = book->Worksheets();
  EXPECT_EQ(worksheets->Count(), 2);
  EXPECT_EQ(worksheets->Item(2)->Name(), "乙");
  book->Sheets()->Add(*first);
  EXPECT_EQ(Names(*worksheets), (std::vector<std::string>{"甲", "Sheet1", "乙"}));
  host.AddChartSheet(*book, "图");
  EXPECT_EQ(Names(*sheets), (std::vector<std::string>{"甲", "Sheet1", "乙", "图"}));
  EXPECT_EQ(Names(*worksheets), (std::vector<std::string>{"甲", "Sheet1", "乙"}));
  host.Edit(*book, [](BookData& data) { data.sheets[1].kind = SheetKind::kChart; });
  EXPECT_EQ(Names(*worksheets), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(sheets->Count(), 4);
  EXPECT_EQ(Names(*book->SheetGroup({"乙", "甲"})), (std::vector<std::string>{"乙", "甲"}));
}

TEST_F(SheetsTest, ChartSheetsAreSheetsButNotWorksheets) {
  NewSheet({"Sheet1", "Sheet2"});
  host.AddChartSheet(*book, "Chart1");
  EXPECT_EQ(Names(*book->Sheets()), (std::vector<std::string>{"Sheet1", "Sheet2", "Chart1"}));
  EXPECT_EQ(Names(*book->Worksheets()), (std::vector<std::string>{"Sheet1", "Sheet2"}));
  EXPECT_HOST_ERROR(book->Worksheets()->Item("Chart1"), ErrorKind::kNotFound, "");

  auto chart = book->Sheets()->Item("Chart1");
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { chart->UsedRange(); },
           [&] { chart->Cells(1, 1); },
           [&] { chart->RangeAt("A1"); },
           [&] { chart->Rows("1:2"); },
       }) {
    EXPECT_HOST_ERROR(call(), ErrorKind::kUnsupported, "");
  }
  chart->Activate();
  EXPECT_EQ(app->ActiveSheet()->Name(), "Chart1");
  EXPECT_HOST_ERROR(app->ActiveCell(), ErrorKind::kNoObject, "");
  EXPECT_HOST_ERROR(app->Cells(1, 1), ErrorKind::kUnsupported, "");
}

TEST_F(SheetsTest, AddPutsANewWorksheetAfterAndActivatesIt) {
  auto first = NewSheet({"Sheet1", "Last"});
  auto added = book->Worksheets()->Add(*first);
  EXPECT_EQ(added->Name(), "Sheet2");
  EXPECT_EQ(Names(*book->Sheets()), (std::vector<std::string>{"Sheet1", "Sheet2", "Last"}));
  EXPECT_EQ(app->ActiveSheet()->Name(), "Sheet2");
  EXPECT_EQ(book->Worksheets()->Add(*added)->Name(), "Sheet3");
  added->SetName("Sheet4");
  EXPECT_EQ(book->Worksheets()->Add(*first)->Name(), "Sheet5") << "taken names are passed over";
  EXPECT_EQ(app->Selection()->Address(), "$A$1");
  auto other = host.NewWorkbook({"Sheet1"});
  EXPECT_HOST_ERROR(book->Worksheets()->Add(*other->Worksheets()->Item(1)),
                    ErrorKind::kInvalidArgument, "");
}

TEST_F(SheetsTest, CopyCarriesContentAndFormatsAndIsNamedAsTheHostNamesIt) {
  auto first = NewSheet({"Sheet1", "Other"});
  Put(*first, "A1", GridOf({{"h1", "h2"}, {1, 2}}));
  SetCellFormat("Sheet1", 1, 1, Bold());
  first->Rows("2")->SetRowHeight(27);
  auto sheets = book->Worksheets();

  first->Copy(*sheets->Item(2));
  EXPECT_EQ(Names(*sheets), (std::vector<std::string>{"Sheet1", "Other", "Sheet1 (2)"}));
  EXPECT_EQ(app->ActiveSheet()->Name(), "Sheet1 (2)");
  auto copy = sheets->Item(3);
  EXPECT_TRUE(GridsEqual(GridOf({{"h1", "h2"}, {1, 2}}), Get(*copy, "A1:B2")));
  EXPECT_TRUE(FormatAt("Sheet1 (2)", 1, 1).font.bold);
  EXPECT_EQ(HeightAt("Sheet1 (2)", 2), 27);
  copy->RangeAt("A1")->SetValue(host::Value("changed"));
  EXPECT_EQ(One(*first, "A1"), host::Value("h1")) << "the copy stands on its own";

  first->Copy(*sheets->Item(3));
  copy->Copy(*sheets->Item(4));
  EXPECT_EQ(Names(*sheets), (std::vector<std::string>{"Sheet1", "Other", "Sheet1 (2)", "Sheet1 (3)",
                                                      "Sheet1 (4)"}));
}

TEST_F(SheetsTest, ASheetsOwnNamesFollowItThroughInsertsRenamesAndCopies) {
  auto first = NewSheet({"数据", "Other"});
  host.Edit(*book, [](BookData& data) {
    data.defined_names = {{"_xlnm.Print_Area", "'数据'!$A$1:$D$20", 0},
                          {"_xlnm.Print_Area", "Other!$A$1:$B$2", 1},
                          {"Total", "'数据'!$B$9", std::nullopt},
                          {"solver_adj", "'数据'!$C$2", 0, {{"hidden", "1"}}}};
  });
  auto sheets = book->Worksheets();
  sheets->Add(*sheets->Item("Other"));  // after Other: nothing moves
  book->Worksheets()->Item("数据")->Copy(*sheets->Item("数据"));
  first->SetName("账目");
  EXPECT_EQ(Names(*sheets), (std::vector<std::string>{"账目", "数据 (2)", "Other", "Sheet1"}));
  EXPECT_EQ(host.data(*book).defined_names,
            (std::vector<DefinedName>{{"_xlnm.Print_Area", "'账目'!$A$1:$D$20", 0},
                                      {"_xlnm.Print_Area", "Other!$A$1:$B$2", 2},
                                      {"Total", "'账目'!$B$9", std::nullopt},
                                      {"solver_adj", "'账目'!$C$2", 0, {{"hidden", "1"}}},
                                      {"_xlnm.Print_Area", "'数据 (2)'!$A$1:$D$20", 1},
                                      {"solver_adj", "'数据 (2)'!$C$2", 1, {{"hidden", "1"}}}}));
}

TEST_F(SheetsTest, CopyOfALongNameKeepsWithin31Characters) {
  std::string name = Repeat("表", 31);
  auto first = NewSheet({name});
  first->Copy(*first);
  EXPECT_EQ(book->Sheets()->Item(2)->Name(), Repeat("表", 27) + " (2)");
}

TEST_F(SheetsTest, CopyToAnotherWorkbookBringsTheFormats) {
  auto first = NewSheet({"Data"});
  first->RangeAt("A1")->SetValue(host::Value("x"));
  SetCellFormat("Data", 1, 1, Bold());
  auto source_book = book;
  book = host.NewWorkbook({"Data"});
  first->Copy(*book->Worksheets()->Item(1));
  EXPECT_EQ(Names(*book->Worksheets()), (std::vector<std::string>{"Data", "Data (2)"}));
  EXPECT_TRUE(FormatAt("Data (2)", 1, 1).font.bold);
  EXPECT_EQ(app->ActiveWorkbook()->Name(), book->Name());
}

TEST_F(SheetsTest, RenameRefusesWhatTheHostRefuses) {
  auto first = NewSheet({"Sheet1", "Sheet2"});
  for (const std::string& name :
       {std::string(""), std::string("a:b"), std::string("a\\b"), std::string("a/b"),
        std::string("a?b"), std::string("a*b"), std::string("a[b"), std::string("a]b"),
        Repeat("x", 32), Repeat("表", 32), std::string("SHEET2"), std::string("sheet2")}) {
    EXPECT_HOST_ERROR(first->SetName(name), ErrorKind::kNameRefused, "") << name;
    EXPECT_EQ(first->Name(), "Sheet1") << "a refused name changes nothing";
  }
  EXPECT_FALSE(host.changed(*book));
  for (const std::string& name :
       {Repeat("表", 31), Repeat("x", 31), std::string("SHEET1"), std::string("合并表")}) {
    first->SetName(name);
    EXPECT_EQ(first->Name(), name);
  }
  EXPECT_TRUE(host.changed(*book));
}

TEST_F(SheetsTest, GroupsSelectAndPrint) {
  auto first = NewSheet({"A", "B", "C"});
  host.AddChartSheet(*book, "Chart");
  EXPECT_EQ(Names(*app->ActiveWindow()->SelectedSheets()), (std::vector<std::string>{"A"}));

  auto group = book->SheetGroup({std::string("c"), 1});
  EXPECT_EQ(Names(*group), (std::vector<std::string>{"C", "A"}));
  group->Select();
  EXPECT_EQ(app->ActiveSheet()->Name(), "C") << "the first of the group becomes active";
  EXPECT_EQ(Names(*app->ActiveWindow()->SelectedSheets()), (std::vector<std::string>{"A", "C"}));
  book->Sheets()->Item("A")->Activate();
  EXPECT_EQ(Names(*app->ActiveWindow()->SelectedSheets()), (std::vector<std::string>{"A", "C"}))
      << "activating a sheet of the group keeps the group";
  book->Sheets()->Item("B")->Activate();
  EXPECT_EQ(Names(*app->ActiveWindow()->SelectedSheets()), (std::vector<std::string>{"B"}));

  EXPECT_HOST_ERROR(book->SheetGroup({std::string("A"), std::string("Z")}), ErrorKind::kNotFound,
                    "");
  EXPECT_HOST_ERROR(book->SheetGroup({0}), ErrorKind::kNotFound, "");
  EXPECT_HOST_ERROR(book->SheetGroup({5}), ErrorKind::kNotFound, "");

  book->SheetGroup({1, 3})->Select();
  app->ActiveWindow()->SelectedSheets()->PrintOut(2, false);
  book->SheetGroup({2})->PrintPreview();
  book->PrintOut({3, true, std::nullopt});
  book->PrintOut({1, true, true});
  EXPECT_EQ(host.print_log(), (std::vector<std::string>{
                                  "print Book1 [A, C] copies=2 collate=no",
                                  "preview Book1 [B]",
                                  "print Book1 [A, B, C, Chart] copies=3 collate=yes",
                                  "preview Book1 [A, B, C, Chart] copies=1 collate=yes",
                              }));
  EXPECT_HOST_ERROR(book->PrintOut({0, true, std::nullopt}), ErrorKind::kInvalidArgument, "");
}

TEST_F(SheetsTest, SelectingNeedsTheActiveWorkbook) {
  NewSheet({"A", "B"});
  auto first_book = book;
  host.NewWorkbook({"Sheet1"});
  EXPECT_HOST_ERROR(first_book->SheetGroup({1, 2})->Select(), ErrorKind::kHost, "");
  EXPECT_HOST_ERROR(first_book->Sheets()->Item(2)->Select(), ErrorKind::kHost, "");
  first_book->Sheets()->Item(2)->Activate();  // activating brings its workbook forward
  EXPECT_EQ(app->ActiveWorkbook()->Name(), "Book1");
  EXPECT_EQ(app->ActiveSheet()->Name(), "B");
  first_book->SheetGroup({1, 2})->Select();
  EXPECT_EQ(app->ActiveWindow()->SelectedSheets()->Count(), 2);
}

}  // namespace
}  // namespace tallyweave::embedded
