#include "host/embedded/scripted_ui.h"

namespace tallyweave::embedded {

ScriptedUi& ScriptedUi::Expect(Prompt prompt, Answer answer) {
  expected_.emplace_back(std::move(prompt), std::move(answer));
  return *this;
}

ScriptedUi& ScriptedUi::ExpectInputBox(std::string text, std::string title,
                                       std::optional<host::Value> default_value,
                                       std::optional<int> type, Answer answer) {
  Prompt prompt;
  prompt.kind = PromptKind::kInputBox;
  prompt.text = std::move(text);
  prompt.title = std::move(title);
  prompt.default_value = std::move(default_value);
  prompt.input_type = type;
  return Expect(std::move(prompt), std::move(answer));
}

ScriptedUi& ScriptedUi::ExpectMessageBox(std::string text, std::string title, int style,
                                         int button) {
  Prompt prompt;
  prompt.kind = PromptKind::kMessageBox;
  prompt.text = std::move(text);
  prompt.title = std::move(title);
  prompt.style = style;
  return Expect(std::move(prompt), Answer::Button(button));
}

ScriptedUi& ScriptedUi::ExpectFolderPicker(Answer answer) {
  Prompt prompt;
  prompt.kind = PromptKind::kFolderPicker;
  return Expect(std::move(prompt), std::move(answer));
}

ScriptedUi& ScriptedUi::ExpectOpenFile(std::string filter, std::string title, bool multi_select,
                                       Answer answer) {
  Prompt prompt;
  prompt.kind = PromptKind::kOpenFile;
  prompt.text = std::move(filter);
  prompt.title = std::move(title);
  prompt.multi_select = multi_select;
  return Expect(std::move(prompt), std::move(answer));
}

Answer ScriptedUi::Ask(const Prompt& prompt) {
  asked_.push_back(prompt);
  std::string failure;
  if (expected_.empty()) {
    failure = "prompt " + std::to_string(asked_.size()) +
              " was not expected:\n  got:      " + Describe(prompt);
  } else if (!(expected_.front().first == prompt)) {
    failure = "prompt " + std::to_string(asked_.size()) +
              " differs:\n  expected: " + Describe(expected_.front().first) +
              "\n  got:      " + Describe(prompt);
  }
  if (!failure.empty()) {
    failures_.push_back(failure);
    throw ScriptMismatch(failure);
  }
  Answer answer = std::move(expected_.front().second);
  expected_.pop_front();
  return answer;
}

std::string ScriptedUi::Report() const {
  std::string report;
  for (const auto& failure : failures_) report += failure + "\n";
  for (const auto& [prompt, answer] : expected_) {
    report += "expected but never asked: " + Describe(prompt) + "\n";
  }
  return report;
}

}  // namespace tallyweave::embedded
