#include "tests/commands/merge/merge_fixture.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "tests/support/grid_compare.h"

namespace tallyweave::testing {

MergeBench::MergeBench()
    : host_(embedded::EmbeddedOptions{nullptr, ui_}), app_(host_.application()) {
  host_.SetYieldHook([this] { ++yields_; });
}

host::WorkbookPtr MergeBench::Open(const std::vector<SheetSetup>& sheets) {
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  workbook_ = host_.NewWorkbook(names);
  // The cells go into the workbook as a file holds them: a text stays a text
  // even where writing it would store a number ("001") or nothing ("").
  host_.Edit(*workbook_, [&](embedded::BookData& book) {
    for (size_t i = 0; i < sheets.size(); ++i) {
      const SheetSetup& setup = sheets[i];
      embedded::SheetData& sheet = book.sheets[i];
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
    }
  });
  host_.calls().Reset();
  return workbook_;
}

MergeBench& MergeBench::AnswerHeaderCount(double header_count) {
  ui_->ExpectInputBox(kHeaderPrompt, kHeaderTitle, host::Value(1), 1,
                      embedded::Answer::Number(header_count));
  return *this;
}

embedded::BookData MergeBench::Snapshot() { return host_.data(*workbook_); }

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
    const auto& cells = sheet.rows[static_cast<size_t>(r - 1)].cells;
    for (int c = 1; c <= std::min(columns, static_cast<int>(cells.size())); ++c) {
      grid(r, c) = cells[static_cast<size_t>(c - 1)].value;
    }
  }
  return grid;
}

namespace {

const embedded::CellData* CellAt(const embedded::SheetData& sheet, int row, int column) {
  if (row > static_cast<int>(sheet.rows.size())) return nullptr;
  const auto& cells = sheet.rows[static_cast<size_t>(row - 1)].cells;
  if (column > static_cast<int>(cells.size())) return nullptr;
  return &cells[static_cast<size_t>(column - 1)];
}

const embedded::Format& FormatAt(const embedded::BookData& book, const embedded::SheetData& sheet,
                                 int row, int column) {
  const embedded::CellData* cell = CellAt(sheet, row, column);
  return book.formats.at(cell == nullptr ? 0 : cell->format);
}

// A format as a cell shows it, whatever record of the file it came from.
embedded::Format Shown(embedded::Format format) {
  format.store_style = -1;
  return format;
}

const embedded::RowData* RowAt(const embedded::SheetData& sheet, int row) {
  return row > static_cast<int>(sheet.rows.size()) ? nullptr
                                                   : &sheet.rows[static_cast<size_t>(row - 1)];
}

std::string Describe(const std::optional<double>& height) {
  return height ? std::to_string(*height) : std::string("default");
}

}  // namespace

host::Value CellValue(const embedded::SheetData& sheet, int row, int column) {
  const embedded::CellData* cell = CellAt(sheet, row, column);
  return cell == nullptr ? host::Value() : cell->value;
}

std::vector<std::string> BorderMap(const embedded::BookData& book, const embedded::SheetData& sheet,
                                   int rows, int columns) {
  std::vector<std::string> map;
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    for (int c = 1; c <= columns; ++c) {
      const embedded::Borders& b = FormatAt(book, sheet, r, c).borders;
      const bool drawn = b.left.line_style == 1 && b.right.line_style == 1 &&
                         b.top.line_style == 1 && b.bottom.line_style == 1;
      line += drawn ? 'x' : '.';
    }
    map.push_back(line);
  }
  return map;
}

std::map<int, double> RowHeights(const embedded::SheetData& sheet) {
  std::map<int, double> heights;
  for (int r = 1; r <= static_cast<int>(sheet.rows.size()); ++r) {
    if (const auto& height = sheet.rows[static_cast<size_t>(r - 1)].height) heights[r] = *height;
  }
  return heights;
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
                 << where << CellName(r, c) << ": expected " << host::DebugText(ev) << ", got "
                 << host::DebugText(av);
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
