#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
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

// --- Temporary files of a save ---------------------------------------------------
//
// A save writes ".<name>.saving-XXXXXX" beside its target and renames it
// over the target. The name is held in a table that the handlers of SIGINT,
// SIGTERM and SIGHUP read, to unlink what a save in progress leaves; a run
// killed outright leaves its file unlocked, and the next save of the same
// target removes it.

constexpr std::string_view kSavingInfix = ".saving-";
constexpr std::size_t kRandomLength = 6;

// Slots of the table: free, being filled, or holding a name the handlers may
// unlink. A slot is only read by a handler once it holds a whole name.
enum SlotState : int { kFree, kFilling, kHeld };
struct Slot {
  std::atomic<int> state{kFree};
  std::array<char, PATH_MAX> path{};
};
// More saves at once than this go unlisted: their files are still removed
// on failure, and by the next save after a signal.
std::array<Slot, 16> saving_files;
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: unlink, then the signal's own default.
extern "C" void RemoveSavingFiles(int signal_number) {
  int saved_errno = errno;
  for (Slot& slot : saving_files) {
    if (slot.state.load(std::memory_order_acquire) == kHeld) unlink(slot.path.data());
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // The signal is blocked while its handler runs: raised again, it takes
  // its default course (the end of the process) once the handler returns.
  raise(signal_number);
  errno = saved_errno;
}

// Looked at on every save: a signal the program handles itself or ignores
// (nohup, say) is left as it is.
void InstallSignalCleanup() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO)) {
      continue;
    }
    struct sigaction cleanup {};
    cleanup.sa_handler = RemoveSavingFiles;
    sigemptyset(&cleanup.sa_mask);
    sigaddset(&cleanup.sa_mask, SIGINT);
    sigaddset(&cleanup.sa_mask, SIGTERM);
    sigaddset(&cleanup.sa_mask, SIGHUP);
    sigaction(signal_number, &cleanup, nullptr);
  }
}

// The slot now naming `path`, or none.
Slot* ListSavingFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (Slot& slot : saving_files) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) {
      std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
      slot.state.store(kHeld, std::memory_order_release);
      return &slot;
    }
  }
  return nullptr;
}

void UnlistSavingFile(Slot* slot) {
  if (slot != nullptr) slot->state.store(kFree, std::memory_order_release);
}

// ".<target>.saving-", with the target's name cut short, at a whole UTF-8
// character, where the temporary name would be longer than a file system
// takes (255 bytes).
std::string SavingPrefix(const std::string& target) {
  constexpr std::size_t kNameMax = 255;
  std::size_t room = kNameMax - 1 - kSavingInfix.size() - kRandomLength;
  std::size_t end = std::min(target.size(), room);
  while (end > 0 && end < target.size() &&
         (static_cast<unsigned char>(target[end]) & 0xC0) == 0x80) {
    --end;
  }
  return "." + target.substr(0, end) + std::string(kSavingInfix);
}

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
         });
}

// The temporary files of saves of `target` that no process writes any more:
// a live save holds a lock on its file. Only regular files of this user
// that follow the pattern exactly are touched.
void RemoveStaleSavingFiles(const std::filesystem::path& folder, const std::string& target) {
  std::string prefix = SavingPrefix(target);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  DIR* listing = fdopendir(dup(dir));
  if (listing == nullptr) {
    close(dir);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kRandomLength && name.substr(0, prefix.size()) == prefix &&
        IsRandomPart(name.substr(prefix.size()))) {
      stale.emplace_back(name);
    }
  }
  closedir(listing);
  for (const std::string& name : stale) {
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      unlinkat(dir, name.c_str(), 0);
    }
    close(fd);
  }
  close(dir);
}

std::string RandomPart() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string part;
  for (std::size_t i = 0; i < kRandomLength; ++i) part += kLetters[pick(generator)];
  return part;
}

// A new temporary file beside the target, created with the mode the umask
// gives and locked for as long as it is open; -1 with errno when none can be.
// Its name is listed for the signal handlers before the file is made, so
// that no moment passes in which a signal would leave it behind.
int CreateSavingFile(const std::filesystem::path& folder, const std::string& target,
                     std::string& path, Slot*& slot) {
  std::error_code no_absolute;
  std::filesystem::path absolute_folder =
      std::filesystem::absolute(folder.empty() ? "." : folder, no_absolute);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = SavingPrefix(target) + RandomPart();
    path = (folder / name).string();
    slot = ListSavingFile((absolute_folder / name).string());
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      int error = errno;
      UnlistSavingFile(std::exchange(slot, nullptr));
      if (error == EEXIST) continue;
      errno = error;
      return -1;
    }
    // A file system without locks leaves the file unlocked; the saves that
    // look for stale files there cannot lock it either, and pass it by.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Another save may have taken the new file for a stale one between its
    // creation and the lock: then it is gone, and another name is tried.
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      return fd;
    }
    UnlistSavingFile(std::exchange(slot, nullptr));
    close(fd);
  }
  errno = EEXIST;
  return -1;
}

// A temporary file beside the target, then a rename: a crash or a full disk
// leaves the old file whole. The file is written, given the old file's mode
// and flushed through the one descriptor it was created with; the folder is
// flushed after the rename, so that the new name outlives a power cut.
void WriteAtomically(const std::vector<std::pair<std::string, std::string>>& parts,
                     const std::string& path) {
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string name = target.filename().string();
  InstallSignalCleanup();
  RemoveStaleSavingFiles(folder, name);
  std::string saving;
  Slot* slot = nullptr;
  int fd = CreateSavingFile(folder, name, saving, slot);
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
  try {
    detail::WritePackage(parts, fd, path);
    struct stat old_file;
    if (stat(path.c_str(), &old_file) == 0) fchmod(fd, old_file.st_mode & 07777);
    if (fsync(fd) != 0 || std::rename(saving.c_str(), path.c_str()) != 0) {
      Refuse("无法写入“" + path + "”（" + std::strerror(errno) + "）");
    }
  } catch (...) {
    std::remove(saving.c_str());
    UnlistSavingFile(slot);
    close(fd);
    throw;
  }
  UnlistSavingFile(slot);
  close(fd);
  // A folder that cannot be opened for reading, or a file system that cannot
  // flush one, is no failure of the save; the disk failing to take the new
  // name is told, though the file is in place.
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  int error = fsync(dir) == 0 ? 0 : errno;
  close(dir);
  if (error == EIO || error == ENOSPC || error == EDQUOT) {
    Refuse("“" + path + "”已写入，但无法确认已存入磁盘（" + std::strerror(error) + "）");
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
  // file too, holding its package encrypted.
  if (detail::IsEncryptedPackage(bytes)) {
    Refuse(detail::EncryptedMessage(path));
  }
  if (detail::IsXlsSignature(bytes)) {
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
