#include "cli/answers.h"

#include <array>
#include <string_view>

#include "host/host.h"
#include "host/value.h"

namespace tallyweave::cli {

using embedded::Answer;
using embedded::Prompt;
using embedded::PromptKind;

namespace {

// Range prompts that ask where results go rather than what to work on. Every
// other range prompt is the range the command works on.
constexpr std::array<std::string_view, 2> kTargetTitles = {"目标区域", "查询结果"};

bool IsTargetPrompt(const Prompt& prompt) {
  for (std::string_view title : kTargetTitles) {
    if (prompt.title == title) return true;
  }
  return false;
}

}  // namespace

int Buttons(int style) { return style & 0xF; }

std::optional<std::string> FlagFor(const Prompt& prompt) {
  switch (prompt.kind) {
    case PromptKind::kInputBox:
      if (prompt.input_type == 1) return "--header-rows";
      if (prompt.input_type == 8) return IsTargetPrompt(prompt) ? "--target" : "--range";
      return "--pattern";
    case PromptKind::kMessageBox:
      switch (Buttons(prompt.style)) {
        case host::kOkOnly:
          return std::nullopt;
        case host::kYesNoCancel:
          // Only the host asks with three buttons: whether to save a changed
          // workbook it is closing.
          return "--save-changes";
        default:
          return "--yes/--no";
      }
    case PromptKind::kFolderPicker:
      return "--folder";
    case PromptKind::kOpenFile:
      return "--files";
  }
  return std::nullopt;
}

std::optional<Answer> AnswerFromFlags(const Prompt& prompt, const Answers& answers) {
  switch (prompt.kind) {
    case PromptKind::kInputBox:
      if (prompt.input_type == 1) {
        if (answers.header_rows) return Answer::Number(*answers.header_rows);
      } else if (prompt.input_type == 8) {
        const std::optional<std::string>& address =
            IsTargetPrompt(prompt) ? answers.target : answers.range;
        if (address) return Answer::Range(*address);
      } else if (answers.pattern) {
        return Answer::Text(*answers.pattern);
      }
      return std::nullopt;
    case PromptKind::kMessageBox:
      switch (Buttons(prompt.style)) {
        case host::kOkOnly:
          return Answer::Button(host::kAnswerOk);
        case host::kYesNoCancel:
          if (answers.save_changes) return Answer::Button(*answers.save_changes);
          return std::nullopt;
        case 4:  // Yes and No
          if (answers.confirm) {
            return Answer::Button(*answers.confirm ? host::kAnswerYes : host::kAnswerNo);
          }
          return std::nullopt;
        default:
          if (answers.confirm) {
            return Answer::Button(*answers.confirm ? host::kAnswerOk : host::kAnswerCancel);
          }
          return std::nullopt;
      }
    case PromptKind::kFolderPicker:
      if (answers.folder) return Answer::Folder(*answers.folder);
      return std::nullopt;
    case PromptKind::kOpenFile:
      if (answers.files) return Answer::Files(*answers.files);
      return std::nullopt;
  }
  return std::nullopt;
}

std::string FlagValueText(const Prompt& prompt, const Answers& answers) {
  std::optional<Answer> answer = AnswerFromFlags(prompt, answers);
  if (!answer) return "";
  if (const double* number = std::get_if<double>(&answer->value)) return host::NumberText(*number);
  if (const std::string* text = std::get_if<std::string>(&answer->value)) return *text;
  if (const auto* address = std::get_if<Answer::RangeAddress>(&answer->value)) {
    return address->address;
  }
  if (const int* button = std::get_if<int>(&answer->value)) return std::to_string(*button);
  if (const auto* files = std::get_if<std::vector<std::string>>(&answer->value)) {
    std::string joined;
    for (const std::string& file : *files) joined += (joined.empty() ? "" : ",") + file;
    return joined;
  }
  return "";
}

}  // namespace tallyweave::cli
