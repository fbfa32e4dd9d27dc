// The DLL's entry points: the class factory of Connect, the unload test and
// self-registration.

#include <objbase.h>
#include <windows.h>

#include <new>
#include <string>

#include "addin/com/boundary.h"
#include "addin/com/connect_object.h"
#include "addin/com/office_interfaces.h"
#include "addin/com/registration.h"

namespace tallyweave::com {
namespace {

class ClassFactory final : public IClassFactory, private ServerObject {
 public:
  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = refs_.Drop();
    if (left == 0) delete this;
    return left;
  }

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return ConnectObject::Create(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    com::LockServer(lock != FALSE);
    return S_OK;
  }

 private:
  RefCount refs_;
};

// The full path of this DLL, as InprocServer32 must name it.
HRESULT ModulePath(std::wstring& path) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // Long paths fit once the buffer has grown to the length the call needs.
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length < path.size()) {
      path.resize(length);
      return S_OK;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace
}  // namespace tallyweave::com

// The exported functions; their undecorated names come from the .def file.

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  using namespace tallyweave::com;
  return Guarded([&]() -> HRESULT {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, kClsidConnect)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new ClassFactory;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  });
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  using namespace tallyweave::com;
  return LiveObjects() == 0 && ServerLocks() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  using namespace tallyweave::com;
  return Guarded([]() -> HRESULT {
    std::wstring path;
    const HRESULT hr = ModulePath(path);
    if (FAILED(hr)) return hr;
    return RegisterServer(path);
  });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  using namespace tallyweave::com;
  return Guarded([]() -> HRESULT { return UnregisterServer(); });
}
