#include "tests/support/workbook.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

const embedded::CellData* CellAt(const embedded::SheetData& sheet, int row, int column) {
  if (row > static_cast<int>(sheet.rows.size())) return nullptr;
  const auto& cells = sheet.rows[static_cast<size_t>(row - 1)].cells;
  if (column > static_cast<int>(cells.size())) return nullptr;
  return &cells[static_cast<size_t>(column - 1)];
}

const embedded::RowData* RowAt(const embedded::SheetData& sheet, int row) {
  return row > static_cast<int>(sheet.rows.size()) ? nullptr
                                                   : &sheet.rows[static_cast<size_t>(row - 1)];
}

// A format as a cell shows it, whatever record of the file it came from.
embedded::Format Shown(embedded::Format format) {
  format.store_style = -1;
  return format;
}

std::string Describe(const std::optional<double>& height) {
  return height ? std::to_string(*height) : std::string("default");
}

}  // namespace

embedded::BookData BookOf(const std::vector<SheetSetup>& sheets) {
  embedded::BookData book;
  for (const SheetSetup& setup : sheets) {
    embedded::SheetData sheet;
    sheet.name = setup.name;
    for (int r = 1; r <= setup.cells.rows(); ++r) {
      for (int c = 1; c <= setup.cells.columns(); ++c) {
        const host::Value& value = setup.cells(r, c);
        if (value.is_empty()) continue;
        const size_t row = static_cast<size_t>(setup.row + r - 1);
        const size_t column = static_cast<size_t>(setup.column + c - 1);
        if (sheet.rows.size() < row) sheet.rows.resize(row);
        auto& cells = sheet.rows[row - 1].cells;
        if (cells.size() < column) cells.resize(column);
        cells[column - 1].value = value;
      }
    }
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

std::vector<std::string> SheetNames(const embedded::BookData& book) {
  std::vector<std::string> names;
  for (const auto& sheet : book.sheets) names.push_back(sheet.name);
  return names;
}

const embedded::SheetData& SheetNamed(const embedded::BookData& book, const std::string& name) {
  for (const auto& sheet : book.sheets) {
    if (sheet.name == name) return sheet;
  }
  throw std::logic_error("no sheet named " + name);
}

host::Value CellValue(const embedded::SheetData& sheet, int row, int column) {
  const embedded::CellData* cell = CellAt(sheet, row, column);
  return cell == nullptr ? host::Value() : cell->value;
}

const embedded::Format& FormatAt(const embedded::BookData& book, const embedded::SheetData& sheet,
                                 int row, int column) {
  const embedded::CellData* cell = CellAt(sheet, row, column);
  return book.formats.at(cell == nullptr ? 0 : cell->format);
}

host::Grid Values(const embedded::SheetData& sheet) {
  int rows = 0, columns = 0;
  for (int r = 1; r <= static_cast<int>(sheet.rows.size()); ++r) {
    const auto& cells = sheet.rows[static_cast<size_t>(r - 1)].cells;
    for (int c = 1; c <= static_cast<int>(cells.size()); ++c) {
      if (cells[static_cast<size_t>(c - 1)].value.is_empty()) continue;
      rows = r;
      columns = std::max(columns, c);
    }
  }
  host::Grid grid(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) grid(r, c) = CellValue(sheet, r, c);
  }
  return grid;
}

::testing::AssertionResult BooksEqual(const embedded::BookData& expected,
                                      const embedded::BookData& actual) {
  if (SheetNames(expected) != SheetNames(actual)) {
    auto failure = ::testing::AssertionFailure() << "sheets: expected";
    for (const auto& name : SheetNames(expected)) failure << " '" << name << "'";
    failure << ", got";
    for (const auto& name : SheetNames(actual)) failure << " '" << name << "'";
    return failure;
  }
  for (size_t i = 0; i < expected.sheets.size(); ++i) {
    const auto& e = expected.sheets[i];
    const auto& a = actual.sheets[i];
    const std::string where = "sheet '" + e.name + "' ";
    const int rows = static_cast<int>(std::max(e.rows.size(), a.rows.size()));
    for (int r = 1; r <= rows; ++r) {
      const embedded::RowData* er = RowAt(e, r);
      const embedded::RowData* ar = RowAt(a, r);
      const auto eh = er ? er->height : std::nullopt;
      const auto ah = ar ? ar->height : std::nullopt;
      if (eh != ah) {
        return ::testing::AssertionFailure() << where << "row " << r << " height: expected "
                                             << Describe(eh) << ", got " << Describe(ah);
      }
      const size_t columns =
          std::max(er ? er->cells.size() : size_t{0}, ar ? ar->cells.size() : size_t{0});
      for (int c = 1; c <= static_cast<int>(columns); ++c) {
        const host::Value ev = CellValue(e, r, c);
        const host::Value av = CellValue(a, r, c);
        if (!(ev == av)) {
          return ::testing::AssertionFailure()
                 << where << CellName(r, c) << ": expected " << ::testing::PrintToString(ev)
                 << ", got " << ::testing::PrintToString(av);
        }
        if (!(Shown(FormatAt(expected, e, r, c)) == Shown(FormatAt(actual, a, r, c)))) {
          return ::testing::AssertionFailure() << where << CellName(r, c) << ": formats differ";
        }
      }
      if ((er ? er->formulas : decltype(er->formulas){}) !=
          (ar ? ar->formulas : decltype(ar->formulas){})) {
        return ::testing::AssertionFailure() << where << "row " << r << ": formulas differ";
      }
    }
    if (e.columns != a.columns || e.merged != a.merged ||
        e.default_row_height != a.default_row_height || e.visibility != a.visibility) {
      return ::testing::AssertionFailure() << where << "sheet properties differ";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tallyweave::testing
