#pragma once

// The host seam over Excel's object model: every operation of host/host.h is
// one or a few late-bound IDispatch calls, as docs/host-seam.md maps them.
// Windows only; used on the thread of the application object's apartment.

#include <memory>

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam
#include "host/host.h"

namespace tallyweave::com {

// The seam's Application over Excel's `Application` object. Takes a
// reference of its own to `application` (which must not be null) and keeps
// it until the last object handed out from it is gone.
std::shared_ptr<host::Application> MakeExcelApplication(IDispatch* application);

}  // namespace tallyweave::com
