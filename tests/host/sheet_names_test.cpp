#include "host/sheet_names.h"

#include <gtest/gtest.h>

#include <set>

namespace tallyweave::host {
namespace {

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SheetNameFaultTest, RefusedNames) {
  for (const std::string& name :
       {std::string(""), std::string("a:b"), std::string("a\\b"), std::string("a/b"),
        std::string("a?b"), std::string("a*b"), std::string("a[b"), std::string("a]b"),
        std::string("'quoted"), std::string("quoted'"), Repeat("x", 32), Repeat("表", 32)}) {
    EXPECT_TRUE(SheetNameFault(name).has_value()) << name;
  }
}

TEST(SheetNameFaultTest, AcceptedNames) {
  // 31 Chinese characters are 93 bytes: the limit counts characters.
  for (const std::string& name :
       {std::string("Sheet1"), std::string("合并表"), Repeat("x", 31), Repeat("表", 31),
        std::string("It's"), std::string("a b (2)"), std::string("2023"), std::string("#$%&")}) {
    EXPECT_EQ(SheetNameFault(name), std::nullopt) << name;
  }
}

TEST(SameSheetNameTest, IgnoresCaseOfLetters) {
  EXPECT_TRUE(SameSheetName("Sheet1", "SHEET1"));
  EXPECT_TRUE(SameSheetName("abc", "ABC"));
  EXPECT_TRUE(SameSheetName("Ärger", "äRGER"));
  EXPECT_TRUE(SameSheetName("σ", "Σ"));
  EXPECT_TRUE(SameSheetName("привет", "ПРИВЕТ"));
  EXPECT_TRUE(SameSheetName("ａｂｃ", "ＡＢＣ"));
  EXPECT_FALSE(SameSheetName("Sheet1", "Sheet 1"));
  EXPECT_FALSE(SameSheetName("合并表", "汇总表"));
  EXPECT_FALSE(SameSheetName("abc", "ａｂｃ"));  // full-width letters are other letters
}

TEST(CopyNameTest, NumbersOnFromTheBase) {
  std::set<std::string> taken;
  auto is_taken = [&](std::string_view name) { return taken.count(FoldCase(name)) != 0; };
  auto take = [&](std::string name) { taken.insert(FoldCase(name)); };
  take("Sheet1");
  EXPECT_EQ(CopyName("Sheet1", is_taken), "Sheet1 (2)");
  take("Sheet1 (2)");
  EXPECT_EQ(CopyName("Sheet1", is_taken), "Sheet1 (3)");
  take("SHEET1 (3)");
  // A copy of a copy counts on from the same base.
  EXPECT_EQ(CopyName("Sheet1 (2)", is_taken), "Sheet1 (4)");
  EXPECT_EQ(CopyName("Data (x)", is_taken), "Data (x) (2)");
}

TEST(CopyNameTest, CutsTheBaseToKeep31Characters) {
  auto none = [](std::string_view) { return false; };
  EXPECT_EQ(CopyName(Repeat("x", 31), none), Repeat("x", 27) + " (2)");
  EXPECT_EQ(CopyName(Repeat("表", 31), none), Repeat("表", 27) + " (2)");
  EXPECT_EQ(CopyName(Repeat("表", 27), none), Repeat("表", 27) + " (2)");
  std::string second = Repeat("表", 27) + " (2)";
  EXPECT_EQ(CopyName(Repeat("表", 30), [&](std::string_view name) { return name == second; }),
            Repeat("表", 27) + " (3)");
  int n = 0;
  std::string tenth = CopyName(Repeat("表", 31), [&](std::string_view) { return ++n < 9; });
  EXPECT_EQ(tenth, Repeat("表", 26) + " (10)");
}

TEST(ValidSheetNameTest, MakesAWantedTextANameTheHostTakes) {
  const struct {
    std::string wanted, name;
  } cases[] = {
      {"North", "North"},
      {"a/b", "a_b"},
      {":\\/?*[]", "_______"},
      {"2023/3/15", "2023_3_15"},
      {"'q'", "_q_"},
      {"It's", "It's"},
      {Repeat("x", 40), Repeat("x", 31)},
      {Repeat("表", 40), Repeat("表", 31)},
      {Repeat("x", 30) + "'", Repeat("x", 30) + "_"},
      {Repeat("x", 30) + "y'z", Repeat("x", 30) + "y"},
      {Repeat("x", 30) + "'z", Repeat("x", 30) + "_"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidSheetName(c.wanted), c.name) << c.wanted;
    if (!c.name.empty()) {
      EXPECT_EQ(SheetNameFault(c.name), std::nullopt) << c.name;
    }
  }
}

TEST(SameSheetNameTest, ComparesLikeTheFoldedNames) {
  const char* names[] = {"abc", "ABC", "aBd", "ab@", "ab`", "Ärger", "äRGER", "ärger", "σ", "Σ",
                         "ς",   "表a", "表A", "a表", "",    "[",     "{",     "@",     "`"};
  for (const char* a : names) {
    for (const char* b : names) {
      EXPECT_EQ(SameSheetName(a, b), FoldCase(a) == FoldCase(b)) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace tallyweave::host
