#pragma once

// The platform's user forms on Windows: each loaded form is a Win32 dialog
// built from an in-memory dialog template in the form's font, its controls
// the system's buttons, group boxes, edit boxes, static texts and up-down
// controls, shown modally over its owner. Windows only; every call on the
// thread that loaded the form.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/forms.h"

namespace tallyweave::com {

// `owner` gives the window that a form's dialog belongs to: the host's main
// window (Application.Hwnd), which is disabled while the form is shown. It is
// asked when a form is loaded and may give null (the dialog then has no
// owner).
std::unique_ptr<host::Forms> MakeWin32Forms(std::function<HWND()> owner);

// The dialog window of a form loaded by these forms, and the window of one of
// its controls by the control's name; null for a window that is not such a
// dialog or a name it does not have. For code that acts on the dialog as a
// user would (tests, accessibility tools).
HWND FormControlWindow(HWND dialog, std::string_view control);
// The name of a form's dialog window (its design's name), or empty.
std::string FormNameOf(HWND dialog);

}  // namespace tallyweave::com
