/*
 * Sets up in-memory workbook files, queues the answers and dialog showings that a print command
 * will meet, runs the command and checks that nothing queued is left over. The scripted prompts,
 * the scripted forms and the store are shared with the embedded host, so what a test adds after
 * construction is what the host works with. The queueing methods return the bench so that they can
 * be chained, and they have to come before Run, which may be called several times in one test.
 */
#include "tests/print/print_bench.h"

#include "addin/command_table.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {

embedded::BookData PrintStore::Load(const std::string& path) {
  // The path must equal the string given to PutDamaged exactly, and the check comes before the
  // stored book is read.
  if (damaged.count(path) != 0) {
    throw host::HostError(host::ErrorKind::kFile, "“" + path + "”已损坏");
  }
  return MemoryStore::Load(path);
}

// The lambda reads store_, ui_ and forms_ while host_ is being built. This works because the class
// declares them before host_; moving host_ above them would read unconstructed pointers.
PrintBench::PrintBench()
    : host_([this] {
        embedded::EmbeddedOptions options;
        options.store = store_;
        options.ui = ui_;
        options.path_separator = '\\';
        options.forms = forms_;
        return options;
      }()),
      app_(host_.application()) {}

void PrintBench::Put(const std::string& path, const std::vector<std::string>& sheets) {
  std::vector<SheetSetup> setups;
  // Each sheet holds its own name in A1, so that it has something to print.
  for (const std::string& name : sheets) {
    host::Grid cells(1, 1);
    cells(1, 1) = host::Value(name);
    setups.emplace_back(name, cells);
  }
  store_->Put(path, BookOf(setups));
}

void PrintBench::PutDamaged(const std::string& path) {
  Put(path, {"Sheet1"});
  // The file is stored as well as marked, so the path exists and only loading it fails.
  store_->damaged.insert(path);
}

host::WorkbookPtr PrintBench::NewActive(const std::vector<std::string>& sheets,
                                        const std::vector<std::string>& selected) {
  host::WorkbookPtr book = host_.NewWorkbook(sheets);
  std::vector<host::SheetKey> keys(selected.begin(), selected.end());
  book->SheetGroup(keys)->Select();
  return book;
}

host::WorkbookPtr PrintBench::Open(const std::string& path) {
  return app_->Workbooks()->Open(path);
}

PrintBench& PrintBench::Showing(embedded::ScriptedForms::Step step) {
  forms_->ExpectShow(std::move(step));
  return *this;
}

PrintBench& PrintBench::Confirm(const std::string& name, const std::string& mode, int button) {
  ui_->ExpectMessageBox("正在打印：\r\n\r\n" + mode + name, "批量打印：" + name, host::kOkCancel,
                        button);
  return *this;
}

PrintBench& PrintBench::PickFolder(const std::string& folder) {
  ui_->ExpectFolderPicker(embedded::Answer::Folder(folder));
  return *this;
}

PrintBench& PrintBench::CancelFolderPicker() {
  ui_->ExpectFolderPicker(embedded::Answer::Cancelled());
  return *this;
}

PrintBench& PrintBench::ChooseFiles(const std::vector<std::string>& paths) {
  ui_->ExpectOpenFile("Excel Files (*.xls), *.xls", "选择文件", true,
                      embedded::Answer::Files(paths));
  return *this;
}

PrintBench& PrintBench::CancelFileChoice() {
  ui_->ExpectOpenFile("Excel Files (*.xls), *.xls", "选择文件", true,
                      embedded::Answer::Cancelled());
  return *this;
}

PrintBench& PrintBench::PleaseChooseBooks() {
  ui_->ExpectMessageBox("请选择工作薄！", "", host::kOkOnly, host::kAnswerOk);
  return *this;
}

void PrintBench::Run() {
  addin::Execute(*addin::FindByHandler(12), *app_, platform());
  EXPECT_TRUE(ui_->Done()) << ui_->Report();
  EXPECT_TRUE(forms_->Done()) << forms_->Report();
}

std::vector<std::string> PrintBench::OpenNames() {
  std::vector<std::string> names;
  host::WorkbooksPtr books = app_->Workbooks();
  // Items are counted from 1, so the bound includes Count itself.
  for (int i = 1; i <= books->Count(); ++i) names.push_back(books->Item(i)->Name());
  return names;
}

std::shared_ptr<print::PrintDialog> PrintBench::dialog() {
  // The cast is unchecked and relies on the form 打印 being a PrintDialog; a null instance stays
  // null.
  return std::static_pointer_cast<print::PrintDialog>(forms_->DefaultInstance("打印"));
}

}  // namespace tallyweave::testing
