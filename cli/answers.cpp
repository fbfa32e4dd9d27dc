/*
 * Pairs the prompts the host shows with a command's own list of prompts, and turns flag values
 * into answers for them. A Prompt and an Asked are both reduced to a Shown kind, and the matcher
 * picks the list entry of that kind by how many such prompts came before. CliUi::Ask calls Match
 * first and hands the entry it gets to AnswerFromFlags. The matcher carries counts from prompt to
 * prompt, so a skipped call can shift later matches.
 */
#include "cli/answers.h"

#include <algorithm>
#include <vector>

#include "host/host.h"
#include "host/value.h"

namespace tallyweave::cli {

using embedded::Answer;
using embedded::Prompt;
using embedded::PromptKind;

namespace {

constexpr int kYesNo = 4;

// The kinds of prompt the host can show, as far as an answer tells them apart.
enum class Shown {
  kNumber,
  kRange,
  kText,
  kConfirmation,
  kSaveQuestion,
  kFolder,
  kFiles,
  kMessage
};

// Input types other than 1 and 8 count as text boxes. OK with Cancel and Yes with No both become
// kConfirmation.
Shown ShownOf(const Prompt& prompt) {
  switch (prompt.kind) {
    case PromptKind::kInputBox:
      if (prompt.input_type == 1) return Shown::kNumber;
      if (prompt.input_type == 8) return Shown::kRange;
      return Shown::kText;
    case PromptKind::kMessageBox:
      switch (Buttons(prompt.style)) {
        case host::kOkOnly:
          return Shown::kMessage;
        case host::kYesNoCancel:
          // Only the host asks with three buttons: whether to save a changed
          // workbook it is closing.
          return Shown::kSaveQuestion;
        default:
          return Shown::kConfirmation;
      }
    case PromptKind::kFolderPicker:
      return Shown::kFolder;
    case PromptKind::kOpenFile:
      return Shown::kFiles;
  }
  return Shown::kMessage;
}

// No enumerator here maps to kMessage, so a box with an OK button alone finds no entry in Match.
Shown ShownOf(Asked asked) {
  switch (asked) {
    case Asked::kHeaderRows:
      return Shown::kNumber;
    case Asked::kRange:
    case Asked::kTarget:
      return Shown::kRange;
    case Asked::kPattern:
      return Shown::kText;
    case Asked::kConfirm:
    case Asked::kScope:
    case Asked::kPrintEach:
      return Shown::kConfirmation;
    case Asked::kFolder:
      return Shown::kFolder;
    case Asked::kFiles:
      return Shown::kFiles;
    case Asked::kSaveChanges:
      return Shown::kSaveQuestion;
  }
  return Shown::kMessage;
}

// Gives none when neither --yes nor --no was given. Otherwise the answer has to suit the box: --no
// is kAnswerNo where the buttons are Yes and No, and kAnswerCancel elsewhere.
std::optional<Answer> ButtonFromConfirm(const Prompt& prompt, const Answers& answers) {
  if (!answers.confirm) return std::nullopt;
  if (Buttons(prompt.style) == kYesNo) {
    return Answer::Button(*answers.confirm ? host::kAnswerYes : host::kAnswerNo);
  }
  return Answer::Button(*answers.confirm ? host::kAnswerOk : host::kAnswerCancel);
}

}  // namespace

int Buttons(int style) { return style & 0xF; }

std::string FlagName(Asked asked) {
  switch (asked) {
    case Asked::kHeaderRows:
      return "--header-rows";
    case Asked::kRange:
      return "--range";
    case Asked::kTarget:
      return "--target";
    case Asked::kPattern:
      return "--pattern";
    case Asked::kConfirm:
    case Asked::kPrintEach:
      return "--yes/--no";
    case Asked::kScope:
      return "--all-sheets/--no";
    case Asked::kFolder:
      return "--folder";
    case Asked::kFiles:
      return "--files";
    case Asked::kSaveChanges:
      return "--save-changes";
  }
  return "";
}

bool CancelEndsCommand(Asked asked) {
  return asked != Asked::kScope && asked != Asked::kPrintEach && asked != Asked::kSaveChanges;
}

// With a list of kRange and kTarget, the first range box yields kRange, a different second one
// kTarget, and a third kTarget again, since min(2, 1) keeps the index at 1.
std::optional<Asked> PromptMatcher::Match(const Prompt& prompt) {
  // An equal prompt straight after itself returns before the count moves; otherwise a range box
  // asked again would take the --target entry.
  if (last_ && *last_ == prompt) return last_match_;
  Shown shown = ShownOf(prompt);
  std::vector<Asked> candidates;
  for (Asked asked : asked_) {
    if (ShownOf(asked) == shown) candidates.push_back(asked);
  }
  // Both are set before the empty check, so that a repeat of an unmatched prompt gives none again
  // and not the match of an earlier prompt.
  last_ = prompt;
  last_match_.reset();
  if (candidates.empty()) return std::nullopt;
  int& count = shown_[static_cast<int>(shown)];
  // A kind asked more often than the list names it (a header count asked
  // again, a save question for each workbook closed) keeps its last entry.
  last_match_ =
      candidates[std::min<std::size_t>(static_cast<std::size_t>(count), candidates.size() - 1)];
  ++count;
  return last_match_;
}

// Whether the flag was given decides, not its value: a header count of 0 is still an answer. The
// prompt matters for the confirmations alone, whose buttons differ.
std::optional<Answer> AnswerFromFlags(Asked asked, const Prompt& prompt, const Answers& answers) {
  switch (asked) {
    case Asked::kHeaderRows:
      if (answers.header_rows) return Answer::Number(*answers.header_rows);
      return std::nullopt;
    case Asked::kRange:
      if (answers.range) return Answer::Range(*answers.range);
      return std::nullopt;
    case Asked::kTarget:
      if (answers.target) return Answer::Range(*answers.target);
      return std::nullopt;
    case Asked::kPattern:
      if (answers.pattern) return Answer::Text(*answers.pattern);
      return std::nullopt;
    case Asked::kConfirm:
    case Asked::kScope:
    case Asked::kPrintEach:
      return ButtonFromConfirm(prompt, answers);
    case Asked::kFolder:
      if (answers.folder) return Answer::Folder(*answers.folder);
      return std::nullopt;
    case Asked::kFiles:
      if (answers.files) return Answer::Files(*answers.files);
      return std::nullopt;
    case Asked::kSaveChanges:
      if (answers.save_changes) return Answer::Button(*answers.save_changes);
      return std::nullopt;
  }
  return std::nullopt;
}

// Asks AnswerFromFlags again and tries the types its value may hold; a flag not given yields an
// empty string.
std::string FlagValueText(Asked asked, const Prompt& prompt, const Answers& answers) {
  std::optional<Answer> answer = AnswerFromFlags(asked, prompt, answers);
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
