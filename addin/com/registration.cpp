#include "addin/com/registration.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "addin/com/office_interfaces.h"

namespace tallyweave::com {
namespace {

constexpr wchar_t kFriendlyName[] = L"Tallyweave";
// What Excel's COM add-ins dialog shows under the name: three lines.
constexpr wchar_t kDescription[] =
    L"多薄合并——将某一文件夹下的所有工作薄（每个工作薄可含多个不同工作表）合并到一个自动生成的“汇总"
    L"表”工作薄中，同时具有“去余重复项”（同一行相同的项）功能。\r\n"
    L"多表合并——将当前工作薄中的所有工作表合并到一个自动生成的“汇总表”工作表中，同时具有“去余重复项"
    L"”（同一行相同的项）功能。\r\n"
    L"清除数据——清除当前工作表或所有工作表中的数据（表头列标题除外）。";
constexpr DWORD kLoadAtStartup = 3;  // loaded and connected when Excel starts

constexpr wchar_t kClassesKey[] = L"Software\\Classes";

// Where the class key of this DLL's bitness and that of the other bitness
// lie below HKEY_CURRENT_USER\Software\Classes, both as the 64-bit registry
// view names them, so that either can be reached from either bitness. On
// 32-bit Windows there is no other bitness.
struct ClassKeys {
  std::wstring own;
  std::wstring other;  // empty: none
};

ClassKeys ClassKeyPaths() {
  const std::wstring native = std::wstring(L"CLSID\\") + kClsidConnectText;
  const std::wstring wow64 = L"Wow6432Node\\" + native;
  if constexpr (sizeof(void*) == 8) {
    return {native, wow64};
  } else {
    BOOL on_64_bit_windows = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &on_64_bit_windows) && on_64_bit_windows) {
      return {wow64, native};
    }
    return {native, {}};
  }
}

// Every key is opened in the 64-bit view (on 32-bit Windows, the one view),
// so that the paths above mean the same to both bitnesses.
constexpr REGSAM kView = KEY_WOW64_64KEY;

// A key of HKEY_CURRENT_USER opened for writing, created when missing.
class Key {
 public:
  Key(const std::wstring& path, HRESULT& hr) {
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                           KEY_WRITE | kView, nullptr, &key_, nullptr);
    hr = HRESULT_FROM_WIN32(status);
    if (status != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // `name` null for the key's default value.
  HRESULT SetText(const wchar_t* name, std::wstring_view text) {
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const std::wstring terminated(text);
    return HRESULT_FROM_WIN32(RegSetValueExW(
        key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()), bytes));
  }
  HRESULT SetNumber(const wchar_t* name, DWORD number) {
    return HRESULT_FROM_WIN32(RegSetValueExW(
        key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number));
  }

 private:
  HKEY key_ = nullptr;
};

HRESULT WriteEntries(const std::wstring& dll_path) {
  HRESULT hr = S_OK;
  const std::wstring class_key = std::wstring(kClassesKey) + L"\\" + ClassKeyPaths().own;
  const std::wstring progid_key = kProgIdKey;
  {
    Key key(class_key, hr);
    if (SUCCEEDED(hr)) hr = key.SetText(nullptr, kProgId);
    if (FAILED(hr)) return hr;
  }
  {
    Key key(class_key + L"\\InprocServer32", hr);
    if (SUCCEEDED(hr)) hr = key.SetText(nullptr, dll_path);
    if (SUCCEEDED(hr)) hr = key.SetText(L"ThreadingModel", L"Apartment");
    if (FAILED(hr)) return hr;
  }
  {
    Key key(class_key + L"\\ProgID", hr);
    if (SUCCEEDED(hr)) hr = key.SetText(nullptr, kProgId);
    if (FAILED(hr)) return hr;
  }
  {
    Key key(progid_key, hr);
    if (SUCCEEDED(hr)) hr = key.SetText(nullptr, kProgId);
    if (FAILED(hr)) return hr;
  }
  {
    Key key(progid_key + L"\\CLSID", hr);
    if (SUCCEEDED(hr)) hr = key.SetText(nullptr, kClsidConnectText);
    if (FAILED(hr)) return hr;
  }
  {
    Key key(kAddinKey, hr);
    if (SUCCEEDED(hr)) hr = key.SetText(L"FriendlyName", kFriendlyName);
    if (SUCCEEDED(hr)) {
      hr =
          key.SetText(L"Description", std::wstring_view(kDescription, std::size(kDescription) - 1));
    }
    if (SUCCEEDED(hr)) hr = key.SetNumber(L"LoadBehavior", kLoadAtStartup);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Deletes `path` below HKEY_CURRENT_USER with everything in it.
HRESULT DeleteTree(const std::wstring& path) {
  const std::size_t split = path.rfind(L'\\');
  HKEY parent = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path.substr(0, split).c_str(), 0,
                                 KEY_READ | KEY_WRITE | DELETE | kView, &parent);
  if (status == ERROR_SUCCESS) {
    status = RegDeleteTreeW(parent, path.substr(split + 1).c_str());
    RegCloseKey(parent);
  }
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(status);
}

// Whether the other bitness's DLL is registered: its class names a server.
bool OtherBitnessRegistered() {
  const std::wstring other = ClassKeyPaths().other;
  if (other.empty()) return false;
  const std::wstring server = std::wstring(kClassesKey) + L"\\" + other + L"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, server.c_str(), 0, KEY_QUERY_VALUE | kView, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0, bytes = 0;
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ && bytes > sizeof(wchar_t);
}

HRESULT DeleteEntries(bool shared_too) {
  HRESULT result = S_OK;
  // Every key is tried, and the first failure is the answer.
  std::vector<std::wstring> paths = {std::wstring(kClassesKey) + L"\\" + ClassKeyPaths().own};
  if (shared_too) {
    paths.emplace_back(kProgIdKey);
    paths.emplace_back(kAddinKey);
  }
  for (const std::wstring& path : paths) {
    const HRESULT hr = DeleteTree(path);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

}  // namespace

HRESULT RegisterServer(const std::wstring& dll_path) {
  const HRESULT hr = WriteEntries(dll_path);
  if (FAILED(hr)) DeleteEntries(!OtherBitnessRegistered());
  return hr;
}

HRESULT UnregisterServer() {
  // The ProgID and the add-in record serve the other bitness's DLL while it
  // is registered; its own unregistering removes them.
  return DeleteEntries(!OtherBitnessRegistered());
}

}  // namespace tallyweave::com
