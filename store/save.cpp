#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "host/host_error.h"
#include "host/utf8.h"
#include "store/internal.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {

namespace {

std::string Extension(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : host::AsciiLower(name.substr(dot));
}

[[noreturn]] void Refuse(const std::string& message) {
  throw host::HostError(host::ErrorKind::kFile, message);
}

// A temporary file beside the target, then a rename: a crash or a full disk
// leaves the old file whole.
void WriteAtomically(const std::vector<std::pair<std::string, std::string>>& parts,
                     const std::string& path) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".saving-XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    int error = errno;
    std::error_code ignored;
    std::filesystem::path shown = folder.empty() ? std::filesystem::path(".") : folder;
    if (!std::filesystem::is_directory(shown, ignored)) {
      Refuse("无法写入“" + path + "”：文件夹“" + shown.string() + "”不存在");
    }
    Refuse("无法写入“" + path + "”：不能在文件夹“" + shown.string() + "”中新建文件（" +
           std::strerror(error) + "）");
  }
  close(fd);
  struct stat old_file;
  mode_t mode = stat(path.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
  try {
    detail::WritePackage(parts, pattern, path);
    chmod(pattern.c_str(), mode);
    fd = open(pattern.c_str(), O_RDONLY);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced || std::rename(pattern.c_str(), path.c_str()) != 0) {
      Refuse("无法写入“" + path + "”（" + std::strerror(errno) + "）");
    }
  } catch (...) {
    std::remove(pattern.c_str());
    throw;
  }
}

// The file's bytes, or why it cannot be read as a workbook.
std::string ReadFileContent(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    Refuse("“" + path + "”是文件夹，不是工作簿");
  }
  if (!std::filesystem::is_regular_file(path, error)) {
    throw host::HostError(host::ErrorKind::kNotFound, "找不到“" + path + "”");
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) Refuse("无法读取“" + path + "”");
  return bytes;
}

embedded::BookData LoadContent(const std::string& path, const std::string& bytes,
                               const StoreLimits& limits) {
  // The older binary workbooks are compound files; their values are read,
  // their formats are not. A workbook with a password to open is a compound
  // file too, holding its package encrypted in a stream of this name.
  if (detail::IsXlsSignature(bytes)) {
    static const std::string kEncrypted = [] {
      std::string name;
      for (char c : std::string_view("EncryptedPackage")) name += {c, '\0'};
      return name;
    }();
    if (bytes.find(kEncrypted) != std::string::npos) {
      Refuse("“" + path + "”设有打开密码（已加密），无法读取；请先在 Excel 中取消密码");
    }
    return detail::ReadXlsFile(path);
  }
  return ReadWorkbook(bytes, path, limits);
}

// A package read ahead: the bytes it was read from, and the workbook they
// hold or the error they gave.
struct PreparedPackage : embedded::PreparedLoad {
  std::string content;
  std::optional<embedded::BookData> book;
  std::exception_ptr error;
};

}  // namespace

XlsxStore::XlsxStore(StoreLimits limits) : limits_(limits) {}

embedded::BookData XlsxStore::Load(const std::string& path) {
  return LoadContent(path, ReadFileContent(path), limits_);
}

// Only packages are read ahead: an .xls workbook is read from its file, not
// from bytes in memory, so what was read could not be told apart from what
// is there at Load time.
std::unique_ptr<embedded::PreparedLoad> XlsxStore::Prepare(const std::string& path) const {
  auto prepared = std::make_unique<PreparedPackage>();
  try {
    prepared->content = ReadFileContent(path);
  } catch (...) {
    return nullptr;
  }
  if (detail::IsXlsSignature(prepared->content)) return nullptr;
  try {
    prepared->book = ReadWorkbook(prepared->content, path, limits_);
    prepared->bytes = embedded::ApproximateBytes(*prepared->book);
  } catch (const host::HostError&) {
    prepared->error = std::current_exception();
  } catch (...) {
    // Out of memory on a worker, say: the file may well open on its own.
    return nullptr;
  }
  prepared->bytes += prepared->content.size();
  return prepared;
}

// The file is read again and compared byte for byte with what was read
// ahead: no time stamp can miss a change made in the same tick of the clock,
// and reading a file costs little beside parsing it.
embedded::BookData XlsxStore::LoadPrepared(const std::string& path,
                                           embedded::PreparedLoad& prepared) {
  auto* package = dynamic_cast<PreparedPackage*>(&prepared);
  if (package == nullptr || (!package->book && !package->error)) return Load(path);
  std::string content = ReadFileContent(path);
  if (content != package->content) return LoadContent(path, content, limits_);
  if (package->error) std::rethrow_exception(std::exchange(package->error, nullptr));
  embedded::BookData book = std::move(*package->book);
  package->book.reset();
  return book;
}

bool XlsxStore::DropsMacros(const embedded::BookData& book, const std::string& path) const {
  return Extension(path) == ".xlsx" && detail::HasMacros(book);
}

void XlsxStore::Save(const embedded::BookData& book, const std::string& path) {
  std::string extension = Extension(path);
  if (extension == ".xls") {
    Refuse("“" + path + "”无法保存：不写旧的 .xls 格式，请另存为 .xlsx");
  }
  if (!SavesFormatOf(path)) {
    Refuse("“" + path + "”无法保存：工作簿只能保存为 .xlsx 或 .xlsm");
  }
  WriteAtomically(detail::WriteParts(book, extension == ".xlsm"), path);
}

}  // namespace tallyweave::store
