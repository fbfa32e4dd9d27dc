#include "host/embedded/printer.h"

#include <algorithm>
#include <map>

namespace tallyweave::embedded {

BookData PrintedCopy(const BookData& book, std::vector<int> sheets) {
  // A group prints in tab order, whatever order it was picked in.
  std::sort(sheets.begin(), sheets.end());
  sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());
  BookData copy;
  copy.formats = book.formats;
  copy.date1904 = book.date1904;
  copy.kept_parts = book.kept_parts;
  copy.store_id = book.store_id;
  std::map<int, int> position;  // index in `book` -> index in the copy
  for (int index : sheets) {
    SheetData sheet = book.sheets.at(static_cast<size_t>(index));
    for (RowData& row : sheet.rows) row.formulas.clear();
    position[index] = static_cast<int>(copy.sheets.size());
    copy.sheets.push_back(std::move(sheet));
  }
  // Names of the workbook as a whole serve formulas, which the copy has none
  // of; a sheet's own names say what of it prints.
  for (const DefinedName& name : book.defined_names) {
    if (!name.local_sheet) continue;
    auto found = position.find(*name.local_sheet);
    if (found == position.end()) continue;
    DefinedName kept = name;
    kept.local_sheet = found->second;
    copy.defined_names.push_back(std::move(kept));
  }
  copy.active_sheet = 0;
  copy.selected_sheets.clear();
  return copy;
}

}  // namespace tallyweave::embedded
