#include <fcntl.h>
#include <freexl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

// The library is run in a child process that hands the parent what it reads
// through a pipe, so that a file the library mis-handles (it reads past its
// buffers on some damaged ones) can at worst end the child: a child that
// dies, or hands over anything but a whole book, is a refusal of the file.
// The parent checks every name and size it is handed, as if it came from the
// file itself, and builds the book within its budget.
//
// What the child writes, every number little-endian:
//   'F' text              a refusal of the file, with its reason
//   'B' u32               the count of sheets, then for each sheet:
//     'S' text u32 u16      its name, rows and columns, then its cells:
//       'N' u32 u16 f64       a number at a row and column
//       'T' u32 u16 text      a text
//       'D' u32 u16 text      a date, time or both as the library writes them
//     'E'                   the end of the sheet
//   'Z'                   the end of the book
// where a text is a u32 count of bytes and the bytes.
namespace {

constexpr const char* kDamaged = "文件已损坏，或不是 .xls 工作簿";

class ChildWriter {
 public:
  explicit ChildWriter(int fd) : fd_(fd) {}
  void Byte(char c) { buffer_ += c; }
  void Number(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) buffer_ += static_cast<char>(value >> (8 * i) & 0xFF);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Text(std::string_view text) {
    Number(text.size(), 4);
    buffer_ += text;
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  int fd_;
  std::string buffer_;
};

// The child's whole work: the library's reading of the file, written out.
void WriteXlsThroughLibrary(const std::string& path, ChildWriter& out) {
  auto refuse = [&](std::string_view why) {
    out.Byte('F');
    out.Text(why);
  };
  const void* raw = nullptr;
  if (freexl_open(path.c_str(), &raw) != FREEXL_OK) {
    if (raw != nullptr) freexl_close(raw);
    return refuse(kDamaged);
  }
  std::unique_ptr<const void, Closer> handle(raw);
  unsigned int info = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
      info == FREEXL_BIFF_OBFUSCATED) {
    return refuse("工作簿有密码保护");
  }
  unsigned int sheets = 0;
  if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0) {
    return refuse("工作簿中没有工作表");
  }
  if (sheets > kMaxXlsSheets) return refuse(kTooManySheets);
  out.Byte('B');
  out.Number(sheets, 4);
  for (unsigned int index = 0; index < sheets; ++index) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(raw, static_cast<unsigned short>(index), &name) != FREEXL_OK ||
        name == nullptr) {
      return refuse("有工作表没有名称");
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(raw, static_cast<unsigned short>(index)) != FREEXL_OK ||
        freexl_worksheet_dimensions(raw, &rows, &columns) != FREEXL_OK) {
      return refuse("工作表“" + std::string(name) + "”无法读取");
    }
    out.Byte('S');
    out.Text(name);
    out.Number(rows, 4);
    out.Number(columns, 2);
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(raw, r, c, &cell) != FREEXL_OK) continue;
        auto at = [&](char kind) {
          out.Byte(kind);
          out.Number(r, 4);
          out.Number(c, 2);
        };
        switch (cell.type) {
          case FREEXL_CELL_INT:
          case FREEXL_CELL_DOUBLE: {
            double number =
                cell.type == FREEXL_CELL_INT ? cell.value.int_value : cell.value.double_value;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            at('N');
            out.Number(bits, 8);
            break;
          }
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
            if (cell.value.text_value != nullptr) {
              at('T');
              out.Text(cell.value.text_value);
            }
            break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME:
            if (cell.value.text_value != nullptr) {
              at('D');
              out.Text(cell.value.text_value);
            }
            break;
          default:
            break;
        }
      }
    }
    out.Byte('E');
  }
  out.Byte('Z');
}

// The child reading one file, ended and waited for however the parent
// leaves it.
class LibraryChild {
 public:
  explicit LibraryChild(const std::string& path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only its own pipe stays open: a child that held another reading's
      // pipe (read-ahead reads on other threads) would keep that one from
      // ending when its own child dies.
      const unsigned write_end = static_cast<unsigned>(ends[1]);
      if (write_end > 3) ::close_range(3, write_end - 1, 0);
      ::close_range(write_end + 1, ~0u, 0);
      // An interrupt ends the child as it is; the parent's handlers are for
      // the parent's own files.
      for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        std::signal(signal_number, SIG_DFL);
      }
      try {
        ChildWriter out(ends[1]);
        WriteXlsThroughLibrary(path, out);
        out.Flush();
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
      ::close(ends[0]);
      return;
    }
    fd_ = ends[0];
  }
  LibraryChild(const LibraryChild&) = delete;
  LibraryChild& operator=(const LibraryChild&) = delete;
  ~LibraryChild() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool started() const { return fd_ >= 0; }

  // The next bytes the child wrote, or false when it wrote no more.
  bool Read(char* to, std::size_t size) {
    while (size > 0) {
      if (at_ == buffer_.size()) {
        buffer_.resize(1 << 16);
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          buffer_.clear();
          at_ = 0;
          return false;
        }
        buffer_.resize(static_cast<std::size_t>(n));
        at_ = 0;
      }
      std::size_t take = std::min(size, buffer_.size() - at_);
      std::memcpy(to, buffer_.data() + at_, take);
      at_ += take;
      to += take;
      size -= take;
    }
    return true;
  }

  // Whether the child, once it wrote all it had to, ended well.
  bool EndedWell() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    int status = Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
  std::size_t at_ = 0;
};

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
  bytes = std::string();
  LibraryChild child(path);
  if (!child.started()) fail("无法启动读取进程");
  auto damaged = [&] { fail(kDamaged); };
  auto byte = [&] {
    char c = 0;
    if (!child.Read(&c, 1)) damaged();
    return c;
  };
  auto number = [&](int size) {
    unsigned char raw[8] = {};
    if (!child.Read(reinterpret_cast<char*>(raw), static_cast<std::size_t>(size))) damaged();
    std::uint64_t value = 0;
    for (int i = size; i-- > 0;) value = value << 8 | raw[i];
    return value;
  };
  // The rows a sheet claims and the texts its cells copy draw from a budget,
  // as a package's do; what the library holds itself is not counted.
  std::error_code size_error;
  std::uintmax_t file_bytes = std::filesystem::file_size(path, size_error);
  Budget budget(BudgetOf(size_error ? 0 : file_bytes, StoreLimits{}), path);
  auto text = [&] {
    std::uint64_t size = number(4);
    budget.Draw(size, "");
    std::string value(size, '\0');
    if (!child.Read(value.data(), value.size())) damaged();
    return value;
  };
  char head = byte();
  if (head == 'F') fail(text());
  if (head != 'B') damaged();
  std::uint64_t sheets = number(4);
  if (sheets == 0) fail("工作簿中没有工作表");
  if (sheets > kMaxXlsSheets) fail(kTooManySheets);
  embedded::BookData book;
  std::set<std::string> names;
  for (std::uint64_t index = 0; index < sheets; ++index) {
    embedded::SheetData sheet;
    head = byte();
    if (head == 'F') fail(text());
    if (head != 'S') damaged();
    sheet.name = text();
    if (std::optional<std::string> why = SheetNameRefusal(sheet.name, names)) fail(*why);
    std::uint64_t rows = number(4), columns = number(2);
    if (rows > static_cast<unsigned>(embedded::kMaxRows) || columns > embedded::kMaxColumns) {
      fail("工作表“" + sheet.name + "”超出工作表范围");
    }
    budget.Draw(std::uint64_t{rows} * sizeof(embedded::RowData), "");
    sheet.rows.resize(rows);
    for (char kind; (kind = byte()) != 'E';) {
      if (kind == 'F') fail(text());
      if (kind != 'N' && kind != 'T' && kind != 'D') damaged();
      std::uint64_t r = number(4), c = number(2);
      if (r >= rows || c >= columns) damaged();
      host::Value value;
      if (kind == 'N') {
        std::uint64_t bits = number(8);
        double read = 0;
        std::memcpy(&read, &bits, sizeof read);
        value = read;
      } else if (kind == 'T') {
        value = text();
      } else if (auto serial = SerialOfDateText(text())) {
        // "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
        value = host::Date{*serial};
      }
      if (value.is_empty()) continue;
      embedded::RowData& row = sheet.rows[r];
      if (row.cells.size() <= c) {
        budget.Draw((c + 1u - row.cells.size()) * sizeof(embedded::CellData), "");
        row.cells.resize(c + 1u);
      }
      row.cells[c].value = std::move(value);
    }
    while (!sheet.rows.empty() && sheet.rows.back().cells.empty()) sheet.rows.pop_back();
    book.sheets.push_back(std::move(sheet));
  }
  if (byte() != 'Z' || !child.EndedWell()) damaged();
  return book;
}

}  // namespace tallyweave::store::detail
