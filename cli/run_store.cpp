#include "cli/run_store.h"

#include <filesystem>
#include <system_error>

#include "host/host_error.h"
#include "host/utf8.h"

namespace tallyweave::cli {

std::string PathKey(const std::string& path) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  if (error) return std::filesystem::absolute(path).lexically_normal().string();
  return canonical.string();
}

embedded::BookData RunStore::Load(const std::string& path) {
  std::string key = PathKey(path);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    if (PathKey(it->first) == key) return it->second;
  }
  embedded::BookData book = files_->Load(path);
  read_.insert(key);
  std::string extension = host::AsciiLower(std::filesystem::path(path).extension().string());
  if (extension == ".xls" && notice_ && !noticed_) {
    noticed_ = true;
    notice_(path);
  }
  return book;
}

void RunStore::Save(const embedded::BookData& book, const std::string& path) {
  std::string key = PathKey(path);
  if (read_.count(key) != 0 && allowed_.count(key) == 0 && !Created(path)) {
    throw host::HostError(host::ErrorKind::kFile,
                          "\"" + path + "\" is a source of this run and is not written");
  }
  Write(book, path);
}

void RunStore::Write(const embedded::BookData& book, const std::string& path) {
  std::string key = PathKey(path);
  for (auto& [held_path, held] : pending_) {
    if (PathKey(held_path) == key) {
      held = book;
      return;
    }
  }
  pending_.emplace_back(path, book);
}

bool RunStore::Created(const std::string& path) const {
  std::string key = PathKey(path);
  for (const auto& held : pending_) {
    if (PathKey(held.first) == key) return true;
  }
  return false;
}

void RunStore::Flush(std::vector<std::string>& written) {
  for (const auto& [path, book] : pending_) {
    files_->Save(book, path);
    written.push_back(path);
  }
  pending_.clear();
}

}  // namespace tallyweave::cli
