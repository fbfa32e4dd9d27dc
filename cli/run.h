#pragma once

// One run of a command on workbook files: the embedded host set up as the
// arguments say, the command run through the add-in's command table, its
// results saved by the command line's rules, and a summary of what changed.

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/answers.h"
#include "cli/command_info.h"
#include "cli/print_forms.h"
#include "cli/run_store.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/store.h"
#include "host/host.h"

namespace tallyweave::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // the command failed
inline constexpr int kExitUsage = 2;      // the run could not be set up as asked
inline constexpr int kExitCancelled = 3;  // the user cancelled a prompt

// 批量打印: the dialog's choices, and where the pages go.
struct PrintRun {
  bool asked = false;  // the command is 批量打印
  PrintChoices choices;
  // The sheets selected in the active window, whose names 选定工作表 prints.
  std::vector<std::string> selected_sheets;
  // PDF files in this folder rather than a printer; previews go here too.
  std::optional<std::string> pdf_folder;
  std::optional<std::string> queue;  // the CUPS queue; none: the default printer
};

struct RunOptions {
  const CommandInfo* command = nullptr;
  std::vector<std::string> workbooks;  // opened in this order
  std::optional<std::string> active;   // one of `workbooks`; else the first
  std::vector<std::string> sheets;     // the window's selected sheets; the first is active
  std::optional<std::string> sheet;    // the active sheet
  std::optional<std::string> select;   // "Sheet1!B2:D9"; its top-left cell is the active cell
  std::string host_version = "16.0";
  bool read_ahead = true;  // a folder's next workbooks read on other cores
  Answers answers;
  std::optional<std::string> output;  // -o: where the active workbook is saved
  bool in_place = false;              // --in-place: changed workbooks saved over their files
  PrintRun print;
};

struct Console {
  std::istream& in;
  std::ostream& out;  // the summary
  std::ostream& err;  // errors, prompts, progress
  bool in_is_terminal = false;
  bool err_is_terminal = false;
};

// The workbooks named on the command line, open on the host.
struct HostSetup {
  std::vector<std::string> paths;            // full paths, as opened
  std::vector<host::WorkbookPtr> workbooks;  // in the order given
  size_t active = 0;                         // index of the active one
};

// Opens the workbooks through `store` and makes the active workbook, the
// window's selected sheets, the active sheet and the selection what the
// options say. Fails with a UsageError for flags that do not fit together
// or name nothing open, and with the host's error for a workbook it cannot
// open or a sheet it does not have.
HostSetup SetUpHost(const RunOptions& options, embedded::EmbeddedHost& host, RunStore& store);

// Runs the command and returns the exit status. Workbooks are read from and
// written to `files`; nothing is written unless the command ends well, and
// nothing when it changed nothing. What can be told to go wrong before the
// command runs (no workbook for a command that needs one, an output the
// store cannot write) ends the run before it starts.
int RunCommand(const RunOptions& options, std::shared_ptr<embedded::Store> files, Console& console);

}  // namespace tallyweave::cli
