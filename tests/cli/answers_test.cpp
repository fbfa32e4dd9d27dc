// Which flag answers which prompt, and what it answers: the same flag for the
// same kind of question in every command.

#include "cli/answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(AnswerFlags, EachPromptOfTheCommandsHasItsFlagAndItsAnswer) {
  struct Case {
    const char* what;
    Prompt prompt;
    std::string flag;
    Answer answer;
  };
  const std::vector<Case> cases = {
      {"header count", InputBox("请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", 1),
       "--header-rows", Answer::Number(2)},
      {"repeated header count",
       InputBox("输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号", "表头行数", 1),
       "--header-rows", Answer::Number(2)},
      {"subtotal range", InputBox("请选择：分类汇总的区域", "汇总区域", 8), "--range",
       Answer::Range("Sheet1!$A$1:$F$30")},
      {"subtotal target", InputBox("请选择：放置结果的目标区域", "目标区域", 8), "--target",
       Answer::Range("H1")},
      {"lookup range", InputBox("请选择：查询区域", "查询区域", 8), "--range",
       Answer::Range("Sheet1!$A$1:$F$30")},
      {"lookup pattern", InputBox("请选择或输入：查询目标", "查询", std::nullopt), "--pattern",
       Answer::Text("张*")},
      {"lookup target", InputBox("请选择：放置查询结果的区域", "查询结果", 8), "--target",
       Answer::Range("H1")},
      {"header block", InputBox("请选择：表头区域", "表头区域", 8), "--range",
       Answer::Range("Sheet1!$A$1:$F$30")},
      {"scope question", MessageBox("清除所有工作表数据？", "清除表格数据", 305), "--yes/--no",
       Answer::Button(host::kAnswerOk)},
      {"deletion confirmation",
       MessageBox("是否删除该单元格以下的所有空行或0值行！", "删除所有空行或0值行",
                  host::kOkCancel + host::kCritical),
       "--yes/--no", Answer::Button(host::kAnswerOk)},
      {"save question", MessageBox("是否保存对“一月.xlsx”的更改？", "保存", host::kYesNoCancel),
       "--save-changes", Answer::Button(host::kAnswerNo)},
      {"folder picker", OfKind(PromptKind::kFolderPicker), "--folder",
       Answer::Folder("/data/账目")},
      {"open-file dialog", OfKind(PromptKind::kOpenFile), "--files",
       Answer::Files({"/a.xlsx", "/b.xlsx"})},
  };
  const Answers given = AllGiven();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FlagFor(c.prompt), c.flag);
    std::optional<Answer> answer = AnswerFromFlags(c.prompt, given);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, c.answer.value);
    // Without its flag the prompt has no answer, whatever else was given.
    Answers others = given;
    if (c.flag == "--header-rows") others.header_rows.reset();
    if (c.flag == "--range") others.range.reset();
    if (c.flag == "--target") others.target.reset();
    if (c.flag == "--pattern") others.pattern.reset();
    if (c.flag == "--yes/--no") others.confirm.reset();
    if (c.flag == "--save-changes") others.save_changes.reset();
    if (c.flag == "--folder") others.folder.reset();
    if (c.flag == "--files") others.files.reset();
    EXPECT_FALSE(AnswerFromFlags(c.prompt, others).has_value());
  }
}

TEST(AnswerFlags, NoAndYesGiveTheButtonsOfTheBoxTheyAnswer) {
  Answers no;
  no.confirm = false;
  Answers yes;
  yes.confirm = true;
  const Prompt ok_cancel = MessageBox("继续？", "确认", host::kOkCancel);
  const Prompt yes_no = MessageBox("继续？", "确认", 4);
  EXPECT_EQ(AnswerFromFlags(ok_cancel, no)->value, Answer::Button(host::kAnswerCancel).value);
  EXPECT_EQ(AnswerFromFlags(yes_no, yes)->value, Answer::Button(host::kAnswerYes).value);
  EXPECT_EQ(AnswerFromFlags(yes_no, no)->value, Answer::Button(host::kAnswerNo).value);
}

TEST(AnswerFlags, AMessageWithOnlyAnOkButtonNeedsNoFlag) {
  const Prompt message =
      MessageBox("请将鼠标放在表格中某个单元格内", "选择：单元格", host::kOkOnly);
  EXPECT_FALSE(FlagFor(message).has_value());
  EXPECT_EQ(AnswerFromFlags(message, Answers{})->value, Answer::Button(host::kAnswerOk).value);
}

}  // namespace
}  // namespace tallyweave::cli
