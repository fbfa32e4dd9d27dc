#include "host/com/platform.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "host/com/win32_forms.h"

namespace tallyweave::com {
namespace {

using host::ErrorKind;
using host::HostError;

HostError LastError(const std::string& what) {
  const DWORD error = GetLastError();
  return ErrorFrom(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL, what);
}

// Dir(pattern), then Dir(): the names of the normal files that match, one at
// a time, then the empty text for good. Matching is the file system's own,
// which also tries each file's short name: "*.xls" finds "a.xlsx" by
// "A~1.XLS".
class Win32FileSearch final : public host::FileSearch {
 public:
  explicit Win32FileSearch(const std::string& pattern) {
    const std::wstring wide = Utf8ToWide(pattern);
    find_ = FindFirstFileW(wide.c_str(), &data_);
    if (find_ == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // No match, and no such folder, are no names; anything else is a fault.
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
          error != ERROR_NO_MORE_FILES) {
        throw HostError(ErrorKind::kFile, "FindFirstFileW \"" + pattern + "\" failed",
                        HRESULT_FROM_WIN32(error));
      }
      return;
    }
    pending_ = true;
  }
  ~Win32FileSearch() override { Close(); }
  Win32FileSearch(const Win32FileSearch&) = delete;
  Win32FileSearch& operator=(const Win32FileSearch&) = delete;

  std::string Next() override {
    while (find_ != INVALID_HANDLE_VALUE) {
      if (!pending_ && !FindNextFileW(find_, &data_)) {
        const DWORD error = GetLastError();
        Close();
        if (error != ERROR_NO_MORE_FILES) {
          throw HostError(ErrorKind::kFile, "FindNextFileW failed", HRESULT_FROM_WIN32(error));
        }
        break;
      }
      pending_ = false;
      constexpr DWORD kPassedOver =
          FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
      if ((data_.dwFileAttributes & kPassedOver) == 0) {
        // A plain array, not a BSTR: by its own length.
        return WideToUtf8(std::wstring_view(data_.cFileName));
      }
    }
    return {};
  }

 private:
  void Close() {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
    find_ = INVALID_HANDLE_VALUE;
  }

  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data_{};
  bool pending_ = false;  // data_ holds a found entry not yet looked at
};

class Win32Platform final : public host::Platform {
 public:
  explicit Win32Platform(std::function<HWND()> owner) : owner_(std::move(owner)) {}

  int MessageBox(const std::string& text, const std::string& title, int style) override {
    // The buttons and the icon of the style; the numbers are the platform's.
    const UINT type = static_cast<UINT>(style) & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    const std::wstring wide_text = Utf8ToWide(text);
    const std::wstring wide_title = Utf8ToWide(title);
    HWND owner = owner_ ? owner_() : nullptr;
    if (owner == nullptr) owner = GetActiveWindow();
    const int answer = MessageBoxW(owner, wide_text.c_str(), wide_title.c_str(), type);
    // 0 is the documented failure; a box that cannot be made gives -1 as well.
    if (answer <= 0) throw LastError("MessageBoxW");
    return answer;
  }

  std::unique_ptr<host::FileSearch> FindFiles(const std::string& pattern) override {
    return std::make_unique<Win32FileSearch>(pattern);
  }

  void Yield() override { PumpMessages(); }

  // The default sound, as a click that is refused makes it; no sound at all
  // is no fault worth failing for.
  void Beep() override { MessageBeep(MB_OK); }

  char PathSeparator() override { return '\\'; }

  host::Forms& Forms() override {
    if (!forms_) forms_ = MakeWin32Forms(owner_);
    return *forms_;
  }

 private:
  std::function<HWND()> owner_;
  std::unique_ptr<host::Forms> forms_;
};

}  // namespace

std::unique_ptr<host::Platform> MakeWin32Platform(HWND owner) {
  return std::make_unique<Win32Platform>([owner] { return owner; });
}

std::unique_ptr<host::Platform> MakeWin32Platform(std::function<HWND()> owner) {
  return std::make_unique<Win32Platform>(std::move(owner));
}

void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace tallyweave::com
