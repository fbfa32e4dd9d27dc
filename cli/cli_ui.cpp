/*
 * Answers each prompt from a flag if one fits, else from a line typed at the terminal, and ends
 * the run by exception when neither is possible or the user cancels. Ask is the entry: it matches
 * the prompt, acknowledges plain messages by itself, tries AnswerFromFlags and falls back to
 * AskTerminal. Answers from both sources pass through IsCancel, which decides between returning
 * them and throwing Cancelled. The matcher and the input box last answered from a flag are kept
 * between calls, so the order of prompts matters.
 */
#include "cli/cli_ui.h"

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/errors.h"
#include "host/host.h"
#include "host/value.h"

namespace tallyweave::cli {

using embedded::Answer;
using embedded::Prompt;
using embedded::PromptKind;

namespace {

// Prompts break their lines with CR LF, which a terminal shows as LF.
std::string TerminalText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// The prompt as one line, for an error message.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : TerminalText(text)) {
    if (c == '\n') {
      // Successive breaks leave a single space and breaks at the start leave none: "a\r\n\r\nb"
      // becomes "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  // Blank text has to leave here, as substr would throw std::out_of_range on npos.
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // For the last item comma is npos, so the length reaches past the end and substr cuts it
    // there. After a closing comma start equals the size, which substr allows. Empty items are
    // dropped: "a, ,b," gives a and b.
    std::string item = Trimmed(text.substr(start, comma - start));
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// What a dialog without a title of its own is called.
std::string_view UntitledName(PromptKind kind) {
  switch (kind) {
    case PromptKind::kFolderPicker:
      return "选择文件夹";
    case PromptKind::kOpenFile:
      return "选择文件";
    default:
      return "提示";
  }
}

std::string PromptName(const Prompt& prompt) {
  std::string what;
  if (!prompt.title.empty()) what = "“" + prompt.title + "”";
  if (!prompt.text.empty() && prompt.kind != PromptKind::kOpenFile) {
    // Both tests of what run before the append, so the parentheses come as a pair after a title or
    // not at all.
    what += (what.empty() ? "" : "（") + OneLine(prompt.text) + (what.empty() ? "" : "）");
  }
  return what.empty() ? std::string(UntitledName(prompt.kind)) : what;
}

// Whether the answer ends the command as a cancel.
bool IsCancel(const Answer& answer, std::optional<Asked> asked) {
  // This kind of cancel counts at any prompt, matched or not. The Cancel button below counts just
  // when the prompt was matched and CancelEndsCommand holds; otherwise it goes back to the host as
  // an answer.
  if (std::holds_alternative<Answer::Cancel>(answer.value)) return true;
  const int* button = std::get_if<int>(&answer.value);
  return button != nullptr && *button == host::kAnswerCancel && asked && CancelEndsCommand(*asked);
}

// A line typed at the terminal that holds Esc: the terminal passes the key on
// as the character itself.
bool HoldsEscape(const std::string& line) { return line.find('\x1b') != std::string::npos; }

// The prompt by its title alone, for the line that says where a run was
// cancelled.
std::string PromptTitle(const Prompt& prompt) {
  if (!prompt.title.empty()) return "“" + prompt.title + "”";
  if (prompt.kind == PromptKind::kFolderPicker || prompt.kind == PromptKind::kOpenFile) {
    return std::string(UntitledName(prompt.kind));
  }
  return PromptName(prompt);
}

}  // namespace

CliUi::CliUi(std::span<const Asked> asks, Answers answers, std::istream& in, std::ostream& out,
             bool interactive)
    : matcher_(asks), answers_(std::move(answers)), in_(in), out_(out), interactive_(interactive) {}

Answer CliUi::Ask(const Prompt& prompt) {
  // Runs ahead of the message case so that the matcher also sees messages as the last prompt
  // shown; they advance no count.
  std::optional<Asked> asked = matcher_.Match(prompt);
  if (prompt.kind == PromptKind::kMessageBox && Buttons(prompt.style) == host::kOkOnly) {
    out_ << "【" << prompt.title << "】" << TerminalText(prompt.text) << "\n";
    answered_from_flag_.reset();
    return Answer::Button(host::kAnswerOk);
  }
  std::optional<Answer> answer;
  if (asked) answer = AnswerFromFlags(*asked, prompt, answers_);
  if (answer) {
    if (prompt.kind == PromptKind::kInputBox) {
      if (answered_from_flag_ && *answered_from_flag_ == prompt) {
        throw UsageError(
            FlagName(*asked) + " " + FlagValueText(*asked, prompt, answers_) + " 不被接受：" +
            PromptName(prompt) + " 需要" +
            (prompt.input_type == 8 ? "一个区域，如 Sheet1!$A$1:$F$30 或 A1:F30" : "一个数"));
      }
      answered_from_flag_ = prompt;
    } else {
      answered_from_flag_.reset();
    }
  } else {
    answered_from_flag_.reset();
    if (!interactive_) {
      throw UsageError("缺少回答：" + PromptName(prompt) + "。标准输入不是终端，无法提问；请用 " +
                       (asked ? FlagName(*asked) : std::string("（无对应参数）")) + " 给出回答");
    }
    answer = AskTerminal(prompt, asked);
  }
  // Flag answers are checked too: --no on an OK and Cancel box ends the run for kConfirm, just as
  // a typed n does, while for kScope the button is returned.
  if (IsCancel(*answer, asked)) throw Cancelled(PromptTitle(prompt));
  return *answer;
}

Answer CliUi::AskTerminal(const Prompt& prompt, std::optional<Asked> asked) {
  out_ << "\n";
  if (!prompt.title.empty()) out_ << "【" << prompt.title << "】\n";
  switch (prompt.kind) {
    case PromptKind::kInputBox:
      out_ << TerminalText(prompt.text) << "\n";
      break;
    case PromptKind::kMessageBox:
      out_ << TerminalText(prompt.text) << "\n";
      break;
    case PromptKind::kFolderPicker:
      out_ << "选择文件夹（输入路径）\n";
      break;
    case PromptKind::kOpenFile:
      out_ << "选择" << (prompt.multi_select ? "文件，多个用逗号分隔" : "一个文件") << "（"
           << prompt.text << "）\n";
      break;
  }
  out_ << "（" << (asked ? "也可用 " + FlagName(*asked) + " 回答；" : "")
       << "Ctrl-D 或 Esc 取消命令）\n";
  // The title and text above are printed once; a continue below repeats just the hint and the ">".
  for (;;) {
    std::string hint;
    if (prompt.kind == PromptKind::kInputBox && prompt.default_value) {
      hint = "默认 " + host::TextOf(*prompt.default_value) + "，回车取默认";
    } else if (prompt.kind == PromptKind::kMessageBox) {
      hint = Buttons(prompt.style) == host::kYesNoCancel ? "是 y / 否 n / 取消 c"
             : Buttons(prompt.style) == 4                ? "是 y / 否 n"
                                                         : "确定 y / 取消 n";
    }
    out_ << (hint.empty() ? "" : "[" + hint + "] ") << "> " << std::flush;
    std::string line;
    // Without this exit, end of input would leave an empty line and the message box case would ask
    // for ever.
    if (!std::getline(in_, line) || HoldsEscape(line)) {
      out_ << "\n";
      return Answer::Cancelled();
    }
    line = Trimmed(line);
    switch (prompt.kind) {
      case PromptKind::kInputBox: {
        if (line.empty() && prompt.default_value) {
          const host::Value& fallback = *prompt.default_value;
          // A numeric default goes back as the number itself, not by way of its text. Other
          // defaults stand in for the typed line and take the checks below.
          if (fallback.is_number()) return Answer::Number(fallback.number());
          line = host::TextOf(fallback);
        }
        if (prompt.input_type == 1) {
          if (std::optional<double> number = host::NumberFromText(line)) {
            return Answer::Number(*number);
          }
          // The host refuses it and asks again, as its box does; its box
          // says why.
          out_ << "“" << line << "”不是数，请输入一个数\n";
          return Answer::Text(line);
        }
        if (prompt.input_type == 8) return Answer::Range(line);
        return Answer::Text(line);
      }
      case PromptKind::kMessageBox: {
        int buttons = Buttons(prompt.style);
        bool three = buttons == host::kYesNoCancel;
        bool yes_no = three || buttons == 4;
        if (line == "y" || line == "Y" || line == "是" || line == "确定") {
          return Answer::Button(yes_no ? host::kAnswerYes : host::kAnswerOk);
        }
        if (line == "n" || line == "N" || line == "否" || line == "取消") {
          // A typed 取消 means Cancel where three buttons are shown; on a Yes and No box it falls to
          // the next line and gives kAnswerNo. A typed n gives kAnswerNo on both.
          if (three && line == "取消") return Answer::Button(host::kAnswerCancel);
          return Answer::Button(yes_no ? host::kAnswerNo : host::kAnswerCancel);
        }
        if (three && (line == "c" || line == "C")) return Answer::Button(host::kAnswerCancel);
        // Any other line, an empty one included, is asked again.
        continue;
      }
      case PromptKind::kFolderPicker:
        if (line.empty()) return Answer::Cancelled();
        return Answer::Folder(line);
      case PromptKind::kOpenFile: {
        std::vector<std::string> files = SplitList(line);
        if (files.empty()) return Answer::Cancelled();
        // Several names where one is wanted are asked again, while an empty list has already
        // cancelled above.
        if (!prompt.multi_select && files.size() > 1) continue;
        return Answer::Files(files);
      }
    }
  }
}

}  // namespace tallyweave::cli
