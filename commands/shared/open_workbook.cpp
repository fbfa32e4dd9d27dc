#include "commands/shared/open_workbook.h"

#include <utility>

namespace tallyweave::commands::shared {

OpenWorkbook::OpenWorkbook(host::Application& app, const std::string& path) {
  const auto workbooks = app.Workbooks();
  const int open = workbooks->Count();
  // Found by its FullName first: asked to open a workbook that is open with
  // unsaved changes, the host would ask the user whether to go back to the file.
  for (int i = 1; i <= open; ++i) {
    auto workbook = workbooks->Item(i);
    if (workbook->FullName() == path) {
      workbook_ = std::move(workbook);
      return;
    }
  }
  workbook_ = workbooks->Open(path);
  opened_here_ = workbooks->Count() > open;
}

OpenWorkbook::~OpenWorkbook() {
  try {
    Close();
  } catch (...) {
  }
}

void OpenWorkbook::Close() {
  const bool close = opened_here_;
  opened_here_ = false;
  if (close) workbook_->Close(false);
}

}  // namespace tallyweave::commands::shared
