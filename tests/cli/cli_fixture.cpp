#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/command_line.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {

embedded::BookData BookOf(const std::vector<std::pair<std::string, host::Grid>>& sheets) {
  embedded::BookData book;
  for (const auto& [name, grid] : sheets) {
    embedded::SheetData sheet;
    sheet.name = name;
    for (int r = 1; r <= grid.rows(); ++r) {
      embedded::RowData row;
      for (int c = 1; c <= grid.columns(); ++c) row.cells.push_back({grid(r, c), 0});
      sheet.rows.push_back(std::move(row));
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

host::Grid ValuesOf(const embedded::SheetData& sheet) {
  int rows = 0, columns = 0;
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& cells = sheet.rows[r].cells;
    for (size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].value.is_empty()) continue;
      rows = std::max(rows, static_cast<int>(r) + 1);
      columns = std::max(columns, static_cast<int>(c) + 1);
    }
  }
  host::Grid grid(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    const auto& cells = sheet.rows[r - 1].cells;
    for (int c = 1; c <= columns && c <= static_cast<int>(cells.size()); ++c) {
      grid(r, c) = cells[c - 1].value;
    }
  }
  return grid;
}

const embedded::SheetData& SheetOf(const embedded::BookData& book, const std::string& name) {
  for (const auto& sheet : book.sheets) {
    if (sheet.name == name) return sheet;
  }
  ADD_FAILURE() << "no sheet " << name;
  static const embedded::SheetData none;
  return none;
}

std::vector<std::string> SheetNamesOf(const embedded::BookData& book) {
  std::vector<std::string> names;
  for (const auto& sheet : book.sheets) names.push_back(sheet.name);
  return names;
}

embedded::BookData ThreeMonths() {
  return BookOf({{"一月", GridOf({{"名称", "数量"}, {"a", 1}, {"b", 2}})},
                 {"二月", GridOf({{"名称", "数量"}, {"b", 2}, {"c", 3}})},
                 {"三月", GridOf({{"名称", "数量"}, {"a", 1}, {"d", 4}})}});
}

host::Grid ThreeMonthsMerged() {
  return GridOf({{"名称", "数量"}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
}

CliResult CliBench::Run(const std::vector<std::string>& arguments, const std::string& typed,
                        bool interactive) {
  std::istringstream in(typed);
  std::ostringstream out, err;
  cli::Console console{in, out, err, interactive, false};
  CliResult result;
  result.status = cli::Main(arguments, files_, console);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace tallyweave::testing
