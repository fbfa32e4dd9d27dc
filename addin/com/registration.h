#pragma once

// The add-in's registry entries, all per user, so that registering needs no
// administrator rights: the COM class of Connect with its ProgID under
// HKEY_CURRENT_USER\Software\Classes, and Excel's COM add-in record under
// HKEY_CURRENT_USER\Software\Microsoft\Office\Excel\Addins. Windows only.

#include <windows.h>

#include <string>

namespace tallyweave::com {

// The keys below HKEY_CURRENT_USER that registering writes and unregistering
// deletes with everything in them.
inline constexpr wchar_t kClassKey[] =
    L"Software\\Classes\\CLSID\\{8609C025-2F98-4AEE-83AF-6D7629F15C2F}";
inline constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\Tallyweave.Connect";
inline constexpr wchar_t kAddinKey[] =
    L"Software\\Microsoft\\Office\\Excel\\Addins\\Tallyweave.Connect";

// Writes every entry, replacing what an earlier registration left, with
// `dll_path` as the in-process server. On failure nothing of it is left
// behind and the answer is the failing call's HRESULT.
HRESULT RegisterServer(const std::wstring& dll_path);

// Deletes every entry. Entries that are missing already are not an error;
// the keys above them (Excel's Addins key) stay.
HRESULT UnregisterServer();

}  // namespace tallyweave::com
