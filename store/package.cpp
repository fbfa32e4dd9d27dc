#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "host/host_error.h"
#include "host/utf8.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

// Parts below this size are not held to the compression ratio: small,
// repetitive parts (styles, empty sheets) compress far better than data does,
// and the total cap bounds them anyway.
constexpr std::uint64_t kRatioFloor = std::uint64_t{1} << 20;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct Decompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Reads exactly `size` bytes of an open entry, and fails when there are more
// or fewer. The size is the archive's claim: the buffer grows with what is
// read, never beyond `most` (no entry holds more than the archive does), and
// draws from the budget before it grows.
bool ReadAll(zip_file_t* file, std::string& out, std::uint64_t size, std::uint64_t most,
             Budget& budget, const std::string& part) {
  if (size > most) return false;
  out.clear();
  std::uint64_t done = 0;
  while (done < size) {
    std::uint64_t want =
        std::min<std::uint64_t>(size - done, std::max<std::uint64_t>(done, 1 << 16));
    budget.Draw(want, part);
    out.resize(done + want);
    zip_int64_t n = zip_fread(file, out.data() + done, want);
    if (n <= 0) return false;
    budget.Return(want - static_cast<std::uint64_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  out.resize(done);
  char extra;
  return zip_fread(file, &extra, 1) == 0;
}

// Inflates a whole entry into `out`, its claimed size checked against what
// the data gives: the buffer starts at what all but the most repetitive XML
// inflates to (sheets commonly 5 to 30 times their compressed size) and
// doubles while the data goes on, each step drawn from the budget first.
bool Inflate(libdeflate_decompressor* inflater, const std::string& raw, std::uint64_t size,
             std::string& out, Budget& budget, const std::string& part) {
  std::uint64_t room = std::min<std::uint64_t>(size, 64 * std::uint64_t{raw.size()} + 4096);
  for (;;) {
    budget.Draw(room, part);
    std::string().swap(out);
    out.resize(room);
    std::size_t actual = 0;
    libdeflate_result result = libdeflate_deflate_decompress(inflater, raw.data(), raw.size(),
                                                             out.data(), out.size(), &actual);
    if (result == LIBDEFLATE_SUCCESS) {
      out.resize(actual);
      return actual == size;
    }
    budget.Return(room);
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == size) return false;
    room = std::min(size, 2 * room);
  }
}

// A part's name as the package spells it, without a leading '/'.
std::string PartName(std::string_view entry) {
  if (!entry.empty() && entry.front() == '/') entry.remove_prefix(1);
  return std::string(entry);
}

// Why an entry's name can name no part: names are kept and written back as
// they are, so none may reach outside the package or mean one thing here and
// another to the next program (backslashes, empty, "." and ".." segments).
std::optional<std::string> PartNameFault(std::string_view entry) {
  std::string_view name = entry;
  if (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.find('\\') != std::string_view::npos) return "部件名含有反斜杠，不予读取";
  for (std::size_t begin = 0;;) {
    std::size_t end = std::min(name.find('/', begin), name.size());
    std::string_view segment = name.substr(begin, end - begin);
    if (segment.empty() || segment == "." || segment == "..") {
      return "部件名含有空的、“.”或“..”的路径段，不予读取";
    }
    if (end == name.size()) return std::nullopt;
    begin = end + 1;
  }
}

}  // namespace

void Fail(const std::string& file, const std::string& part, const std::string& why) {
  // XML that the budget could not hold fails as it does when out of memory.
  if (Budget* budget = Budget::Current(); budget != nullptr && budget->spent()) {
    throw host::HostError(host::ErrorKind::kFile, budget->RefusalText(part));
  }
  std::string message = "“" + file + "”无法作为工作簿读取：";
  if (!part.empty()) message += "部件 " + part + "：";
  throw host::HostError(host::ErrorKind::kFile, message + why);
}

bool IsXlsSignature(std::string_view bytes) {
  return bytes.size() >= 8 &&
         bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

bool IsEncryptedPackage(std::string_view bytes) {
  if (!IsXlsSignature(bytes)) return false;
  // Names in a compound file's directory are UTF-16 and begin its 128-byte
  // entries, which follow the 512-byte header; the same text inside a
  // stream, a cell of an .xls say, rarely falls on that boundary.
  static const std::string kName = [] {
    std::string name;
    for (char c : std::string_view("EncryptedPackage")) name += {c, '\0'};
    return name;
  }();
  for (std::size_t at = bytes.find(kName, 512); at != std::string_view::npos;
       at = bytes.find(kName, at + 1)) {
    if (at % 128 == 0) return true;
  }
  return false;
}

std::string EncryptedMessage(const std::string& file) {
  return "“" + file + "”设有打开密码（已加密），无法读取；请先在 Excel 中取消密码";
}

std::map<std::string, Part> ReadPackage(std::string_view bytes, const std::string& file,
                                        const StoreLimits& limits, Budget& budget) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr)
    Fail(file, "", std::string("无法打开文件包（") + zip_error_strerror(&error) + "）");
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_source_free(source);
    // A file that begins as a zip but has no directory was cut short.
    bool not_zip = zip_error_code_zip(&error) == ZIP_ER_NOZIP &&
                   !(bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\3\4", 4));
    std::string why = not_zip ? "不是 zip 文件"
                              : std::string("zip 文件已损坏（") + zip_error_strerror(&error) + "）";
    zip_error_fini(&error);
    Fail(file, "", why);
  }
  zip_error_fini(&error);

  struct Entry {
    zip_uint64_t index;
    zip_stat_t stat;
  };
  std::vector<Entry> entries;
  std::set<std::string> seen;
  std::uint64_t total = 0, total_compressed = 0;
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) !=
            (ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE)) {
      Fail(file, "", "zip 目录已损坏");
    }
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder entry
    if (std::optional<std::string> why = PartNameFault(name)) Fail(file, name, *why);
    // "/xl/a.xml" and "xl/a.xml" name the same part.
    if (!seen.insert(host::AsciiLower(PartName(name))).second) {
      Fail(file, name, "部件在文件包中出现了两次");
    }
    if (st.size > limits.max_uncompressed_total - total) {
      Fail(file, name,
           "文件包解压后超过允许的 " + std::to_string(limits.max_uncompressed_total) + " 字节");
    }
    total += st.size;
    total_compressed += st.comp_size;
    if (st.size > kRatioFloor &&
        st.size / std::max<std::uint64_t>(st.comp_size, 1) >= limits.max_ratio) {
      Fail(file, name, "部件的压缩比超过允许的 " + std::to_string(limits.max_ratio) + " 比 1");
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      Fail(file, name, "部件已加密");
    }
    entries.push_back({static_cast<zip_uint64_t>(i), st});
  }
  // Many small parts, each below the floor of the ratio, add up as one.
  if (total > kRatioFloor &&
      total / std::max<std::uint64_t>(total_compressed, 1) >= limits.max_ratio) {
    Fail(file, "", "文件包整体的压缩比超过允许的 " + std::to_string(limits.max_ratio) + " 比 1");
  }

  std::unique_ptr<libdeflate_decompressor, Decompressor> inflater(libdeflate_alloc_decompressor());
  std::map<std::string, Part> parts;
  std::string raw;
  for (const Entry& entry : entries) {
    const zip_stat_t& st = entry.stat;
    Part part{PartName(st.name), {}};
    bool ok = false;
    if (st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_CRC)) {
      // libdeflate inflates a whole part at once, several times faster than
      // zlib's stream; the CRC of the entry is checked here instead.
      std::unique_ptr<zip_file_t, FileCloser> in(
          zip_fopen_index(archive.get(), entry.index, ZIP_FL_COMPRESSED));
      if (in && ReadAll(in.get(), raw, st.comp_size, bytes.size(), budget, part.name)) {
        ok = Inflate(inflater.get(), raw, st.size, part.data, budget, part.name) &&
             libdeflate_crc32(0, part.data.data(), part.data.size()) == st.crc;
        budget.Return(raw.size());
      }
    } else {
      std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive.get(), entry.index, 0));
      ok =
          in && ReadAll(in.get(), part.data, st.size,
                        st.comp_method == ZIP_CM_STORE ? bytes.size() : st.size, budget, part.name);
    }
    if (!ok) Fail(file, part.name, "部件损坏，无法解压");
    std::string key = host::AsciiLower(part.name);
    parts.emplace(std::move(key), std::move(part));
  }
  return parts;
}

namespace {

// The archive's output: the open descriptor of the file being written, so
// that no name is opened again between its creation and its rename.
struct Sink {
  int fd;
  zip_uint64_t offset = 0;
  zip_uint64_t end = 0;
  zip_error_t error{};
};

zip_int64_t SinkFailure(Sink& sink, int zip_code) {
  zip_error_set(&sink.error, zip_code, errno);
  return -1;
}

zip_int64_t SinkCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  Sink& sink = *static_cast<Sink*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
      // An archive that is not there yet: libzip starts a new one.
      zip_error_set(&sink.error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&sink.error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_ROLLBACK_WRITE: {
      sink.offset = sink.end = 0;
      // Only a regular file (a memfd too) has a length to cut; a device
      // such as /dev/null is written as it is.
      struct stat st;
      if (fstat(sink.fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(sink.fd, 0) != 0) {
        return SinkFailure(sink, ZIP_ER_WRITE);
      }
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      const char* bytes = static_cast<const char*>(data);
      zip_uint64_t done = 0;
      while (done < length) {
        ssize_t n =
            pwrite(sink.fd, bytes + done, length - done, static_cast<off_t>(sink.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SinkFailure(sink, ZIP_ER_WRITE);
        done += static_cast<zip_uint64_t>(n);
      }
      sink.offset += done;
      sink.end = std::max(sink.end, sink.offset);
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &sink.error);
      if (seek == nullptr) return -1;
      zip_int64_t base = seek->whence == SEEK_CUR   ? static_cast<zip_int64_t>(sink.offset)
                         : seek->whence == SEEK_END ? static_cast<zip_int64_t>(sink.end)
                                                    : 0;
      if (seek->offset < -base) return SinkFailure(sink, ZIP_ER_SEEK);
      sink.offset = static_cast<zip_uint64_t>(base + seek->offset);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(sink.offset);
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    default:
      zip_error_set(&sink.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

void WritePackage(const std::vector<std::pair<std::string, std::string>>& parts, int fd,
                  const std::string& file) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "无法写入“" + file + "”（" + why + "）");
  };
  Sink sink{fd};
  zip_error_init(&sink.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* output = zip_source_function_create(SinkCommand, &sink, &error);
  zip_t* archive = output == nullptr ? nullptr : zip_open_from_source(output, ZIP_CREATE, &error);
  if (archive == nullptr) {
    if (output != nullptr) zip_source_free(output);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_error_fini(&sink.error);
    fail(why);
  }
  zip_error_fini(&error);
  auto discard = [&](const std::string& why) {
    zip_discard(archive);
    zip_error_fini(&sink.error);
    fail(why);
  };
  for (const auto& [name, data] : parts) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      discard(zip_strerror(archive));
    }
    // Level 1: writing, not reading, dominates a large run, and the ratio is
    // close to the default level's.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(archive) != 0) discard(zip_strerror(archive));
  zip_error_fini(&sink.error);
}

std::string PackageBytes(const std::vector<std::pair<std::string, std::string>>& parts,
                         const std::string& file) {
  // The same writer as a save's, into a file that lives only in memory.
  int fd = memfd_create("tallyweave-package", MFD_CLOEXEC);
  if (fd < 0) {
    throw host::HostError(host::ErrorKind::kFile,
                          "无法写入“" + file + "”（" + std::strerror(errno) + "）");
  }
  std::unique_ptr<int, void (*)(int*)> closing(&fd, [](int* open) { close(*open); });
  WritePackage(parts, fd, file);
  std::string bytes;
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw host::HostError(host::ErrorKind::kFile,
                            "无法读回“" + file + "”（" + std::strerror(errno) + "）");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

}  // namespace tallyweave::store::detail
