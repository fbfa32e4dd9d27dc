// The print dialog's six modes, printed and previewed, over IDispatch
// against the fake host and in process on the embedded host: both print the
// same pages after the same prompts, and the fake host records the calls
// each mode makes of it (UpdateLinks only for the sheets of a folder's
// files, every workbook the run opened closed unsaved, the one open before
// left open).

#include <gtest/gtest.h>

#include "tests/windows/windows_first.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/com/excel_host.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_forms.h"
#include "host/embedded/ui.h"
#include "print/print_dialog.h"
#include "tests/support/workbook.h"
#include "tests/windows/fake_excel.h"

namespace tallyweave {
namespace {

using embedded::FormUser;
using fake_excel::FakeExcel;
using print::BookRange;
using print::Content;
using Lines = std::vector<std::string>;

const std::string kFolder = "C:\\账目\\";
const std::string kOpen = kFolder + "1月.xlsx";  // open and active when the run starts
const std::string kSecond = kFolder + "2月.xlsx";
const std::string kThird = kFolder + "3月.xlsx";

std::shared_ptr<embedded::MemoryStore> Files() {
  auto store = std::make_shared<embedded::MemoryStore>();
  store->Put(kOpen, testing::BookOf({{"Sheet1"}, {"Sheet2"}, {"Sheet3"}}));
  store->Put(kSecond, testing::BookOf({{"Sheet3"}, {"汇总"}}));
  store->Put(kThird, testing::BookOf({{"汇总"}, {"Sheet1"}, {"Sheet2"}, {"Sheet4"}}));
  return store;
}

// The user's answers: OK to every message box, the three files (the open
// one among them) to the open-file dialog. Every prompt is kept.
class Answers final : public embedded::Ui {
 public:
  Lines asked;
  embedded::Answer Ask(const embedded::Prompt& prompt) override {
    asked.push_back(embedded::Describe(prompt));
    if (prompt.kind == embedded::PromptKind::kOpenFile) {
      return embedded::Answer::Files({kThird, kOpen, kSecond});
    }
    return embedded::Answer::Button(host::kAnswerOk);
  }
};

struct Mode {
  BookRange range;
  Content content;
  bool preview;
};

// The showings of one mode: the range, the content (sheets 2 to 3), then 确
// 定 or 预 览; a preview brings the dialog back, which is then cancelled.
void Script(embedded::ScriptedForms& forms, const Mode& mode) {
  const auto run = [mode](FormUser& u) {
    if (mode.content == Content::kWholeBook) u.Click("整个工作薄");
    if (mode.content == Content::kSpecifiedSheets) {
      u.Click("指定工作表");
      u.Type("FirstSht", "2");
      u.Type("EndSht", "3");
    }
    u.Type("份数", "2");
    u.Click(mode.preview ? "CommandButton1" : "CommandButton2");
  };
  if (mode.range == BookRange::kChosenBooks) {
    // The choice of files hides the dialog and shows it again.
    forms.ExpectShow([](FormUser& u) { u.Click("选择工作薄"); });
  }
  forms.ExpectShow(run);
  if (mode.preview) forms.ExpectShow([](FormUser& u) { u.Click("CommandButton3"); });
}

struct Outcome {
  Lines printed;
  Lines asked;
  Lines calls;  // the fake host's record; empty in process
};

// The active workbook, with Sheet1 and Sheet3 selected in its window.
void OpenActive(host::Application& app) {
  app.Workbooks()
      ->Open(kOpen)
      ->SheetGroup({std::string("Sheet1"), std::string("Sheet3")})
      ->Select();
}

Outcome InProcess(const Mode& mode) {
  auto answers = std::make_shared<Answers>();
  auto forms = std::make_shared<embedded::ScriptedForms>();
  Script(*forms, mode);
  embedded::EmbeddedOptions options;
  options.store = Files();
  options.ui = answers;
  options.path_separator = '\\';
  options.forms = forms;
  embedded::EmbeddedHost host(options);
  OpenActive(*host.application());
  print::ShowPrintDialog(*host.application(), host.platform());
  EXPECT_TRUE(forms->Done()) << forms->Report();
  return {host.print_log(), answers->asked, {}};
}

Outcome OverDispatch(const Mode& mode) {
  auto answers = std::make_shared<Answers>();
  auto forms = std::make_shared<embedded::ScriptedForms>();
  Script(*forms, mode);
  FakeExcel excel("16.0", Files());
  excel.engine().SetUi(answers);
  excel.engine().SetForms(forms);
  const auto app = com::MakeExcelApplication(excel.application());
  OpenActive(*app);
  excel.ClearPrintCalls();
  print::ShowPrintDialog(*app, excel.engine().platform());
  EXPECT_TRUE(forms->Done()) << forms->Report();
  EXPECT_TRUE(excel.violations().empty())
      << (excel.violations().empty() ? "" : excel.violations().front());
  return {excel.engine().print_log(), answers->asked, excel.print_calls()};
}

TEST(PrintModes, OverDispatchAsInProcess) {
  const BookRange ranges[] = {BookRange::kAllBooks, BookRange::kChosenBooks};
  const Content contents[] = {Content::kWholeBook, Content::kSelectedSheets,
                              Content::kSpecifiedSheets};
  for (const BookRange range : ranges) {
    for (const Content content : contents) {
      for (const bool preview : {false, true}) {
        const Mode mode{range, content, preview};
        SCOPED_TRACE(std::string(print::ModeText(range, content)) +
                     (preview ? "preview" : "print"));
        const Outcome local = InProcess(mode);
        const Outcome remote = OverDispatch(mode);
        EXPECT_EQ(remote.printed, local.printed);
        EXPECT_EQ(remote.asked, local.asked);
        EXPECT_FALSE(remote.printed.empty()) << "every mode prints something";

        // What the fake host was asked: the folder's files opened without
        // updating links only for their sheets, the one open before taken as
        // it is and left open, every other workbook closed unsaved.
        const bool sheets_of_folder =
            range == BookRange::kAllBooks && content != Content::kWholeBook;
        int opens = 0, closes = 0;
        for (const std::string& call : remote.calls) {
          if (call.rfind("Workbooks.Open ", 0) == 0) {
            ++opens;
            EXPECT_EQ(call.find(" UpdateLinks=0") != std::string::npos, sheets_of_folder) << call;
            EXPECT_EQ(call.find(kOpen), std::string::npos)
                << "the open workbook is not opened again";
          }
          if (call.rfind("Workbook.Close ", 0) == 0) {
            ++closes;
            EXPECT_NE(call.find(" SaveChanges=False"), std::string::npos) << call;
            EXPECT_EQ(call.find("1月.xlsx"), std::string::npos) << "the open workbook stays open";
          }
          if (call.rfind("Workbook.PrintOut ", 0) == 0 || call.rfind("Sheets.PrintOut ", 0) == 0) {
            EXPECT_NE(call.find("Copies=2"), std::string::npos) << call;
          }
        }
        EXPECT_EQ(opens, 2) << "the two files that were not open";
        EXPECT_EQ(closes, 2);
      }
    }
  }
}

}  // namespace
}  // namespace tallyweave
