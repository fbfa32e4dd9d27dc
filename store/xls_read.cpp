#include <freexl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "host/host_error.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

struct Closer {
  void operator()(const void* handle) const { freexl_close(handle); }
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" as the host's day count.
std::optional<double> SerialOfText(const char* text, int type) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (type == FREEXL_CELL_TIME) {
    if (std::sscanf(text, "%d:%d:%d", &h, &mi, &s) != 3) return std::nullopt;
    return (h * 3600 + mi * 60 + s) / 86400.0;
  }
  int got = std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (got < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  return SerialOfDate(y, mo, d) + (h * 3600 + mi * 60 + s) / 86400.0;
}

}  // namespace

embedded::BookData ReadXlsFile(const std::string& path) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "“" + path + "”无法作为 .xls 工作簿读取：" + why);
  };
  const void* raw = nullptr;
  if (freexl_open(path.c_str(), &raw) != FREEXL_OK) {
    if (raw != nullptr) freexl_close(raw);
    fail("文件已损坏，或不是 .xls 工作簿");
  }
  std::unique_ptr<const void, Closer> handle(raw);
  unsigned int info = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED) {
    fail("工作簿有密码保护");
  }
  unsigned int sheets = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
    fail("工作簿中没有工作表");
  }
  // The rows a sheet claims and the texts its cells copy draw from a budget,
  // as a package's do; what the library holds itself is not counted.
  std::error_code size_error;
  std::uintmax_t file_bytes = std::filesystem::file_size(path, size_error);
  Budget budget(BudgetOf(size_error ? 0 : file_bytes, StoreLimits{}), path);
  embedded::BookData book;
  for (unsigned short index = 0; index < sheets; ++index) {
    embedded::SheetData sheet;
    const char* name = nullptr;
    if (freexl_get_worksheet_name(raw, index, &name) != FREEXL_OK || name == nullptr) {
      fail("有工作表没有名称");
    }
    sheet.name = name;
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(raw, index) != FREEXL_OK ||
        freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
      fail("工作表“" + sheet.name + "”无法读取");
    }
    if (rows > static_cast<unsigned>(embedded::kMaxRows) || columns > embedded::kMaxColumns) {
      fail("工作表“" + sheet.name + "”超出工作表范围");
    }
    budget.Draw(std::uint64_t{rows} * sizeof(embedded::RowData), "");
    sheet.rows.resize(rows);
    for (unsigned int r = 0; r < rows; ++r) {
      embedded::RowData& row = sheet.rows[r];
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(raw, r, c, &cell) != FREEXL_OK) continue;
        host::Value value;
        switch (cell.type) {
          case FREEXL_CELL_INT:
            value = cell.value.int_value;
            break;
          case FREEXL_CELL_DOUBLE:
            value = cell.value.double_value;
            break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            if (cell.value.text_value != nullptr) value = std::string(cell.value.text_value);
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (cell.value.text_value != nullptr) {
              if (auto serial = SerialOfText(cell.value.text_value, cell.type)) {
                value = host::Date{*serial};
              }
            }
            break;
          default:
            break;
        }
        if (value.is_empty()) continue;
        if (value.is_text()) budget.Draw(TextBytes(value.text()), "");
        if (row.cells.size() <= c) {
          budget.Draw((c + 1u - row.cells.size()) * sizeof(embedded::CellData), "");
          row.cells.resize(c + 1u);
        }
        row.cells[c].value = std::move(value);
      }
    }
    while (!sheet.rows.empty() && sheet.rows.back().cells.empty()) sheet.rows.pop_back();
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

}  // namespace tallyweave::store::detail
