#include "host/sheet_names.h"

#include "host/utf8.h"

namespace tallyweave::host {

namespace {

char32_t UpperCase(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  if (c == 0x3C2) return 0x3A3;                   // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return c - 0x20;  // Greek
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
  return c;
}

// " (n)" at the end of a name: the position where it begins.
std::optional<size_t> CopySuffix(std::string_view name) {
  if (name.size() < 4 || name.back() != ')') return std::nullopt;
  size_t open = name.rfind(" (");
  if (open == std::string_view::npos || open + 3 > name.size() - 1) return std::nullopt;
  for (size_t i = open + 2; i + 1 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
  }
  return open;
}

std::string FirstCodePoints(std::string_view text, int count) {
  std::u32string decoded = host::DecodeUtf8(text);
  if (static_cast<int>(decoded.size()) <= count) return std::string(text);
  return host::EncodeUtf8(std::u32string_view(decoded).substr(0, count));
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
  std::u32string decoded = host::DecodeUtf8(utf8);
  for (char32_t& c : decoded) c = UpperCase(c);
  return host::EncodeUtf8(decoded);
}

// Folding keeps every character's UTF-8 length, so names of different byte
// lengths always differ; ASCII is compared in place, since a lookup among
// many sheets compares many names.
bool SameSheetName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 0x80 || y >= 0x80) return FoldCase(a) == FoldCase(b);
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

std::string ValidSheetName(std::string_view wanted) {
  std::string name(wanted);
  for (char& c : name) {
    if (std::string_view(":\\/?*[]").find(c) != std::string_view::npos) c = '_';
  }
  name = FirstCodePoints(name, static_cast<int>(kMaxSheetNameLength));
  if (!name.empty() && name.front() == '\'') name.front() = '_';
  if (!name.empty() && name.back() == '\'') name.back() = '_';
  return name;
}

std::optional<std::string> SheetNameFault(std::string_view name) {
  if (name.empty()) return "工作表名不能为空";
  if (host::CodePointCount(name) > kMaxSheetNameLength) {
    return "工作表名最多 31 个字符";
  }
  if (name.find_first_of(":\\/?*[]") != std::string_view::npos) {
    return "工作表名不能含有 : \\ / ? * [ ] 中的字符";
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return "工作表名不能以单引号开头或结尾";
  }
  return std::nullopt;
}

std::string CopyName(std::string_view source, const std::function<bool(std::string_view)>& taken) {
  std::string_view base = source;
  if (std::optional<size_t> suffix = CopySuffix(source)) base = source.substr(0, *suffix);
  for (int n = 2;; ++n) {
    std::string suffix = " (" + std::to_string(n) + ")";
    std::string name =
        FirstCodePoints(base, static_cast<int>(kMaxSheetNameLength - suffix.size())) + suffix;
    if (!taken(name)) return name;
  }
}

}  // namespace tallyweave::host
