#pragma once

// What the command line knows of each command of the add-in's command table:
// the ASCII alias of its subcommand, a line of help, whether it works on an
// open workbook, and the prompts it shows, which decide the flags it takes.
// The command itself is always the table's.

#include <span>
#include <string_view>

#include "addin/command_table.h"
#include "cli/answers.h"

namespace tallyweave::cli {

struct CommandInfo {
  const addin::Command* command;
  std::string_view alias;       // merge-sheets
  std::string_view help;        // one line, Chinese
  bool needs_workbook;          // works on the active workbook, rather than on a folder
  std::span<const Asked> asks;  // its prompts, in the order it first shows them

  bool Asks(Asked asked) const;
};

// Every command of the table, in its order.
std::span<const CommandInfo> CommandInfos();

// The command of a subcommand name, its button label or its alias; null for none.
const CommandInfo* FindCommand(std::string_view name);

}  // namespace tallyweave::cli
