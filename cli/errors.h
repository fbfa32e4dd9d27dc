#pragma once

#include <stdexcept>
#include <string>

namespace tallyweave::cli {

// The run cannot go on as the command line asked: a flag that is wrong or
// missing, a workbook that cannot be set up. It ends the run with status 2
// and nothing written. It is no host error, so that no skip-on-error step of
// a command swallows it when it comes out of a prompt.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user cancelled a prompt (end of input or Esc on the terminal, or an
// answer flag that presses a Cancel that ends the command). The command ends
// at the prompt and the run writes nothing. Like UsageError it is no host
// error, so that no skip-on-error step goes on past it. `what()` names the
// prompt.
class Cancelled : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tallyweave::cli
