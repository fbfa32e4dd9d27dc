/*
 * Creates uniquely named folders through mkdtemp and ties their removal to the object's lifetime,
 * unless Keep was called.
 */
#include "spool/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_error.h"

namespace tallyweave::spool {

std::filesystem::path TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

TempFolder::TempFolder(const std::string& prefix, const std::filesystem::path& parent) {
  std::string pattern = ((parent.empty() ? TemporaryFolder() : parent) / (prefix + "XXXXXX"));
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw host::HostError(host::ErrorKind::kFile,
                          "无法创建临时文件夹 " + pattern + "：" + std::strerror(errno));
  }
  path_ = name.data();
}

TempFolder::~TempFolder() {
  if (keep_) return;
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Keep() {
  keep_ = true;
  return path_;
}

}  // namespace tallyweave::spool
