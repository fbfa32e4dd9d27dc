#pragma once

// The answers a user gives on the command line to the prompts a command will
// show. One set of flags serves every command: the header count is
// --header-rows wherever it is asked, a range is --range and the place for
// results --target, so that a user learns the flags once.

#include <optional>
#include <string>
#include <vector>

#include "host/embedded/ui.h"

namespace tallyweave::cli {

struct Answers {
  std::optional<double> header_rows;              // --header-rows: every number input box
  std::optional<std::string> range;               // --range: the range a command works on
  std::optional<std::string> target;              // --target: where a command puts its results
  std::optional<std::string> pattern;             // --pattern: the text input box
  std::optional<bool> confirm;                    // --yes (true) / --no (false)
  std::optional<std::string> folder;              // --folder: the folder picker
  std::optional<std::vector<std::string>> files;  // --files: the open-file dialog
  std::optional<int> save_changes;                // --save-changes: the host's save question
};

// The flag a user gives to answer this prompt, as the error for a missing
// answer names it ("--header-rows"); none for a prompt that only tells the
// user something (a message box with an OK button alone), which the command
// line acknowledges by itself.
std::optional<std::string> FlagFor(const embedded::Prompt& prompt);

// The answer the flags give to this prompt; none when the flag for it was not
// given, or when the prompt needs no flag (see FlagFor).
std::optional<embedded::Answer> AnswerFromFlags(const embedded::Prompt& prompt,
                                                const Answers& answers);

// A readable form of a flag's answer, for the error when the host refuses it.
std::string FlagValueText(const embedded::Prompt& prompt, const Answers& answers);

// The button numbers of a message box style (the low four bits): 0 OK, 1 OK
// and Cancel, 3 Yes, No and Cancel, 4 Yes and No.
int Buttons(int style);

}  // namespace tallyweave::cli
