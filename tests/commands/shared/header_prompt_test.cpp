/*
 * Scripts the input boxes that AskHeaderCount should show, each with its text, title, offered
 * default and answer, then compares the count it returns. A cancel is expected to come back as an
 * empty optional. The script is checked as well as the count, because a right result can be
 * reached after the wrong prompts.
 */
#include "commands/shared/header_prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"

namespace tallyweave::commands::shared {
namespace {

using embedded::Answer;

// Texts as the data-clearing command asks them: a repeated prompt of its own,
// and 1 offered again.
const HeaderPrompt kTexts{"请输入表头行数：\r\n\r\n即：列标题所在行号",
                          "输入错误！\r\n\r\n请重新输入表头行数：\r\n\r\n即：列标题所在行号",
                          "表头行数", 1, 1};

// The answer -0.5 must be asked again although rounding halves to even would make it 0, an
// accepted count: the sign is judged before the rounding. For 2.5 the same rounding gives 2, where
// rounding half up would give 3.
TEST(AskHeaderCount, AsksAgainWhileNegativeAndEndsOnACancel) {
  const struct {
    const char* what;
    std::vector<Answer> answers;
    std::optional<int> header_count;
  } cases[] = {
      {"a count at once", {Answer::Number(2)}, 2},
      {"zero", {Answer::Number(0)}, 0},
      {"a fraction, halves to even", {Answer::Number(2.5)}, 2},
      {"negatives first", {Answer::Number(-1), Answer::Number(-0.5), Answer::Number(3)}, 3},
      {"cancel at once", {Answer::Cancelled()}, std::nullopt},
      {"cancel on the repeated prompt", {Answer::Number(-1), Answer::Cancelled()}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ui = std::make_shared<embedded::ScriptedUi>();
    embedded::EmbeddedHost host(embedded::EmbeddedOptions{nullptr, ui});
    bool first = true;
    for (const Answer& answer : c.answers) {
      // The opening text belongs to the first box alone, so the answers -1, -0.5, 3 script one
      // first prompt and two repeated ones.
      ui->ExpectInputBox(first ? kTexts.prompt : kTexts.repeated_prompt, kTexts.title,
                         host::Value(1), 1, answer);
      first = false;
    }
    EXPECT_EQ(AskHeaderCount(*host.application(), kTexts), c.header_count);
    // Returning an empty optional straight after -1 would satisfy the count check of the last
    // case; the unused second box gives it away here.
    EXPECT_TRUE(ui->Done()) << ui->Report();
  }
}

TEST(AskHeaderCount, TheRepeatedPromptOffersItsOwnDefault) {
  auto ui = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedHost host(embedded::EmbeddedOptions{nullptr, ui});
  HeaderPrompt texts = kTexts;
  // kTexts offers 1 both times, which would hide a mix-up of the two defaults; with 3 here the
  // boxes must offer 1, then 3.
  texts.offered_again = 3;
  ui->ExpectInputBox(texts.prompt, texts.title, host::Value(1), 1, Answer::Number(-2))
      .ExpectInputBox(texts.repeated_prompt, texts.title, host::Value(3), 1, Answer::Number(1));
  EXPECT_EQ(AskHeaderCount(*host.application(), texts), 1);
  EXPECT_TRUE(ui->Done()) << ui->Report();
}

}  // namespace
}  // namespace tallyweave::commands::shared
