#pragma once

// Screen updating off for the life of a command, and on again on every way
// out of it, a failure included.

#include "host/host.h"

namespace tallyweave::commands::shared {

class ScreenUpdatingOff {
 public:
  // Switches it off; a failure here leaves nothing to undo and goes to the
  // caller.
  explicit ScreenUpdatingOff(host::Application& app);
  // Switches it on again. A failure to do so is dropped: it must not hide
  // the failure that may be leaving the command, nor end a run that did its
  // work.
  ~ScreenUpdatingOff();

  ScreenUpdatingOff(const ScreenUpdatingOff&) = delete;
  ScreenUpdatingOff& operator=(const ScreenUpdatingOff&) = delete;

 private:
  host::Application& app_;
};

}  // namespace tallyweave::commands::shared
