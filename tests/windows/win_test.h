#pragma once

// What the Windows test programs share beside GoogleTest: HRESULTs compared
// and shown in hex, output written as UTF-8 bytes (wide output loses Chinese
// text on a pipe), and the failures of the running test counted, for loops
// that stop after a few bad rounds instead of repeating one fault a hundred
// times.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/printers.h"
#include "tests/windows/windows_first.h"

namespace tallyweave::wintest {

// Writes UTF-8 bytes to standard output as they are.
void Print(const std::string& utf8);

// 0x80020009
std::string HresultText(long hr);

::testing::AssertionResult HresultsEqual(const char* first_expression,
                                         const char* second_expression, long first, long second);

// The failed checks of the running test so far.
int FailuresSoFar();

}  // namespace tallyweave::wintest

// EXPECT_HR(hr, S_OK) << "what was called": both sides shown in hex.
#define EXPECT_HR(first, second)                                                      \
  EXPECT_PRED_FORMAT2(::tallyweave::wintest::HresultsEqual, static_cast<long>(first), \
                      static_cast<long>(second))
