// What can be told about a save before it is tried: the format a path asks
// for, and whether its folder and file take a new workbook.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "store/xlsx_store.h"

namespace tallyweave::store {
namespace {

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension;
}

std::string Quoted(const std::string& text) { return "“" + text + "”"; }

}  // namespace

bool SavesFormatOf(const std::string& path) {
  std::string extension = LowerExtension(path);
  return extension == ".xlsx" || extension == ".xlsm";
}

std::optional<std::string> XlsxStore::WhyNotWritable(const std::string& path) const {
  if (!SavesFormatOf(path)) {
    if (LowerExtension(path) == ".xls") {
      return Quoted(path) + "不能保存：不写旧的 .xls 格式，请另存为 .xlsx";
    }
    return Quoted(path) + "不能保存：工作簿只保存为 .xlsx 或 .xlsm";
  }
  // A link is written through to its target, so the target is what counts.
  std::error_code error;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  if (error) target = std::filesystem::absolute(path).lexically_normal();
  std::filesystem::path folder = target.parent_path();
  if (!std::filesystem::exists(folder, error)) {
    return Quoted(path) + "不能保存：文件夹" + Quoted(folder.string()) + "不存在";
  }
  if (!std::filesystem::is_directory(folder, error)) {
    return Quoted(path) + "不能保存：" + Quoted(folder.string()) + "不是文件夹";
  }
  struct stat file;
  if (stat(target.c_str(), &file) == 0) {
    if (S_ISDIR(file.st_mode)) return Quoted(path) + "是文件夹，不能保存为工作簿";
    // The write bits are asked as well as access(): a privileged user may
    // write any file, but a file marked read-only is not to be replaced.
    if ((file.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) {
      return Quoted(path) + "是只读文件，不能覆盖";
    }
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return Quoted(path) + "不能保存：文件夹" + Quoted(folder.string()) + "不能写入新文件";
  }
  return std::nullopt;
}

}  // namespace tallyweave::store
