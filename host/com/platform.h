#pragma once

// The platform services of the add-in's runtime on Windows: the Win32 message
// box, the warning beep, the wildcard file search of the file system, the message pump, the
// path separator and the user forms as Win32 dialogs (win32_forms.h). Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <functional>
#include <memory>

#include "host/host.h"

namespace tallyweave::com {

// `owner` is the window that message boxes and forms belong to (the host's
// main window, Application.Hwnd); without one a message box belongs to the
// calling thread's active window and a form to none.
std::unique_ptr<host::Platform> MakeWin32Platform(HWND owner = nullptr);
// The owner as it is when a box or form is made: the host's window is known
// only once the add-in is connected.
std::unique_ptr<host::Platform> MakeWin32Platform(std::function<HWND()> owner);

// Handles every message waiting for this thread's windows, until none is
// left. A quit message is put back for the host's own loop to see.
void PumpMessages();

}  // namespace tallyweave::com
