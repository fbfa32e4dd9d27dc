#include "tests/support/expect_host_error.h"

#include <exception>

namespace tallyweave::testing {

::testing::AssertionResult FailsWithHostError(const char* statement,
                                              const std::function<void()>& call,
                                              host::ErrorKind kind, std::string_view text) {
  const std::string wanted = ::testing::PrintToString(kind) +
                             (text.empty() ? std::string() : " with \"" + std::string(text) + "\"");
  try {
    call();
  } catch (const host::HostError& error) {
    const std::string_view message = error.what();
    if (error.kind() != kind) {
      return ::testing::AssertionFailure()
             << statement << " failed with " << ::testing::PrintToString(error.kind()) << " \""
             << message << "\", expected " << wanted;
    }
    if (message.find(text) == std::string_view::npos) {
      return ::testing::AssertionFailure()
             << statement << " failed with the message \"" << message << "\", expected " << wanted;
    }
    return ::testing::AssertionSuccess();
  } catch (const std::exception& error) {
    return ::testing::AssertionFailure() << statement << " threw a non-host exception \""
                                         << error.what() << "\", expected " << wanted;
  } catch (...) {
    return ::testing::AssertionFailure()
           << statement << " threw something that is no exception, expected " << wanted;
  }
  return ::testing::AssertionFailure() << statement << " succeeded, expected " << wanted;
}

}  // namespace tallyweave::testing
