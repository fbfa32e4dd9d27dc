#include "host/text_prefix.h"

#include <array>

#include "host/utf8.h"

namespace tallyweave::host {

namespace {

bool IsDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }
bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// Characters that may stand between the digits of a number, a date or a
// time as Excel reads them.
bool IsNumberMark(char32_t c) {
  switch (c) {
    case U' ':
    case U'.':
    case U',':
    case U'/':
    case U'-':
    case U':':
    case U'(':
    case U')':
    case U'%':
    case U'+':
    case U'$':
    case U'¥':
    case U'￥':
    case U'€':
    case U'£':
    // The Chinese date and time units.
    case U'年':
    case U'月':
    case U'日':
    case U'时':
    case U'時':
    case U'分':
    case U'秒':
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::u32string_view, 24> kMonths = {
    U"JAN",   U"FEB",  U"MAR",  U"APR",    U"MAY",       U"JUN",     U"JUL",      U"AUG",
    U"SEP",   U"SEPT", U"OCT",  U"NOV",    U"DEC",       U"JANUARY", U"FEBRUARY", U"MARCH",
    U"APRIL", U"JUNE", U"JULY", U"AUGUST", U"SEPTEMBER", U"OCTOBER", U"NOVEMBER", U"DECEMBER"};

// A run of letters Excel reads inside a number or a date: a month anywhere,
// an exponent or a time of day's AM/PM only after a digit.
bool IsNumberWord(std::u32string_view word, bool after_digit) {
  for (std::u32string_view month : kMonths) {
    if (word == month) return true;
  }
  if (!after_digit) return false;
  return word == U"E" || word == U"A" || word == U"P" || word == U"AM" || word == U"PM";
}

// Digits with only number marks and number words between them.
bool LooksNumeric(std::u32string_view text) {
  bool digit = false;
  for (size_t i = 0; i < text.size();) {
    const char32_t c = text[i];
    if (IsDigit(c)) {
      digit = true;
      ++i;
    } else if (IsAsciiLetter(c)) {
      std::u32string word;
      for (; i < text.size() && IsAsciiLetter(text[i]); ++i) word += AsciiUpper(text[i]);
      if (!IsNumberWord(word, digit)) return false;
    } else if (text.substr(i, 2) == U"上午" || text.substr(i, 2) == U"下午") {
      i += 2;
    } else if (IsNumberMark(c)) {
      ++i;
    } else {
      return false;
    }
  }
  return digit;
}

// Every error value's text, those of newer Excel versions included.
constexpr std::array<std::u32string_view, 16> kErrorTexts = {
    U"#NULL!", U"#DIV/0!",   U"#VALUE!",   U"#REF!",   U"#NAME?",        U"#NUM!",
    U"#N/A",   U"#SPILL!",   U"#CALC!",    U"#FIELD!", U"#GETTING_DATA", U"#BLOCKED!",
    U"#BUSY!", U"#CONNECT!", U"#UNKNOWN!", U"#PYTHON!"};

}  // namespace

bool ParsedAsTyped(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == '\'') return true;  // Excel would drop it as a prefix
  const std::u32string decoded = DecodeUtf8(text);
  std::u32string_view trimmed = decoded;
  const size_t first = trimmed.find_first_not_of(U" \t");
  if (first == std::u32string_view::npos) return false;
  trimmed = trimmed.substr(first, trimmed.find_last_not_of(U" \t") - first + 1);

  // A formula, or what Excel would try to read as one.
  const char32_t lead = trimmed.front();
  if (lead == U'=' || lead == U'+' || lead == U'-' || lead == U'@') return true;

  std::u32string upper;
  for (char32_t c : trimmed) upper += AsciiUpper(c);
  if (upper == U"TRUE" || upper == U"FALSE") return true;
  for (std::u32string_view error : kErrorTexts) {
    if (upper == error) return true;
  }
  return LooksNumeric(trimmed);
}

std::string WithTextPrefix(std::string_view text) {
  if (!ParsedAsTyped(text)) return std::string(text);
  return "'" + std::string(text);
}

Grid WithTextPrefixes(const Grid& grid) {
  Grid prefixed = grid;
  for (int row = 1; row <= grid.rows(); ++row) {
    for (int column = 1; column <= grid.columns(); ++column) {
      const Value& value = grid(row, column);
      if (!value.is_text()) continue;
      prefixed(row, column) = value.text().empty() ? Value() : Value(WithTextPrefix(value.text()));
    }
  }
  return prefixed;
}

}  // namespace tallyweave::host
