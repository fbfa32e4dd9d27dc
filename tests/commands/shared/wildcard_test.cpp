// The lookup's wildcard comparison, as tables of pattern, text and outcome,
// and its time on patterns that make a naive backtracking matcher explode.

#include "commands/shared/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tallyweave::commands::shared {
namespace {

struct Case {
  const char* pattern;
  const char* text;
  bool matches;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardPattern(c.pattern).Matches(std::string_view(c.text)), c.matches)
        << "pattern \"" << c.pattern << "\" against \"" << c.text << "\"";
  }
}

TEST(Wildcard, WholeTextCaseSensitiveAndOneCharacterAtATime) {
  ExpectCases({
      {"ab*", "ab", true},
      {"ab*", "abcdef", true},
      {"ab*", "xab", false},
      {"a?c", "abc", true},
      {"a?c", "a1c", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"abc", "abc", true},
      {"abc", "xabcx", false},
      {"abc", "ab", false},
      {"abc", "abcd", false},
      {"*abc*", "abc", true},
      {"*abc*", "xabcx", true},
      {"*abc*", "xabx", false},
      {"ABC", "abc", false},
      {"abc", "ABC", false},
      {"123", "123", true},
      {"1*", "123", true},
      {"1?3", "123", true},
      {"###", "123", true},
      {"###", "12", false},
      {"###", "12a", false},
      {"#", "٣", false},  // digits 0 to 9 only
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "任何文本", true},
      {"?", "", false},
      {"**a**", "a", true},
      {"*a", "bab", false},
      {"*a", "bba", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXcYb", false},
      {"*?", "", false},
      {"*?", "x", true},
      {"]", "]", true},
      {"!", "!", true},
      {"-", "-", true},
      {"a]b", "a]b", true},
  });
}

TEST(Wildcard, CharactersAreCodePointsNotBytes) {
  ExpectCases({
      {"?", "张", true},
      {"??", "张", false},
      {"张?", "张三", true},
      {"张*", "张三丰", true},
      {"张*", "李四", false},
      {"*三", "张三", true},
      {"?三?", "张三丰", true},
      {"[张李]?", "李四", true},
      {"[!张]?", "张三", false},
      {"[一-龥]", "中", true},
      {"[一-龥]", "a", false},
      {"?", "😀", true},  // beyond the basic plane: one character, four bytes
      {"[😀]", "😀", true},
      {"#", "１", false},  // a full-width digit is no digit 0 to 9
  });
}

TEST(Wildcard, BracketLists) {
  ExpectCases({
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "ab", false},
      {"[a-z]", "m", true},
      {"[a-z]", "M", false},
      {"[A-Za-z0-9]", "Q", true},
      {"[A-Za-z0-9]", "_", false},
      {"[!0-9]", "x", true},
      {"[!0-9]", "5", false},
      {"[!0-9]", "", false},
      {"[!abc]", "d", true},
      {"[a-a]", "a", true},
      {"x[0-9]y", "x7y", true},
      {"x[0-9]y", "xy", false},
      // A hyphen first, last or after a range is itself.
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"[a-]", "b", false},
      {"[!-]", "-", false},
      {"[a-c-e]", "-", true},
      {"[a-c-e]", "d", false},
      {"[a-c-e]", "e", true},
      // A ] right after the opening bracket (or the !) is a member.
      {"[]]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      // ! later in a list is itself.
      {"[a!]", "!", true},
  });
}

TEST(Wildcard, ABracketedWildcardStandsForItself) {
  ExpectCases({
      {"[?]", "?", true},
      {"[?]", "a", false},
      {"[*]", "*", true},
      {"[*]", "ab", false},
      {"[#]", "#", true},
      {"[#]", "1", false},
      {"[[]", "[", true},
      {"a[*]b", "a*b", true},
      {"a[*]b", "axb", false},
      {"100[%]", "100%", true},
      {"[?]*", "?是吗", true},
  });
}

// A list left open or a descending range makes the whole pattern match
// nothing, the empty text included.
TEST(Wildcard, AMalformedPatternMatchesNothing) {
  for (const char* pattern :
       {"[", "ab[c", "[abc", "[!", "[]", "[!]", "*[", "[z-a]", "x[9-0]*", "[!z-a]", "[a-cz-a]"}) {
    const WildcardPattern compiled(pattern);
    EXPECT_FALSE(compiled.well_formed()) << pattern;
    for (const char* text : {"", "a", "ab[c", "[", "z", "x5"}) {
      EXPECT_FALSE(compiled.Matches(std::string_view(text))) << pattern << " against " << text;
    }
  }
  EXPECT_TRUE(WildcardPattern("a[[]").well_formed());
  EXPECT_TRUE(WildcardPattern("a]").well_formed());
}

// Each of these would take exponential time with a matcher that tries every
// split of the text among the stars; here each ends after a single pass or so.
TEST(Wildcard, StarsOverLongTextsDoNotBacktrackWithoutEnd) {
  const std::string as(100'000, 'a');
  EXPECT_FALSE(WildcardPattern("*a*a*a*a*a*b").Matches(std::string_view(as)));
  EXPECT_TRUE(WildcardPattern("*a*a*a*a*a*a").Matches(std::string_view(as)));
  EXPECT_FALSE(WildcardPattern("*?*?*?*?*?*#").Matches(std::string_view(as)));
  EXPECT_TRUE(WildcardPattern("a*a*a*a*a*" + std::string(50, 'a')).Matches(std::string_view(as)));
  const std::string chinese = [] {
    std::string s;
    for (int i = 0; i < 30'000; ++i) s += "张";
    return s + "三";
  }();
  EXPECT_TRUE(WildcardPattern("*张*张*张*张*三").Matches(std::string_view(chinese)));
  EXPECT_FALSE(WildcardPattern("*张*张*张*张*李").Matches(std::string_view(chinese)));
}

// Compared with a matcher that tries every way the stars can split the text
// (exponential, fine for short texts), on every pattern and text of a small
// alphabet up to a few characters.
bool Reference(std::u32string_view pattern, std::u32string_view text) {
  if (pattern.empty()) return text.empty();
  const char32_t p = pattern[0];
  if (p == U'*') {
    for (size_t k = 0; k <= text.size(); ++k) {
      if (Reference(pattern.substr(1), text.substr(k))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  const bool one = p == U'?' || (p == U'#' && text[0] >= U'0' && text[0] <= U'9') || p == text[0];
  return one && Reference(pattern.substr(1), text.substr(1));
}

TEST(Wildcard, SameAsTryingEverySplitOnShortPatternsAndTexts) {
  const std::u32string alphabet = U"ab1*?#";
  std::vector<std::u32string> patterns = {U""};
  for (int length = 1; length <= 5; ++length) {
    const size_t before = patterns.size();
    for (size_t i = 0; i < before; ++i) {
      if (patterns[i].size() != static_cast<size_t>(length - 1)) continue;
      for (char32_t c : alphabet) patterns.push_back(patterns[i] + c);
    }
  }
  std::vector<std::u32string> texts = {U""};
  for (int length = 1; length <= 5; ++length) {
    const size_t before = texts.size();
    for (size_t i = 0; i < before; ++i) {
      if (texts[i].size() != static_cast<size_t>(length - 1)) continue;
      for (char32_t c : std::u32string_view(U"ab1")) texts.push_back(texts[i] + c);
    }
  }
  const auto ascii = [](std::u32string_view s) {
    std::string out;
    for (char32_t c : s) out += static_cast<char>(c);
    return out;
  };
  for (const auto& p : patterns) {
    const WildcardPattern compiled(ascii(p));
    for (const auto& t : texts) {
      ASSERT_EQ(compiled.Matches(std::u32string_view(t)), Reference(p, t))
          << "pattern " << ascii(p) << " against " << ascii(t);
    }
  }
}

}  // namespace
}  // namespace tallyweave::commands::shared
