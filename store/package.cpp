#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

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

// Reads exactly `size` bytes of an open entry, and fails when there are more.
bool ReadAll(zip_file_t* file, std::string& out, std::uint64_t size) {
  out.resize(size);
  std::uint64_t done = 0;
  while (done < size) {
    zip_int64_t n = zip_fread(file, out.data() + done, size - done);
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  char extra;
  return zip_fread(file, &extra, 1) == 0;
}

}  // namespace

void Fail(const std::string& file, const std::string& part, const std::string& why) {
  std::string message = "“" + file + "”无法作为工作簿读取：";
  if (!part.empty()) message += "部件 " + part + "：";
  throw host::HostError(host::ErrorKind::kFile, message + why);
}

bool IsXlsSignature(std::string_view bytes) {
  return bytes.size() >= 8 &&
         bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

std::map<std::string, Part> ReadPackage(std::string_view bytes, const std::string& file,
                                        const StoreLimits& limits) {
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
  std::uint64_t total = 0;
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
    if (!seen.insert(host::AsciiLower(name)).second) Fail(file, name, "部件在文件包中出现了两次");
    total += st.size;
    if (total > limits.max_uncompressed_total) {
      Fail(file, name,
           "文件包解压后超过允许的 " + std::to_string(limits.max_uncompressed_total) + " 字节");
    }
    if (st.size > kRatioFloor &&
        st.size / std::max<std::uint64_t>(st.comp_size, 1) >= limits.max_ratio) {
      Fail(file, name, "部件的压缩比超过允许的 " + std::to_string(limits.max_ratio) + " 比 1");
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      Fail(file, name, "部件已加密");
    }
    entries.push_back({static_cast<zip_uint64_t>(i), st});
  }

  std::unique_ptr<libdeflate_decompressor, Decompressor> inflater(libdeflate_alloc_decompressor());
  std::map<std::string, Part> parts;
  std::string raw;
  for (const Entry& entry : entries) {
    const zip_stat_t& st = entry.stat;
    Part part{st.name, {}};
    if (!part.name.empty() && part.name.front() == '/') part.name.erase(0, 1);
    bool ok = false;
    if (st.comp_method == ZIP_CM_DEFLATE && (st.valid & ZIP_STAT_CRC)) {
      // libdeflate inflates a whole part at once, several times faster than
      // zlib's stream; the CRC of the entry is checked here instead.
      std::unique_ptr<zip_file_t, FileCloser> in(
          zip_fopen_index(archive.get(), entry.index, ZIP_FL_COMPRESSED));
      if (in && ReadAll(in.get(), raw, st.comp_size)) {
        part.data.resize(st.size);
        std::size_t actual = 0;
        ok = libdeflate_deflate_decompress(inflater.get(), raw.data(), raw.size(), part.data.data(),
                                           part.data.size(), &actual) == LIBDEFLATE_SUCCESS &&
             actual == st.size && libdeflate_crc32(0, part.data.data(), part.data.size()) == st.crc;
      }
    } else {
      std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(archive.get(), entry.index, 0));
      ok = in && ReadAll(in.get(), part.data, st.size);
    }
    if (!ok) Fail(file, part.name, "部件损坏，无法解压");
    std::string key = host::AsciiLower(part.name);
    parts.emplace(std::move(key), std::move(part));
  }
  return parts;
}

namespace {

// Adds the parts to the archive and closes it; `fail` throws.
template <typename Fail>
void AddAndClose(zip_t* archive, const std::vector<std::pair<std::string, std::string>>& parts,
                 const Fail& fail) {
  for (const auto& [name, data] : parts) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      std::string why = zip_strerror(archive);
      zip_discard(archive);
      fail(why);
    }
    // Level 1: writing, not reading, dominates a large run, and the ratio is
    // close to the default level's.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(archive) != 0) {
    std::string why = zip_strerror(archive);
    zip_discard(archive);
    fail(why);
  }
}

}  // namespace

void WritePackage(const std::vector<std::pair<std::string, std::string>>& parts,
                  const std::string& path, const std::string& file) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "无法写入“" + file + "”（" + why + "）");
  };
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(why);
  }
  AddAndClose(archive, parts, fail);
}

std::string PackageBytes(const std::vector<std::pair<std::string, std::string>>& parts,
                         const std::string& file) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "无法写入“" + file + "”（" + why + "）");
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (source != nullptr) zip_source_free(source);
    fail(why);
  }
  zip_error_fini(&error);
  // The archive frees its source when it closes; the bytes are read after.
  zip_source_keep(source);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(source, zip_source_free);
  AddAndClose(archive, parts, fail);
  zip_stat_t st;
  std::string bytes;
  if (zip_source_stat(source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      zip_source_open(source) != 0) {
    fail(zip_error_strerror(zip_source_error(source)));
  }
  bytes.resize(st.size);
  zip_int64_t read = zip_source_read(source, bytes.data(), bytes.size());
  zip_source_close(source);
  if (read < 0 || static_cast<zip_uint64_t>(read) != st.size) {
    fail(zip_error_strerror(zip_source_error(source)));
  }
  return bytes;
}

}  // namespace tallyweave::store::detail
