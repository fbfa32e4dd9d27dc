#pragma once

// What the command line knows of each command of the add-in's command table:
// the ASCII alias of its subcommand, a line of help, and the flags that
// answer its prompts. The command itself is always the table's.

#include <span>
#include <string_view>
#include <vector>

#include "addin/command_table.h"

namespace tallyweave::cli {

// Answer flags a command may take, one bit each.
enum AnswerFlag : unsigned {
  kHeaderRows = 1u << 0,   // --header-rows
  kRange = 1u << 1,        // --range
  kTarget = 1u << 2,       // --target
  kPattern = 1u << 3,      // --pattern
  kConfirm = 1u << 4,      // --yes / --no
  kAllSheets = 1u << 5,    // --all-sheets, the OK of a scope question
  kFolder = 1u << 6,       // --folder
  kFiles = 1u << 7,        // --files
  kSaveChanges = 1u << 8,  // --save-changes, the host's question on closing a changed workbook
};

struct CommandInfo {
  const addin::Command* command;
  std::string_view alias;  // merge-sheets
  std::string_view help;   // one line, Chinese
  unsigned flags;          // AnswerFlag bits
};

// Every command of the table, in its order.
std::span<const CommandInfo> CommandInfos();

}  // namespace tallyweave::cli
