// The add-in DLL as COM sees it, loaded the way the host's COM runtime loads
// it: the four exports, the per-user registration, the class factory and the
// unload test, and Connect's IDispatch and error boundary. The host itself
// is the fake Excel's business; here the application is a stub that answers
// Version and counts its references. Runs under Wine.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <string>
#include <string_view>
#include <vector>

#include "addin/com/office_interfaces.h"
#include "addin/command_table.h"
#include "addin/ribbon.h"
#include "tests/windows/win_test.h"

namespace {

using tallyweave::com::Bstr;
using tallyweave::com::BstrToUtf8;
using tallyweave::com::ComPtr;
using tallyweave::com::Utf8ToWide;
namespace tw = tallyweave;

using tallyweave::wintest::Print;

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

// The DLL under test, loaded once by main.
Server g_server;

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
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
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

TEST(ComServer, RegistersPerUserAndUnregistersOnlyItsOwn) {
  const Server& server = g_server;
  // Another add-in's record, which unregistering must leave alone.
  HKEY other = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kOtherAddinKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                  &other, nullptr);
  RegCloseKey(other);

  // Registering twice is the same as once.
  EXPECT_HR(S_OK, server.register_server());
  EXPECT_HR(S_OK, server.register_server());

  EXPECT_TRUE(Text(kClassKey + L"\\InprocServer32", nullptr) == ModulePath(server.module));
  EXPECT_TRUE(Text(kClassKey + L"\\InprocServer32", L"ThreadingModel") == L"Apartment");
  EXPECT_TRUE(Text(kClassKey + L"\\ProgID", nullptr) == L"Tallyweave.Connect");
  CLSID clsid{};
  const std::wstring clsid_text = Text(kProgIdKey + L"\\CLSID", nullptr);
  EXPECT_TRUE(SUCCEEDED(CLSIDFromString(clsid_text.c_str(), &clsid)) &&
              IsEqualCLSID(clsid, tw::com::kClsidConnect));

  EXPECT_TRUE(Text(kAddinKey, L"FriendlyName") == L"Tallyweave");
  EXPECT_TRUE(Number(kAddinKey, L"LoadBehavior") == 3);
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
  EXPECT_TRUE(lines.size() == 3);
  for (size_t i = 0; i < lines.size() && i < 3; ++i) {
    const std::wstring lead = Utf8ToWide(tw::addin::Commands()[i].label) + L"——";
    EXPECT_TRUE(lines[i].starts_with(lead) && lines[i].size() > lead.size() + 10);
    EXPECT_TRUE(lines[i].find_first_of(L"\r\n") == std::wstring::npos);
  }

  // Unregistering removes every key it wrote, and only those; twice is fine.
  EXPECT_HR(S_OK, server.unregister_server());
  EXPECT_TRUE(!KeyExists(kClassKey));
  EXPECT_TRUE(!KeyExists(kProgIdKey));
  EXPECT_TRUE(!KeyExists(kAddinKey));
  EXPECT_TRUE(KeyExists(kOtherAddinKey));
  EXPECT_HR(S_OK, server.unregister_server());
  RegDeleteTreeW(HKEY_CURRENT_USER, kOtherAddinKey.c_str());
}

// The other bitness's DLL, registered beside this one, keeps the ProgID and
// the add-in record that both use; on 32-bit Windows there is no other
// bitness, and a key where it would stand does not count.
TEST(ComServer, UnregisteringLeavesTheSharedEntriesToTheOtherBitness) {
  const Server& server = g_server;
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  const bool other_bitness_possible = sizeof(void*) == 8 || wow64;
  const std::wstring native = kClassKey;
  const std::wstring wow64_key =
      std::wstring(L"Software\\Classes\\Wow6432Node\\CLSID\\") + tw::com::kClsidConnectText;
  const std::wstring own = (sizeof(void*) == 8 || !wow64) ? native : wow64_key;
  const std::wstring other = own == native ? wow64_key : native;

  EXPECT_HR(S_OK, server.register_server());
  // The other DLL's class, as its own registering writes it.
  HKEY key = nullptr;
  const std::wstring other_server = other + L"\\InprocServer32";
  RegCreateKeyExW(HKEY_CURRENT_USER, other_server.c_str(), 0, nullptr, 0,
                  KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  const std::wstring path = L"C:\\elsewhere\\tallyweave_addin.dll";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);

  EXPECT_HR(S_OK, server.unregister_server());
  EXPECT_TRUE(!KeyExists(own + L"\\InprocServer32")) << "this bitness's class goes";
  EXPECT_TRUE(KeyExists(other_server)) << "the other bitness's class stays";
  EXPECT_TRUE(KeyExists(kProgIdKey) == other_bitness_possible);
  EXPECT_TRUE(KeyExists(kAddinKey) == other_bitness_possible);

  // Once the other is gone too, unregistering removes the shared entries.
  RegDeleteTreeW(HKEY_CURRENT_USER, other.c_str());
  EXPECT_HR(S_OK, server.unregister_server());
  EXPECT_TRUE(!KeyExists(kProgIdKey));
  EXPECT_TRUE(!KeyExists(kAddinKey));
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

TEST(ComServer, ClassFactoryAndUnloading) {
  const Server& server = g_server;
  EXPECT_HR(S_OK, server.can_unload_now());

  void* out = reinterpret_cast<void*>(1);
  EXPECT_HR(CLASS_E_CLASSNOTAVAILABLE,
            server.get_class_object(IID_IDispatch, IID_IClassFactory, &out));
  EXPECT_TRUE(out == nullptr);

  ComPtr<IClassFactory> factory;
  EXPECT_HR(S_OK, server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                                          reinterpret_cast<void**>(factory.Out())));
  if (!factory) return;
  EXPECT_HR(S_FALSE, server.can_unload_now());

  IUnknown* outer = factory.get();
  EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IUnknown, &out));
  EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));

  ComPtr<IUnknown> object;
  EXPECT_HR(S_OK,
            factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(object.Out())));
  factory.Reset();
  // The object alone keeps the DLL loaded.
  EXPECT_HR(S_FALSE, server.can_unload_now());

  // One identity whichever interface it is reached through.
  auto ribbon = object.As<tw::com::IRibbonExtensibility>(tw::com::kIidRibbonExtensibility);
  auto extensibility = object.As<tw::com::IDTExtensibility2>(tw::com::kIidDTExtensibility2);
  EXPECT_TRUE(ribbon && extensibility);
  if (ribbon && extensibility) {
    EXPECT_TRUE(ribbon.As<IUnknown>(IID_IUnknown).get() == object.get());
    EXPECT_TRUE(extensibility.As<IUnknown>(IID_IUnknown).get() == object.get());
    EXPECT_TRUE(object.As<IDispatch>(IID_IDispatch));
  }
  EXPECT_TRUE(!object.As<IClassFactory>(IID_IClassFactory));
  ribbon.Reset();
  extensibility.Reset();
  object.Reset();
  EXPECT_HR(S_OK, server.can_unload_now());

  // A lock keeps it loaded with no object alive.
  server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Out()));
  if (!factory) return;
  factory->LockServer(TRUE);
  factory.Reset();
  EXPECT_HR(S_FALSE, server.can_unload_now());
  server.get_class_object(tw::com::kClsidConnect, IID_IClassFactory,
                          reinterpret_cast<void**>(factory.Out()));
  factory->LockServer(FALSE);
  factory.Reset();
  EXPECT_HR(S_OK, server.can_unload_now());
}

DISPID IdOf(IDispatch* object, const std::wstring& name) {
  std::wstring copy = name;
  LPOLESTR names[] = {copy.data()};
  DISPID id = 12345;
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) {
    EXPECT_TRUE(id == DISPID_UNKNOWN);
  }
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

TEST(ComServer, ConnectAnswersThroughIDispatch) {
  const Server& server = g_server;
  const auto connect = NewConnect(server);
  EXPECT_TRUE(connect);
  if (!connect) return;
  IDispatch* dispatch = connect.get();

  // Every callback by its own name and in other letter cases, each with an id
  // of its own that reaches its own command: with no application connected,
  // the command's failure names it.
  std::vector<DISPID> seen;
  for (const tw::addin::Command& command : tw::addin::Commands()) {
    const std::wstring name = Utf8ToWide(command.callback);
    const DISPID id = IdOf(dispatch, name);
    EXPECT_TRUE(id != DISPID_UNKNOWN);
    EXPECT_TRUE(IdOf(dispatch, Folded(name, true)) == id);
    EXPECT_TRUE(IdOf(dispatch, Folded(name, false)) == id);
    for (DISPID other : seen) {
      EXPECT_TRUE(other != id);
    }
    seen.push_back(id);

    EXCEPINFO exception{};
    EXPECT_HR(DISP_E_EXCEPTION, CallBack(dispatch, id, &exception));
    EXPECT_TRUE(FAILED(exception.scode));
    EXPECT_TRUE(BstrToUtf8(exception.bstrDescription).find(command.label) != std::string::npos);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    // Without an EXCEPINFO the answer is the failure's own code.
    const HRESULT bare = CallBack(dispatch, id, nullptr);
    EXPECT_TRUE(FAILED(bare) && bare != DISP_E_EXCEPTION && bare == exception.scode);
  }
  // The ribbon document writes "SumClass1" for the method sumClass1.
  EXPECT_TRUE(IdOf(dispatch, L"SumClass1") == IdOf(dispatch, L"sumClass1"));

  // The connection methods and GetCustomUI by name too.
  for (const wchar_t* name : {L"OnConnection", L"ondisconnection", L"ONADDINSUPDATE",
                              L"OnStartupComplete", L"OnBeginShutdown", L"getcustomui"}) {
    EXPECT_TRUE(IdOf(dispatch, name) != DISPID_UNKNOWN);
  }
  const DISPID get_custom_ui = IdOf(dispatch, L"GetCustomUI");
  {
    VARIANT ribbon_id;
    ribbon_id.vt = VT_BSTR;
    ribbon_id.bstrVal = SysAllocString(L"Microsoft.Excel.Workbook");
    DISPPARAMS params{&ribbon_id, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_HR(S_OK, dispatch->Invoke(get_custom_ui, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                     &params, &result, nullptr, nullptr));
    EXPECT_TRUE(result.vt == VT_BSTR && BstrToUtf8(result.bstrVal) == tw::addin::RibbonXml());
    VariantClear(&result);
    VariantClear(&ribbon_id);
  }

  // What is not there, and calls of the wrong form.
  EXPECT_TRUE(IdOf(dispatch, L"SumBook") == DISPID_UNKNOWN);
  EXPECT_TRUE(IdOf(dispatch, L"vbtn1_Click") == DISPID_UNKNOWN);
  {
    std::wstring member = L"SumBooks", argument = L"control";
    LPOLESTR names[] = {member.data(), argument.data()};
    DISPID ids[2] = {0, 0};
    EXPECT_HR(DISP_E_UNKNOWNNAME,
              dispatch->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids));
    EXPECT_TRUE(ids[0] == IdOf(dispatch, L"SumBooks") && ids[1] == DISPID_UNKNOWN);
    EXPECT_HR(DISP_E_UNKNOWNINTERFACE,
              dispatch->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_USER_DEFAULT, ids));
  }
  const DISPID sum_books = IdOf(dispatch, L"SumBooks");
  EXPECT_HR(DISP_E_BADPARAMCOUNT, CallBack(dispatch, sum_books, nullptr, 0));
  EXPECT_HR(DISP_E_MEMBERNOTFOUND, CallBack(dispatch, 9999, nullptr));
  {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_HR(DISP_E_MEMBERNOTFOUND,
              dispatch->Invoke(sum_books, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                               &none, nullptr, nullptr, nullptr));
  }
  UINT count = 7;
  EXPECT_TRUE(SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count == 0);

  // The vtable's GetCustomUI gives the same document, whatever the ribbon.
  auto ribbon = connect.As<tw::com::IRibbonExtensibility>(tw::com::kIidRibbonExtensibility);
  for (const char* id : {"Microsoft.Excel.Workbook", ""}) {
    Bstr ribbon_id(id);
    BSTR xml = nullptr;
    EXPECT_HR(S_OK, ribbon->GetCustomUI(ribbon_id.get(), &xml));
    EXPECT_TRUE(BstrToUtf8(xml) == tw::addin::RibbonXml());
    SysFreeString(xml);
  }
  EXPECT_HR(E_POINTER, ribbon->GetCustomUI(nullptr, nullptr));
}

TEST(ComServer, ConnectionKeepsAndReleasesTheApplication) {
  const Server& server = g_server;
  const auto connect = NewConnect(server);
  EXPECT_TRUE(connect);
  if (!connect) return;

  // No application: the connection fails, with an error object that says why.
  const HRESULT refused = connect->OnConnection(nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(FAILED(refused));
  auto support = connect.As<ISupportErrorInfo>(IID_ISupportErrorInfo);
  EXPECT_TRUE(support &&
              support->InterfaceSupportsErrorInfo(tw::com::kIidDTExtensibility2) == S_OK);
  ComPtr<IErrorInfo> info;
  EXPECT_TRUE(GetErrorInfo(0, info.Out()) == S_OK && info);
  if (info) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_TRUE(SysStringLen(description) > 0);
    SysFreeString(description);
  }

  // A ribbon host: connected, the application is held, and let go on
  // disconnection; a second connection does the same.
  StubApplication application(L"16.0");
  for (int round = 0; round < 2; ++round) {
    EXPECT_HR(S_OK, connect->OnConnection(&application, 0, nullptr, nullptr));
    EXPECT_TRUE(application.references() > 1);
    EXPECT_HR(S_OK, connect->OnStartupComplete(nullptr));
    EXPECT_HR(S_OK, connect->OnDisconnection(1, nullptr));
    EXPECT_TRUE(application.references() == 1);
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
    EXPECT_HR(S_OK, dispatch->Invoke(IdOf(dispatch, L"onconnection"), IID_NULL, LOCALE_USER_DEFAULT,
                                     DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    EXPECT_TRUE(application.references() > 1);
    DISPPARAMS two{arguments, nullptr, 2, 0};
    EXPECT_HR(S_OK,
              dispatch->Invoke(IdOf(dispatch, L"OnDisconnection"), IID_NULL, LOCALE_USER_DEFAULT,
                               DISPATCH_METHOD, &two, nullptr, nullptr, nullptr));
    EXPECT_TRUE(application.references() == 1);
    EXPECT_HR(DISP_E_BADPARAMCOUNT,
              dispatch->Invoke(IdOf(dispatch, L"OnConnection"), IID_NULL, LOCALE_USER_DEFAULT,
                               DISPATCH_METHOD, &two, nullptr, nullptr, nullptr));
  }

  // A host that refuses Version: its own code is the connection's answer.
  constexpr HRESULT kRefused = static_cast<HRESULT>(0x800A03EC);
  StubApplication failing(L"16.0", kRefused);
  EXPECT_HR(kRefused, connect->OnConnection(&failing, 0, nullptr, nullptr));
  EXPECT_HR(S_OK, connect->OnDisconnection(1, nullptr));
  EXPECT_TRUE(failing.references() == 1);
}

// Last: every object of the earlier tests is gone.
TEST(ComServer, UnloadsOnceEverythingIsReleased) { EXPECT_HR(S_OK, g_server.can_unload_now()); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    Print("usage: com_server_test tallyweave_addin.dll [GoogleTest flags]\n");
    return 100;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Server& server = g_server;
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
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
