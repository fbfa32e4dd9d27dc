#pragma once

// The add-in's registry entries, all per user, so that registering needs no
// administrator rights: the COM class of Connect with its ProgID under
// HKEY_CURRENT_USER\Software\Classes, and Excel's COM add-in record under
// HKEY_CURRENT_USER\Software\Microsoft\Office\Excel\Addins. Windows only.
//
// The 64-bit and the 32-bit DLL can be registered side by side, one for each
// bitness of Office: each has a class key of its own in its registry view
// (the 32-bit one, on 64-bit Windows, lies below
// HKCU\Software\Classes\Wow6432Node), while the ProgID and the add-in
// record are one for both.

#include <windows.h>

#include <string>

namespace tallyweave::com {

// The keys below HKEY_CURRENT_USER that both bitnesses share.
inline constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\Tallyweave.Connect";
inline constexpr wchar_t kAddinKey[] =
    L"Software\\Microsoft\\Office\\Excel\\Addins\\Tallyweave.Connect";

// Writes every entry, replacing what an earlier registration of this
// bitness left, with `dll_path` as the in-process server. On failure nothing
// of this bitness is left behind and the answer is the failing call's
// HRESULT.
HRESULT RegisterServer(const std::wstring& dll_path);

// Deletes this bitness's class key, and the ProgID and the add-in record
// unless the other bitness's class is still registered. Entries that are
// missing already are not an error; the keys above them (Excel's Addins key)
// stay.
HRESULT UnregisterServer();

}  // namespace tallyweave::com
