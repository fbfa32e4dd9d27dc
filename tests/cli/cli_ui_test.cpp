// The command line's prompts on the embedded host: flags, the terminal, and
// the errors that end a run instead of asking for ever.

#include "cli/cli_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "cli/command_info.h"
#include "cli/errors.h"
#include "host/embedded/embedded_host.h"
#include "host/host.h"

namespace tallyweave::cli {
namespace {

using ::testing::HasSubstr;

// The host with the prompts of one command, by its alias.
struct Bench {
  Bench(const char* command, Answers answers, const std::string& typed, bool interactive)
      : in(typed) {
    host.NewWorkbook({"Sheet1"});
    host.SetUi(std::make_shared<CliUi>(FindCommand(command)->asks, std::move(answers), in, shown,
                                       interactive));
  }
  host::Application& app() { return *host.application(); }

  std::istringstream in;
  std::ostringstream shown;
  embedded::EmbeddedHost host;
};

host::InputBoxRequest RangeRequest() {
  return {"请选择：查询区域", "查询区域", host::Value("$A$1"), 8};
}

TEST(CliUi, ARangeFlagTheHostRefusesEndsTheRunNamingTheFlag) {
  Answers answers;
  answers.range = "不是区域";
  Bench bench("select-lookup", answers, "", false);
  try {
    bench.app().InputBox(RangeRequest());
    FAIL() << "the refused answer was taken";
  } catch (const UsageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("--range 不是区域"));
    EXPECT_THAT(error.what(), HasSubstr("“查询区域”"));
  }
}

TEST(CliUi, ARangeFlagTheHostTakesGivesThatRange) {
  Answers answers;
  answers.range = "B2:C3";
  Bench bench("select-lookup", answers, "", false);
  host::InputAnswer answer = bench.app().InputBox(RangeRequest());
  ASSERT_TRUE(std::holds_alternative<host::RangePtr>(answer));
  EXPECT_EQ(std::get<host::RangePtr>(answer)->Address(), "$B$2:$C$3");
}

TEST(CliUi, TheTerminalAnswersAsTheUserTypes) {
  struct Case {
    const char* what;
    const char* command;
    int style;
    std::string typed;
    int button;
  };
  const std::vector<Case> cases = {
      {"OK", "clear-data", host::kOkCancel, "y\n", host::kAnswerOk},
      {"Cancel of a question the command goes on after", "clear-data", host::kOkCancel, "n\n",
       host::kAnswerCancel},
      {"asked again until it is an answer", "clear-data", host::kOkCancel, "也许\ny\n",
       host::kAnswerOk},
      {"Cancel of the question before a workbook is printed", "print-books", host::kOkCancel, "n\n",
       host::kAnswerCancel},
      {"the save question: no", "merge-books", host::kYesNoCancel, "n\n", host::kAnswerNo},
      {"the save question: cancel keeps the workbook open", "merge-books", host::kYesNoCancel,
       "c\n", host::kAnswerCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(c.command, Answers{}, c.typed, true);
    EXPECT_EQ(bench.host.platform().MessageBox("清除所有工作表数据？", "清除表格数据", c.style),
              c.button);
    EXPECT_THAT(bench.shown.str(), HasSubstr("【清除表格数据】\n清除所有工作表数据？\n"));
  }
}

TEST(CliUi, ACancelEndsTheCommandAtThePrompt) {
  Answers no;
  no.confirm = false;
  struct Case {
    const char* what;
    const char* command;
    Answers answers;
    std::string typed;
    bool interactive;
  };
  const std::vector<Case> cases = {
      {"end of input", "clear-data", Answers{}, "", true},
      {"Esc", "clear-data", Answers{}, "\x1b\n", true},
      {"end of input at a prompt the command does not list", "merge-books", Answers{}, "", true},
      {"Cancel of a confirmation typed", "delete-blank-rows", Answers{}, "n\n", true},
      {"Cancel of a confirmation from --no", "delete-blank-rows", no, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench(c.command, c.answers, c.typed, c.interactive);
    try {
      bench.host.platform().MessageBox("是否删除该单元格以下的所有空行或0值行！",
                                       "删除所有空行或0值行", host::kOkCancel);
      FAIL() << "the command went on after a cancel";
    } catch (const Cancelled& cancelled) {
      EXPECT_STREQ(cancelled.what(), "“删除所有空行或0值行”");
    }
  }
}

TEST(CliUi, EndOfInputAtAnInputBoxCancels) {
  Bench bench("select-lookup", Answers{}, "", true);
  EXPECT_THROW(bench.app().InputBox(RangeRequest()), Cancelled);
}

TEST(CliUi, NoAnswersTheScopeQuestionWithCancel) {
  Answers no;
  no.confirm = false;
  Bench bench("clear-data", no, "", false);
  EXPECT_EQ(bench.host.platform().MessageBox("清除所有工作表数据？", "清除表格数据", 305),
            host::kAnswerCancel);
}

TEST(CliUi, ATypedRangeIsTakenAndARefusedOneAskedAgain) {
  Bench bench("select-lookup", Answers{}, "不是区域\n\n", true);
  host::InputAnswer answer = bench.app().InputBox(RangeRequest());
  ASSERT_TRUE(std::holds_alternative<host::RangePtr>(answer));
  // The second line is empty: the default, the selection $A$1.
  EXPECT_EQ(std::get<host::RangePtr>(answer)->Address(), "$A$1");
  EXPECT_THAT(bench.shown.str(), HasSubstr("默认 $A$1"));
}

TEST(CliUi, ATypedNumberThatIsNoneIsSaidSoAndAskedAgain) {
  Bench bench("merge-sheets", Answers{}, "两行\n2\n", true);
  host::InputAnswer answer =
      bench.app().InputBox({"请输入表头行数", "表头行数", host::Value(1), 1});
  ASSERT_TRUE(std::holds_alternative<double>(answer));
  EXPECT_EQ(std::get<double>(answer), 2);
  EXPECT_THAT(bench.shown.str(), HasSubstr("“两行”不是数，请输入一个数\n"));
}

TEST(CliUi, AMessageWithOnlyOkIsShownAndAcknowledgedWithoutATerminal) {
  Bench bench("insert-blank-rows", Answers{}, "", false);
  EXPECT_EQ(bench.host.platform().MessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格",
                                             host::kOkOnly),
            host::kAnswerOk);
  EXPECT_EQ(bench.shown.str(), "【选择：单元格】请将鼠标放在表格中某个单元格内\n");
}

TEST(CliUi, AFolderPickerWithoutAnswerOffATerminalNamesItsFlag) {
  Bench bench("merge-books", Answers{}, "", false);
  try {
    bench.app().PickFolder();
    FAIL() << "a folder was chosen without an answer";
  } catch (const UsageError& error) {
    EXPECT_THAT(error.what(), HasSubstr("--folder"));
  }
}

}  // namespace
}  // namespace tallyweave::cli
