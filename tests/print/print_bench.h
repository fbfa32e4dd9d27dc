#pragma once

// The print dialog on the embedded host, for tests: workbook files in memory
// (Windows paths), the user's answers to the host's prompts (ScriptedUi) and
// what the user does in each showing of the dialog (ScriptedForms).

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_forms.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "host/host.h"
#include "print/print_dialog.h"

namespace tallyweave::testing {

using User = embedded::FormUser;

// A memory store in which some files fail to open, as a damaged file does.
class PrintStore : public embedded::MemoryStore {
 public:
  embedded::BookData Load(const std::string& path) override;
  std::set<std::string> damaged;
};

class PrintBench {
 public:
  PrintBench();

  host::Application& app() { return *app_; }
  host::Platform& platform() { return host_.platform(); }
  embedded::EmbeddedHost& host() { return host_; }
  embedded::ScriptedUi& ui() { return *ui_; }
  embedded::ScriptedForms& forms() { return *forms_; }

  // A workbook file with worksheets of these names.
  void Put(const std::string& path, const std::vector<std::string>& sheets);
  void PutDamaged(const std::string& path);
  // A new, never-saved workbook, active, with these sheets selected in its window.
  host::WorkbookPtr NewActive(const std::vector<std::string>& sheets,
                              const std::vector<std::string>& selected);
  // A file opened, and active.
  host::WorkbookPtr Open(const std::string& path);

  // The next showing of the dialog and what the user does in it.
  PrintBench& Showing(embedded::ScriptedForms::Step step);
  // A confirmation of the print run, answered OK (1) or Cancel (2).
  PrintBench& Confirm(const std::string& name, const std::string& mode, int button = 1);
  PrintBench& PickFolder(const std::string& folder);
  PrintBench& CancelFolderPicker();
  PrintBench& ChooseFiles(const std::vector<std::string>& paths);
  PrintBench& CancelFileChoice();
  PrintBench& PleaseChooseBooks();  // the "请选择工作薄！" box

  // 批量打印, as the command table runs it; then every expected prompt and
  // showing must have come.
  void Run();

  // The names of the workbooks open now, in the order they were opened.
  std::vector<std::string> OpenNames();
  const std::vector<std::string>& printed() { return host_.print_log(); }
  // The dialog's default instance while it lives, else null.
  std::shared_ptr<print::PrintDialog> dialog();
  std::uint64_t Calls(const std::string& operation) { return host_.calls().Of(operation); }

 private:
  std::shared_ptr<embedded::ScriptedUi> ui_ = std::make_shared<embedded::ScriptedUi>();
  std::shared_ptr<embedded::ScriptedForms> forms_ = std::make_shared<embedded::ScriptedForms>();
  std::shared_ptr<PrintStore> store_ = std::make_shared<PrintStore>();
  embedded::EmbeddedHost host_;
  std::shared_ptr<host::Application> app_;
};

// The folder of most tests, and its files' paths.
inline const std::string kFolder = "D:\\账目";
inline std::string InFolder(const std::string& name) { return kFolder + "\\" + name; }

}  // namespace tallyweave::testing
