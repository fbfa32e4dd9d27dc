#pragma once

// Where the embedded host's print jobs go. Without a printer the host only
// notes each job in its print log; the command line hands them to the
// system's printing (spool/).

#include <string>
#include <vector>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

// One print job: Workbook.PrintOut or Sheets.PrintOut, or a preview.
struct PrintJob {
  std::string workbook;  // the workbook's name, 1月.xlsx
  // What prints, as a workbook of its own: the printed sheets in tab order,
  // each with its values, formats, merged cells and page setup, and the
  // names of its own (its print area and titles). Formulas are left out:
  // the values are what the host has computed, and a renderer that computed
  // them again without the other sheets would print errors.
  BookData printed;
  int copies = 1;
  bool collate = true;
  bool preview = false;  // shown rather than printed; copies and collation do not apply
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Fails with a HostError when the job could not be printed.
  virtual void Print(const PrintJob& job) = 0;
};

// The workbook of a job that prints these sheets (indexes into `book`, in
// any order) of `book`.
BookData PrintedCopy(const BookData& book, std::vector<int> sheets);

}  // namespace tallyweave::embedded
