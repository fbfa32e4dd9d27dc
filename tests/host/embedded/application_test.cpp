#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::embedded {
namespace {

using host::ErrorKind;
using testing::GridOf;
using testing::GridsEqual;

using ApplicationTest = EngineTest;

TEST_F(ApplicationTest, FlagsAndVersion) {
  EXPECT_TRUE(host.screen_updating());
  EXPECT_TRUE(host.visible());
  app->SetScreenUpdating(false);
  app->SetVisible(false);
  EXPECT_FALSE(host.screen_updating());
  EXPECT_FALSE(host.visible());
  EXPECT_EQ(app->Version(), "16.0");
  host.SetVersion("11.0");
  EXPECT_EQ(app->Version(), "11.0");
  EXPECT_EQ(host.platform().PathSeparator(), '/');
}

TEST_F(ApplicationTest, WorksheetFunctions) {
  EXPECT_TRUE(app->IsNumber(host::Value(0)));
  EXPECT_TRUE(app->IsNumber(host::Value(host::Date{1})));
  EXPECT_FALSE(app->IsNumber(host::Value("5")));
  EXPECT_FALSE(app->IsNumber(host::Value(true)));
  EXPECT_FALSE(app->IsNumber(host::Value()));

  host::Grid table = GridOf({{"a", 1, 2}, {"b", 3, 4}});
  EXPECT_TRUE(GridsEqual(GridOf({{"a", "b"}, {1, 3}, {2, 4}}), app->Transpose(table)));
  EXPECT_TRUE(GridsEqual(GridOf({{"b", 3, 4}}), app->Index(table, 2, 0)));
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {3}}), app->Index(table, 0, 2)));
  EXPECT_TRUE(GridsEqual(GridOf({{4}}), app->Index(table, 2, 3)));
  EXPECT_TRUE(GridsEqual(table, app->Index(table, 0, 0)));
  EXPECT_TRUE(GridsEqual(GridOf({{"b", 3, 4}}), app->Index(table, 2.9, 0))) << "whole part";
  for (auto [row, column] : {std::pair{3.0, 0.0}, {0.0, 4.0}, {-1.0, 0.0}, {1.0, -0.5}}) {
    EXPECT_HOST_ERROR(app->Index(table, row, column), ErrorKind::kInvalidArgument, "")
        << row << ", " << column;
  }
}

TEST_F(ApplicationTest, InputBoxForANumberAsksAgainUntilItGetsOne) {
  NewSheet();
  ui->ExpectInputBox("How many?", "Count", host::Value(1), 1, Answer::Text("three"))
      .ExpectInputBox("How many?", "Count", host::Value(1), 1, Answer::Range("Sheet1!A1"))
      .ExpectInputBox("How many?", "Count", host::Value(1), 1, Answer::Text(" 12.5 "));
  host::InputAnswer answer = app->InputBox({"How many?", "Count", host::Value(1), 1});
  ASSERT_TRUE(std::holds_alternative<double>(answer));
  EXPECT_EQ(std::get<double>(answer), 12.5);
  EXPECT_EQ(host.calls().Of("Application.InputBox"), 1u) << "one call, however often it asks";

  ui->ExpectInputBox("n", "", std::nullopt, 1, Answer::Number(-1));
  EXPECT_EQ(std::get<double>(app->InputBox({"n", "", std::nullopt, 1})), -1);

  book->Worksheets()->Item(1)->RangeAt("B2")->SetValue(host::Value(7));
  ui->ExpectInputBox("n", "", std::nullopt, 1, Answer::Range("$B$2"));
  EXPECT_EQ(std::get<double>(app->InputBox({"n", "", std::nullopt, 1})), 7)
      << "a picked cell counts with its number";

  ui->ExpectInputBox("n", "", std::nullopt, 1, Answer::Cancelled());
  EXPECT_TRUE(host::IsCancel(app->InputBox({"n", "", std::nullopt, 1})));
}

TEST_F(ApplicationTest, InputBoxForARangeResolvesOnTheActiveWorkbook) {
  NewSheet({"Sheet1", "My Sheet"});
  struct Case {
    Answer answer;
    const char* sheet;
    const char* address;
  };
  for (const Case& c : {
           Case{Answer::Range("Sheet1!$A$1:$F$30"), "Sheet1", "$A$1:$F$30"},
           Case{Answer::Range("'My Sheet'!B2"), "My Sheet", "$B$2"},
           Case{Answer::Range("$B$2"), "Sheet1", "$B$2"},
           Case{Answer::Text("b2:c3"), "Sheet1", "$B$2:$C$3"},
           Case{Answer::Range("[Book1]my sheet!2:3"), "My Sheet", "$2:$3"},
       }) {
    ui->ExpectInputBox("pick", "Range", host::Value("$A$1"), 8, c.answer);
    host::InputAnswer answer = app->InputBox({"pick", "Range", host::Value("$A$1"), 8});
    ASSERT_TRUE(std::holds_alternative<host::RangePtr>(answer)) << c.address;
    host::RangePtr range = std::get<host::RangePtr>(answer);
    EXPECT_EQ(range->Parent()->Name(), c.sheet);
    EXPECT_EQ(range->Address(), c.address);
  }

  ui->ExpectInputBox("pick", "", std::nullopt, 8, Answer::Range("Nowhere!A1"))
      .ExpectInputBox("pick", "", std::nullopt, 8, Answer::Text("not a range"))
      .ExpectInputBox("pick", "", std::nullopt, 8, Answer::Number(5))
      .ExpectInputBox("pick", "", std::nullopt, 8, Answer::Cancelled());
  EXPECT_TRUE(host::IsCancel(app->InputBox({"pick", "", std::nullopt, 8})));
}

TEST_F(ApplicationTest, InputBoxWithoutATypeGivesText) {
  NewSheet();
  ui->ExpectInputBox("pattern", "Find", std::nullopt, std::nullopt, Answer::Text("ab*"))
      .ExpectInputBox("pattern", "Find", std::nullopt, std::nullopt, Answer::Number(12.5))
      .ExpectInputBox("pattern", "Find", std::nullopt, std::nullopt, Answer::Range("$C$3"))
      .ExpectInputBox("pattern", "Find", std::nullopt, std::nullopt, Answer::Text(""));
  for (const char* expected : {"ab*", "12.5", "$C$3", ""}) {
    host::InputAnswer answer = app->InputBox({"pattern", "Find", std::nullopt, std::nullopt});
    ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << expected;
    EXPECT_EQ(std::get<std::string>(answer), expected);
  }
}

TEST_F(ApplicationTest, InputBoxRefusesOtherTypes) {
  for (int type : {0, 2, 4, 9}) {
    EXPECT_HOST_ERROR(app->InputBox({"p", "t", std::nullopt, type}), ErrorKind::kInvalidArgument,
                      "")
        << type;
  }
  EXPECT_TRUE(ui->asked().empty());
}

TEST_F(ApplicationTest, OtherPrompts) {
  ui->ExpectMessageBox("清除所有工作表数据？", "清除表格数据", 305, host::kAnswerOk)
      .Expect(Prompt{PromptKind::kMessageBox, "q", "", std::nullopt, std::nullopt, 1, false},
              Answer::Cancelled())
      .ExpectFolderPicker(Answer::Folder("D:\\账目"))
      .ExpectFolderPicker(Answer::Cancelled())
      .ExpectOpenFile("Excel Files (*.xls), *.xls", "", true,
                      Answer::Files({"D:\\a\\1.xls", "D:\\a\\2.xls"}))
      .ExpectOpenFile("Excel Files (*.xls), *.xls", "", true, Answer::Cancelled());
  EXPECT_EQ(host.platform().MessageBox("清除所有工作表数据？", "清除表格数据", 305), 1);
  EXPECT_EQ(host.platform().MessageBox("q", "", host::kOkCancel), host::kAnswerCancel);
  EXPECT_EQ(app->PickFolder(), "D:\\账目");
  EXPECT_EQ(app->PickFolder(), std::nullopt);
  EXPECT_EQ(app->GetOpenFilename({"Excel Files (*.xls), *.xls", "", true}),
            (std::vector<std::string>{"D:\\a\\1.xls", "D:\\a\\2.xls"}));
  EXPECT_EQ(app->GetOpenFilename({"Excel Files (*.xls), *.xls", "", true}), std::nullopt);
}

TEST_F(ApplicationTest, WithoutAUiEveryPromptFails) {
  host.SetUi(nullptr);
  NewSheet();
  for (const auto& call : std::vector<std::function<void()>>{
           [&] {
             app->InputBox({"p", "t", std::nullopt, 1});
           },
           [&] { app->PickFolder(); },
           [&] { app->GetOpenFilename({}); },
           [&] { host.platform().MessageBox("m", "t", 0); },
       }) {
    EXPECT_HOST_ERROR(call(), ErrorKind::kHost, "");
  }
}

TEST_F(ApplicationTest, EverySeamCallIsCounted) {
  auto sheet = NewSheet();
  host.calls().Reset();
  int yields = 0;
  host.SetYieldHook([&] { ++yields; });
  sheet->UsedRange()->Value();
  sheet->Cells(1, 1)->SetValue(host::Value(1));
  sheet->Cells(1, 2)->SetValue(host::Value(2));
  book->Sheets()->Item(1);
  host.platform().Yield();
  host.platform().Yield();
  EXPECT_EQ(yields, 2);
  EXPECT_EQ(host.calls().All(), (std::map<std::string, std::uint64_t>{
                                    {"Platform.Yield", 2},
                                    {"Range.SetValue", 2},
                                    {"Range.Value", 1},
                                    {"Sheet.Cells", 2},
                                    {"Sheet.UsedRange", 1},
                                    {"Sheets.Item", 1},
                                    {"Workbook.Sheets", 1},
                                }));
  EXPECT_EQ(host.calls().Of("Range.SetValue"), 2u);
  EXPECT_EQ(host.calls().Of("Range.Delete"), 0u);
  EXPECT_EQ(host.calls().Total(), 10u);
  EXPECT_HOST_ERROR(sheet->Cells(0, 1), ErrorKind::kInvalidArgument, "");
  EXPECT_EQ(host.calls().Of("Sheet.Cells"), 3u) << "a failing call is a call";
  host.calls().Reset();
  EXPECT_EQ(host.calls().Total(), 0u);
}

}  // namespace
}  // namespace tallyweave::embedded
