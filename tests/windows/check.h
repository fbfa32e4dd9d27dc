#pragma once

// A small test runner for the Windows test program, which has no Google Test:
// named cases, checks that record a failure with file, line and the values
// compared, and output as UTF-8 bytes so that Chinese text survives a pipe.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tallyweave::wintest {

// Writes UTF-8 bytes to standard output as they are.
void Print(const std::string& utf8);

// A text with CR, LF and other control characters made visible.
std::string Visible(const std::string& text);

void Fail(const char* file, int line, const std::string& message);
int Failures();

// Cases run in the order they were added; each catches what its body throws.
void AddCase(std::string name, std::function<void()> body);
int RunCases(const std::string& only);

template <class T>
std::string Show(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}
inline std::string Show(const std::string& value) { return "\"" + Visible(value) + "\""; }
inline std::string Show(const char* value) { return Show(std::string(value)); }

std::string HresultText(long hr);

}  // namespace tallyweave::wintest

#define TW_CHECK(cond, ...)                                                                        \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      ::tallyweave::wintest::Fail(                                                                 \
          __FILE__, __LINE__, std::string("check failed: " #cond " ") + std::string(__VA_ARGS__)); \
    }                                                                                              \
  } while (0)

#define TW_CHECK_EQ(actual, expected, ...)                                                 \
  do {                                                                                     \
    const auto& tw_actual_ = (actual);                                                     \
    const auto& tw_expected_ = (expected);                                                 \
    if (!(tw_actual_ == tw_expected_)) {                                                   \
      ::tallyweave::wintest::Fail(                                                         \
          __FILE__, __LINE__,                                                              \
          std::string(#actual " == " #expected "\n      got:      ") +                     \
              ::tallyweave::wintest::Show(tw_actual_) + "\n      expected: " +             \
              ::tallyweave::wintest::Show(tw_expected_) + " " + std::string(__VA_ARGS__)); \
    }                                                                                      \
  } while (0)

#define TW_CHECK_HR(hr, expected, ...)                                                             \
  do {                                                                                             \
    const long tw_hr_ = static_cast<long>(hr);                                                     \
    const long tw_want_ = static_cast<long>(expected);                                             \
    if (tw_hr_ != tw_want_) {                                                                      \
      ::tallyweave::wintest::Fail(                                                                 \
          __FILE__, __LINE__,                                                                      \
          std::string(#hr ": got ") + ::tallyweave::wintest::HresultText(tw_hr_) + ", expected " + \
              ::tallyweave::wintest::HresultText(tw_want_) + " " + std::string(__VA_ARGS__));      \
    }                                                                                              \
  } while (0)
