#pragma once

// A workbook a command works on by its path: the open one when the user has
// it open already, else one the command opens, and closes again without
// saving when it is done. The user's own workbooks stay open, with their
// unsaved changes.

#include <string>

#include "host/host.h"

namespace tallyweave::commands::shared {

class OpenWorkbook {
 public:
  // The open workbook whose FullName is `path`, else Workbooks.Open(path).
  // What the host counts as the same file decides too: an Open that gives a
  // workbook that was open already (the workbook count did not grow) leaves
  // it open at the end.
  OpenWorkbook(host::Application& app, const std::string& path);
  // Closes a workbook this opened, without saving; a failure to close is
  // dropped, so that it hides no failure leaving the command.
  ~OpenWorkbook();

  OpenWorkbook(const OpenWorkbook&) = delete;
  OpenWorkbook& operator=(const OpenWorkbook&) = delete;

  host::Workbook& operator*() const { return *workbook_; }
  host::Workbook* operator->() const { return workbook_.get(); }
  bool opened_here() const { return opened_here_; }

  // Closes it now when this opened it, a failure going to the caller, and
  // not again at the end. A workbook that was open already stays open.
  void Close();

 private:
  host::WorkbookPtr workbook_;
  bool opened_here_ = false;
};

}  // namespace tallyweave::commands::shared
