// The command line on workbook files on disk: what it refuses before a run,
// and how a save over a file keeps that file what it was.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "store/xlsx_store.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

namespace fs = std::filesystem;

class FilesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tallyweave-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    book_ = Path("三个月.xlsx");
    store_->Save(ThreeMonths(), book_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  CliResult Run(const std::vector<std::string>& arguments) {
    std::istringstream in;
    std::ostringstream out, err;
    cli::Console console{in, out, err, false, false};
    CliResult result;
    result.status = cli::Main(arguments, store_, console);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  // The merge of the three months, read back from the file at `path`.
  void ExpectMerged(const std::string& path) {
    embedded::BookData book = store_->Load(path);
    EXPECT_TRUE(GridsEqual(ThreeMonthsMerged(), Values(SheetNamed(book, "合并表"))));
  }

  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_)) {
      names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static struct stat StatOf(const std::string& path) {
    struct stat file {};
    EXPECT_EQ(stat(path.c_str(), &file), 0) << path;
    return file;
  }

  fs::path folder_;
  std::string book_;
  std::shared_ptr<store::XlsxStore> store_ = std::make_shared<store::XlsxStore>();
};

TEST_F(FilesOnDisk, WhatCannotBeSavedIsRefusedBeforeTheCommandRuns) {
  fs::create_directory(Path("结果.xlsx"));
  fs::create_directory(Path("账目.xlsx"));
  store_->Save(ThreeMonths(), Path("只读.xlsx"));
  chmod(Path("只读.xlsx").c_str(), 0444);
  fs::copy_file(book_, Path("只读源.xlsx"));
  chmod(Path("只读源.xlsx").c_str(), 0444);
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"an .xls output",
       {"多表合并", book_, "--header-rows", "1", "-o", Path("结果.xls")},
       "-o “" + Path("结果.xls") + "”不能保存：不写旧的 .xls 格式，请另存为 .xlsx"},
      {"a .csv output",
       {"多表合并", book_, "--header-rows", "1", "-o", Path("结果.csv")},
       "-o “" + Path("结果.csv") + "”不能保存：工作簿只保存为 .xlsx 或 .xlsm"},
      {"an output folder that is not there",
       {"多表合并", book_, "--header-rows", "1", "-o", Path("没有/结果.xlsx")},
       "-o “" + Path("没有/结果.xlsx") + "”不能保存：文件夹“" + Path("没有") + "”不存在"},
      {"an output that is a folder",
       {"多表合并", book_, "--header-rows", "1", "-o", Path("结果.xlsx")},
       "-o “" + Path("结果.xlsx") + "”是文件夹，不能保存为工作簿"},
      {"a read-only output",
       {"多表合并", book_, "--header-rows", "1", "-o", Path("只读.xlsx")},
       "-o “" + Path("只读.xlsx") + "”是只读文件，不能覆盖"},
      {"a read-only workbook in place",
       {"多表合并", Path("只读源.xlsx"), "--header-rows", "1", "--in-place"},
       "--in-place：“" + Path("只读源.xlsx") + "”是只读文件，不能覆盖；可用 -o 另存"},
      {"a folder given as a workbook",
       {"多表合并", Path("账目.xlsx"), "--header-rows", "1", "--in-place"},
       "“" + Path("账目.xlsx") + "”是文件夹，不是工作簿文件"},
  };
  const std::vector<std::string> before = Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tallyweave: " + c.says + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(FilesOnDisk, InPlaceWritesThroughASymbolicLinkToItsTarget) {
  fs::create_directory(Path("链接"));
  const std::string link = Path("链接/三个月.xlsx");
  fs::create_symlink(book_, link);
  CliResult result = Run({"多表合并", link, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path(book_));
  ExpectMerged(book_);
  // No temporary file is left in either folder.
  EXPECT_EQ(Listing(), (std::vector<std::string>{Path("三个月.xlsx"), Path("链接"), link}));
}

TEST_F(FilesOnDisk, PathsWithoutAFolderAreInTheWorkingFolder) {
  struct InFolder {
    explicit InFolder(const fs::path& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(working); }
    fs::path working = fs::current_path();
  } in_folder(folder_);
  fs::create_directory(Path("链接"));
  fs::create_symlink("../三个月.xlsx", Path("链接/相对.xlsx"));
  struct Case {
    std::vector<std::string> arguments;
    std::string written;
  };
  const std::vector<Case> cases = {
      {{"多表合并", "三个月.xlsx", "--header-rows", "1", "-o", "结果.xlsx"}, "结果.xlsx"},
      {{"多表合并", "三个月.xlsx", "--header-rows", "1", "-o", "./点.xlsx"}, "点.xlsx"},
      {{"多表合并", "链接/相对.xlsx", "--header-rows", "1", "--in-place"}, "三个月.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    CliResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    ExpectMerged(Path(c.written));
  }
  EXPECT_TRUE(fs::is_symlink(Path("链接/相对.xlsx")));
}

// Another name of the workbook's own file, by a hard link, is the workbook:
// -o there would write the source, and opening it twice would save it twice.
TEST_F(FilesOnDisk, AHardLinkToAWorkbookIsThatWorkbook) {
  const std::string other_name = Path("另一个名字.xlsx");
  fs::create_hard_link(book_, other_name);
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"多表合并", book_, "--header-rows", "1", "-o", other_name},
       "-o " + other_name + " 是要打开的工作簿；覆盖原文件请用 --in-place"},
      {{"多表合并", book_, other_name, "--header-rows", "1", "--in-place"},
       "工作簿给了两次：" + other_name},
  };
  const std::string before = Bytes(book_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    CliResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tallyweave: " + c.says + "\n");
    EXPECT_TRUE(Bytes(book_) == before) << "the workbook was written";
  }
}

TEST_F(FilesOnDisk, InPlaceKeepsTheModeAndTheHardLinksOfTheFile) {
  ASSERT_EQ(chmod(book_.c_str(), 0640), 0);
  const std::string other_name = Path("另一个名字.xlsx");
  fs::create_hard_link(book_, other_name);
  const struct stat before = StatOf(book_);
  CliResult result = Run({"多表合并", book_, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(result.status, 0) << result.err;
  const struct stat after = StatOf(book_);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  ExpectMerged(other_name);
  EXPECT_EQ(Listing(), (std::vector<std::string>{Path("三个月.xlsx"), other_name}));
}

TEST_F(FilesOnDisk, InPlaceKeepsTheModeOfAFileItReplaces) {
  ASSERT_EQ(chmod(book_.c_str(), 0604), 0);
  CliResult result = Run({"多表合并", book_, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(StatOf(book_).st_mode & 07777, 0604u);
  ExpectMerged(book_);
}

TEST_F(FilesOnDisk, InPlaceKeepsTheOwnerOfTheFile) {
  // Only a privileged user can give a file to someone else.
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  ASSERT_EQ(chown(book_.c_str(), 65534, 65534), 0);
  CliResult result = Run({"多表合并", book_, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(result.status, 0) << result.err;
  const struct stat after = StatOf(book_);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  ExpectMerged(book_);
}

TEST_F(FilesOnDisk, ARerunThatChangesNothingLeavesTheFileAlone) {
  ASSERT_EQ(Run({"多表合并", book_, "--header-rows", "1", "--in-place"}).status, 0);
  const struct stat merged = StatOf(book_);
  CliResult again = Run({"多表合并", book_, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "多表合并：完成\n  没有更改，未写入文件\n");
  const struct stat after = StatOf(book_);
  EXPECT_EQ(after.st_ino, merged.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, merged.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, merged.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace tallyweave::testing
