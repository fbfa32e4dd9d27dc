// Damaged .xls files that the library reading them mis-handles: each is
// refused as damaged, and the run goes on to read a sound one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/host_error.h"
#include "store/xlsx_store.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::store {
namespace {

using host::ErrorKind;
namespace fs = std::filesystem;

fs::path Folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder =
      fs::path(::testing::TempDir()) / "store_tests" /
      (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

fs::path Written(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A compound file of one header sector and the start of one more, its
// fields nearly all 0xFF: the library takes a name's length of 65,535 bytes
// from it and converts that much from a buffer of a few dozen, reading far
// past it.
std::string NameOverrun() {
  std::string file(521, '\xff');
  const std::vector<std::pair<std::size_t, std::string>> fields = {
      {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"},  // the signature
      {8, std::string(4, '\0') + "\x01" + std::string(6, '\0')},
      {23, std::string("\x00\x3e\x00\x03\x00\xfe", 6)},  // version, byte order
      {30, std::string("\x09\x00\x06", 3)},              // sectors of 512, mini sectors of 64
      {40, std::string("\x3b\x00\x00", 3)},
      {435, "\xfd"},
      {439, "\xfe"},
      {443, "\xfe"},
      {447, "\xfe"},
      {511, std::string(6, '\0')},
  };
  for (const auto& [at, bytes] : fields) file.replace(at, bytes.size(), bytes);
  return file;
}

TEST(XlsDamaged, AFileTheLibraryReadsPastItsBuffersOnIsRefusedAsDamaged) {
  fs::path folder = Folder();
  fs::path damaged = Written(folder / "damaged.xls", NameOverrun());
  ASSERT_EQ(fs::file_size(damaged), 521u);
  EXPECT_HOST_ERROR(
      XlsxStore().Load(damaged.string()), ErrorKind::kFile,
      "“" + damaged.string() + "”无法作为 .xls 工作簿读取：文件已损坏，或不是 .xls 工作簿");

  // Cut short anywhere, a sound file is refused the same way or read.
  fs::path sound = folder / "sound.xls";
  std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_HOSTILE_SCRIPT +
                        " xls-sheets '" + sound.string() + "' 3";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(sound, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t size = 512; size < bytes.size(); size += 97) {
    fs::path cut = Written(folder / "cut.xls", bytes.substr(0, size));
    try {
      XlsxStore().Load(cut.string());
    } catch (const host::HostError& error) {
      EXPECT_EQ(error.kind(), ErrorKind::kFile) << size;
    }
  }

  // The reading after them is whole.
  embedded::BookData book = XlsxStore().Load(sound.string());
  ASSERT_EQ(book.sheets.size(), std::size_t{3});
  EXPECT_EQ(book.sheets[2].name, "S3");
}

}  // namespace
}  // namespace tallyweave::store
