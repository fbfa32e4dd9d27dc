#include "host/skip_on_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tallyweave {
namespace {

[[noreturn]] void HostFails() {
  throw host::HostError(host::ErrorKind::kNotFound, "no such sheet");
}

TEST(SkipOnError, AFailingStepIsAbandonedAndTheRunGoesOn) {
  int steps = 0;
  skip::Step([&] {
    ++steps;
    HostFails();
    ++steps;  // never reached: the rest of the step is abandoned
  });
  skip::Step([&] { ++steps; });
  EXPECT_EQ(steps, 2);
}

TEST(SkipOnError, AFailingTestTakesTheThenBranch) {
  EXPECT_TRUE(skip::Test([]() -> bool { HostFails(); }));
  EXPECT_TRUE(skip::Test([] { return true; }));
  EXPECT_FALSE(skip::Test([] { return false; }));
}

TEST(SkipOnError, AFailingAssignmentKeepsTheOldValue) {
  int target = 7;
  skip::Assign(target, []() -> int { HostFails(); });
  EXPECT_EQ(target, 7);
  skip::Assign(target, [] { return 9; });
  EXPECT_EQ(target, 9);
}

TEST(SkipOnError, FaultsOfOurOwnAreNotSkipped) {
  EXPECT_THROW(skip::Step([] { throw std::logic_error("broken invariant"); }), std::logic_error);
  EXPECT_THROW(skip::Test([]() -> bool { throw std::logic_error("x"); }), std::logic_error);
}

}  // namespace
}  // namespace tallyweave
