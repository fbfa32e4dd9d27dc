#pragma once

// The twelve commands of the add-in, and the one place that says what each of
// them runs. The ribbon reaches a command by its callback name, the classic
// toolbar by the number of its button handler; both end here, so a command
// behaves the same whichever road the user took.

#include <span>
#include <string_view>

#include "host/host.h"

namespace tallyweave::addin {

// A command's procedure: it runs the command to its end on the host it is
// given and leaves a failure it does not skip as a HostError.
using Procedure = void (*)(host::Application& app, host::Platform& platform);

struct Command {
  int number;                        // 1 to 12, also the N of vbtnN_Click
  std::string_view callback;         // the ribbon callback, spelled as the method is named
  std::string_view label;            // the button's text on the ribbon and on the toolbar
  std::string_view classic_handler;  // vbtnN_Click
  std::string_view procedure_name;   // what the command runs, for messages and readers
  Procedure procedure;               // null while this build does not carry the command
};

// Every command, in command number order (the toolbar's order, not the ribbon's).
std::span<const Command> Commands();

// The command of a ribbon callback. The host looks callbacks up without regard
// to case, and the ribbon document relies on that ("SumClass1" for the method
// sumClass1), so this lookup ignores case too. Null when no command has the name.
const Command* FindByCallback(std::string_view name);

// The command of the classic handler vbtn<handler>_Click; null outside 1 to 12.
const Command* FindByHandler(int handler);

// Runs the command on the given host. A command this build does not carry
// fails with kNotAvailable, naming the command; the procedure's own failure
// leaves as it came.
void Execute(const Command& command, host::Application& app, host::Platform& platform);

}  // namespace tallyweave::addin
