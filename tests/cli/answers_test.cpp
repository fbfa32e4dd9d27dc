// Which flag answers which prompt, and what it answers: the same flag for the
// same kind of question in every command, the prompt told by the command's
// own list and the order it asks in.

#include "cli/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_info.h"
#include "host/host.h"

namespace tallyweave::cli {
namespace {

using embedded::Answer;
using embedded::Prompt;
using embedded::PromptKind;

Prompt InputBox(std::string text, std::string title, std::optional<int> type) {
  Prompt prompt;
  prompt.kind = PromptKind::kInputBox;
  prompt.text = std::move(text);
  prompt.title = std::move(title);
  prompt.input_type = type;
  return prompt;
}

Prompt MessageBox(std::string text, std::string title, int style) {
  Prompt prompt;
  prompt.kind = PromptKind::kMessageBox;
  prompt.text = std::move(text);
  prompt.title = std::move(title);
  prompt.style = style;
  return prompt;
}

Prompt OfKind(PromptKind kind) {
  Prompt prompt;
  prompt.kind = kind;
  return prompt;
}

Answers AllGiven() {
  Answers answers;
  answers.header_rows = 2;
  answers.range = "Sheet1!$A$1:$F$30";
  answers.target = "H1";
  answers.pattern = "张*";
  answers.confirm = true;
  answers.folder = "/data/账目";
  answers.files = std::vector<std::string>{"/a.xlsx", "/b.xlsx"};
  answers.save_changes = host::kAnswerNo;
  return answers;
}

const Prompt kHeaderCount = InputBox("请输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", 1);
const Prompt kHeaderAgain =
    InputBox("输入错误！\r\n\r\n请重新输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", 1);
const Prompt kSubtotalRange = InputBox("请选择：分类汇总的区域", "汇总区域", 8);
const Prompt kSubtotalTarget = InputBox("请选择：放置结果的目标区域", "目标区域", 8);
const Prompt kLookupRange = InputBox("请选择：查询区域", "查询区域", 8);
const Prompt kLookupPattern = InputBox("请选择或输入：查询目标", "查询", std::nullopt);
const Prompt kLookupTarget = InputBox("请选择：放置查询结果的区域", "查询结果", 8);
const Prompt kScopeQuestion = MessageBox("清除所有工作表数据？", "清除表格数据", 305);
const Prompt kDeleteConfirmation =
    MessageBox("是否删除该单元格以下的所有空行或0值行！", "删除所有空行或0值行",
               host::kOkCancel + host::kCritical);
const Prompt kSaveQuestion =
    MessageBox("是否保存对“一月.xlsx”的更改？", "保存", host::kYesNoCancel);

TEST(PromptMatcher, EachCommandsPromptsGetTheFlagsOfItsListInTheOrderItAsks) {
  struct Case {
    const char* what;
    const char* command;
    std::vector<Prompt> shown;
    std::vector<std::optional<Asked>> matched;
  };
  const std::vector<Case> cases = {
      {"the header count and its repeat",
       "merge-sheets",
       {kHeaderCount, kHeaderAgain},
       {Asked::kHeaderRows, Asked::kHeaderRows}},
      {"the range first, the target second",
       "class-sum",
       {kSubtotalRange, kSubtotalTarget},
       {Asked::kRange, Asked::kTarget}},
      {"a range shown again after a refused answer is still the range",
       "class-sum",
       {kSubtotalRange, kSubtotalRange, kSubtotalTarget},
       {Asked::kRange, Asked::kRange, Asked::kTarget}},
      // Titles play no part: a second range prompt is the target whatever it says.
      {"a target titled like a range",
       "class-sum",
       {kSubtotalRange, InputBox("请选择：区域", "汇总区域", 8)},
       {Asked::kRange, Asked::kTarget}},
      {"range, pattern and target",
       "select-lookup",
       {kLookupRange, kLookupPattern, kLookupTarget},
       {Asked::kRange, Asked::kPattern, Asked::kTarget}},
      {"one range prompt",
       "insert-headers",
       {InputBox("请选择：表头区域", "表头区域", 8)},
       {Asked::kRange}},
      {"the scope question",
       "clear-data",
       {kHeaderCount, kScopeQuestion},
       {Asked::kHeaderRows, Asked::kScope}},
      {"the confirmation", "delete-blank-rows", {kDeleteConfirmation}, {Asked::kConfirm}},
      {"the question before each workbook printed",
       "print-books",
       {OfKind(PromptKind::kFolderPicker),
        MessageBox("正在打印：\r\n\r\n1月.xlsx", "批量打印：1月.xlsx", 1),
        MessageBox("正在打印：\r\n\r\n2月.xlsx", "批量打印：2月.xlsx", 1)},
       {Asked::kFolder, Asked::kPrintEach, Asked::kPrintEach}},
      {"folder, header count and a save question for each workbook",
       "merge-books",
       {OfKind(PromptKind::kFolderPicker), kHeaderCount, kSaveQuestion,
        MessageBox("是否保存对“二月.xlsx”的更改？", "保存", host::kYesNoCancel)},
       {Asked::kFolder, Asked::kHeaderRows, Asked::kSaveChanges, Asked::kSaveChanges}},
      {"a prompt the command does not ask", "merge-sheets", {kSubtotalRange}, {std::nullopt}},
      {"a message with OK alone asks nothing",
       "insert-blank-rows",
       {MessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格", host::kOkOnly)},
       {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandInfo* info = FindCommand(c.command);
    ASSERT_NE(info, nullptr);
    PromptMatcher matcher(info->asks);
    std::vector<std::optional<Asked>> matched;
    for (const Prompt& prompt : c.shown) matched.push_back(matcher.Match(prompt));
    EXPECT_EQ(matched, c.matched);
  }
}

TEST(AnswerFlags, EachPromptHasItsFlagAndItsAnswer) {
  struct Case {
    Asked asked;
    Prompt prompt;
    std::string flag;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {Asked::kHeaderRows, kHeaderCount, "--header-rows", Answer::Number(2)},
      {Asked::kRange, kLookupRange, "--range", Answer::Range("Sheet1!$A$1:$F$30")},
      {Asked::kTarget, kLookupTarget, "--target", Answer::Range("H1")},
      {Asked::kPattern, kLookupPattern, "--pattern", Answer::Text("张*")},
      {Asked::kScope, kScopeQuestion, "--all-sheets/--no", Answer::Button(host::kAnswerOk)},
      {Asked::kConfirm, kDeleteConfirmation, "--yes/--no", Answer::Button(host::kAnswerOk)},
      {Asked::kSaveChanges, kSaveQuestion, "--save-changes", Answer::Button(host::kAnswerNo)},
      {Asked::kFolder, OfKind(PromptKind::kFolderPicker), "--folder", Answer::Folder("/data/账目")},
      {Asked::kFiles, OfKind(PromptKind::kOpenFile), "--files",
       Answer::Files({"/a.xlsx", "/b.xlsx"})},
  };
  const Answers given = AllGiven();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(FlagName(c.asked), c.flag);
    std::optional<Answer> answer = AnswerFromFlags(c.asked, c.prompt, given);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, c.answer.value);
    // Without its flag the prompt has no answer, whatever else was given.
    Answers others = given;
    switch (c.asked) {
      case Asked::kHeaderRows:
        others.header_rows.reset();
        break;
      case Asked::kRange:
        others.range.reset();
        break;
      case Asked::kTarget:
        others.target.reset();
        break;
      case Asked::kPattern:
        others.pattern.reset();
        break;
      case Asked::kScope:
      case Asked::kConfirm:
      case Asked::kPrintEach:
        others.confirm.reset();
        break;
      case Asked::kSaveChanges:
        others.save_changes.reset();
        break;
      case Asked::kFolder:
        others.folder.reset();
        break;
      case Asked::kFiles:
        others.files.reset();
        break;
    }
    EXPECT_FALSE(AnswerFromFlags(c.asked, c.prompt, others).has_value());
  }
}

TEST(AnswerFlags, NoAndYesGiveTheButtonsOfTheBoxTheyAnswer) {
  Answers no;
  no.confirm = false;
  Answers yes;
  yes.confirm = true;
  const Prompt ok_cancel = MessageBox("继续？", "确认", host::kOkCancel);
  const Prompt yes_no = MessageBox("继续？", "确认", 4);
  EXPECT_EQ(AnswerFromFlags(Asked::kConfirm, ok_cancel, no)->value,
            Answer::Button(host::kAnswerCancel).value);
  EXPECT_EQ(AnswerFromFlags(Asked::kConfirm, yes_no, yes)->value,
            Answer::Button(host::kAnswerYes).value);
  EXPECT_EQ(AnswerFromFlags(Asked::kConfirm, yes_no, no)->value,
            Answer::Button(host::kAnswerNo).value);
}

}  // namespace
}  // namespace tallyweave::cli
