// Saves that are interrupted, killed or run beside what other runs left, and
// files that only look like workbooks: nothing is left behind or lost.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using embedded::BookData;
using embedded::CellData;
using embedded::RowData;
using embedded::SheetData;
using host::ErrorKind;
using host::Value;

namespace fs = std::filesystem;

// A fresh folder per test, and per process: two build trees may run the same
// test at the same time.
fs::path Folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder =
      fs::path(::testing::TempDir()) / "store_tests" /
      (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

BookData SmallBook() {
  BookData book;
  SheetData sheet;
  sheet.name = "表";
  sheet.rows.resize(1);
  sheet.rows[0].cells = {CellData{Value(std::string("身份证号 110101199003071234"))}};
  book.sheets.push_back(sheet);
  return book;
}

// Large enough that its save lasts a good while longer than it takes to see
// its temporary file appear.
BookData LargeBook() {
  BookData book;
  SheetData sheet;
  sheet.name = "明细";
  sheet.rows.resize(60000);
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    RowData& row = sheet.rows[r];
    for (int c = 0; c < 12; ++c) {
      row.cells.push_back(c % 3 == 0 ? CellData{Value("编号" + std::to_string(r * 12 + c))}
                                     : CellData{Value(static_cast<double>(r) * 0.37 + c)});
    }
  }
  book.sheets.push_back(std::move(sheet));
  return book;
}

std::vector<std::string> SavingFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.find(".saving-") != std::string::npos) names.push_back(name);
  }
  return names;
}

struct Interrupted {
  int wait_status = 0;
  bool saw_saving_file = false;
};

// Runs `body` in a child process, whose signals take their default course
// as on a terminal, and sends it `signal_number` as soon as a temporary file
// of a save is in `folder`.
Interrupted RunAndSignal(const std::function<void()>& body, const fs::path& folder,
                         int signal_number) {
  pid_t child = fork();
  if (child == 0) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    try {
      body();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  Interrupted result;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (!SavingFiles(folder).empty()) {
      result.saw_saving_file = true;
      kill(child, signal_number);
      break;
    }
    if (waitpid(child, &result.wait_status, WNOHANG) == child) return result;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (!result.saw_saving_file) kill(child, SIGKILL);
  waitpid(child, &result.wait_status, 0);
  return result;
}

Interrupted SaveAndSignal(const BookData& book, const fs::path& path, int signal_number) {
  return RunAndSignal([&] { XlsxStore().Save(book, path.string()); }, path.parent_path(),
                      signal_number);
}

// The program's end by SIGINT (Ctrl+C), SIGTERM (a shutdown, kill) or SIGHUP
// (a closed terminal) removes the file a save was writing; the target, if it
// is there at all, is a whole workbook.
TEST(HostileSave, AnInterruptedSaveLeavesNoTemporaryFile) {
  BookData book = LargeBook();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    fs::path folder = Folder();
    fs::path path = folder / "汇总.xlsx";
    Interrupted run = SaveAndSignal(book, path, signal_number);
    ASSERT_TRUE(run.saw_saving_file);
    ASSERT_TRUE(WIFSIGNALED(run.wait_status)) << run.wait_status;
    EXPECT_EQ(WTERMSIG(run.wait_status), signal_number);
    EXPECT_THAT(SavingFiles(folder), ::testing::IsEmpty());
    if (fs::exists(path)) {
      EXPECT_NO_THROW(XlsxStore().Load(path.string()));
    }
  }
}

// The same through the command line: Ctrl+C while it writes its result.
TEST(HostileSave, ACommandLineInterruptedWhileSavingLeavesNoTemporaryFile) {
  fs::path folder = Folder();
  fs::path source = folder / "明细.xlsx";
  XlsxStore().Save(LargeBook(), source.string());
  fs::path out = folder / "合并结果.xlsx";
  Interrupted run = RunAndSignal(
      [&] {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(TALLYWEAVE_CLI, TALLYWEAVE_CLI, "merge-sheets", source.c_str(), "--header-rows", "1",
              "-o", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      },
      folder, SIGINT);
  ASSERT_TRUE(run.saw_saving_file);
  ASSERT_TRUE(WIFSIGNALED(run.wait_status)) << run.wait_status;
  EXPECT_EQ(WTERMSIG(run.wait_status), SIGINT);
  EXPECT_THAT(SavingFiles(folder), ::testing::IsEmpty());
  EXPECT_NO_THROW(XlsxStore().Load(source.string()));
}

// A run killed outright (SIGKILL, a crash) cannot clean up; the next save of
// the same target removes what it left, and nothing else: not another
// target's, not a save that is still running (it holds a lock on its file),
// not what only looks like ours.
TEST(HostileSave, TheNextSaveRemovesWhatAKilledRunLeft) {
  fs::path folder = Folder();
  fs::path path = folder / "汇总.xlsx";
  Interrupted run = SaveAndSignal(LargeBook(), path, SIGKILL);
  ASSERT_TRUE(run.saw_saving_file);
  ASSERT_TRUE(WIFSIGNALED(run.wait_status));
  std::vector<std::string> left = SavingFiles(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(left[0], ::testing::MatchesRegex(R"(\.汇总\.xlsx\.saving-[A-Za-z0-9]{6})"));

  auto make = [&](const std::string& name) { std::ofstream(folder / name) << "partial"; };
  make(".汇总.xlsx.saving-Old123");  // an earlier killed run's
  std::vector<std::string> kept{
      ".其他.xlsx.saving-Abc123",    // another target's
      "汇总.xlsx.saving-Abc123",     // not hidden as ours are
      ".汇总.xlsx.saving-Abc12",     // too short
      ".汇总.xlsx.saving-Abc1234",   // too long
      ".汇总.xlsx.saving-Ab-123",    // not letters and digits
      ".汇总.xlsx.saving-Abc123.x",  // more after it
  };
  for (const std::string& name : kept) make(name);
  fs::create_directory(folder / ".汇总.xlsx.saving-Dir123");
  fs::create_symlink(folder / "elsewhere.txt", folder / ".汇总.xlsx.saving-Lnk123");
  make("elsewhere.txt");
  kept.insert(kept.end(),
              {".汇总.xlsx.saving-Dir123", ".汇总.xlsx.saving-Lnk123", "elsewhere.txt"});
  // A save of the same target in progress elsewhere.
  make(".汇总.xlsx.saving-Run123");
  int live = open((folder / ".汇总.xlsx.saving-Run123").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX | LOCK_NB), 0);
  kept.push_back(".汇总.xlsx.saving-Run123");

  XlsxStore().Save(SmallBook(), path.string());
  close(live);

  EXPECT_FALSE(fs::exists(folder / left[0]));
  EXPECT_FALSE(fs::exists(folder / ".汇总.xlsx.saving-Old123"));
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;
  }
  EXPECT_EQ(XlsxStore().Load(path.string()).sheets.at(0).rows.at(0).cells.at(0).value,
            Value(std::string("身份证号 110101199003071234")));
}

// A new file gets the mode the user's umask gives, as any program's would; a
// replaced file keeps the mode it had, whatever the umask.
TEST(HostileSave, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Case {
    mode_t umask;
    std::optional<mode_t> before;  // the target's mode before the save, if it is there
    mode_t after;
  };
  const Case cases[] = {
      {022, std::nullopt, 0644}, {027, std::nullopt, 0640}, {077, std::nullopt, 0600},
      {002, std::nullopt, 0664}, {022, 0600, 0600},         {077, 0664, 0664},
      {000, 0640, 0640},
  };
  fs::path folder = Folder();
  int n = 0;
  for (const Case& c : cases) {
    fs::path path = folder / ("book" + std::to_string(n++) + ".xlsx");
    if (c.before) {
      XlsxStore().Save(SmallBook(), path.string());
      ASSERT_EQ(chmod(path.c_str(), *c.before), 0);
    }
    mode_t old_umask = umask(c.umask);
    try {
      XlsxStore().Save(SmallBook(), path.string());
    } catch (...) {
      umask(old_umask);
      throw;
    }
    umask(old_umask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after)
        << "umask " << std::oct << c.umask << ", before " << (c.before ? *c.before : 0);
  }
  EXPECT_THAT(SavingFiles(folder), ::testing::IsEmpty());
}

// A name as long as a file system takes (255 bytes) still leaves room for
// the temporary file's; its name is cut at a whole character.
TEST(HostileSave, ATargetWithTheLongestNameSaves) {
  fs::path folder = Folder();
  for (std::size_t characters : {std::size_t{70}, std::size_t{83}}) {
    std::string name;
    for (std::size_t i = 0; i < characters; ++i) name += "汇";  // three bytes each
    name += ".xlsx";
    fs::path path = folder / name;
    EXPECT_NO_THROW(XlsxStore().Save(SmallBook(), path.string())) << name.size();
    EXPECT_NO_THROW(XlsxStore().Load(path.string())) << name.size();
  }
  EXPECT_THAT(SavingFiles(folder), ::testing::IsEmpty());
}

// A save that fails once its temporary file is made, here at the rename
// over a folder of the target's name, removes that file and leaves the
// folder as it was.
TEST(HostileSave, AFailedSaveLeavesNoTemporaryFile) {
  fs::path folder = Folder();
  fs::path path = folder / "汇总.xlsx";
  fs::create_directory(path);
  std::ofstream(path / "inside.txt") << "kept";
  EXPECT_HOST_ERROR(XlsxStore().Save(SmallBook(), path.string()), ErrorKind::kFile,
                    "无法写入“" + path.string() + "”");
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::exists(path / "inside.txt"));
  EXPECT_THAT(SavingFiles(folder), ::testing::IsEmpty());
}

// The package goes out through the descriptor it is given, whatever that
// descriptor held before and wherever its position was; the parts come back
// whole from the bytes written.
TEST(HostileSave, APackageIsWrittenThroughTheDescriptorGiven) {
  std::string noise(300000, '\0');
  std::mt19937 random(12);
  for (char& c : noise) c = static_cast<char>(random());
  std::vector<std::pair<std::string, std::string>> parts{
      {"[Content_Types].xml", "<Types/>"}, {"xl/media/noise.bin", noise}, {"xl/empty.xml", ""}};
  int fd = memfd_create("package", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::string before(1 << 20, 'x');  // longer than the package: none of it may stay
  ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  detail::WritePackage(parts, fd, "包.xlsx");
  off_t size = lseek(fd, 0, SEEK_END);
  ASSERT_GT(size, 0);
  ASSERT_LT(size, static_cast<off_t>(before.size()));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ASSERT_EQ(pread(fd, bytes.data(), bytes.size(), 0), size);
  close(fd);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
  ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(parts.size()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto& [name, data] = parts[i];
    EXPECT_STREQ(zip_get_name(archive, i, 0), name.c_str());
    std::string back(data.size() + 1, '\0');
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(zip_fread(file, back.data(), back.size()), static_cast<zip_int64_t>(data.size()));
    zip_fclose(file);
    back.pop_back();
    EXPECT_EQ(back, data) << name;
  }
  zip_discard(archive);
  zip_error_fini(&error);

  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_NO_THROW(detail::WritePackage(parts, null, "包.xlsx"));
  close(null);
  int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_HOST_ERROR(detail::WritePackage(parts, read_only, "包.xlsx"), ErrorKind::kFile,
                    "无法写入“包.xlsx”");
  close(read_only);
}

// A compound file laid out as one with a password to open has it: its
// directory, after the 512-byte header, holds 128-byte entries, each
// beginning with its UTF-16 name.
std::string CompoundFile(std::size_t name_at) {
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  bytes.resize(name_at, '\0');
  for (char c : std::string("EncryptedPackage")) bytes += {c, '\0'};
  bytes.resize(4096, '\0');
  return bytes;
}

// Told as such on every way in: from a file, whatever its extension, and
// from bytes read ahead; the same name met inside a stream is no password.
TEST(HostileSave, AWorkbookWithAPasswordToOpenIsNoDamagedXls) {
  fs::path folder = Folder();
  const std::string told = "设有打开密码（已加密），无法读取；请先在 Excel 中取消密码";
  for (std::size_t at : {std::size_t{512}, std::size_t{1024 + 128}, std::size_t{3968}}) {
    SCOPED_TRACE(at);
    std::string bytes = CompoundFile(at);
    EXPECT_HOST_ERROR(ReadWorkbook(bytes, "加密.xlsx"), ErrorKind::kFile, "“加密.xlsx”" + told);
    for (const char* name : {"加密.xlsx", "加密.xlsm", "加密.xls"}) {
      fs::path path = folder / name;
      std::ofstream(path, std::ios::binary) << bytes;
      EXPECT_HOST_ERROR(XlsxStore().Load(path.string()), ErrorKind::kFile,
                        "“" + path.string() + "”" + told);
      XlsxStore store;
      auto prepared = store.Prepare(path.string());
      if (prepared != nullptr) {
        EXPECT_HOST_ERROR(store.LoadPrepared(path.string(), *prepared), ErrorKind::kFile, told);
      }
    }
  }
  for (std::size_t at : {std::size_t{512 + 2}, std::size_t{1024 + 64}, std::size_t{100}}) {
    SCOPED_TRACE(at);
    std::string bytes = CompoundFile(at);
    EXPECT_HOST_ERROR(ReadWorkbook(bytes, "旧.xls"), ErrorKind::kFile, "是 .xls 工作簿");
    fs::path path = folder / "旧.xls";
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_HOST_ERROR(XlsxStore().Load(path.string()), ErrorKind::kFile,
                      "无法作为 .xls 工作簿读取");
  }
}

}  // namespace
}  // namespace tallyweave::store
