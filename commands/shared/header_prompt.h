#pragma once

// The header-count prompt of the commands that keep a sheet's header rows:
// a number input box, asked again while the number is negative. The
// commands differ only in their texts and in what the repeated prompt offers.

#include <optional>
#include <string>

#include "host/host.h"

namespace tallyweave::commands::shared {

struct HeaderPrompt {
  std::string prompt;           // the first question
  std::string repeated_prompt;  // after a negative number
  std::string title;
  double offered = 1;        // the first box's default
  double offered_again = 1;  // the repeated box's default
};

// The header count entered, as a whole row number (host::WholeNumber), or
// none when the user cancels either box.
std::optional<int> AskHeaderCount(host::Application& app, const HeaderPrompt& texts);

}  // namespace tallyweave::commands::shared
