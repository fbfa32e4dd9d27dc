#pragma once

// The platform's wildcard folder search, over the real file system.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace tallyweave::embedded {

// The pattern is a folder, the separator and a wildcard name: "/data/*.xls".
// Names (not paths) of the folder's normal files that match, in sorted order:
// no folders, no hidden files (names starting with "."). Matching ignores the
// case of letters; "*" stands for any run of characters, "?" for one. As on
// the host platform, whose search also sees each file's short name, a pattern
// whose extension has three characters also matches longer extensions that
// begin with them: "*.xls" finds a.xlsx. A folder that does not exist gives
// no names.
std::unique_ptr<host::FileSearch> SearchFolder(const std::string& pattern, char separator = '/');
// The names SearchFolder hands out, all at once.
std::vector<std::string> FolderNames(const std::string& pattern, char separator = '/');

// The names of a list one at a time, then the empty text.
std::unique_ptr<host::FileSearch> ListedNames(std::vector<std::string> names);

// The name rule alone, for one file name.
bool MatchesFileName(std::string_view wildcard, std::string_view name);

}  // namespace tallyweave::embedded
