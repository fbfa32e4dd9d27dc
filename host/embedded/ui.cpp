#include "host/embedded/ui.h"

#include <string>

namespace tallyweave::embedded {

namespace {

// Line breaks and tabs shown as escapes, so that a diff shows them.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* KindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::kInputBox:
      return "input box";
    case PromptKind::kMessageBox:
      return "message box";
    case PromptKind::kFolderPicker:
      return "folder picker";
    case PromptKind::kOpenFile:
      return "open-file dialog";
  }
  return "prompt";
}

}  // namespace

std::string Describe(const Prompt& prompt) {
  std::string text = KindName(prompt.kind);
  switch (prompt.kind) {
    case PromptKind::kInputBox:
      text += " " + Quoted(prompt.text) + ", title " + Quoted(prompt.title) + ", default " +
              (prompt.default_value ? host::DebugText(*prompt.default_value) : "none") + ", type " +
              (prompt.input_type ? std::to_string(*prompt.input_type) : "none");
      break;
    case PromptKind::kMessageBox:
      text += " " + Quoted(prompt.text) + ", title " + Quoted(prompt.title) + ", style " +
              std::to_string(prompt.style);
      break;
    case PromptKind::kFolderPicker:
      break;
    case PromptKind::kOpenFile:
      text += " filter " + Quoted(prompt.text) + ", title " + Quoted(prompt.title) +
              (prompt.multi_select ? ", several files" : ", one file");
      break;
  }
  return text;
}

}  // namespace tallyweave::embedded
