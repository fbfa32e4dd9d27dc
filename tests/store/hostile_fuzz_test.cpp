// What the fuzz targets stand on: the input forms that let a short input be
// a large hostile package, the hostile seeds (each under the fuzzer's input
// size, each still as large or deep as it is meant to be once decoded), and
// the save to memory of the save path's target.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {
namespace {

namespace fs = std::filesystem;
using std::string_literals::operator""s;

constexpr std::size_t kMaxLen = 65536;  // the -max_len of every fuzz run

struct Entry {
  std::uint64_t size = 0;  // as the headers give it
  std::string data;        // what the entry holds
};

// The entries of a package by name.
std::map<std::string, Entry> EntriesOf(const std::string& package) {
  std::map<std::string, Entry> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source != nullptr) zip_source_free(source);
    ADD_FAILURE() << "not a zip archive";
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    Entry& entry = entries[st.name];
    entry.size = st.size;
    // The stored bytes, whatever size the headers claim.
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    entry.data.resize(st.comp_size);
    zip_int64_t n = file == nullptr ? -1 : zip_fread(file, entry.data.data(), st.comp_size);
    entry.data.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    if (file != nullptr) zip_fclose(file);
  }
  zip_discard(archive);
  return entries;
}

std::size_t Count(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzInput, PartListsStandForPackages) {
  struct Case {
    std::string input;
    std::map<std::string, std::string> parts;  // name -> content
  };
  const Case cases[] = {
      {"a.xml\0<x/>"s, {{"a.xml", "<x/>"}}},
      {"a.xml\0<x/>\0\0b/c.xml\0y\0z"s, {{"a.xml", "<x/>"}, {"b/c.xml", "y\0z"s}}},
      // Repetitions, one after another and at either end of the content.
      {"a.xml\0<x>\x01"
       "3*ab\x01</x>\x01"
       "2*<y/>\x01"s,
       {{"a.xml", "<x>ababab</x><y/><y/>"}}},
      {"a.xml\0\x01"
       "0*ab\x01"
       "c"s,
       {{"a.xml", "c"}}},
      // Not a repetition: no count, an empty unit, a mark left open.
      {"a.xml\0p\x01q\x01r"s, {{"a.xml", "pr"}}},
      {"a.xml\0p\x01"
       "5*\x01r"s,
       {{"a.xml", "pr"}}},
      {"a.xml\0p\x01"
       "2*ab"s,
       {{"a.xml", "pabab"}}},
      // A record without a name is no part.
      {"\0lost\0\0a.xml\0kept"s, {{"a.xml", "kept"}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> parts;
    for (auto& [name, entry] : EntriesOf(fuzz::PackageOfInput(c.input))) {
      EXPECT_EQ(entry.size, entry.data.size()) << name;
      parts[name] = entry.data;
    }
    EXPECT_EQ(parts, c.parts) << testing::PrintToString(c.input);
  }
}

TEST(FuzzInput, RepetitionsStopAtTheCapOfAllParts) {
  auto entries =
      EntriesOf(fuzz::PackageOfInput("a.xml\0\x01"
                                     "99999999999999*abc\x01\0\0b.xml\0\x01"
                                     "3*x\x01\0\0c.xml\0tail"s));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries["a.xml"].data.size(), fuzz::kMaxExpanded);
  EXPECT_EQ(entries["a.xml"].data.substr(0, 7), "abcabca");
  EXPECT_EQ(entries["b.xml"].data, "");
  EXPECT_EQ(entries["c.xml"].data, "");
}

TEST(FuzzInput, ANameClaimsASizeInBothHeaders) {
  std::string package = fuzz::PackageOfInput(
      "a.xml\0<x/>\0\0big.xml\x01"
      "3700000000\0\x01"
      "1000*y\x01"s);
  auto entries = EntriesOf(package);
  EXPECT_EQ(entries["a.xml"].size, 4u);
  EXPECT_EQ(entries["big.xml"].size, 3700000000u);
  EXPECT_EQ(entries["big.xml"].data, std::string(1000, 'y'));
  // A size past 32 bits is the most the headers hold without zip64.
  entries =
      EntriesOf(fuzz::PackageOfInput("a.xml\x01"
                                     "99999999999\0x"s));
  EXPECT_EQ(entries["a.xml"].size, 0xFFFFFFFEu);
  // A package is taken as it is.
  EXPECT_EQ(fuzz::PackageOfInput(package), package);
}

// The hostile seeds, made at test time by the seed script.
class HostileSeedsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(fs::path(::testing::TempDir()) /
                           ("hostile_seeds." + std::to_string(getpid())));
    fs::create_directories(*folder_);
    std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_SEEDS_SCRIPT +
                          " hostile '" + folder_->string() + "' > '" + folder_->string() +
                          "/seeds.out' 2>&1";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << Content(*folder_ / "seeds.out"); }

  static std::map<std::string, Entry> Decoded(const std::string& seed) {
    std::string input = Content(*folder_ / seed);
    EXPECT_LE(input.size(), kMaxLen) << seed;
    return EntriesOf(fuzz::PackageOfInput(input));
  }

  static fs::path* folder_;
  static int status_;
};

fs::path* HostileSeedsTest::folder_ = nullptr;
int HostileSeedsTest::status_ = 0;

TEST_F(HostileSeedsTest, EverySeedFitsTheFuzzersInputSize) {
  std::size_t seeds = 0;
  for (const auto& file : fs::directory_iterator(*folder_)) {
    std::string name = file.path().filename().string();
    if (name.ends_with(".parts") || name.ends_with(".xlsx")) {
      ++seeds;
      EXPECT_LE(fs::file_size(file.path()), kMaxLen) << name;
    }
  }
  EXPECT_GT(seeds, 20u);
}

TEST_F(HostileSeedsTest, DecodedSeedsAreAsDeepAndAsLargeAsMeant) {
  auto deep = Decoded("deep_runs.parts");
  EXPECT_GE(Count(deep["xl/worksheets/sheet1.xml"].data, "<r>"), 200000u);
  auto ext = Decoded("deep_sheet_ext.parts");
  EXPECT_GE(Count(ext["xl/worksheets/sheet1.xml"].data, "<a>"), 200000u);
  auto fanout = Decoded("shared_string_fanout.parts");
  EXPECT_GE(fanout["xl/sharedStrings.xml"].data.size(), 600000u);
  EXPECT_EQ(Count(fanout["xl/worksheets/sheet1.xml"].data, "<c t=\"s\"><v>0</v></c>"), 20000u);
  auto formula = Decoded("shared_formula_fanout.parts");
  EXPECT_EQ(Count(formula["xl/worksheets/sheet1.xml"].data, "<f t=\"shared\" si=\"0\"/>"), 36000u);
  EXPECT_GE(Decoded("many_parts.parts").size(), 1200u);
  auto claimed = Decoded("claimed_size.parts");
  EXPECT_EQ(claimed["xl/worksheets/sheet2.xml"].size, 3700000000u);
  EXPECT_GE(claimed["xl/worksheets/sheet2.xml"].data.size(), 4000000u);
  auto names = Decoded("part_names.parts");
  EXPECT_TRUE(names.count("../../etc/x"));
  EXPECT_TRUE(names.count("..\\..\\x"));
  EXPECT_TRUE(names.count("/xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(names.count("xl/worksheets/sheet1.xml"));
  // A deflated seed holds the same workbook as its part list.
  auto zipped = Decoded("deep_runs.xlsx");
  EXPECT_EQ(zipped.size(), deep.size());
  EXPECT_LT(zipped["xl/worksheets/sheet1.xml"].data.size(), 20000u);
}

// The save path's target saves to memory: the package reads back as the
// workbook it was written from, and saves again to the same parts.
TEST_F(HostileSeedsTest, ASaveToMemoryReadsBack) {
  embedded::BookData book = ReadWorkbook(Content(*folder_ / "interop.xlsx"), "interop.xlsx");
  auto parts = detail::WriteParts(book, false);
  std::string saved = detail::PackageBytes(parts, "saved.xlsx");
  ASSERT_EQ(saved.substr(0, 4), "PK\3\4");
  embedded::BookData again = ReadWorkbook(saved, "saved.xlsx");
  ASSERT_EQ(again.sheets.size(), 4u);
  EXPECT_EQ(again.sheets[0].name, "数据");
  EXPECT_EQ(detail::WriteParts(again, false), parts);
  auto entries = EntriesOf(saved);
  ASSERT_EQ(entries.size(), parts.size());
  for (const auto& [name, content] : parts) {
    EXPECT_EQ(entries[name].size, content.size()) << name;
  }
}

}  // namespace
}  // namespace tallyweave::store
