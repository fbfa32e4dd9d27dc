// Shows the print dialog 打印 at its start values for a picture of the
// screen: once the dialog is up and drawn, writes its window's rectangle on
// the screen ("left top width height") to READY_FILE, waits until DONE_FILE
// exists, then closes the dialog as a user would. run_dialog_tests.sh takes
// the picture in between.
//
// Usage: print_dialog_picture.exe READY_FILE DONE_FILE
// Exits 0 once the dialog has been shown and closed, 1 when it did not come
// up or the picture was not taken within a minute.

#include "tests/windows/windows_first.h"

#include <objbase.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/com/com_support.h"
#include "host/com/excel_host.h"
#include "host/com/platform.h"
#include "host/com/win32_forms.h"
#include "print/print_dialog.h"
#include "tests/windows/fake_excel.h"

namespace {

constexpr UINT kTickMilliseconds = 100;
constexpr int kPatienceTicks = 60000 / kTickMilliseconds;

std::wstring g_ready;
std::wstring g_done;
int g_ticks = 0;
bool g_reported = false;
bool g_failed = false;

BOOL CALLBACK TakeDialog(HWND window, LPARAM result) {
  if (IsWindowVisible(window) && tallyweave::com::FormNameOf(window) == "打印") {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindDialog() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), TakeDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = FindDialog();
  if (++g_ticks > kPatienceTicks) {
    g_failed = true;
    if (dialog != nullptr) PostMessageW(dialog, WM_CLOSE, 0, 0);
    return;
  }
  if (dialog == nullptr) return;
  if (!g_reported) {
    // A few ticks for the display to draw everything.
    if (g_ticks < 10) return;
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT place{};
    GetWindowRect(dialog, &place);
    const std::string line = std::to_string(place.left) + " " + std::to_string(place.top) + " " +
                             std::to_string(place.right - place.left) + " " +
                             std::to_string(place.bottom - place.top) + "\n";
    HANDLE file = CreateFileW(g_ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      g_failed = true;
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      return;
    }
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
    g_reported = true;
    return;
  }
  if (GetFileAttributesW(g_done.c_str()) != INVALID_FILE_ATTRIBUTES) {
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: print_dialog_picture.exe READY_FILE DONE_FILE\n", stderr);
    return 2;
  }
  g_ready = argv[1];
  g_done = argv[2];
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  {
    tallyweave::fake_excel::FakeExcel excel("16.0");
    excel.engine().NewWorkbook({"Sheet1"});
    auto app = tallyweave::com::MakeExcelApplication(excel.application());
    auto platform = tallyweave::com::MakeWin32Platform(excel.main_window());
    const UINT_PTR timer = SetTimer(nullptr, 0, kTickMilliseconds, Tick);
    tallyweave::print::ShowPrintDialog(*app, *platform);
    KillTimer(nullptr, timer);
  }
  CoUninitialize();
  return g_failed || !g_reported ? 1 : 0;
}
