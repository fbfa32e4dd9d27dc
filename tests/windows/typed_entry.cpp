/*
 * Turns one text into a cell value by trying readings in a fixed order, where the first that fits
 * wins. AsNumber and AsDateOrTime return nullopt for a text that is not theirs, which hands it to
 * the next reading. Dates become whole days counted from 1899-12-30 and times a fraction of a day.
 * A date without a year takes the clock's, so its value changes from year to year.
 */
#include "tests/windows/typed_entry.h"

#include <ctime>
#include <optional>
#include <regex>
#include <string>

namespace tallyweave::fake_excel {
namespace {

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  return std::localtime(&now)->tm_year + 1900;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March here, so that a leap day comes last and January and February
  // belong to the year before. 2024-01-10 gives y 2023, era 5, doy 315 and doe 8715, hence 19732
  // days.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::optional<host::Value> DateValue(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays; 29 February passes here and is left to the leap
  // year test.
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) {
    return std::nullopt;
  }
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  // For 2024-01-10 this is 19732 + 25569 = 45301.
  const long long serial =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
      DaysFromCivil(1899, 12, 30);
  return host::Value(host::Date{static_cast<double>(serial)});
}

std::optional<host::Value> AsDateOrTime(const std::string& text) {
  std::smatch m;
  // The \2 asks for the same separator twice, so 2024/1-10 is no date.
  static const std::regex kSlashed(R"(^(\d{1,4})([/-])(\d{1,2})(?:\2(\d{1,4}))?$)");
  static const std::regex kChinese(R"(^(?:(\d{4})年)?(\d{1,2})月(?:(\d{1,2})日)?$)");
  static const std::regex kTime(R"(^(\d{1,2}):(\d{2})(?::(\d{2}))?$)");
  if (std::regex_match(text, m, kSlashed)) {
    const int a = std::stoi(m[1]), b = std::stoi(m[3]);
    if (!m[4].matched) {
      if (m[1].length() == 4) return DateValue(a, b, 1);
      return DateValue(CurrentYear(), a, b);
    }
    const int c = std::stoi(m[4]);
    if (m[1].length() == 4) return DateValue(a, b, c);
    // 1/2/24 is 2 January 2024, while 13/1/2024 has month 13 and is refused by DateValue.
    return DateValue(c < 100 ? 2000 + c : c, a, b);  // month first
  }
  if (std::regex_match(text, m, kChinese)) {
    if (!m[1].matched && !m[3].matched) return std::nullopt;  // "1月" alone
    return DateValue(m[1].matched ? std::stoi(m[1]) : CurrentYear(), std::stoi(m[2]),
                     m[3].matched ? std::stoi(m[3]) : 1);
  }
  if (std::regex_match(text, m, kTime)) {
    const int h = std::stoi(m[1]), minute = std::stoi(m[2]);
    const int second = m[3].matched ? std::stoi(m[3]) : 0;
    if (h > 23 || minute > 59 || second > 59) return std::nullopt;
    return host::Value(host::Date{(h * 3600 + minute * 60 + second) / 86400.0});
  }
  return std::nullopt;
}

std::optional<double> AsNumber(std::string text) {
  bool negative = false, percent = false;
  // Marks are peeled from the outside in, parentheses, then currency, then percent, so ($50%) ends
  // as -0.5.
  if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
    negative = true;
    text = text.substr(1, text.size() - 2);
  }
  for (const char* currency : {"$", "¥", "￥"}) {
    if (text.rfind(currency, 0) == 0) text.erase(0, std::string(currency).size());
  }
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.pop_back();
  }
  // Commas go only where the groups are well formed: 1,234 becomes 1234, while 1,23 keeps its
  // comma for NumberFromText to judge.
  static const std::regex kThousands(R"(^[+-]?\d{1,3}(,\d{3})+(\.\d*)?$)");
  if (std::regex_match(text, kThousands)) {
    std::string plain;
    for (char c : text) {
      if (c != ',') plain += c;
    }
    text = plain;
  }
  std::optional<double> number = host::NumberFromText(text);
  if (!number) return std::nullopt;
  if (percent) *number /= 100;
  return negative ? -*number : *number;
}

}  // namespace

TypedEntry AsTypedIntoExcel(std::string_view typed) {
  if (typed.empty()) return {host::Value()};
  if (typed.front() == '\'') return {host::Value(std::string(typed.substr(1)))};
  const std::string text(typed);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {host::Value(text)};
  // The trimmed copy serves only to recognise the text; a plain text or a formula is returned with
  // its spaces.
  const std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);

  std::string upper = trimmed;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "TRUE") return {host::Value(true)};
  if (upper == "FALSE") return {host::Value(false)};
  if (auto error = host::CellErrorFromText(upper)) return {host::Value(*error)};
  if (trimmed.front() == '=') return {host::Value(text), true};
  // Numbers come before the test of leading signs, or +5 and -0 would count as formulas.
  if (auto number = AsNumber(trimmed)) return {host::Value(*number)};
  if (auto date = AsDateOrTime(trimmed)) return {*date};
  if (trimmed.front() == '+' || trimmed.front() == '-' || trimmed.front() == '@') {
    return {host::Value(text), true};
  }
  return {host::Value(text)};
}

}  // namespace tallyweave::fake_excel
