#include "commands/merge/row_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/grid_compare.h"

namespace tallyweave::commands::merge {
namespace {

using host::CellError;
using host::Date;
using host::Value;
using testing::GridOf;

TEST(RowText, JoinsTheCellTextsWithNothingBetween) {
  struct Case {
    const char* what;
    host::Grid grid;
    int row;
    int columns;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"texts", GridOf({{"ab", "c", "d"}}), 1, 3, "abcd"},
      {"the row asked for", GridOf({{"a", "b"}, {"c", "d"}}), 2, 2, "cd"},
      {"empty cells add nothing", GridOf({{Value(), "a", Value(), "b"}}), 1, 4, "ab"},
      {"numbers, truth values and dates by their text forms",
       GridOf({{12, 0.5, true, false, Date{45292}}}), 1, 5, "120.5TRUEFALSE2024/1/1"},
      {"only the first columns", GridOf({{"a", "b", "c"}}), 1, 2, "ab"},
      {"error values pass over", GridOf({{CellError::kNA, "x", CellError::kDiv0}}), 1, 3, "x"},
      {"spaces are kept", GridOf({{" a", "b "}}), 1, 2, " ab "},
  };
  std::string text = "what the buffer held before";
  for (const auto& c : cases) {
    RowText(c.grid, c.row, c.columns, text);
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(ReadsTheSame, DropsOnlyTheSpacesAroundAndKeepsCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"abc", "abc", true},
      {" x", "x ", true},
      {"   x  ", "x", true},
      {"a b", "a  b", false},         // inner spaces count
      {"A", "a", false},              // case counts
      {"\tx", "x", false},            // a tab is no space
      {"x\xC2\xA0", "x", false},      // nor a no-break space
      {"\xE3\x80\x80x", "x", false},  // nor an ideographic one
      {"   ", "", true},              // only spaces: reads as an empty row
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadsTheSame(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(ReadsTheSame(c.b, c.a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(ComparedText, IsTheTextWithoutTheSpacesAround) {
  EXPECT_EQ(ComparedText("  a b  "), "a b");
  EXPECT_EQ(ComparedText("    "), "");
  EXPECT_EQ(ComparedText("x"), "x");
}

}  // namespace
}  // namespace tallyweave::commands::merge
