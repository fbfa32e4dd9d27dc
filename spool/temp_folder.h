#pragma once

// A folder of the system's temporary folder that is removed, with all it
// holds, when it goes out of use, however the work in it ended.

#include <filesystem>
#include <string>

namespace tallyweave::spool {

class TempFolder {
 public:
  // A fresh folder named `prefix` and six random characters, inside
  // `parent` or the system's temporary folder (TMPDIR, else /tmp).
  explicit TempFolder(const std::string& prefix, const std::filesystem::path& parent = {});
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder when it goes out of use, and gives it.
  std::filesystem::path Keep();

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

// The system's temporary folder.
std::filesystem::path TemporaryFolder();

}  // namespace tallyweave::spool
