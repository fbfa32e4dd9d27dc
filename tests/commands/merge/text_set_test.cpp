#include "commands/merge/text_set.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace tallyweave::commands::merge {
namespace {

TEST(TextSet, HoldsEachTextOnce) {
  TextSet set;
  EXPECT_FALSE(set.contains(""));
  set.insert("");
  set.insert("ab");
  set.insert("ab");
  set.insert("合并表");
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(""));
  EXPECT_TRUE(set.contains("ab"));
  EXPECT_TRUE(set.contains("合并表"));
  EXPECT_FALSE(set.contains("a"));
  EXPECT_FALSE(set.contains("ab "));
  EXPECT_FALSE(set.contains("AB"));

  set.clear();
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(set.contains(""));
}

TEST(TextSet, AgreesWithAStandardSetThroughGrowth) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 random(seed);
    TextSet set;
    std::set<std::string> expected;
    for (int step = 0; step < 20'000; ++step) {
      const std::string text = "r" + std::to_string(random() % 3000);
      if (random() % 2 == 0) {
        ASSERT_EQ(set.contains(text), expected.count(text) == 1) << text << ", seed " << seed;
      } else {
        set.insert(text);
        expected.insert(text);
      }
      ASSERT_EQ(set.size(), expected.size()) << "seed " << seed << ", step " << step;
    }
    for (int i = 0; i < 3000; ++i) {
      const std::string text = "r" + std::to_string(i);
      EXPECT_EQ(set.contains(text), expected.count(text) == 1) << text << ", seed " << seed;
    }
  }
}

}  // namespace
}  // namespace tallyweave::commands::merge
