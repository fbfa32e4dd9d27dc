#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::embedded {
namespace {

using host::ErrorKind;
using testing::BookOf;
using testing::GridOf;
using testing::GridsEqual;

using WorkbooksTest = EngineTest;

constexpr const char* kSaveTitle = "保存";

std::string SaveQuestion(const std::string& name) { return "是否保存对“" + name + "”的更改？"; }

TEST_F(WorkbooksTest, NeverSavedWorkbooksAreNamedByNumber) {
  auto first = host.NewWorkbook();
  auto second = host.NewWorkbook({"a", "b"});
  EXPECT_EQ(first->Name(), "Book1");
  EXPECT_EQ(first->FullName(), "Book1");
  EXPECT_EQ(first->Path(), "");
  EXPECT_EQ(second->Name(), "Book2");
  EXPECT_EQ(app->ActiveWorkbook()->Name(), "Book2");
  EXPECT_EQ(app->ActiveSheet()->Name(), "a");
  EXPECT_EQ(app->Workbooks()->Count(), 2);
  EXPECT_EQ(app->Workbooks()->Item(1)->Name(), "Book1");
  EXPECT_HOST_ERROR(app->Workbooks()->Item(3), ErrorKind::kNotFound, "");
}

TEST_F(WorkbooksTest, OpenGivesNamePathAndFullNameAndActivates) {
  BookData file = BookOf({{"一", GridOf({{"x"}})}, {"二"}});
  file.active_sheet = 1;
  store->Put("/data/账目/一月.xlsx", file);
  store->Put("D:\\账目\\二月.xls", BookOf({{"Sheet1"}}));
  host.NewWorkbook();

  auto opened = app->Workbooks()->Open("/data/账目/一月.xlsx");
  EXPECT_EQ(opened->Name(), "一月.xlsx");
  EXPECT_EQ(opened->Path(), "/data/账目");
  EXPECT_EQ(opened->FullName(), "/data/账目/一月.xlsx");
  EXPECT_EQ(app->ActiveWorkbook()->Name(), "一月.xlsx");
  EXPECT_EQ(app->ActiveSheet()->Name(), "二") << "with the file's active sheet";
  EXPECT_FALSE(host.changed(*opened));

  auto windows = app->Workbooks()->Open("D:\\账目\\二月.xls");
  EXPECT_EQ(windows->Name(), "二月.xls");
  EXPECT_EQ(windows->Path(), "D:\\账目");
  EXPECT_EQ(app->Workbooks()->Count(), 3);
}

TEST_F(WorkbooksTest, OpeningAnOpenFileGivesThatWorkbook) {
  store->Put("/d/a.xlsx", BookOf({{"Sheet1", GridOf({{"saved"}})}}));
  store->Put("/e/a.xlsx", BookOf({{"Sheet1"}}));
  auto opened = app->Workbooks()->Open("/d/a.xlsx");
  opened->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value("unsaved"));
  host.NewWorkbook();
  auto again = app->Workbooks()->Open("/D/A.xlsx");
  EXPECT_EQ(app->Workbooks()->Count(), 2);
  EXPECT_EQ(app->ActiveWorkbook()->FullName(), "/d/a.xlsx");
  EXPECT_EQ(One(*again->Worksheets()->Item(1), "A1"), host::Value("unsaved"));
  EXPECT_HOST_ERROR(app->Workbooks()->Open("/e/a.xlsx"), ErrorKind::kFile, "")
      << "a second workbook of the same name";
  EXPECT_HOST_ERROR(app->Workbooks()->Open("/d/missing.xlsx"), ErrorKind::kNotFound, "");
  EXPECT_EQ(app->Workbooks()->Count(), 2);
}

TEST_F(WorkbooksTest, SaveCopyAsWritesTheCurrentStateAndChangesNothing) {
  store->Put("/d/a.xlsx", BookOf({{"Sheet1", GridOf({{"saved"}})}}));
  auto opened = app->Workbooks()->Open("/d/a.xlsx");
  opened->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value("unsaved"));
  opened->SaveCopyAs("/d/合并表.xlsx");
  EXPECT_EQ(store->Get("/d/合并表.xlsx").sheets[0].rows[0].cells[0].value, host::Value("unsaved"));
  EXPECT_EQ(store->Get("/d/a.xlsx").sheets[0].rows[0].cells[0].value, host::Value("saved"));
  EXPECT_EQ(opened->Name(), "a.xlsx");
  EXPECT_EQ(opened->FullName(), "/d/a.xlsx");
  EXPECT_TRUE(host.changed(*opened));

  auto copy = app->Workbooks()->Open("/d/合并表.xlsx");
  EXPECT_EQ(One(*copy->Worksheets()->Item(1), "A1"), host::Value("unsaved"));
}

// Close() with changes asks; the answer decides.
struct CloseCase {
  int button;  // 6 Yes, 7 No, 2 Cancel
  bool open_after;
  const char* file_after;
};

class CloseQuestionTest : public EngineTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseQuestionTest, TheAnswerDecides) {
  const CloseCase& c = GetParam();
  store->Put("/d/a.xlsx", BookOf({{"Sheet1", GridOf({{"saved"}})}}));
  auto opened = app->Workbooks()->Open("/d/a.xlsx");
  opened->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value("changed"));
  ui->ExpectMessageBox(SaveQuestion("a.xlsx"), kSaveTitle, host::kYesNoCancel, c.button);
  opened->Close();
  EXPECT_EQ(app->Workbooks()->Count(), c.open_after ? 1 : 0);
  EXPECT_EQ(store->Get("/d/a.xlsx").sheets[0].rows[0].cells[0].value, host::Value(c.file_after));
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseQuestionTest,
                         ::testing::Values(CloseCase{host::kAnswerYes, false, "changed"},
                                           CloseCase{host::kAnswerNo, false, "saved"},
                                           CloseCase{host::kAnswerCancel, true, "saved"}),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
                           switch (param.param.button) {
                             case host::kAnswerYes:
                               return std::string("Yes");
                             case host::kAnswerNo:
                               return std::string("No");
                             default:
                               return std::string("Cancel");
                           }
                         });

TEST_F(WorkbooksTest, CloseWithoutQuestions) {
  store->Put("/d/a.xlsx", BookOf({{"Sheet1", GridOf({{"saved"}})}}));
  store->Put("/d/b.xlsx", BookOf({{"Sheet1", GridOf({{"saved"}})}}));
  auto a = app->Workbooks()->Open("/d/a.xlsx");
  auto b = app->Workbooks()->Open("/d/b.xlsx");
  a->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value("changed"));
  b->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value("changed"));
  a->Close(false);
  b->Close(true);
  EXPECT_EQ(store->Get("/d/a.xlsx").sheets[0].rows[0].cells[0].value, host::Value("saved"));
  EXPECT_EQ(store->Get("/d/b.xlsx").sheets[0].rows[0].cells[0].value, host::Value("changed"));

  auto unchanged = app->Workbooks()->Open("/d/a.xlsx");
  unchanged->Close();  // nothing to ask about
  EXPECT_EQ(app->Workbooks()->Count(), 0);
}

TEST_F(WorkbooksTest, SavingANeverSavedWorkbookFails) {
  auto never = host.NewWorkbook();
  never->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value(1));
  ui->ExpectMessageBox(SaveQuestion("Book1"), kSaveTitle, host::kYesNoCancel, host::kAnswerYes);
  EXPECT_HOST_ERROR(never->Close(), ErrorKind::kFile, "");
  EXPECT_HOST_ERROR(never->Close(true), ErrorKind::kFile, "");
  EXPECT_EQ(app->Workbooks()->Count(), 1);
  never->Close(false);
  EXPECT_EQ(app->Workbooks()->Count(), 0);
}

TEST_F(WorkbooksTest, CloseAsksNoOneWithoutAUi) {
  host.SetUi(nullptr);
  auto never = host.NewWorkbook();
  never->Worksheets()->Item(1)->RangeAt("A1")->SetValue(host::Value(1));
  EXPECT_HOST_ERROR(never->Close(), ErrorKind::kHost, "");
  EXPECT_EQ(app->Workbooks()->Count(), 1);
}

TEST_F(WorkbooksTest, AfterACloseTheLastActiveOtherWorkbookIsActive) {
  auto first = host.NewWorkbook({"F"});
  auto second = host.NewWorkbook({"S"});
  auto third = host.NewWorkbook({"T"});
  second->Activate();
  third->Activate();
  auto sheet = second->Worksheets()->Item(1);
  auto cell = sheet->RangeAt("A1");
  third->Close(false);
  EXPECT_EQ(app->ActiveWorkbook()->Name(), "Book2");
  second->Close(false);
  EXPECT_EQ(app->ActiveWorkbook()->Name(), "Book1");
  EXPECT_EQ(app->ActiveSheet()->Name(), "F");
  first->Close(false);

  for (const auto& call : std::vector<std::function<void()>>{
           [&] { app->ActiveWorkbook(); },
           [&] { app->ActiveSheet(); },
           [&] { app->ActiveCell(); },
           [&] { app->Selection(); },
           [&] { app->ActiveWindow(); },
           [&] { app->Worksheets(); },
           [&] { app->Cells(1, 1); },
           [&] { second->Name(); },
           [&] { second->Sheets(); },
           [&] { sheet->Name(); },
           [&] { cell->Value(); },
           [&] { cell->Address(); },
       }) {
    EXPECT_HOST_ERROR(call(), ErrorKind::kNoObject, "");
  }
}

TEST_F(WorkbooksTest, EveryChangeMarksTheWorkbookChanged) {
  store->Put("/d/a.xlsx", BookOf({{"Sheet1", GridOf({{"x"}, {"y"}})}, {"Sheet2"}}));
  auto opened = app->Workbooks()->Open("/d/a.xlsx");
  auto sheet = opened->Worksheets()->Item(1);
  sheet->RangeAt("A1:B2")->Value();
  sheet->UsedRange();
  sheet->RangeAt("B2")->Select();
  opened->Worksheets()->Item(2)->Activate();
  sheet->RangeAt("A1")->Copy();
  EXPECT_FALSE(host.changed(*opened)) << "reading, selecting and copying change nothing";

  for (const auto& change : std::vector<std::function<void()>>{
           [&] { sheet->RangeAt("C3")->SetValue(host::Value(1)); },
           [&] { sheet->Row(1)->Insert(); },
           [&] { sheet->Row(1)->Delete(); },
           [&] { sheet->Rows("1:2")->SetRowHeight(20); },
           [&] { sheet->RangeAt("A1")->SetBorderLineStyle(host::LineStyle::kContinuous); },
           [&] { sheet->SetName("Renamed"); },
           [&] { opened->Worksheets()->Add(*sheet); },
           [&] { sheet->Copy(*sheet); },
       }) {
    opened->Close(true);
    opened = app->Workbooks()->Open("/d/a.xlsx");
    sheet = opened->Worksheets()->Item(1);
    ASSERT_FALSE(host.changed(*opened));
    change();
    EXPECT_TRUE(host.changed(*opened));
  }
}

std::vector<std::string> Found(host::Platform& platform, const std::string& pattern) {
  std::vector<std::string> names;
  auto search = platform.FindFiles(pattern);
  for (std::string name = search->Next(); !name.empty(); name = search->Next()) {
    names.push_back(name);
  }
  return names;
}

// Over a memory store the folder search lists the store's files, so that
// what it finds can be opened.
TEST_F(WorkbooksTest, TheFolderSearchSeesTheStoresFiles) {
  for (const char* path : {"/d/a.xlsx", "/d/B.XLSX", "/d/x.xls", "/d/notes.txt", "/d/.hidden.xls",
                           "/d/sub/c.xls", "/e/d.xls", "D:\\账目\\一月.xlsx"}) {
    store->Put(path, BookOf({{"Sheet1"}}));
  }
  EXPECT_EQ(Found(host.platform(), "/d/*.xls"),
            (std::vector<std::string>{"B.XLSX", "a.xlsx", "x.xls"}));
  EXPECT_EQ(Found(host.platform(), "/D/*.txt"), (std::vector<std::string>{"notes.txt"}));
  EXPECT_EQ(Found(host.platform(), "d:\\账目\\*.xls*"), (std::vector<std::string>{"一月.xlsx"}));
  EXPECT_TRUE(Found(host.platform(), "/nowhere/*.xls").empty());
  for (const std::string& name : Found(host.platform(), "/d/*.xls")) {
    app->Workbooks()->Open("/d/" + name);
  }
  EXPECT_EQ(app->Workbooks()->Count(), 3);
}

}  // namespace
}  // namespace tallyweave::embedded
