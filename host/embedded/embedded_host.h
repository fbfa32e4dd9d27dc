#pragma once

// The embedded spreadsheet host: an in-process engine with the host's
// semantics behind the seam of host/host.h. It is the command line's host and
// the test bed of every command.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/embedded/printer.h"
#include "host/embedded/read_ahead.h"
#include "host/embedded/store.h"
#include "host/embedded/ui.h"
#include "host/forms.h"
#include "host/host.h"

namespace tallyweave::embedded {

// How many seam calls were made, by operation ("Range.Value",
// "Sheet.UsedRange", "Platform.Yield", ...). On Windows each seam call is an
// IDispatch call into the host, so this count is the cost that matters there.
//
// Counting is on every call, so it goes by the address of the operation's
// name: names must be string literals (or otherwise live as long as the
// counts), and the same name at two addresses is summed when read.
class CallCounts {
 public:
  void Add(const char* operation) { ++by_site_[operation]; }
  std::uint64_t Of(const std::string& operation) const;
  std::uint64_t Total() const;
  const std::map<std::string, std::uint64_t>& All() const;
  void Reset() { by_site_.clear(); }

 private:
  std::unordered_map<const char*, std::uint64_t> by_site_;
  mutable std::map<std::string, std::uint64_t> by_name_;
};

struct EmbeddedOptions {
  // Where workbooks are opened from and saved to; a MemoryStore if null.
  std::shared_ptr<Store> store;
  std::shared_ptr<Ui> ui;  // where prompts go; without one every prompt fails
  std::string version = "16.0";
  char path_separator = '/';
  // Whether a folder search's next workbooks are read ahead, when the store
  // can read ahead; a command sees the same either way.
  ReadAheadOptions read_ahead = {};
  // Where print jobs and previews go besides the print log; none: the log only.
  std::shared_ptr<Printer> printer = nullptr;
  // The user forms (ScriptedForms in tests); without them Platform::Forms
  // fails with kNotAvailable.
  std::shared_ptr<host::Forms> forms = {};
};

class EmbeddedHost {
 public:
  explicit EmbeddedHost(EmbeddedOptions options = {});
  ~EmbeddedHost();
  EmbeddedHost(const EmbeddedHost&) = delete;
  EmbeddedHost& operator=(const EmbeddedHost&) = delete;

  std::shared_ptr<host::Application> application();
  host::Platform& platform();

  // Workbooks.Add: a new, never-saved workbook "Book1", "Book2", ... with
  // worksheets of the given names, made the active workbook with its first
  // sheet active and A1 selected.
  host::WorkbookPtr NewWorkbook(const std::vector<std::string>& sheet_names = {"Sheet1"});
  // Adds a chart sheet (a sheet without cells) at the end of a workbook.
  void AddChartSheet(host::Workbook& workbook, const std::string& name);

  void SetVersion(std::string version);
  void SetUi(std::shared_ptr<Ui> ui);
  void SetForms(std::shared_ptr<host::Forms> forms);
  // Called on every Platform::Yield, after it is counted.
  void SetYieldHook(std::function<void()> hook);

  bool screen_updating() const;
  bool visible() const;
  // Copy mode: cells copied and not yet pasted or given up. Ending it is what
  // the host's Application.CutCopyMode = False does.
  bool copy_mode() const;
  void EndCopyMode();

  CallCounts& calls();

  // What was printed or previewed, one line per job, in order (a job the
  // printer refused is not in it):
  //   print 1月.xls [Sheet1, Sheet3] copies=2 collate=yes     (a print)
  //   preview 1月.xls [Sheet1, Sheet2] copies=1 collate=no    (Workbook.PrintOut with preview)
  //   preview 1月.xls [Sheet1]                                (Sheets.PrintPreview)
  // A whole workbook lists its visible sheets in tab order; a sheet group
  // lists its sheets in the group's order.
  const std::vector<std::string>& print_log() const;

  // The live model of an open workbook, for checks of what the seam does not
  // show: formats, borders, row heights. Fails with kNoObject once closed.
  const BookData& data(host::Workbook& workbook) const;
  // Changes an open workbook's model directly, as if its file had held it:
  // for setting up formats and formulas. It does not mark the workbook
  // changed. Sheets may be edited but not added or removed.
  void Edit(host::Workbook& workbook, const std::function<void(BookData&)>& edit);
  // Whether the workbook has changes that are not in its file.
  bool changed(host::Workbook& workbook) const;

  // Drops what was read ahead and not opened and ends the reading threads,
  // as the host does when it goes away: for a command that has ended, so
  // that what comes after it has the memory and the cores.
  void EndReadAhead();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyweave::embedded
