#include "cli/run_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/host_error.h"
#include "host/utf8.h"

namespace tallyweave::cli {
namespace {

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

// Writes `bytes` into the file at `path` itself, rather than replacing it.
bool WriteInto(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool whole = done == bytes.size() && fsync(fd) == 0;
  return close(fd) == 0 && whole;
}

// Saves over a file that is there already. The store writes a new file and
// renames it over the old one, which is atomic but makes a new file: the
// renamed file would leave the other names of a hard-linked file with the old
// workbook, and would belong to whoever runs the command. Such a file is
// written whole beside it first and then copied into the old file, which
// keeps its links, owner and mode; that copy is not atomic, so a failure
// leaves the new workbook beside it and says where.
void SaveOver(embedded::Store& files, const embedded::BookData& book, const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0) {
    files.Save(book, path);
    return;
  }
  // A symbolic link is written through: the file it points to gets the
  // workbook and the link stays.
  std::string target = ResolvedPath(path);
  struct stat file;
  bool copy_back = stat(target.c_str(), &file) == 0 &&
                   (file.st_nlink > 1 || file.st_uid != geteuid() || file.st_gid != getegid());
  if (!copy_back) {
    files.Save(book, target);
    return;
  }
  std::filesystem::path beside(target);
  std::string temporary =
      (beside.parent_path() / ("." + beside.stem().string() + ".saving-" +
                               std::to_string(getpid()) + beside.extension().string()))
          .string();
  files.Save(book, temporary);
  std::ifstream in(temporary, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || !bytes || !WriteInto(target, bytes.str())) {
    throw host::HostError(host::ErrorKind::kFile, Quoted(target) + "写入失败（" +
                                                      std::strerror(errno) + "）；新的工作簿在" +
                                                      Quoted(temporary));
  }
  std::remove(temporary.c_str());
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  // Made absolute first: a bare file name has no folder part for the
  // canonical form to resolve against, and would stay relative.
  std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) return absolute.string();
  return canonical.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return ResolvedPath(a) == ResolvedPath(b) || std::filesystem::equivalent(a, b, error);
}

embedded::BookData RunStore::Load(const std::string& path) {
  return LoadFrom(path, [&] { return files_->Load(path); });
}

embedded::BookData RunStore::LoadPrepared(const std::string& path,
                                          embedded::PreparedLoad& prepared) {
  return LoadFrom(path, [&] { return files_->LoadPrepared(path, prepared); });
}

embedded::BookData RunStore::LoadFrom(const std::string& path,
                                      const std::function<embedded::BookData()>& load) {
  std::string key = ResolvedPath(path);
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
    if (ResolvedPath(it->first) == key) return *it->second;
  }
  embedded::BookData book = load();
  read_.insert(key);
  std::string extension = host::AsciiLower(std::filesystem::path(path).extension().string());
  if (extension == ".xls" && notice_ && !noticed_) {
    noticed_ = true;
    notice_(path);
  }
  return book;
}

void RunStore::Save(const embedded::BookData& book, const std::string& path) {
  std::string key = ResolvedPath(path);
  if (read_.count(key) != 0 && allowed_.count(key) == 0 && !Created(path)) {
    throw host::HostError(host::ErrorKind::kFile,
                          Quoted(path) + "是本次运行读取的源文件，不会被写入");
  }
  Write(book, path);
}

void RunStore::Write(const embedded::BookData& book, const std::string& path) {
  Hold(std::make_shared<const embedded::BookData>(book), path);
}

void RunStore::WriteAsItStands(const embedded::BookData& book, const std::string& path) {
  // Shares no ownership: the book is the caller's.
  Hold(std::shared_ptr<const embedded::BookData>(std::shared_ptr<void>(), &book), path);
}

void RunStore::Hold(std::shared_ptr<const embedded::BookData> book, const std::string& path) {
  std::string key = ResolvedPath(path);
  for (auto& [held_path, held] : pending_) {
    if (ResolvedPath(held_path) == key) {
      held = std::move(book);
      return;
    }
  }
  pending_.emplace_back(path, std::move(book));
}

bool RunStore::Created(const std::string& path) const {
  std::string key = ResolvedPath(path);
  for (const auto& held : pending_) {
    if (ResolvedPath(held.first) == key) return true;
  }
  return false;
}

void RunStore::Flush(std::vector<std::string>& written) {
  for (const auto& [path, book] : pending_) {
    SaveOver(*files_, *book, path);
    written.push_back(path);
  }
  pending_.clear();
}

}  // namespace tallyweave::cli
