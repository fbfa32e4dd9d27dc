#include "host/text_prefix.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/grid_compare.h"

namespace tallyweave::host {
namespace {

TEST(TextPrefixTest, TextsExcelWouldTakeAsSomethingElseGetThePrefix) {
  const char* const parsed[] = {
      // numbers in every form Excel reads
      "110101199202021234", "007", "-0", "+5", " 12 ", "1.5E+3", "1e5", "1,234", "$1,234.50",
      "¥100", "￥100", "€5", "50%", "(12)", "1 1/2", "１２３", ".5",
      // dates and times
      "2024/1/10", "1/2", "1-2", "2024-01-10", "10:30", "10:30 PM", "1 a", "Jan 5", "5 january",
      "Sept 3", "1月5日", "2024年1月", "10时30分", "下午3:00",
      // truth values and error values, any case
      "TRUE", "false", " True ", "#N/A", "#n/a", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!",
      "#NULL!", "#SPILL!",
      // formulas and what Excel would try to read as one, and the prefix itself
      "=1+1", "=A1", "+", "-abc", "@SUM(A1)", " =1", "'abc", "'", "''"};
  for (const char* text : parsed) {
    EXPECT_TRUE(ParsedAsTyped(text)) << text;
    EXPECT_EQ(WithTextPrefix(text), "'" + std::string(text)) << text;
  }
}

TEST(TextPrefixTest, TextsExcelKeepsAsTheyAreStayUnprefixed) {
  const char* const kept[] = {"",   "张三", "abc",   "12 units", "A1",        "P1",
                              "e5", "Jan",  "第1月", "#1",       "#N/A more", "TRUE!",
                              "  ", "1\n2", "a'b",   "No. 5"};
  for (const char* text : kept) {
    EXPECT_FALSE(ParsedAsTyped(text)) << text;
    EXPECT_EQ(WithTextPrefix(text), text) << text;
  }
}

TEST(TextPrefixTest, AGridGetsPrefixesOnItsTextsAndLosesItsEmptyTexts) {
  Grid grid(1, 6);
  grid(1, 1) = "007";
  grid(1, 2) = "张三";
  grid(1, 3) = "";
  grid(1, 4) = 7.0;
  grid(1, 5) = true;
  grid(1, 6) = CellError::kNA;
  Grid expected = grid;
  expected(1, 1) = "'007";
  expected(1, 3) = Value();
  EXPECT_TRUE(testing::GridsEqual(expected, WithTextPrefixes(grid)));
}

}  // namespace
}  // namespace tallyweave::host
