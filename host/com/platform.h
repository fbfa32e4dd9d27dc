#pragma once

// The platform services of the add-in's runtime on Windows: the Win32 message
// box, the warning beep, the wildcard file search of the file system, the message pump and the
// path separator. Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <memory>

#include "host/host.h"

namespace tallyweave::com {

// `owner` is the window that message boxes belong to (the host's main window,
// Application.Hwnd); without one they belong to the calling thread's active
// window.
std::unique_ptr<host::Platform> MakeWin32Platform(HWND owner = nullptr);

// Handles every message waiting for this thread's windows, until none is
// left. A quit message is put back for the host's own loop to see.
void PumpMessages();

}  // namespace tallyweave::com
