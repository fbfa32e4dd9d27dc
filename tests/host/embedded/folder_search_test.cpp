#include "host/embedded/folder_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace tallyweave::embedded {
namespace {

namespace fs = std::filesystem;

TEST(MatchesFileName, HostPlatformRules) {
  const struct {
    const char* wildcard;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.xls", "a.xls", true},
      {"*.xls", "A.XLS", true},
      {"*.xls", "a.xlsx", true},  // the short name's extension is .xls
      {"*.xls", "a.xlsm", true},
      {"*.xls", "a.xl", false},
      {"*.xls", "a.xlt", false},
      {"*.xlsx", "a.xls", false},
      {"*.xlsx", "a.xlsx", true},
      {"*.xls*", "b.xlsb", true},
      {"合并表.xlsx", "合并表.xlsx", true},
      {"*.xlsx", "一月.xlsx", true},
      {"?.xls", "1.xls", true},
      {"?.xls", "12.xls", false},
      {"?.xls", "月.xls", true},  // "?" is one character, not one byte
      {"*", "anything", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFileName(c.wildcard, c.name), c.matches) << c.wildcard << " / " << c.name;
  }
}

class FolderSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("tallyweave-search-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
  std::vector<std::string> All(const std::string& wildcard) {
    auto search = SearchFolder(folder_.string() + "/" + wildcard);
    std::vector<std::string> names;
    for (std::string name = search->Next(); !name.empty(); name = search->Next()) {
      names.push_back(name);
    }
    EXPECT_EQ(search->Next(), "") << "the search keeps answering the empty text at its end";
    return names;
  }
  fs::path folder_;
};

TEST_F(FolderSearch, NormalFilesOnlyInSortedOrder) {
  Touch("二月.xlsx");
  Touch("一月.xls");
  Touch("b.XLSX");
  Touch("a.xlsx");
  Touch(".hidden.xlsx");
  Touch("notes.txt");
  fs::create_directories(folder_ / "folder.xlsx");
  EXPECT_EQ(All("*.xlsx"), (std::vector<std::string>{"a.xlsx", "b.XLSX", "二月.xlsx"}));
  EXPECT_EQ(All("*.xls"), (std::vector<std::string>{"a.xlsx", "b.XLSX", "一月.xls", "二月.xlsx"}));
}

TEST_F(FolderSearch, NoMatchOrNoFolderGivesTheEmptyText) {
  Touch("a.txt");
  EXPECT_TRUE(All("*.xls").empty());
  auto missing = SearchFolder((folder_ / "missing").string() + "/*.xls");
  EXPECT_EQ(missing->Next(), "");
}

}  // namespace
}  // namespace tallyweave::embedded
