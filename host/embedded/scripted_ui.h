#pragma once

// A Ui that answers from a script: a queue of the prompts a test expects, in
// order, each with the answer the user gives. A prompt that differs from the
// next expected one, or comes when none is left, is a failure: it is recorded
// with a readable diff and thrown as ScriptMismatch, which no skip-on-error
// step swallows.

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/ui.h"

namespace tallyweave::embedded {

class ScriptMismatch : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ScriptedUi : public Ui {
 public:
  ScriptedUi& Expect(Prompt prompt, Answer answer);
  ScriptedUi& ExpectInputBox(std::string text, std::string title,
                             std::optional<host::Value> default_value, std::optional<int> type,
                             Answer answer);
  ScriptedUi& ExpectMessageBox(std::string text, std::string title, int style, int button);
  ScriptedUi& ExpectFolderPicker(Answer answer);
  ScriptedUi& ExpectOpenFile(std::string filter, std::string title, bool multi_select,
                             Answer answer);

  Answer Ask(const Prompt& prompt) override;

  // True when every expected prompt was asked and nothing went wrong.
  bool Done() const { return expected_.empty() && failures_.empty(); }
  // The failures and the prompts still waiting, for a test's message.
  std::string Report() const;
  // Every prompt asked so far, in order.
  const std::vector<Prompt>& asked() const { return asked_; }

 private:
  std::deque<std::pair<Prompt, Answer>> expected_;
  std::vector<Prompt> asked_;
  std::vector<std::string> failures_;
};

}  // namespace tallyweave::embedded
