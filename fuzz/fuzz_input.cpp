/*
 * Turns fuzz input into a zip archive in memory whose headers may claim sizes its data does not
 * have. The input is split at double zero bytes into records of a name, a zero byte and content.
 * Repetitions in the content are expanded under one budget, and a size given after a name is set
 * aside. libzip then stores the parts, and the claims are patched into the finished bytes last,
 * because libzip itself records the true sizes.
 */
#include "fuzz/fuzz_input.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace tallyweave::fuzz {

namespace {

// Has two uses: in a name it precedes the claimed size, and in content it opens and closes a
// repetition.
constexpr char kMark = '\x01';

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  // Little-endian. Without the unsigned char step a byte from 0x80 up could sign-extend and set
  // the higher bits. The caller ensures that four bytes exist at the offset.
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint32_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Digits as a number, saturated at the largest size the headers hold
// without zip64 (all ones there means "see the zip64 field").
std::uint64_t Number(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    // Capped at each digit, so the 64-bit product cannot overflow however long the text; "12x"
    // gives 12, and no digits give 0.
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFE);
  }
  return value;
}

// Writes the claimed uncompressed sizes into the central directory and the
// local headers of a stored archive as libzip writes it (no comment, no
// zip64, sizes in the local headers).
void ClaimSizes(std::string& bytes, const std::map<std::string, std::uint32_t>& claimed) {
  // 22 bytes is the end record without a comment, so it is looked for only at the very end.
  if (claimed.empty() || bytes.size() < 22) return;
  std::size_t end = bytes.size() - 22;
  if (Get32(bytes, end) != 0x06054b50) return;
  std::size_t count = Get16(bytes, end + 10);
  std::size_t at = Get32(bytes, end + 16);
  for (std::size_t i = 0; i < count && at + 46 <= end; ++i) {
    if (Get32(bytes, at) != 0x02014b50) return;
    std::size_t name_length = Get16(bytes, at + 28);
    std::size_t next = at + 46 + name_length + Get16(bytes, at + 30) + Get16(bytes, at + 32);
    if (next > end) return;
    auto found = claimed.find(bytes.substr(at + 46, name_length));
    std::size_t local = Get32(bytes, at + 42);
    // Both headers must agree on the old size before either is changed. The compressed sizes stay
    // true, so the stored data can still be located.
    if (found != claimed.end() && local + 30 <= bytes.size() && Get32(bytes, local) == 0x04034b50 &&
        Get32(bytes, local + 22) == Get32(bytes, at + 24)) {
      Put32(bytes, at + 24, found->second);
      Put32(bytes, local + 22, found->second);
    }
    at = next;
  }
}

// Appends the content with every repetition expanded, taking at most
// `budget` bytes from it.
void ExpandRepeats(std::string_view content, std::string& out, std::size_t& budget) {
  while (!content.empty() && budget > 0) {
    std::size_t mark = content.find(kMark);
    std::string_view plain = content.substr(0, std::min(mark, content.size()));
    std::size_t taken = std::min(plain.size(), budget);
    out.append(plain.substr(0, taken));
    budget -= taken;
    if (mark == std::string_view::npos) return;
    content.remove_prefix(mark + 1);
    std::size_t close = content.find(kMark);
    std::string_view directive = content.substr(0, std::min(close, content.size()));
    // An unclosed repetition takes the rest of the content as its directive.
    content.remove_prefix(close == std::string_view::npos ? content.size() : close + 1);
    std::size_t star = directive.find('*');
    if (star == std::string_view::npos) continue;
    std::string_view unit = directive.substr(star + 1);
    if (unit.empty()) continue;
    // One more than the whole units that fit is enough to use up the budget: with 10 bytes left
    // and a 3-byte unit, 4 rounds append 3, 3, 3 and 1. A huge count therefore costs no extra
    // rounds.
    std::uint64_t times =
        std::min<std::uint64_t>(Number(directive.substr(0, star)), budget / unit.size() + 1);
    for (std::uint64_t i = 0; i < times && budget > 0; ++i) {
      std::size_t piece = std::min(unit.size(), budget);
      out.append(unit.substr(0, piece));
      budget -= piece;
    }
  }
}

}  // namespace

std::string PackageOfInput(std::string_view input) {
  // Input that already looks like an archive passes through unchanged.
  if (input.substr(0, 2) == "PK") return std::string(input);
  std::vector<std::pair<std::string, std::string>> parts;
  std::map<std::string, std::uint32_t> claimed;
  // Shared by all records, so many parts together cannot expand past the limit.
  std::size_t budget = kMaxExpanded;
  while (!input.empty()) {
    // The length is explicit because a plain literal would end at its first zero byte and be
    // empty.
    std::size_t end = input.find(std::string_view("\0\0", 2));
    std::string_view record = input.substr(0, end);
    std::size_t split = record.find('\0');
    if (split != std::string_view::npos && split > 0) {
      std::string_view name = record.substr(0, split);
      std::size_t mark = name.find(kMark);
      std::string content;
      ExpandRepeats(record.substr(split + 1), content, budget);
      if (mark != std::string_view::npos) {
        // "a", the mark and "500" claim 500 bytes for part "a"; a later claim for the same name
        // replaces it.
        claimed[std::string(name.substr(0, mark))] =
            static_cast<std::uint32_t>(Number(name.substr(mark + 1)));
        name = name.substr(0, mark);
      }
      if (!name.empty()) parts.emplace_back(name, std::move(content));
    }
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 2);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return {};
  }
  // Closing the archive releases its own reference; this extra one keeps the written bytes
  // readable afterwards.
  zip_source_keep(source);
  for (const auto& [name, data] : parts) {
    // The 0 means libzip borrows the data and reads it on close, so the parts must stay unchanged
    // until then.
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive owns the part only once it is added; a refused one, such as a repeated name,
      // is freed here.
      zip_source_free(part);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  std::string bytes;
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive open, so it is discarded; the result is then empty and no
    // sizes are patched.
    zip_discard(archive);
  } else if (zip_source_open(source) == 0) {
    zip_source_seek(source, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(source)));
    zip_source_seek(source, 0, SEEK_SET);
    zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
  }
  zip_source_free(source);
  ClaimSizes(bytes, claimed);
  return bytes;
}

}  // namespace tallyweave::fuzz
