/*
 * Follows ScreenUpdatingOff through a fake application that logs each switch. The guard switches
 * updating off when built and on again when destroyed, on a normal exit as well as during an
 * exception, and a host that refuses the second switch must not make the destructor throw.
 */
#include "commands/shared/screen_updating.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "tests/addin/fakes.h"

namespace tallyweave::commands::shared {
namespace {

// Records every switch; refuses to switch back on when told to.
class SwitchRecorder : public addin::fakes::FakeApplication {
 public:
  void SetScreenUpdating(bool on) override {
    // Logged before the throw, so that a refused attempt to switch on still counts as made; the
    // expected lists are then the same in both rounds.
    switches.push_back(on);
    if (on && refuse_on) throw host::HostError(host::ErrorKind::kHost, "refused");
  }
  std::vector<bool> switches;
  bool refuse_on = false;
};

TEST(ScreenUpdatingOff, OnAgainOnEveryWayOutAndTheRestoreNeverThrows) {
  for (const bool refuse_on : {false, true}) {
    SCOPED_TRACE(refuse_on ? "the host refuses to switch it on" : "the host switches it on");
    SwitchRecorder app;
    app.refuse_on = refuse_on;
    EXPECT_NO_THROW({
      ScreenUpdatingOff off(app);
      EXPECT_EQ(app.switches, std::vector<bool>{false});
    });
    EXPECT_EQ(app.switches, (std::vector<bool>{false, true}));

    // The failure leaving the command is the one that arrives.
    app.switches.clear();
    try {
      ScreenUpdatingOff off(app);
      // The guard is destroyed while this exception unwinds the stack. A second exception escaping
      // its destructor would terminate the program instead of reaching the handler.
      throw std::runtime_error("the command failed");
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the command failed");
    }
    EXPECT_EQ(app.switches, (std::vector<bool>{false, true}));
  }
}

}  // namespace
}  // namespace tallyweave::commands::shared
