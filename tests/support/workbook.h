#pragma once

// Workbooks for tests, as a file holds them, and what a test reads back from
// one: sheets by name, cell values and formats, the values of a sheet as a
// grid, and a comparison of two workbooks that names the first difference.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/embedded/model.h"
#include "host/value.h"
#include "tests/support/printers.h"

namespace tallyweave::testing {

// One worksheet: its name and its cells, the grid's top-left cell standing at
// (row, column). Empty values in the grid are left empty.
struct SheetSetup {
  SheetSetup(std::string sheet_name, host::Grid sheet_cells = {}, int top_row = 1,
             int left_column = 1)
      : name(std::move(sheet_name)),
        cells(std::move(sheet_cells)),
        row(top_row),
        column(left_column) {}

  std::string name;
  host::Grid cells;
  int row = 1;
  int column = 1;
};

// A workbook of these worksheets, in this order, the first active. The cells
// go in as a file holds them: a text stays a text even where typing it would
// give a number ("001") or nothing ("").
embedded::BookData BookOf(const std::vector<SheetSetup>& sheets);

std::vector<std::string> SheetNames(const embedded::BookData& book);
// The sheet of that name; throws when there is none, which fails the test.
const embedded::SheetData& SheetNamed(const embedded::BookData& book, const std::string& name);

// One cell's value; empty where the sheet holds nothing.
host::Value CellValue(const embedded::SheetData& sheet, int row, int column);
// One cell's format; the default format where the sheet holds nothing.
const embedded::Format& FormatAt(const embedded::BookData& book, const embedded::SheetData& sheet,
                                 int row, int column);
// The values from A1 to the last row and column holding a value.
host::Grid Values(const embedded::SheetData& sheet);

// Every sheet's name and order, every cell's value and format, every row's
// height and formulas, and the sheet's widths, merged areas, default height
// and visibility; the first difference is named with its sheet and cell.
::testing::AssertionResult BooksEqual(const embedded::BookData& expected,
                                      const embedded::BookData& actual);

}  // namespace tallyweave::testing
