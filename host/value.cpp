#include "host/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/host_error.h"

namespace tallyweave::host {

namespace {

// In the order of CellError.
constexpr std::string_view kErrorTexts[] = {
    "#NULL!",  "#DIV/0!",   "#VALUE!",   "#REF!",     "#NAME?",  "#NUM!",  "#N/A",  "#GETTING_DATA",
    "#SPILL!", "#CONNECT!", "#BLOCKED!", "#UNKNOWN!", "#FIELD!", "#CALC!", "#BUSY!"};
static_assert(std::size(kErrorTexts) == static_cast<size_t>(CellError::kBusy) + 1);

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses a cleaned number text ("-12.5E+3") that is known to be well formed.
std::optional<double> ParseClean(const std::string& text) {
  double result = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [end, error] = std::from_chars(first, last, result);
  if (error != std::errc() || end != last) return std::nullopt;
  return result;
}

// Splits a finite non-zero number into its 15 significant digits (trailing
// zeros dropped) and the decimal exponent of the first digit.
void SignificantDigits(double magnitude, std::string& digits, int& exponent) {
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                              std::chars_format::scientific, 14);  // d.dddddddddddddde±xx
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  size_t e = text.find('e');
  digits.assign(1, text[0]);
  digits.append(text.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exponent);
}

struct CivilDate {
  int year, month, day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate CivilFromDays(long long z) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// The digits of a whole number that is not negative, at least `width` of
// them with zeros in front.
void AppendWhole(std::string& text, long long number, int width = 0) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  for (auto digits = result.ptr - buffer; digits < width; ++digits) text += '0';
  text.append(buffer, result.ptr);
}

// The host's calendar: day 1 is 1900-01-01, and it counts a 1900-02-29 as
// day 60, so days from 61 on are days since 1899-12-30.
CivilDate HostCalendarDay(long long serial) {
  if (serial == 60) return {1900, 2, 29};
  constexpr long long k18991230 = -25569;  // days from 1970-01-01
  return CivilFromDays(k18991230 + serial + (serial < 60 ? 1 : 0));
}

std::string DateText(double serial) {
  if (!std::isfinite(serial) || serial < 0) return NumberText(serial);
  long long seconds = std::llround(serial * 86400.0);
  long long day = seconds / 86400;
  long long time = seconds % 86400;
  std::string text;
  if (day > 0) {
    CivilDate d = HostCalendarDay(day);
    AppendWhole(text, d.year);
    text += '/';
    AppendWhole(text, d.month);
    text += '/';
    AppendWhole(text, d.day);
  }
  if (time != 0 || day == 0) {
    if (!text.empty()) text += ' ';
    AppendWhole(text, time / 3600);
    text += ':';
    AppendWhole(text, time / 60 % 60, 2);
    text += ':';
    AppendWhole(text, time % 60, 2);
  }
  return text;
}

}  // namespace

std::string_view CellErrorText(CellError error) { return kErrorTexts[static_cast<int>(error)]; }

std::optional<CellError> CellErrorFromText(std::string_view text) {
  for (int i = 0; i < static_cast<int>(std::size(kErrorTexts)); ++i) {
    if (kErrorTexts[i] == text) return static_cast<CellError>(i);
  }
  return std::nullopt;
}

std::string NumberText(double number) {
  if (!std::isfinite(number)) {
    throw HostError(ErrorKind::kOverflow, "不是有限数的数值没有文本形式");
  }
  if (number == 0) return "0";
  // A whole number below 10^15 has at most 15 digits, all of them kept.
  if (std::fabs(number) < 1e15 && number == std::trunc(number)) {
    char buffer[24];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(number));
    return std::string(buffer, result.ptr);
  }
  std::string digits;
  int exponent = 0;
  SignificantDigits(std::fabs(number), digits, exponent);
  std::string text = number < 0 ? "-" : "";
  if (exponent >= 15 || exponent < -5) {
    text += digits[0];
    if (digits.size() > 1) text += "." + digits.substr(1);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + buffer;
  }
  if (exponent < 0) {
    return text + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  size_t whole = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= whole) return text + digits + std::string(whole - digits.size(), '0');
  return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string TextOf(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kEmpty:
      return {};
    case Value::Kind::kNumber:
      return NumberText(value.number());
    case Value::Kind::kText:
      return value.text();
    case Value::Kind::kDate:
      return DateText(value.date().serial);
    case Value::Kind::kTruth:
      return value.truth() ? "TRUE" : "FALSE";
    case Value::Kind::kError:
      break;
  }
  throw HostError(ErrorKind::kTypeMismatch,
                  "错误值 " + std::string(CellErrorText(value.error())) + " 没有文本形式");
}

double LeadingNumber(std::string_view text) {
  std::string clean;
  bool digits = false, point = false;
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
  for (;; ++i) {
    skip_blanks();
    if (i >= text.size()) break;
    if (IsDigit(text[i])) {
      clean += text[i];
      digits = true;
    } else if (text[i] == '.' && !point) {
      clean += '.';
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "E";
    ++i;
    skip_blanks();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    bool exponent_digits = false;
    for (;; ++i) {
      skip_blanks();
      if (i >= text.size() || !IsDigit(text[i])) break;
      exponent += text[i];
      exponent_digits = true;
    }
    if (exponent_digits) clean += exponent;
  }
  if (clean.front() == '+') clean.erase(0, 1);
  auto number = ParseClean(clean);
  if (number) return *number;
  // Out of range: the host reports an overflow rather than guessing.
  throw HostError(ErrorKind::kOverflow, "“" + std::string(text) + "”中的数太大");
}

std::optional<double> NumberFromText(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  text = text.substr(first, last - first);

  std::string clean;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') clean += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    clean += text[i];
  }
  if (!digits) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    clean += 'E';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) clean += text[i++];
    bool exponent_digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      clean += text[i];
      exponent_digits = true;
    }
    if (!exponent_digits) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  return ParseClean(clean);
}

std::optional<double> AsAddend(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kEmpty:
      return 0.0;
    case Value::Kind::kNumber:
      return value.number();
    case Value::Kind::kDate:
      return value.date().serial;
    case Value::Kind::kText:
      return NumberFromText(value.text());
    case Value::Kind::kTruth:
      return value.truth() ? -1.0 : 0.0;
    case Value::Kind::kError:
      break;
  }
  return std::nullopt;
}

bool IsNumber(const Value& value) { return value.is_number() || value.is_date(); }

int WholeNumber(double number) {
  double whole = std::round(number);  // halves away from zero ...
  if (std::fabs(number - std::trunc(number)) == 0.5) {
    whole = 2 * std::round(number / 2);  // ... except that they go to the even neighbour
  }
  if (!(whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())) {
    throw HostError(ErrorKind::kOverflow, "a number beyond the whole numbers the host counts in");
  }
  return static_cast<int>(whole);
}

std::string DebugText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kEmpty:
      return "(empty)";
    case Value::Kind::kText:
      return "\"" + value.text() + "\"";
    case Value::Kind::kDate:
      return "date " + TextOf(value);
    case Value::Kind::kError:
      return std::string(CellErrorText(value.error()));
    case Value::Kind::kNumber:
      return (value.is_currency() ? "currency " : "") + TextOf(value);
    default:
      return TextOf(value);
  }
}

}  // namespace tallyweave::host
