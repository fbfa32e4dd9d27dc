// Commands run through Connect on the embedded host.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "addin/connect.h"
#include "fakes.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"

namespace tallyweave::addin {
namespace {

using embedded::Answer;
using fakes::Show;

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : host_(Options(ui_)), connect_(host_.platform()) {
    EXPECT_TRUE(connect_.OnConnection(host_.application()).ok());
  }

  static embedded::EmbeddedOptions Options(const std::shared_ptr<embedded::ScriptedUi>& ui) {
    embedded::EmbeddedOptions options;
    options.ui = ui;
    return options;
  }

  // The header prompt of the sheet merge, answered with a header count of 1.
  void ExpectHeaderPrompt() {
    ui_->ExpectInputBox("请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", host::Value(1), 1,
                        Answer::Number(1));
  }

  // Two sheets of one header row and one data row each.
  host::WorkbookPtr TwoSheetBook() {
    host::WorkbookPtr book = host_.NewWorkbook({"一", "二"});
    host::SheetsPtr sheets = book->Worksheets();
    const char* rows[] = {"甲", "乙"};
    for (int i = 1; i <= 2; ++i) {
      host::SheetPtr sheet = sheets->Item(i);
      sheet->Cells(1, 1)->SetValue("名称");
      sheet->Cells(1, 2)->SetValue("数量");
      sheet->Cells(2, 1)->SetValue(rows[i - 1]);
      sheet->Cells(2, 2)->SetValue(i);
    }
    return book;
  }

  static host::Value CellOf(host::Sheet& sheet, int row, int column) {
    return std::get<host::Value>(sheet.Cells(row, column)->Value());
  }

  // The merge table that MergeSheets leaves after TwoSheetBook.
  static void ExpectMerged(host::Workbook& book) {
    host::SheetsPtr sheets = book.Worksheets();
    ASSERT_EQ(sheets->Count(), 3);
    host::SheetPtr merged = sheets->Item(3);
    EXPECT_EQ(merged->Name(), "合并表");
    EXPECT_EQ(CellOf(*merged, 1, 1), host::Value("名称"));
    EXPECT_EQ(CellOf(*merged, 2, 1), host::Value("甲"));
    EXPECT_EQ(CellOf(*merged, 2, 2), host::Value(1));
    EXPECT_EQ(CellOf(*merged, 3, 1), host::Value("乙"));
    EXPECT_EQ(CellOf(*merged, 3, 2), host::Value(2));
    EXPECT_EQ(CellOf(*merged, 4, 1), host::Value());
  }

  std::shared_ptr<embedded::ScriptedUi> ui_ = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedHost host_;
  Connect connect_;
};

TEST_F(DispatchTest, EveryRoadToCommand2RunsTheSheetMerge) {
  bool cancel_default = false;
  const std::vector<fakes::Road> roads = fakes::RoadsTo(
      connect_, "SumSheets", [&] { return connect_.SumSheets(); }, "sumsheets", 2, cancel_default);
  for (const fakes::Road& road : roads) {
    SCOPED_TRACE(road.name);
    host::WorkbookPtr book = TwoSheetBook();
    ExpectHeaderPrompt();

    CallResult result = road.call();

    EXPECT_TRUE(result.ok()) << Show(result);
    EXPECT_TRUE(ui_->Done()) << ui_->Report();
    ExpectMerged(*book);
  }
  EXPECT_TRUE(cancel_default);
}

TEST_F(DispatchTest, CommandFailingAtItsFirstHostCallReturnsTheFailureAndConnectGoesOn) {
  // No workbook is open: the merge asks its prompt, then fails on the workbook.
  ExpectHeaderPrompt();
  CallResult ribbon = connect_.SumSheets();
  ExpectHeaderPrompt();
  bool cancel_default = false;
  CallResult click = connect_.ClassicClick(2, cancel_default);

  for (const CallResult& result : {ribbon, click}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), host::ErrorKind::kNoObject) << result.error().what();
  }
  EXPECT_FALSE(cancel_default);
  EXPECT_TRUE(ui_->Done()) << ui_->Report();

  host::WorkbookPtr book = TwoSheetBook();
  ExpectHeaderPrompt();
  CallResult next = connect_.ClassicClick(2, cancel_default);
  EXPECT_TRUE(next.ok()) << Show(next);
  EXPECT_TRUE(cancel_default);
  ExpectMerged(*book);
}

TEST_F(DispatchTest, CommandNotInThisBuildLeavesTheHostAloneAndTheNextCommandRuns) {
  host::WorkbookPtr book = TwoSheetBook();

  CallResult result = connect_.PrintAllBooks();

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), host::ErrorKind::kNotAvailable);
  EXPECT_TRUE(ui_->asked().empty());
  EXPECT_EQ(book->Worksheets()->Count(), 2);

  ExpectHeaderPrompt();
  CallResult next = connect_.SumSheets();
  EXPECT_TRUE(next.ok()) << Show(next);
  ExpectMerged(*book);
}

// The host hands the user's next press in while the merge yields: every road
// to a command is refused with a beep and runs nothing, not even a prompt,
// and the merge goes on to its normal end.
TEST_F(DispatchTest, ACommandArrivingWhileOneRunsIsRefusedWithABeep) {
  struct Road {
    const char* name;
    std::function<CallResult(Connect&, bool&)> call;
  };
  const Road roads[] = {
      {"the same ribbon callback", [](Connect& c, bool&) { return c.InvokeCallback("SumSheets"); }},
      {"another command", [](Connect& c, bool&) { return c.SumClass1(); }},
      {"a toolbar click", [](Connect& c, bool& cancel) { return c.ClassicClick(2, cancel); }},
      {"the print dialog", [](Connect& c, bool&) { return c.PrintAllBooks(); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    host::WorkbookPtr book = TwoSheetBook();
    ExpectHeaderPrompt();
    std::optional<CallResult> inner;
    bool cancel_default = false;
    std::uint64_t calls_before = 0;
    std::uint64_t calls_after = 0;
    host_.SetYieldHook([&] {
      if (inner) return;
      calls_before = host_.calls().Total();
      inner = road.call(connect_, cancel_default);
      calls_after = host_.calls().Total();
    });
    const std::uint64_t beeps = host_.calls().Of("Platform.Beep");

    CallResult outer = connect_.SumSheets();

    host_.SetYieldHook(nullptr);
    EXPECT_TRUE(outer.ok()) << Show(outer);
    ASSERT_TRUE(inner.has_value()) << "the merge yields";
    ASSERT_FALSE(inner->ok());
    EXPECT_EQ(inner->error().kind(), host::ErrorKind::kBusy) << inner->error().what();
    EXPECT_EQ(calls_after - calls_before, 1u) << "the beep and nothing else";
    EXPECT_EQ(host_.calls().Of("Platform.Beep") - beeps, 1u);
    EXPECT_FALSE(cancel_default) << "a refused click leaves the built-in action to the host";
    EXPECT_TRUE(ui_->Done()) << ui_->Report();
    ExpectMerged(*book);
    book->Close(false);
  }
  // Once the merge has returned, the next command runs again.
  host::WorkbookPtr book = TwoSheetBook();
  ExpectHeaderPrompt();
  CallResult next = connect_.SumSheets();
  EXPECT_TRUE(next.ok()) << Show(next);
  ExpectMerged(*book);
}

// Disconnected while the merge yields: the merge keeps the application it
// started with to its end, and the add-in holds none afterwards, so the next
// press fails for want of one.
TEST_F(DispatchTest, DisconnectionWhileACommandRunsTakesEffectWhenItReturns) {
  host::WorkbookPtr book = TwoSheetBook();
  ExpectHeaderPrompt();
  const std::weak_ptr<host::Application> application = connect_.application();
  bool disconnected = false;
  host_.SetYieldHook([&] {
    if (disconnected) return;
    connect_.OnDisconnection();
    disconnected = true;
  });

  CallResult result = connect_.SumSheets();

  host_.SetYieldHook(nullptr);
  EXPECT_TRUE(disconnected);
  EXPECT_TRUE(result.ok()) << Show(result);
  ExpectMerged(*book);
  EXPECT_EQ(connect_.application(), nullptr);
  EXPECT_FALSE(connect_.running());
  CallResult next = connect_.SumSheets();
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().kind(), host::ErrorKind::kNoObject) << next.error().what();
}

}  // namespace
}  // namespace tallyweave::addin
