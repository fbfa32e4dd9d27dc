#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include "host/host_error.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

// Parts below this size are not held to the compression ratio: small,
// repetitive parts (styles, empty sheets) compress far better than data does,
// and the total cap bounds them anyway.
constexpr std::uint64_t kRatioFloor = std::uint64_t{1} << 20;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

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
  std::string message = "'" + file + "' cannot be read as a workbook: ";
  if (!part.empty()) message += "part '" + part + "': ";
  throw host::HostError(host::ErrorKind::kFile, message + why);
}

std::map<std::string, Part> ReadPackage(std::string_view bytes, const std::string& file,
                                        const StoreLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) Fail(file, "", zip_error_strerror(&error));
  std::unique_ptr<zip_t, ZipCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_source_free(source);
    // A file that begins as a zip but has no directory was cut short.
    bool not_zip = zip_error_code_zip(&error) == ZIP_ER_NOZIP &&
                   !(bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\3\4", 4));
    std::string why = not_zip
                          ? "not a zip package"
                          : std::string("damaged zip package (") + zip_error_strerror(&error) + ")";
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
      Fail(file, "", "damaged zip directory");
    }
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;  // a folder entry
    if (!seen.insert(Lower(name)).second) Fail(file, name, "the part is in the package twice");
    total += st.size;
    if (total > limits.max_uncompressed_total) {
      Fail(file, name,
           "the package inflates beyond the allowed " +
               std::to_string(limits.max_uncompressed_total) + " bytes");
    }
    if (st.size > kRatioFloor &&
        st.size / std::max<std::uint64_t>(st.comp_size, 1) >= limits.max_ratio) {
      Fail(file, name,
           "the part inflates beyond the allowed ratio of " + std::to_string(limits.max_ratio) +
               " to 1");
    }
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
      Fail(file, name, "the part is encrypted");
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
    if (!ok) Fail(file, part.name, "the part is damaged and cannot be inflated");
    std::string key = Lower(part.name);
    parts.emplace(std::move(key), std::move(part));
  }
  return parts;
}

void WritePackage(const std::vector<std::pair<std::string, std::string>>& parts,
                  const std::string& path) {
  auto fail = [&](const std::string& why) {
    throw host::HostError(host::ErrorKind::kFile, "'" + path + "' cannot be written: " + why);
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

// --- XML and references --------------------------------------------------------

void AppendEscaped(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    char escape[8];
    switch (c) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '\r':
        replacement = "&#13;";
        break;
      case '\t':
      case '\n':
        break;
      case '_':
        // A literal "_x0041_" would read back as "A": its underscore is escaped.
        if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                        [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
          replacement = "_x005F_";
        }
        break;
      default:
        if (c < 0x20) {
          static const char kHex[] = "0123456789ABCDEF";
          escape[0] = '_';
          escape[1] = 'x';
          escape[2] = '0';
          escape[3] = '0';
          escape[4] = kHex[c >> 4];
          escape[5] = kHex[c & 15];
          escape[6] = '_';
          escape[7] = 0;
          replacement = escape;
        }
    }
    if (replacement != nullptr) {
      out.append(text.data() + start, i - start);
      out.append(replacement);
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

void DecodeEscapes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (; at != std::string::npos; at = text.find("_x", at)) {
    if (at + 6 >= text.size()) break;
    if (text[at + 6] != '_') {
      ++at;
      continue;
    }
    unsigned code = 0;
    bool hex = true;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      auto h = static_cast<unsigned char>(text[k]);
      if (!std::isxdigit(h)) {
        hex = false;
        break;
      }
      code =
          code * 16 + static_cast<unsigned>(std::isdigit(h) ? h - '0' : std::tolower(h) - 'a' + 10);
    }
    if (!hex) {
      ++at;
      continue;
    }
    out.append(text, start, at - start);
    // The code is one UTF-16 unit; surrogates cannot stand alone in UTF-8.
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    at += 7;
    start = at;
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

std::string_view LocalName(const char* name) {
  std::string_view view(name);
  std::size_t colon = view.find(':');
  return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

std::string ColumnLetters(int column) {
  char buffer[4];
  int n = 0;
  while (column > 0 && n < 4) {
    int digit = (column - 1) % 26;
    buffer[n++] = static_cast<char>('A' + digit);
    column = (column - 1) / 26;
  }
  std::string out;
  while (n > 0) out += buffer[--n];
  return out;
}

bool ParseCellRef(std::string_view ref, int& row, int& column) {
  std::size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  long long col = 0;
  std::size_t letters = 0;
  for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i, ++letters) {
    if (letters >= 3) return false;
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
  }
  if (letters == 0) return false;
  if (i < ref.size() && ref[i] == '$') ++i;
  long long r = 0;
  std::size_t digits = 0;
  for (; i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i])); ++i, ++digits) {
    if (digits >= 8) return false;
    r = r * 10 + (ref[i] - '0');
  }
  if (digits == 0 || i != ref.size()) return false;
  if (col < 1 || col > embedded::kMaxColumns || r < 1 || r > embedded::kMaxRows) return false;
  row = static_cast<int>(r);
  column = static_cast<int>(col);
  return true;
}

}  // namespace tallyweave::store::detail
