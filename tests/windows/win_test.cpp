#include "tests/windows/win_test.h"

#include <cstdio>

namespace tallyweave::wintest {

void Print(const std::string& utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

std::string HresultText(long hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

::testing::AssertionResult HresultsEqual(const char* first_expression,
                                         const char* second_expression, long first, long second) {
  if (first == second) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "Expected equal HRESULTs:\n  " << first_expression
         << "\n    Which is: " << HresultText(first) << "\n  " << second_expression
         << "\n    Which is: " << HresultText(second);
}

int FailuresSoFar() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    failures += result->GetTestPartResult(i).failed();
  }
  return failures;
}

}  // namespace tallyweave::wintest
