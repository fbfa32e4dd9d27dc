#pragma once

// The embedded host with a memory store and a scripted user, for tests of
// the seam's behaviour.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/host.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"

namespace tallyweave::embedded {

class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(ui->Done()) << ui->Report(); }

  // A sheet of a new workbook "Book1" with the given sheets, the first active.
  host::SheetPtr NewSheet(std::vector<std::string> names = {"Sheet1"}) {
    book = host.NewWorkbook(names);
    return book->Worksheets()->Item(1);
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
    return testing::SheetNamed(host.data(*book), sheet_name);
  }

  const Format& FormatAt(const std::string& sheet_name, int row, int column) {
    return testing::FormatAt(host.data(*book), Data(sheet_name), row, column);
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
