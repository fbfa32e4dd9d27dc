#pragma once

// A folder of workbooks on the embedded host, in memory, for the commands
// that work on a folder: files put in as a file holds them, files that fail
// to open, and the header prompt scripted.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "host/host.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {

// A memory store in which some files fail to open, as a damaged file does.
class FolderStore : public embedded::MemoryStore {
 public:
  embedded::BookData Load(const std::string& path) override;
  std::set<std::string> damaged;
};

class FolderBench {
 public:
  explicit FolderBench(std::string version = "16.0");

  host::Application& app() { return *app_; }
  host::Platform& platform() { return host_.platform(); }
  embedded::EmbeddedHost& host() { return host_; }
  embedded::ScriptedUi& ui() { return *ui_; }
  FolderStore& store() { return *store_; }

  // A workbook file of these worksheets.
  void Put(const std::string& path, const std::vector<SheetSetup>& sheets);
  // A file in the folder that fails to open.
  void PutDamaged(const std::string& path);
  // The file opened, and active.
  host::WorkbookPtr OpenFile(const std::string& path);
  // The open workbook of that name, or null.
  host::WorkbookPtr OpenWorkbook(const std::string& name);

  // The first header prompt, answered with `header_count`.
  FolderBench& AnswerHeaderCount(double header_count);

 private:
  std::shared_ptr<embedded::ScriptedUi> ui_ = std::make_shared<embedded::ScriptedUi>();
  std::shared_ptr<FolderStore> store_ = std::make_shared<FolderStore>();
  embedded::EmbeddedHost host_;
  std::shared_ptr<host::Application> app_;
};

}  // namespace tallyweave::testing
