#pragma once

// The prompts of a command on the command line. A prompt is answered by its
// flag when the user gave one; otherwise it is asked on the terminal, with
// its own text, title and default, when standard input is one; otherwise the
// run ends with a UsageError that names the flag. A cancel ends the run with
// Cancelled: end of input or Esc on the terminal at any prompt, and the
// Cancel button of a prompt whose Cancel ends the command.

#include <iosfwd>
#include <optional>
#include <span>

#include "cli/answers.h"
#include "host/embedded/ui.h"

namespace tallyweave::cli {

class CliUi : public embedded::Ui {
 public:
  // `asks`: the prompts of the command that runs, in its order. `out` takes
  // what the terminal shows: prompts and the texts of message boxes. `asks`
  // and both streams must outlive the Ui.
  CliUi(std::span<const Asked> asks, Answers answers, std::istream& in, std::ostream& out,
        bool interactive);

  embedded::Answer Ask(const embedded::Prompt& prompt) override;

 private:
  embedded::Answer AskTerminal(const embedded::Prompt& prompt, std::optional<Asked> asked);

  PromptMatcher matcher_;
  Answers answers_;
  std::istream& in_;
  std::ostream& out_;
  bool interactive_;
  // The input box last answered from a flag. The host asks an input box again
  // when it refuses the answer, and a flag would give the same answer for
  // ever; the second asking ends the run instead.
  std::optional<embedded::Prompt> answered_from_flag_;
};

}  // namespace tallyweave::cli
