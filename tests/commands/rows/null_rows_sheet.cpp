/*
 * Builds the labelled two-column grid a test starts from and reads the labels back once a command
 * has moved the rows.
 */
#include "tests/commands/rows/null_rows_sheet.h"

#include "tests/support/workbook.h"

namespace tallyweave::testing {

host::Grid TestColumn(const std::vector<host::Value>& column) {
  host::Grid grid(static_cast<int>(column.size()), 2);
  for (int r = 1; r <= grid.rows(); ++r) {
    // Grid rows count from 1, vector elements from 0.
    grid(r, 1) = column[static_cast<size_t>(r - 1)];
    grid(r, 2) = host::Value("r" + std::to_string(r));
  }
  return grid;
}

std::vector<std::string> Labels(const embedded::SheetData& sheet) {
  std::vector<std::string> labels;
  for (int r = 1; r <= static_cast<int>(sheet.rows.size()); ++r) {
    const host::Value value = CellValue(sheet, r, 2);
    // Anything but text reads as "", so an inserted row shows up as a gap between labels.
    labels.push_back(value.is_text() ? value.text() : "");
  }
  while (!labels.empty() && labels.back().empty()) labels.pop_back();
  return labels;
}

}  // namespace tallyweave::testing
