/*
 * Lists the files of one folder whose names fit a wildcard. SearchFolder reads the whole folder at
 * once through FolderNames and then hands out the stored names, so files added later are not seen.
 * Names are compared as decoded characters, not bytes, so that "?" stands for one character even
 * outside ASCII.
 */
#include "host/embedded/folder_search.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "host/utf8.h"

namespace tallyweave::embedded {

namespace {

bool Match(std::u32string_view pattern, std::u32string_view name) {
  // Iterative wildcard match with one backtracking point for the last "*".
  size_t p = 0, n = 0, star = std::u32string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == U'?' || host::AsciiUpper(pattern[p]) == host::AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u32string_view::npos) {
      // The last star takes one more character and matching resumes behind it. For "*ab" on "aab",
      // "ab" first fails at the second "a", then fits from there. Earlier stars never need another
      // try.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// The name with its extension cut to three characters, as a short name has it.
std::u32string WithShortExtension(std::u32string name) {
  size_t dot = name.rfind(U'.');
  // In "report.xlsx" the dot is at 6 and four characters follow, so the name is cut to length 10,
  // "report.xls".
  if (dot != std::u32string::npos && name.size() - dot - 1 > 3) name.resize(dot + 4);
  return name;
}

// True for "*.xls", but not for "*.xlsx" or "*.xl?": a wildcard in the extension rules out the
// short-name match.
bool HasThreeLetterExtension(std::u32string_view pattern) {
  size_t dot = pattern.rfind(U'.');
  if (dot == std::u32string_view::npos || pattern.size() - dot - 1 != 3) return false;
  auto extension = pattern.substr(dot + 1);
  return extension.find_first_of(U"*?") == std::u32string_view::npos;
}

class NameList : public host::FileSearch {
 public:
  explicit NameList(std::vector<std::string> names) : names_(std::move(names)) {}
  std::string Next() override { return next_ < names_.size() ? names_[next_++] : std::string(); }

 private:
  std::vector<std::string> names_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<host::FileSearch> ListedNames(std::vector<std::string> names) {
  return std::make_unique<NameList>(std::move(names));
}

bool MatchesFileName(std::string_view wildcard, std::string_view name) {
  std::u32string pattern = host::DecodeUtf8(wildcard);
  std::u32string file = host::DecodeUtf8(name);
  if (Match(pattern, file)) return true;
  // The second try uses the shortened name, and only for patterns with a plain three-character
  // extension.
  return HasThreeLetterExtension(pattern) && Match(pattern, WithShortExtension(file));
}

std::vector<std::string> FolderNames(const std::string& pattern, char separator) {
  size_t cut = pattern.rfind(separator);
  std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut);
  if (folder.empty()) folder = std::string(1, separator);
  std::string wildcard = cut == std::string::npos ? pattern : pattern.substr(cut + 1);

  std::vector<std::string> names;
  std::error_code error;
  // Errors go into the code instead of being thrown: a folder that cannot be opened gives an empty
  // list, and a failure midway ends it with the names found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code status_error;
    if (name.empty() || name[0] == '.' || !it->is_regular_file(status_error)) continue;
    if (MatchesFileName(wildcard, name)) names.push_back(std::move(name));
  }
  // Directory iteration has no fixed order, so sorting makes results repeatable. The order is by
  // bytes, with ASCII capitals before small letters.
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<host::FileSearch> SearchFolder(const std::string& pattern, char separator) {
  return ListedNames(FolderNames(pattern, separator));
}

}  // namespace tallyweave::embedded
