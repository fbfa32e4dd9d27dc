#pragma once

// What the test programs that drive the add-in DLL through the fake host
// share: the add-in's interfaces and the add-in as the host holds it, a
// message box read and answered from another thread as a user would, and
// workbooks set up on the engine behind the fake and compared with the same
// command run on the embedded host directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/model.h"
#include "tests/support/workbook.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {

// The add-in's interfaces, declared from their documented identifiers and
// method lists, independently of the DLL's own declarations. Outside an
// anonymous namespace: the compiler would take an interface that nothing in
// this program implements for one that can never be called.

constexpr IID kIidDTExtensibility2 = {
    0xb65ad801, 0xabaf, 0x11d0, {0xbb, 0x8b, 0x00, 0xa0, 0xc9, 0x0f, 0x27, 0x44}};
struct DTExtensibility2 : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connect_mode,
                                                 IDispatch* add_in_instance,
                                                 SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnection(int remove_mode, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;
};
constexpr int kConnectStartup = 1;        // ext_cm_Startup
constexpr int kDisconnectHostClosed = 0;  // ext_dm_HostShutdown

constexpr IID kIidRibbonExtensibility = {
    0x000c0396, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct RibbonExtensibility : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbon_id, BSTR* ribbon_xml) = 0;
};

inline constexpr wchar_t kProgId[] = L"Tallyweave.Connect";

std::string Utf8(const std::wstring& wide);
std::string Utf8(BSTR text);
std::wstring Wide(const std::string& utf8);

template <class T>
class Ref {  // one counted reference
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Takes over a reference the caller owns.
  void Adopt(void* p) {
    Reset();
    p_ = static_cast<T*>(p);
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// An exception's text, freed.
std::string Description(EXCEPINFO& info);

// The add-in as the host holds it: created by its ProgID, connected to a
// fake host, its ribbon callbacks called by name.
class AddIn {
 public:
  // Created as a registered server: by its ProgID through the COM runtime.
  AddIn() {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    EXPECT_HR(hr, S_OK) << "CLSIDFromProgID";
    if (FAILED(hr)) throw std::runtime_error("the add-in is not registered");
    void* created = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &created);
    EXPECT_HR(hr, S_OK) << "CoCreateInstance";
    if (FAILED(hr)) throw std::runtime_error("the add-in cannot be created");
    Take(created);
  }

  // Created as the COM runtime creates an in-process server it has loaded by
  // its path: the class factory of the DLL's DllGetClassObject, no registration.
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  AddIn(GetClassObjectFn get_class_object, REFCLSID clsid) {
    void* factory = nullptr;
    HRESULT hr = get_class_object(clsid, IID_IClassFactory, &factory);
    EXPECT_HR(hr, S_OK) << "DllGetClassObject";
    if (FAILED(hr) || factory == nullptr) throw std::runtime_error("the DLL gives no factory");
    Ref<IClassFactory> held;
    held.Adopt(factory);
    void* created = nullptr;
    hr = held->CreateInstance(nullptr, IID_IUnknown, &created);
    EXPECT_HR(hr, S_OK) << "CreateInstance";
    if (FAILED(hr)) throw std::runtime_error("the add-in cannot be created");
    Take(created);
  }

  template <class T>
  void Query(REFIID iid, Ref<T>& into) {
    void* p = nullptr;
    EXPECT_HR(unknown_->QueryInterface(iid, &p), S_OK) << "QueryInterface";
    into.Adopt(p);
  }

  HRESULT Connect(fake_excel::FakeExcel& host) {
    SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    IDispatch* instance = host.NewAddInInstance();
    const HRESULT hr =
        extensibility_->OnConnection(host.application(), kConnectStartup, instance, &custom);
    instance->Release();
    SafeArrayDestroy(custom);
    return hr;
  }
  HRESULT Disconnect() {
    SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    const HRESULT hr = extensibility_->OnDisconnection(kDisconnectHostClosed, &custom);
    SafeArrayDestroy(custom);
    return hr;
  }

  std::string CustomUi(const std::wstring& ribbon_id) {
    BSTR id = SysAllocString(ribbon_id.c_str());
    BSTR xml = nullptr;
    const HRESULT hr = ribbon_->GetCustomUI(id, &xml);
    SysFreeString(id);
    EXPECT_HR(hr, S_OK) << "GetCustomUI";
    std::string text = Utf8(xml);
    SysFreeString(xml);
    return text;
  }

  HRESULT Id(const std::wstring& name, DISPID& id) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
    return dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  }

  // A ribbon button press: the callback by name, with the control as the one argument.
  // `message` and `code` get the exception's text and scode, when there is one.
  HRESULT Press(fake_excel::FakeExcel& host, const std::wstring& callback,
                std::string* message = nullptr, HRESULT* code = nullptr) {
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = Id(callback, id);
    EXPECT_HR(hr, S_OK) << "GetIDsOfNames " + Utf8(callback);
    if (FAILED(hr)) return hr;
    VARIANT control;
    VariantInit(&control);
    control.vt = VT_DISPATCH;
    control.pdispVal = host.NewRibbonControl("Two");
    DISPPARAMS params{&control, nullptr, 1, 0};
    EXCEPINFO exception{};
    UINT arg_error = 0;
    VARIANT result;
    VariantInit(&result);
    hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                           &exception, &arg_error);
    VariantClear(&control);
    VariantClear(&result);
    if (code) *code = exception.scode;
    const std::string text = Description(exception);
    if (message) *message = text;
    return hr;
  }

  void Release() {
    dispatch_.Reset();
    ribbon_.Reset();
    extensibility_.Reset();
    unknown_.Reset();
  }

 private:
  void Take(void* created) {
    unknown_.Adopt(created);
    Query(kIidDTExtensibility2, extensibility_);
    Query(kIidRibbonExtensibility, ribbon_);
    Query(IID_IDispatch, dispatch_);
    if (!extensibility_ || !ribbon_ || !dispatch_) throw std::runtime_error("interfaces missing");
  }

  Ref<IUnknown> unknown_;
  Ref<DTExtensibility2> extensibility_;
  Ref<RibbonExtensibility> ribbon_;
  Ref<IDispatch> dispatch_;
};

// What a message box showed before it was answered, read from its window.
struct ShownBox {
  const wchar_t* title = nullptr;  // the box to wait for
  int press = IDOK;                // the button pressed on it
  bool found = false;
  std::string text;
  bool has_ok = false, has_cancel = false;
  int default_button = 0;
  // The icon: "stop", "question", "exclamation", "information" or "none".
  std::string icon;
};

// Waits for the box titled `box.title` to be shown, reads it, then presses its button.
DWORD WINAPI ReadAndPress(void* parameter);

// A ribbon button press whose command shows the message box `box.title`,
// which is read and answered with `box.press`.
HRESULT PressAnswering(AddIn& addin, fake_excel::FakeExcel& host, const std::wstring& callback,
                       ShownBox& box, std::string* message);

// A new workbook on `engine` with the sheets' cells from A1, its first sheet active.
host::WorkbookPtr OpenWorkbook(embedded::EmbeddedHost& engine,
                               const std::vector<testing::SheetSetup>& sheets);

// `cells` on the workbook's first sheet from A1 as a file holds them: a text
// stays a text, even one that typing would take for a number.
void PutAsIs(host::Workbook& book, const host::Grid& cells);

// The sheet's rows as text: values, formats and heights, for a failure message.
std::string RowsText(const embedded::SheetData& sheet);
std::string Names(const embedded::BookData& book);
// The same sheets, cell by cell with formats and row heights, and the same formats.
void CheckSameBook(const embedded::BookData& got, const embedded::BookData& want);
// The host call that was made to fail as the k-th of a run: its name in the
// host's log, "?" past the log's end.
std::string FailedCall(const fake_excel::FakeExcel& host, std::uint64_t k);
// "call k of total (name)", for the messages of a run with its k-th call failing.
std::string FailedCallWhere(const fake_excel::FakeExcel& host, std::uint64_t k,
                            std::uint64_t total);
// Fails the test for every host rule the add-in broke, and clears them.
void CheckNoViolations(fake_excel::FakeExcel& host);

}  // namespace tallyweave::wintest
