#pragma once

// windows.h for the test program, without the macros that would rename
// members of the host seam: winbase.h defines Yield() as nothing and
// winuser.h MessageBox as MessageBoxW, which would turn Platform::Yield and
// Platform::MessageBox into something else in every header read after it.

#include <oaidl.h>
#include <ocidl.h>
#include <oleauto.h>
#include <windows.h>

#undef Yield
#undef MessageBox
