/*
 * Ties both switches to one object's lifetime through a borrowed application reference, which must
 * outlive that object.
 */
#include "commands/shared/screen_updating.h"

namespace tallyweave::commands::shared {

ScreenUpdatingOff::ScreenUpdatingOff(host::Application& app) : app_(app) {
  app_.SetScreenUpdating(false);
}

ScreenUpdatingOff::~ScreenUpdatingOff() {
  try {
    app_.SetScreenUpdating(true);
  } catch (...) {
  }
}

}  // namespace tallyweave::commands::shared
