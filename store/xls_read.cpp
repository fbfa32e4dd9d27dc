#include <freexl.h>

#include <cstdio>
#include <memory>

#include "host/host_error.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

struct Closer {
  void operator()(const void* handle) const { freexl_close(handle); }
};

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
  // The library names sheets by a 16-bit index.
  if (sheets > 0x10000) fail("工作表多于 65536 个");
  embedded::BookData book;
  std::set<std::string> names;
  for (unsigned int index = 0; index < sheets; ++index) {
    embedded::SheetData sheet;
    const char* name = nullptr;
    if (freexl_get_worksheet_name(raw, static_cast<unsigned short>(index), &name) != FREEXL_OK ||
        name == nullptr) {
      fail("有工作表没有名称");
    }
    sheet.name = name;
    if (std::optional<std::string> why = SheetNameRefusal(sheet.name, names)) fail(*why);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(raw, static_cast<unsigned short>(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
      fail("工作表“" + sheet.name + "”无法读取");
    }
    if (rows > static_cast<unsigned>(embedded::kMaxRows) || columns > embedded::kMaxColumns) {
      fail("工作表“" + sheet.name + "”超出工作表范围");
    }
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
              // "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
              if (auto serial = SerialOfDateText(cell.value.text_value)) {
                value = host::Date{*serial};
              }
            }
            break;
          default:
            break;
        }
        if (value.is_empty()) continue;
        if (row.cells.size() <= c) row.cells.resize(c + 1u);
        row.cells[c].value = std::move(value);
      }
    }
    while (!sheet.rows.empty() && sheet.rows.back().cells.empty()) sheet.rows.pop_back();
    book.sheets.push_back(std::move(sheet));
  }
  return book;
}

}  // namespace tallyweave::store::detail
