#include <freexl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/host_error.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

// A whole sheet of the format: 65,536 rows of 256 columns.
constexpr std::uint64_t kXlsSheetCells = std::uint64_t{65536} * 256;
// The sheets the library can name: its index is 16 bits.
constexpr unsigned kMaxXlsSheets = 0x10000;
constexpr const char* kTooManySheets = "工作表多于 65536 个";

struct Closer {
  void operator()(const void* handle) const { freexl_close(handle); }
};

std::uint32_t Le(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The workbook stream of a compound file, or none when the file is not one
// that this walk can follow. Every chain is followed at most as many steps
// as the file has sectors, so a chain that loops costs no more than the file.
std::optional<std::string> WorkbookStream(std::string_view file) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE;
  if (file.size() < 512) return std::nullopt;
  const int shift = static_cast<int>(Le(file, 30, 2));
  const int mini_shift = static_cast<int>(Le(file, 32, 2));
  if ((shift != 9 && shift != 12) || mini_shift != 6) return std::nullopt;
  const std::size_t sector = std::size_t{1} << shift;
  const std::size_t sectors = (file.size() - 1) / sector;  // after the header's own
  auto sector_at = [&](std::uint32_t index) -> std::optional<std::string_view> {
    if (index >= sectors) return std::nullopt;
    std::size_t at = (std::size_t{index} + 1) * sector;
    return file.substr(at, std::min(sector, file.size() - at));
  };
  // The allocation table, from the header's list of its sectors and the
  // chain of further lists.
  std::vector<std::uint32_t> table_sectors;
  for (std::size_t i = 0; i < 109; ++i) table_sectors.push_back(Le(file, 76 + 4 * i, 4));
  std::uint32_t more = Le(file, 68, 4);
  for (std::size_t steps = 0; more < sectors && steps < sectors; ++steps) {
    std::optional<std::string_view> list = sector_at(more);
    if (!list || list->size() < sector) return std::nullopt;
    for (std::size_t at = 0; at + 4 < sector; at += 4) table_sectors.push_back(Le(*list, at, 4));
    more = Le(*list, sector - 4, 4);
  }
  std::vector<std::uint32_t> fat;
  for (std::uint32_t index : table_sectors) {
    if (index >= sectors || fat.size() >= sectors) continue;
    std::string_view part = *sector_at(index);
    for (std::size_t at = 0; at + 4 <= part.size(); at += 4) fat.push_back(Le(part, at, 4));
  }
  auto chain = [&](const std::vector<std::uint32_t>& links, std::uint32_t first, std::size_t limit,
                   const auto& take) {
    for (std::size_t steps = 0; first != kEnd; ++steps) {
      if (steps >= limit || first >= links.size() || !take(first)) return false;
      first = links[first];
    }
    return true;
  };
  std::string directory;
  if (!chain(fat, Le(file, 48, 4), sectors, [&](std::uint32_t index) {
        std::optional<std::string_view> part = sector_at(index);
        if (part) directory += *part;
        return part.has_value();
      })) {
    return std::nullopt;
  }
  // The root's stream holds the small streams, in 64-byte pieces.
  std::optional<std::size_t> stream_entry;
  for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
    std::size_t length = std::min<std::size_t>(Le(directory, at + 64, 2), 64);
    std::string name;
    for (std::size_t i = 0; i + 2 <= length; i += 2) {
      char c = directory[at + i];
      if (directory[at + i + 1] != 0 || c == 0) break;
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (directory[at + 66] == 2 && (name == "workbook" || name == "book")) stream_entry = at;
  }
  if (!stream_entry || directory.size() < 128) return std::nullopt;
  const std::uint32_t first = Le(directory, *stream_entry + 116, 4);
  const std::size_t size = Le(directory, *stream_entry + 120, 4);
  const std::uint32_t cutoff = Le(file, 56, 4);
  std::string stream;
  auto append = [&](std::string_view piece) {
    stream.append(piece.substr(0, std::min(piece.size(), size - stream.size())));
    return true;
  };
  if (size >= cutoff) {
    if (!chain(fat, first, sectors, [&](std::uint32_t index) {
          std::optional<std::string_view> part = sector_at(index);
          return part && append(*part);
        })) {
      return std::nullopt;
    }
  } else {
    std::string mini_stream, mini_table;
    chain(fat, Le(directory, 116, 4), sectors, [&](std::uint32_t index) {
      std::optional<std::string_view> part = sector_at(index);
      if (part) mini_stream += *part;
      return part.has_value();
    });
    chain(fat, Le(file, 60, 4), sectors, [&](std::uint32_t index) {
      std::optional<std::string_view> part = sector_at(index);
      if (part) mini_table += *part;
      return part.has_value();
    });
    std::vector<std::uint32_t> mini_fat;
    for (std::size_t at = 0; at + 4 <= mini_table.size(); at += 4) {
      mini_fat.push_back(Le(mini_table, at, 4));
    }
    if (!chain(mini_fat, first, mini_fat.size(), [&](std::uint32_t index) {
          std::size_t at = std::size_t{index} * 64;
          return at < mini_stream.size() && append(std::string_view(mini_stream).substr(at, 64));
        })) {
      return std::nullopt;
    }
  }
  return stream;
}

struct Claims {
  std::uint64_t sheets = 0;
  std::uint64_t cells = 0;
};

// The sheets a workbook stream declares, and the cells they claim: the rows
// times the columns of each one's dimensions, which the library allocates
// whole as it opens the file. Each sheet's records are walked from its start
// to its dimensions, every record at most once.
Claims ClaimsOf(std::string_view stream) {
  Claims claims;
  std::set<std::uint32_t> starts;
  for (std::size_t at = 0; at + 4 <= stream.size();) {
    std::uint32_t type = Le(stream, at, 2), length = Le(stream, at + 2, 2);
    if (at + 4 + length > stream.size() || type == 0x000A) break;  // EOF
    if (type == 0x0085 && length >= 4) {                           // BOUNDSHEET
      ++claims.sheets;
      starts.insert(Le(stream, at + 4, 4));
    }
    at += 4 + length;
  }
  std::uint64_t& cells = claims.cells;
  std::vector<bool> walked(stream.size());
  for (std::uint32_t start : starts) {
    for (std::size_t at = start; at + 4 <= stream.size() && !walked[at];) {
      walked[at] = true;
      std::uint32_t type = Le(stream, at, 2), length = Le(stream, at + 2, 2);
      if (at + 4 + length > stream.size() || type == 0x000A) break;
      if (type == 0x0200 && length >= 14) {  // DIMENSION, 32-bit rows
        cells += std::uint64_t{Le(stream, at + 8, 4)} * Le(stream, at + 14, 2);
        break;
      }
      if (type == 0x0200 && length >= 8) {  // the older 16-bit rows
        cells += std::uint64_t{Le(stream, at + 6, 2)} * Le(stream, at + 10, 2);
        break;
      }
      at += 4 + length;
    }
  }
  return claims;
}

}  // namespace

embedded::BookData ReadXlsFile(const std::string& path) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "“" + path + "”无法作为 .xls 工作簿读取：" + why);
  };
  // The library allocates every cell a sheet's dimensions claim, empty or
  // not: a few kilobytes can claim gigabytes. The claim is held to one whole
  // sheet of the format and what the file's size can explain. It names
  // sheets by a 16-bit index, and takes time in the square of their count to
  // open: more than it can name are refused before it starts.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (std::optional<std::string> stream = WorkbookStream(bytes)) {
    Claims claims = ClaimsOf(*stream);
    if (claims.sheets > kMaxXlsSheets) fail(kTooManySheets);
    if (claims.cells > kXlsSheetCells + 64 * std::uint64_t{bytes.size()}) {
      fail("工作表声明的大小超出其内容所能说明的范围");
    }
  }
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
  if (sheets > kMaxXlsSheets) fail(kTooManySheets);
  // The rows a sheet claims and the texts its cells copy draw from a budget,
  // as a package's do; what the library holds itself is not counted.
  std::error_code size_error;
  std::uintmax_t file_bytes = std::filesystem::file_size(path, size_error);
  Budget budget(BudgetOf(size_error ? 0 : file_bytes, StoreLimits{}), path);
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
