#include "commands/shared/wildcard.h"

#include <string>

#include "host/utf8.h"

namespace tallyweave::commands::shared {

WildcardPattern::WildcardPattern(std::string_view pattern) {
  const std::u32string p = host::DecodeUtf8(pattern);
  using Kind = Element::Kind;
  for (size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (c == U'*') {
      // A run of stars is one star.
      if (elements_.empty() || elements_.back().kind != Kind::kStar) {
        elements_.push_back({Kind::kStar});
      }
    } else if (c == U'?') {
      elements_.push_back({Kind::kAny});
    } else if (c == U'#') {
      elements_.push_back({Kind::kDigit});
    } else if (c != U'[') {
      elements_.push_back({Kind::kLiteral, c});
    } else {
      Element list{Kind::kList};
      size_t k = i + 1;
      if (k < p.size() && p[k] == U'!') {
        list.negated = true;
        ++k;
      }
      list.spans_begin = spans_.size();
      const size_t members = k;
      // Members up to the closing bracket; one that comes first is a member.
      while (k < p.size() && (p[k] != U']' || k == members)) {
        if (k + 2 < p.size() && p[k + 1] == U'-' && p[k + 2] != U']') {
          if (p[k + 2] < p[k]) well_formed_ = false;
          spans_.push_back({p[k], p[k + 2]});
          k += 3;
        } else {
          spans_.push_back({p[k], p[k]});
          ++k;
        }
      }
      if (k >= p.size()) well_formed_ = false;
      list.spans_end = spans_.size();
      elements_.push_back(list);
      i = k;
    }
    if (!well_formed_) break;
  }
  if (!well_formed_) {
    elements_.clear();
    spans_.clear();
  }
}

bool WildcardPattern::Accepts(const Element& element, char32_t c) const {
  switch (element.kind) {
    case Element::Kind::kAny:
      return true;
    case Element::Kind::kDigit:
      return c >= U'0' && c <= U'9';
    case Element::Kind::kLiteral:
      return c == element.literal;
    case Element::Kind::kList:
      for (size_t s = element.spans_begin; s < element.spans_end; ++s) {
        if (c >= spans_[s].first && c <= spans_[s].last) return !element.negated;
      }
      return element.negated;
    case Element::Kind::kStar:
      break;
  }
  return false;
}

bool WildcardPattern::Matches(std::string_view text) const {
  if (!well_formed_) return false;
  return Matches(std::u32string_view(host::DecodeUtf8(text)));
}

// Every element but a star takes exactly one character, so when the elements
// after a star fail, the only choice left is to let that star take one more
// character and try again from there. A later star settles everything before
// it: whatever an earlier star could take instead, the later one can take
// too. So only the last star met is kept, and each failure moves it on by one.
bool WildcardPattern::Matches(std::u32string_view text) const {
  if (!well_formed_) return false;
  const size_t count = elements_.size();
  size_t e = 0;
  size_t t = 0;
  size_t star = count;  // none yet
  size_t star_text = 0;
  while (t < text.size()) {
    if (e < count && elements_[e].kind == Element::Kind::kStar) {
      star = e++;
      star_text = t;
    } else if (e < count && Accepts(elements_[e], text[t])) {
      ++e;
      ++t;
    } else if (star != count) {
      e = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (e < count && elements_[e].kind == Element::Kind::kStar) ++e;
  return e == count;
}

}  // namespace tallyweave::commands::shared
