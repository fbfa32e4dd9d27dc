#pragma once

// EXPECT_HOST_ERROR(statement, kind, text): the statement fails with a
// HostError of this kind whose message holds `text` (empty: any message).
// A failure says what happened instead: no error, another kind, another
// message, or another exception. More can be streamed in, as with EXPECT_EQ:
//   EXPECT_HOST_ERROR(sheet->SetName(name), ErrorKind::kNameRefused, "") << name;

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "host/host_error.h"
#include "tests/support/printers.h"

namespace tallyweave::testing {

::testing::AssertionResult FailsWithHostError(const char* statement,
                                              const std::function<void()>& call,
                                              host::ErrorKind kind, std::string_view text);

}  // namespace tallyweave::testing

#define EXPECT_HOST_ERROR(statement, kind, text)         \
  EXPECT_TRUE(::tallyweave::testing::FailsWithHostError( \
      #statement, [&] { statement; }, (kind), (text)))
