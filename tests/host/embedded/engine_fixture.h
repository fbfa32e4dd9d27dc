#pragma once

// The embedded host with a memory store and a scripted user, for tests of
// the seam's behaviour.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/host.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::embedded {

// The kind of HostError the call fails with, or none when it succeeds.
inline std::optional<host::ErrorKind> FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const host::HostError& error) {
    return error.kind();
  }
  return std::nullopt;
}

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(ui->Done()) << ui->Report(); }

  // A sheet of a new workbook "Book1" with the given sheets, the first active.
  host::SheetPtr NewSheet(std::vector<std::string> names = {"Sheet1"}) {
    book = host.NewWorkbook(names);
    return book->Worksheets()->Item(1);
  }

  // A file in the store with one sheet per name, `cells` written on the first.
  static BookData FileWith(std::vector<std::string> names, const host::Grid& cells = {}) {
    BookData data;
    for (const std::string& name : names) {
      SheetData sheet;
      sheet.name = name;
      data.sheets.push_back(sheet);
    }
    for (int r = 1; r <= cells.rows(); ++r) {
      RowData row;
      for (int c = 1; c <= cells.columns(); ++c) row.cells.push_back({cells(r, c), 0});
      data.sheets[0].rows.push_back(row);
    }
    return data;
  }

  static void Put(host::Sheet& sheet, const char* address, const host::Grid& grid) {
    sheet.RangeAt(address)->Resize(grid.rows(), grid.columns())->SetValue(grid);
  }

  static host::Grid Get(host::Sheet& sheet, const char* address) {
    return std::get<host::Grid>(sheet.RangeAt(address)->Value());
  }

  static host::Value One(host::Sheet& sheet, const char* address) {
    return std::get<host::Value>(sheet.RangeAt(address)->Value());
  }

  const SheetData& Data(const std::string& sheet_name) {
    for (const SheetData& sheet : host.data(*book).sheets) {
      if (sheet.name == sheet_name) return sheet;
    }
    throw std::logic_error("no sheet " + sheet_name);
  }

  const Format& FormatAt(const std::string& sheet_name, int row, int column) {
    static const Format default_format;
    const SheetData& sheet = Data(sheet_name);
    if (row > static_cast<int>(sheet.rows.size())) return default_format;
    const auto& cells = sheet.rows[row - 1].cells;
    if (column > static_cast<int>(cells.size())) return default_format;
    return host.data(*book).formats[cells[column - 1].format];
  }

  std::optional<double> HeightAt(const std::string& sheet_name, int row) {
    const SheetData& sheet = Data(sheet_name);
    return row <= static_cast<int>(sheet.rows.size()) ? sheet.rows[row - 1].height : std::nullopt;
  }

  // Gives one cell of the named sheet a format, as a file would have held it.
  void SetCellFormat(const std::string& sheet_name, int row, int column, const Format& format) {
    host.Edit(*book, [&](BookData& data) {
      data.formats.push_back(format);
      for (SheetData& sheet : data.sheets) {
        if (sheet.name != sheet_name) continue;
        if (static_cast<int>(sheet.rows.size()) < row) sheet.rows.resize(row);
        auto& cells = sheet.rows[row - 1].cells;
        if (static_cast<int>(cells.size()) < column) cells.resize(column);
        cells[column - 1].format = static_cast<std::uint32_t>(data.formats.size() - 1);
      }
    });
  }

  static Format Bold() {
    Format format;
    format.font.bold = true;
    return format;
  }

  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
  EmbeddedHost host{EmbeddedOptions{store, ui}};
  std::shared_ptr<host::Application> app = host.application();
  host::WorkbookPtr book;
};

}  // namespace tallyweave::embedded
