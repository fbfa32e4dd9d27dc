#pragma once

// Where the embedded host's prompts go: the input box, the message box, the
// folder picker and the open-file dialog. Tests answer them from a script
// (ScriptedUi); the command line asks its user.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/value.h"

namespace tallyweave::embedded {

enum class PromptKind { kInputBox, kMessageBox, kFolderPicker, kOpenFile };

struct Prompt {
  PromptKind kind = PromptKind::kInputBox;
  std::string text;                          // input box prompt, message box text; open-file filter
  std::string title;                         // empty where the prompt has none
  std::optional<host::Value> default_value;  // input box only
  std::optional<int> input_type;             // input box only: 1, 8 or none
  int style = 0;                             // message box buttons and icon
  bool multi_select = false;                 // open-file dialog only

  friend bool operator==(const Prompt&, const Prompt&) = default;
};

// A readable one-prompt rendering, for diffs and the command line.
std::string Describe(const Prompt& prompt);

// The user's answer. kCancel cancels any prompt. An input box takes a number,
// a text, or a range given by its address ("Sheet1!$A$1:$F$30", or "$B$2" on
// the active sheet); a message box a button number (1 OK, 2 Cancel); the
// folder picker a folder; the open-file dialog a list of paths.
struct Answer {
  struct Cancel {
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct RangeAddress {
    std::string address;
    friend bool operator==(const RangeAddress&, const RangeAddress&) = default;
  };
  std::variant<Cancel, double, std::string, RangeAddress, int, std::vector<std::string>> value;

  static Answer Cancelled() { return {Cancel{}}; }
  static Answer Number(double n) { return {n}; }
  static Answer Text(std::string t) { return {std::move(t)}; }
  static Answer Range(std::string address) { return {RangeAddress{std::move(address)}}; }
  static Answer Button(int button) { return {button}; }
  static Answer Folder(std::string path) { return {std::move(path)}; }
  static Answer Files(std::vector<std::string> paths) { return {std::move(paths)}; }
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual Answer Ask(const Prompt& prompt) = 0;
};

}  // namespace tallyweave::embedded
