// The add-in DLL as COM sees it, loaded the way the host's COM runtime loads
// it: the four exports, the per-user registration, the class factory and the
// unload test, and Connect's IDispatch and error boundary. The host itself
// is the fake Excel's business; here the application is a stub that answers
// Version and counts its references. Runs under Wine; the exit code is the
// number of failed checks.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "addin/com/office_interfaces.h"
#include "addin/command_table.h"
#include "addin/ribbon.h"

namespace {

using tallyweave::com::Bstr;
using tallyweave::com::BstrToUtf8;
using tallyweave::com::ComPtr;
using tallyweave::com::Utf8ToWide;
namespace tw = tallyweave;

int checks = 0;
int failures = 0;

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void Check(bool ok, const std::string& what, int line) {
  ++checks;
  if (ok) return;
  ++failures;
  Print("FAILED line " + std::to_string(line) + ": " + what + "\n");
}

void CheckHr(HRESULT expected, HRESULT actual, const std::string& what, int line) {
  Check(expected == actual, what + ": expected " + Hex(expected) + ", got " + Hex(actual), line);
}

#define CHECK(cond) Check(static_cast<bool>(cond), #cond, __LINE__)
#define CHECK_HR(expected, actual) CheckHr((expected), (actual), #actual, __LINE__)

// --- The DLL ---------------------------------------------------------------------

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentsFn = HRESULT(STDAPICALLTYPE*)();

struct Server {
  HMODULE module = nullptr;
  GetClassObjectFn get_class_object = nullptr;
  NoArgumentsFn can_unload_now = nullptr;
  NoArgumentsFn register_server = nullptr;
  NoArgumentsFn unregister_server = nullptr;
};

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring ModulePath(HMODULE module) {
  std::wstring path(MAX_PATH * 4, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// --- The registry ----------------------------------------------------------------

const std::wstring kClassKey =
    std::wstring(L"Software\\Classes\\CLSID\\") + tw::com::kClsidConnectText;
const std::wstring kProgIdKey = L"Software\\Classes\\Tallyweave.Connect";
const std::wstring kAddinsKey = L"Software\\Microsoft\\Office\\Excel\\Addins";
const std::wstring kAddinKey = kAddinsKey + L"\\Tallyweave.Connect";
const std::wstring kOtherAddinKey = kAddinsKey + L"\\Another.Connect";

bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// A REG_SZ value; "<missing>" when there is none of that type.
std::wstring Text(const std::wstring& path, const wchar_t* name) {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes);
  text.resize(bytes / sizeof(wchar_t) - 1);
  return text;
}

DWORD Number(const std::wstring& path, const wchar_t* name) {
  DWORD number = 0xFFFFFFFF;
  DWORD bytes = sizeof number;
  RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &number, &bytes);
  return number;
}

void TestRegistration(const Server& server) {
  // Another add-in's record, which unregistering must leave alone.
  HKEY other = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kOtherAddinKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                  &other, nullptr);
  RegCloseKey(other);

  // Registering twice is the same as once.
  CHECK_HR(S_OK, server.register_server());
  CHECK_HR(S_OK, server.register_server());

  CHECK(Text(kClassKey + L"\\InprocServer32", nullptr) == ModulePath(server.module));
  CHECK(Text(kClassKey + L"\\InprocServer32", L"ThreadingModel") == L"Apartment");
  CHECK(Text(kClassKey + L"\\ProgID", nullptr) == L"Tallyweave.Connect");
  CLSID clsid{};
  const std::wstring clsid_text = Text(kProgIdKey + L"\\CLSID", nullptr);
  CHECK(SUCCEEDED(CLSIDFromString(clsid_text.c_str(), &clsid)) &&
        IsEqualCLSID(clsid, tw::com::kClsidConnect));

  CHECK(Text(kAddinKey, L"FriendlyName") == L"Tallyweave");
  CHECK(Number(kAddinKey, L"LoadBehavior") == 3);
  // Three lines joined by CR LF, one for each of the first three commands,
  // each led by the command's name and a dash.
  const std::wstring description = Text(kAddinKey, L"Description");
  std::vector<std::wstring> lines;
  for (size_t from = 0;;) {
    const size_t end = description.find(L"\r\n", from);
    lines.push_back(description.substr(from, end - from));
    if (end == std::wstring::npos) break;
    from = end + 2;
  }
  CHECK(lines.size() == 3);
  for (size_t i = 0; i < lines.size() && i < 3; ++i) {
    const std::wstring lead = Utf8ToWide(tw::addin::Commands()[i].label) + L"——";
    CHECK(lines[i].starts_with(lead) && lines[i].size() > lead.size() + 10);
    CHECK(lines[i].find_first_of(L"\r\n") == std::wstring::npos);
  }

  // Unregistering removes every key it wrote, and only those; twice is fine.
  CHECK_HR(S_OK, server.unregister_server());
  CHECK(!KeyExists(kClassKey));
  CHECK(!KeyExists(kProgIdKey));
  CHECK(!KeyExists(kAddinKey));
  CHECK(KeyExists(kOtherAddinKey));
  CHECK_HR(S_OK, server.unregister_server());
  RegDeleteTreeW(HKEY_CURRENT_USER, kOtherAddinKey.c_str());
}

// --- A stand-in for the host's Application ---------------------------------------

// Answers Version, or fails it with `failure`; counts references so that the
// test sees the add-in let go of it.
class StubApplication final : public IDispatch {
 public:
  explicit StubApplication(std::wstring version, HRESULT failure = S_OK)
      : version_(std::move(version)), failure_(failure) {}

  ULONG references() const { return refs_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 1 && _wcsicmp(names[0], L"Version") == 0) {
      ids[0] = 1;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    if (id != 1 || (flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
    if (FAILED(failure_)) {
      *exception = EXCEPINFO{};
      exception->bstrDescription = SysAllocString(L"the host refused");
      exception->scode = failure_;
      return DISP_E_EXCEPTION;
    }
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(version_.c_str());
    return S_OK;
  }

 private:
  std::wstring version_;
  HRESULT failure_;
  ULONG refs_ = 1;
};

// --- Connect -----------------------------------------------------------------------

ComPtr<tw::com::IDTExtensibility2> NewConnect(const Server& server) {
  ComPtr<IClassFactory> factory;
  server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Out()));
  ComPtr<tw::com::IDTExtensibility2> connect;
  if (factory) {
    factory->CreateInstance(nullptr, tw::com::kIidDTExtensibility2,
                            reinterpret_cast<void**>(connect.Out()));
  }
  return connect;
}

void TestFactoryAndUnloading(const Server& server) {
  CHECK_HR(S_OK, server.can_unload_now());

  void* out = reinterpret_cast<void*>(1);
  CHECK_HR(CLASS_E_CLASSNOTAVAILABLE,
           server.get_class_object(IID_IDispatch, IID_IClassFactory, &out));
  CHECK(out == nullptr);

  ComPtr<IClassFactory> factory;
  CHECK_HR(S_OK, server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                                         reinterpret_cast<void**>(factory.Out())));
  if (!factory) return;
  CHECK_HR(S_FALSE, server.can_unload_now());

  IUnknown* outer = factory.get();
  CHECK_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &out));
  CHECK_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));

  ComPtr<IUnknown> object;
  CHECK_HR(S_OK,
           factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Out())));
  factory.Reset();
  // The object alone keeps the DLL loaded.
  CHECK_HR(S_FALSE, server.can_unload_now());

  // One identity whichever interface it is reached through.
  auto ribbon = object.As<tw::com::IRibbonExtensibility>(tw::com::kIidRibbonExtensibility);
  auto extensibility = object.As<tw::com::IDTExtensibility2>(tw::com::kIidDTExtensibility2);
  CHECK(ribbon && extensibility);
  if (ribbon && extensibility) {
    CHECK(ribbon.As<IUnknown>(IID_IUnknown).get() == object.get());
    CHECK(extensibility.As<IUnknown>(IID_IUnknown).get() == object.get());
    CHECK(object.As<IDispatch>(IID_IDispatch));
  }
  CHECK(!object.As<IClassFactory>(IID_IClassFactory));
  ribbon.Reset();
  extensibility.Reset();
  object.Reset();
  CHECK_HR(S_OK, server.can_unload_now());

  // A lock keeps it loaded with no object alive.
  server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Out()));
  if (!factory) return;
  factory->LockServer(TRUE);
  factory.Reset();
  CHECK_HR(S_FALSE, server.can_unload_now());
  server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Out()));
  factory->LockServer(FALSE);
  factory.Reset();
  CHECK_HR(S_OK, server.can_unload_now());
}

DISPID IdOf(IDispatch* object, const std::wstring& name) {
  std::wstring copy = name;
  LPOLESTR names[] = {copy.data()};
  DISPID id = 12345;
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) CHECK(id == DISPID_UNKNOWN);
  return FAILED(hr) ? DISPID_UNKNOWN : id;
}

std::wstring Folded(std::wstring text, bool upper) {
  for (wchar_t& c : text) c = upper ? towupper(c) : towlower(c);
  return text;
}

// Invoke as the host calls a ribbon callback: a method with the ribbon
// control as its one argument.
HRESULT CallBack(IDispatch* object, DISPID id, EXCEPINFO* exception, UINT arguments = 1) {
  VARIANT control;
  control.vt = VT_DISPATCH;
  control.pdispVal = object;  // any object will do: it is not looked at
  DISPPARAMS params{&control, nullptr, arguments, 0};
  VARIANT result;
  VariantInit(&result);
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                        exception, nullptr);
}

void TestDispatch(const Server& server) {
  const auto connect = NewConnect(server);
  CHECK(connect);
  if (!connect) return;
  IDispatch* dispatch = connect.get();

  // Every callback by its own name and in other letter cases, each with an id
  // of its own that reaches its own command: with no application connected,
  // the command's failure names it.
  std::vector<DISPID> seen;
  for (const tw::addin::Command& command : tw::addin::Commands()) {
    const std::wstring name = Utf8ToWide(command.callback);
    const DISPID id = IdOf(dispatch, name);
    CHECK(id != DISPID_UNKNOWN);
    CHECK(IdOf(dispatch, Folded(name, true)) == id);
    CHECK(IdOf(dispatch, Folded(name, false)) == id);
    for (DISPID other : seen) CHECK(other != id);
    seen.push_back(id);

    EXCEPINFO exception{};
    CHECK_HR(DISP_E_EXCEPTION, CallBack(dispatch, id, &exception));
    CHECK(FAILED(exception.scode));
    CHECK(BstrToUtf8(exception.bstrDescription).find(command.label) != std::string::npos);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    // Without an EXCEPINFO the answer is the failure's own code.
    const HRESULT bare = CallBack(dispatch, id, nullptr);
    CHECK(FAILED(bare) && bare != DISP_E_EXCEPTION && bare == exception.scode);
  }
  // The ribbon document writes "SumClass1" for the method sumClass1.
  CHECK(IdOf(dispatch, L"SumClass1") == IdOf(dispatch, L"sumClass1"));

  // The connection methods and GetCustomUI by name too.
  for (const wchar_t* name : {L"OnConnection", L"ondisconnection", L"ONADDINSUPDATE",
                              L"OnStartupComplete", L"OnBeginShutdown", L"getcustomui"}) {
    CHECK(IdOf(dispatch, name) != DISPID_UNKNOWN);
  }
  const DISPID get_custom_ui = IdOf(dispatch, L"GetCustomUI");
  {
    VARIANT ribbon_id;
    ribbon_id.vt = VT_BSTR;
    ribbon_id.bstrVal = SysAllocString(L"Microsoft.Excel.Workbook");
    DISPPARAMS params{&ribbon_id, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    CHECK_HR(S_OK, dispatch->Invoke(get_custom_ui, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                    &params, &result, nullptr, nullptr));
    CHECK(result.vt == VT_BSTR && BstrToUtf8(result.bstrVal) == tw::addin::RibbonXml());
    VariantClear(&result);
    VariantClear(&ribbon_id);
  }

  // What is not there, and calls of the wrong form.
  CHECK(IdOf(dispatch, L"SumBook") == DISPID_UNKNOWN);
  CHECK(IdOf(dispatch, L"vbtn1_Click") == DISPID_UNKNOWN);
  {
    std::wstring member = L"SumBooks", argument = L"control";
    LPOLESTR names[] = {member.data(), argument.data()};
    DISPID ids[2] = {0, 0};
    CHECK_HR(DISP_E_UNKNOWNNAME,
             dispatch->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids));
    CHECK(ids[0] == IdOf(dispatch, L"SumBooks") && ids[1] == DISPID_UNKNOWN);
    CHECK_HR(DISP_E_UNKNOWNINTERFACE,
             dispatch->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_USER_DEFAULT, ids));
  }
  const DISPID sum_books = IdOf(dispatch, L"SumBooks");
  CHECK_HR(DISP_E_BADPARAMCOUNT, CallBack(dispatch, sum_books, nullptr, 0));
  CHECK_HR(DISP_E_MEMBERNOTFOUND, CallBack(dispatch, 9999, nullptr));
  {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CHECK_HR(DISP_E_MEMBERNOTFOUND,
             dispatch->Invoke(sum_books, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &none,
                              nullptr, nullptr, nullptr));
  }
  UINT count = 7;
  CHECK(SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count == 0);

  // The vtable's GetCustomUI gives the same document, whatever the ribbon.
  auto ribbon = connect.As<tw::com::IRibbonExtensibility>(tw::com::kIidRibbonExtensibility);
  for (const char* id : {"Microsoft.Excel.Workbook", ""}) {
    Bstr ribbon_id(id);
    BSTR xml = nullptr;
    CHECK_HR(S_OK, ribbon->GetCustomUI(ribbon_id.get(), &xml));
    CHECK(BstrToUtf8(xml) == tw::addin::RibbonXml());
    SysFreeString(xml);
  }
  CHECK_HR(E_POINTER, ribbon->GetCustomUI(nullptr, nullptr));
}

void TestConnection(const Server& server) {
  const auto connect = NewConnect(server);
  CHECK(connect);
  if (!connect) return;

  // No application: the connection fails, with an error object that says why.
  const HRESULT refused = connect->OnConnection(nullptr, 0, nullptr, nullptr);
  CHECK(FAILED(refused));
  auto support = connect.As<ISupportErrorInfo>(IID_ISupportErrorInfo);
  CHECK(support && support->InterfaceSupportsErrorInfo(tw::com::kIidDTExtensibility2) == S_OK);
  ComPtr<IErrorInfo> info;
  CHECK(GetErrorInfo(0, info.Out()) == S_OK && info);
  if (info) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    CHECK(SysStringLen(description) > 0);
    SysFreeString(description);
  }

  // A ribbon host: connected, the application is held, and let go on
  // disconnection; a second connection does the same.
  StubApplication application(L"16.0");
  for (int round = 0; round < 2; ++round) {
    CHECK_HR(S_OK, connect->OnConnection(&application, 0, nullptr, nullptr));
    CHECK(application.references() > 1);
    CHECK_HR(S_OK, connect->OnStartupComplete(nullptr));
    CHECK_HR(S_OK, connect->OnDisconnection(1, nullptr));
    CHECK(application.references() == 1);
  }

  // The same through IDispatch, with the arguments as a script passes them.
  {
    VARIANT arguments[4];
    for (VARIANT& v : arguments) VariantInit(&v);
    arguments[3].vt = VT_DISPATCH;  // Application, the first argument
    arguments[3].pdispVal = &application;
    arguments[2].vt = VT_I4;        // ConnectMode
    arguments[1].vt = VT_DISPATCH;  // AddInInst: Nothing
    arguments[0].vt = VT_EMPTY;     // custom
    DISPPARAMS params{arguments, nullptr, 4, 0};
    IDispatch* dispatch = connect.get();
    CHECK_HR(S_OK, dispatch->Invoke(IdOf(dispatch, L"onconnection"), IID_NULL, LOCALE_USER_DEFAULT,
                                    DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    CHECK(application.references() > 1);
    DISPPARAMS two{arguments, nullptr, 2, 0};
    CHECK_HR(S_OK,
             dispatch->Invoke(IdOf(dispatch, L"OnDisconnection"), IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_METHOD, &two, nullptr, nullptr, nullptr));
    CHECK(application.references() == 1);
    CHECK_HR(DISP_E_BADPARAMCOUNT,
             dispatch->Invoke(IdOf(dispatch, L"OnConnection"), IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_METHOD, &two, nullptr, nullptr, nullptr));
  }

  // A host that refuses Version: its own code is the connection's answer.
  constexpr HRESULT kRefused = static_cast<HRESULT>(0x800A03EC);
  StubApplication failing(L"16.0", kRefused);
  CHECK_HR(kRefused, connect->OnConnection(&failing, 0, nullptr, nullptr));
  CHECK_HR(S_OK, connect->OnDisconnection(1, nullptr));
  CHECK(failing.references() == 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    Print("usage: com_server_test tallyweave_addin.dll\n");
    return 100;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Server server;
  server.module = LoadLibraryW(argv[1]);
  if (server.module == nullptr) {
    Print("cannot load the DLL\n");
    return 101;
  }
  server.get_class_object = Export<GetClassObjectFn>(server.module, "DllGetClassObject");
  server.can_unload_now = Export<NoArgumentsFn>(server.module, "DllCanUnloadNow");
  server.register_server = Export<NoArgumentsFn>(server.module, "DllRegisterServer");
  server.unregister_server = Export<NoArgumentsFn>(server.module, "DllUnregisterServer");
  if (!server.get_class_object || !server.can_unload_now || !server.register_server ||
      !server.unregister_server) {
    Print("the DLL lacks an entry point\n");
    return 102;
  }

  TestRegistration(server);
  TestFactoryAndUnloading(server);
  TestDispatch(server);
  TestConnection(server);
  CHECK_HR(S_OK, server.can_unload_now());

  CoUninitialize();
  Print(std::to_string(failures) + " of " + std::to_string(checks) + " checks failed\n");
  return failures;
}
