#include "host/embedded/scripted_ui.h"

#include <gtest/gtest.h>

namespace tallyweave::embedded {
namespace {

Prompt NumberBox(std::string text, host::Value default_value) {
  Prompt prompt;
  prompt.text = std::move(text);
  prompt.title = "表头行数";
  prompt.default_value = std::move(default_value);
  prompt.input_type = 1;
  return prompt;
}

TEST(ScriptedUi, AnswersTheExpectedPromptsInOrder) {
  ScriptedUi ui;
  ui.ExpectInputBox("a\r\nb", "表头行数", host::Value(1), 1, Answer::Number(2))
      .ExpectMessageBox("确定？", "删除", 17, 1);
  EXPECT_FALSE(ui.Done());
  EXPECT_EQ(std::get<double>(ui.Ask(NumberBox("a\r\nb", 1)).value), 2);
  Prompt box;
  box.kind = PromptKind::kMessageBox;
  box.text = "确定？";
  box.title = "删除";
  box.style = 17;
  EXPECT_EQ(std::get<int>(ui.Ask(box).value), 1);
  EXPECT_TRUE(ui.Done()) << ui.Report();
  EXPECT_EQ(ui.asked().size(), 2u);
}

TEST(ScriptedUi, ADifferingPromptFailsWithADiff) {
  ScriptedUi ui;
  ui.ExpectInputBox("a", "表头行数", host::Value(1), 1, Answer::Number(1));
  try {
    ui.Ask(NumberBox("a", 3));
    ADD_FAILURE() << "a differing default was accepted";
  } catch (const ScriptMismatch& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("expected: input box \"a\", title \"表头行数\", default 1, type 1"),
              std::string::npos)
        << what;
    EXPECT_NE(what.find("got:      input box \"a\", title \"表头行数\", default 3, type 1"),
              std::string::npos)
        << what;
  }
  EXPECT_FALSE(ui.Done());
  EXPECT_NE(ui.Report().find("differs"), std::string::npos);
}

TEST(ScriptedUi, UnexpectedAndMissingPromptsAreReported) {
  ScriptedUi ui;
  EXPECT_THROW(ui.Ask(NumberBox("x\r\n", 1)), ScriptMismatch);
  EXPECT_NE(ui.Report().find("\"x\\r\\n\""), std::string::npos) << "line breaks are shown";

  ScriptedUi waiting;
  waiting.ExpectFolderPicker(Answer::Cancelled());
  EXPECT_FALSE(waiting.Done());
  EXPECT_NE(waiting.Report().find("never asked: folder picker"), std::string::npos);
}

}  // namespace
}  // namespace tallyweave::embedded
