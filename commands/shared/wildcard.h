#pragma once

// The wildcard comparison of the lookup: a pattern against a whole text,
// character by character (code points of UTF-8, never bytes), case-sensitive.
//
//   ?          any one character
//   *          any run of characters, none included
//   #          one digit 0 to 9
//   [abc]      one character of the list; a-z inside gives the range between
//              the two, in ascending order; [!...] one character not listed
//   other      itself
//
// Inside a list ?, *, # and [ stand for themselves, so [?] matches "?" and
// [[] matches "[". A ] right after [ or [! is a member of the list ([]] is
// "]", [!]] anything but "]"); elsewhere ] ends the list, and outside one it
// is an ordinary character. A hyphen first or last in a list, or right after a
// range, is itself.
//
// A malformed pattern, a list left open ("ab[c") or a descending range
// ([z-a]), matches no text at all.
//
// The pattern is read once; each comparison takes time proportional to the
// text's length times the pattern's, never more: a star is widened one
// character at a time and only the last star met is ever widened again.

#include <string_view>
#include <vector>

namespace tallyweave::commands::shared {

class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view pattern);

  bool Matches(std::string_view text) const;
  bool Matches(std::u32string_view text) const;

  // False for a pattern that matches nothing because it is malformed.
  bool well_formed() const { return well_formed_; }

 private:
  struct Span {
    char32_t first;
    char32_t last;
  };
  // One element of the pattern: a star, or a test of exactly one character.
  struct Element {
    enum class Kind { kStar, kAny, kDigit, kLiteral, kList } kind;
    char32_t literal = 0;
    bool negated = false;  // kList: the characters outside the spans
    size_t spans_begin = 0;
    size_t spans_end = 0;
  };

  bool Accepts(const Element& element, char32_t c) const;

  std::vector<Element> elements_;
  std::vector<Span> spans_;  // every list's spans, one after another
  bool well_formed_ = true;
};

}  // namespace tallyweave::commands::shared
