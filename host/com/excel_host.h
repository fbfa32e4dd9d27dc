#pragma once

// The host seam over Excel's object model: every operation of host/host.h is
// one or a few late-bound IDispatch calls, as docs/host-seam.md maps them.
// Windows only; used on the thread of the application object's apartment.

#include <memory>

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam
#include "host/com/dispatch.h"
#include "host/host.h"

namespace tallyweave::com {

// The seam's Application over Excel's `Application` object. Takes a
// reference of its own to `application` (which must not be null) and keeps
// it until the last object handed out from it is gone.
// Every call goes through a link of its own, with the usual patience.
std::shared_ptr<host::Application> MakeExcelApplication(IDispatch* application);
// Every call goes through `link` (not null): whoever holds it can cut the
// host off, and it says how long a busy host is waited for.
std::shared_ptr<host::Application> MakeExcelApplication(IDispatch* application,
                                                        std::shared_ptr<HostLink> link);

}  // namespace tallyweave::com
