#pragma once

// The answers a user gives on the command line to the prompts a command will
// show. One set of flags serves every command: the header count is
// --header-rows wherever it is asked, a range is --range and the place for
// results --target, so that a user learns the flags once. Which prompt a
// flag answers comes from the command's own list of prompts, never from the
// prompt's title or text.

#include <map>
#include <optional>
#include <span>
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

// A prompt of a command, named by what it asks.
enum class Asked {
  kHeaderRows,   // a number input box: the header count
  kRange,        // a range input box: the range the command works on
  kTarget,       // a range input box: where the results go
  kPattern,      // a text input box: the lookup's wildcard text
  kConfirm,      // OK goes on, Cancel ends the command
  kScope,        // OK works on every sheet, Cancel on the active sheet alone
  kPrintEach,    // OK prints a workbook, Cancel passes it over
  kFolder,       // the folder picker
  kFiles,        // the open-file dialog
  kSaveChanges,  // the host's Yes, No or Cancel on closing a changed workbook
};

// The flag that answers a prompt, as errors name it ("--header-rows").
std::string FlagName(Asked asked);

// Whether the Cancel button of this prompt ends the command, as the Cancel
// of every input box and dialog does. The Cancel of the scope question, of
// the question before each printed workbook and of the host's save question
// are answers the command goes on with.
bool CancelEndsCommand(Asked asked);

// Which of a command's prompts the host is showing. Prompts are matched by
// their kind (number, range or text input box, confirmation, save question,
// folder picker, open-file dialog); among prompts of one kind, by the order
// the command asks them, so that the first range a command asks for is its
// --range and the second its --target. A prompt shown again at once, as the
// host does after refusing an answer, is the same prompt.
class PromptMatcher {
 public:
  // `asked`: the command's prompts in the order it first shows them. It
  // must outlive the matcher.
  explicit PromptMatcher(std::span<const Asked> asked) : asked_(asked) {}

  // None for a prompt of a kind the command does not ask, and for a message
  // with an OK button alone, which tells and asks nothing.
  std::optional<Asked> Match(const embedded::Prompt& prompt);

 private:
  std::span<const Asked> asked_;
  std::map<int, int> shown_;  // prompt kind -> how many of it were shown
  std::optional<embedded::Prompt> last_;
  std::optional<Asked> last_match_;
};

// The answer the flags give to this prompt; none when its flag was not given.
std::optional<embedded::Answer> AnswerFromFlags(Asked asked, const embedded::Prompt& prompt,
                                                const Answers& answers);

// A readable form of a flag's answer, for the error when the host refuses it.
std::string FlagValueText(Asked asked, const embedded::Prompt& prompt, const Answers& answers);

// The button numbers of a message box style (the low four bits): 0 OK, 1 OK
// and Cancel, 3 Yes, No and Cancel, 4 Yes and No.
int Buttons(int style);

}  // namespace tallyweave::cli
