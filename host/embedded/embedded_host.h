#pragma once

// The embedded spreadsheet host: an in-process engine with the host's
// semantics behind the seam of host/host.h. It is the command line's host and
// the test bed of every command.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/store.h"
#include "host/embedded/ui.h"
#include "host/host.h"

namespace tallyweave::embedded {

// How many seam calls were made, by operation ("Range.Value",
// "Sheet.UsedRange", "Platform.Yield", ...). On Windows each seam call is an
// IDispatch call into the host, so this count is the cost that matters there.
class CallCounts {
 public:
  void Add(const char* operation) { ++counts_[operation]; }
  std::uint64_t Of(const std::string& operation) const;
  std::uint64_t Total() const;
  const std::map<std::string, std::uint64_t>& All() const { return counts_; }
  void Reset() { counts_.clear(); }

 private:
  std::map<std::string, std::uint64_t> counts_;
};

struct EmbeddedOptions {
  std::shared_ptr<Store> store;  // where workbooks are opened from and saved to; a MemoryStore if null
  std::shared_ptr<Ui> ui;        // where prompts go; without one every prompt fails
  std::string version = "16.0";
  char path_separator = '/';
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
  // Called on every Platform::Yield, after it is counted.
  void SetYieldHook(std::function<void()> hook);

  bool screen_updating() const;
  bool visible() const;

  CallCounts& calls();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tallyweave::embedded
