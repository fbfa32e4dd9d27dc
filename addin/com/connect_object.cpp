#include "addin/com/connect_object.h"

#include <array>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "addin/command_table.h"
#include "host/com/com_support.h"
#include "host/com/excel_host.h"
#include "host/com/platform.h"

namespace tallyweave::com {
namespace {

struct NamedMember {
  std::wstring_view name;
  DISPID id;
  UINT arguments;  // how many Invoke must get
};

constexpr std::array<NamedMember, 6> kMembers{{
    {L"OnConnection", kDispidOnConnection, 4},
    {L"OnDisconnection", kDispidOnDisconnection, 2},
    {L"OnAddInsUpdate", kDispidOnAddInsUpdate, 1},
    {L"OnStartupComplete", kDispidOnStartupComplete, 1},
    {L"OnBeginShutdown", kDispidOnBeginShutdown, 1},
    {L"GetCustomUI", kDispidGetCustomUI, 1},
}};

// Every callback takes the ribbon control and nothing else.
constexpr UINT kCallbackArguments = 1;

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

DISPID FindMember(std::wstring_view name) {
  for (const NamedMember& member : kMembers) {
    if (EqualIgnoringCase(member.name, name)) return member.id;
  }
  if (const addin::Command* command = addin::FindByCallback(WideToUtf8(name))) {
    return kDispidFirstCallback + command->number - 1;
  }
  return DISPID_UNKNOWN;
}

// The number of arguments member `id` takes; 0 for an unknown id.
UINT ArgumentsOf(DISPID id) {
  for (const NamedMember& member : kMembers) {
    if (member.id == id) return member.arguments;
  }
  const auto commands = addin::Commands();
  if (id >= kDispidFirstCallback &&
      id < kDispidFirstCallback + static_cast<DISPID>(commands.size())) {
    return kCallbackArguments;
  }
  return 0;
}

// An argument through any number of VT_BYREF|VT_VARIANT wrappers.
const VARIANT& Unwrapped(const VARIANT& v) {
  const VARIANT* p = &v;
  while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal != nullptr) p = p->pvarVal;
  return *p;
}

// The object an argument passes, as IDispatch; null for Nothing and for what
// is not an object with IDispatch.
ComPtr<IDispatch> DispatchOf(const VARIANT& argument) {
  const VARIANT& v = Unwrapped(argument);
  IUnknown* object = nullptr;
  switch (v.vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
      object = v.punkVal;
      break;
    case VT_BYREF | VT_DISPATCH:
    case VT_BYREF | VT_UNKNOWN:
      object = v.ppunkVal != nullptr ? *v.ppunkVal : nullptr;
      break;
    default:
      return nullptr;
  }
  return ComPtr<IUnknown>(object).As<IDispatch>(IID_IDispatch);
}

// A BSTR argument, or the empty text for what is not text.
std::string TextOf(const VARIANT& argument) {
  const VARIANT& v = Unwrapped(argument);
  if (v.vt == VT_BSTR) return BstrToUtf8(v.bstrVal);
  if (v.vt == (VT_BYREF | VT_BSTR) && v.pbstrVal != nullptr) return BstrToUtf8(*v.pbstrVal);
  return {};
}

// Application.Hwnd: the host's main window, which the add-in's dialogs and
// message boxes belong to. A Long also in a 64-bit host: window handles
// carry 32 significant bits, widened with their sign. Null when the host
// cannot say.
HWND MainWindowOf(IDispatch* application, const std::shared_ptr<HostLink>& link) {
  try {
    Dispatch app(ComPtr<IDispatch>(application), "Application", std::make_shared<DispidCache>(),
                 link);
    const int handle = IntOf(app.Get("Hwnd"), "Application.Hwnd");
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(handle));
  } catch (const host::HostError&) {
    return nullptr;
  }
}

}  // namespace

HRESULT ConnectObject::Create(REFIID iid, void** out) {
  return Guarded([&]() -> HRESULT {
    auto* object = new ConnectObject;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  });
}

ConnectObject::ConnectObject()
    : platform_(MakeWin32Platform([this] { return HostWindow(); })),
      connect_(*platform_, &toolbar_) {
  toolbar_.SetTarget(&connect_, static_cast<IDTExtensibility2*>(this));
}

ConnectObject::~ConnectObject() = default;

// --- IUnknown -------------------------------------------------------------------

HRESULT ConnectObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
      IsEqualIID(iid, kIidDTExtensibility2)) {
    *out = static_cast<IDTExtensibility2*>(this);
  } else if (IsEqualIID(iid, kIidRibbonExtensibility)) {
    *out = static_cast<IRibbonExtensibility*>(this);
  } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
    *out = static_cast<ISupportErrorInfo*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ConnectObject::AddRef() { return refs_.Add(); }

ULONG ConnectObject::Release() {
  const ULONG left = refs_.Drop();
  if (left == 0) delete this;
  return left;
}

// --- IDispatch -------------------------------------------------------------------

HRESULT ConnectObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT ConnectObject::GetTypeInfo(UINT /*index*/, LCID /*locale*/, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT ConnectObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID /*locale*/,
                                     DISPID* ids) {
  return Guarded([&]() -> HRESULT {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (count == 0) return S_OK;
    if (names == nullptr || ids == nullptr) return E_POINTER;
    ids[0] = names[0] != nullptr ? FindMember(names[0]) : DISPID_UNKNOWN;
    // The members are called by position: there are no argument names.
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
  });
}

HRESULT ConnectObject::Invoke(DISPID id, REFIID iid, LCID /*locale*/, WORD flags,
                              DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                              UINT* bad_argument) {
  // A callback runs a command that yields to the host, which may release the
  // add-in meanwhile: the object, its platform and its application stay until
  // the call returns, and the last release comes after that.
  const ComPtr<IDTExtensibility2> keep(this);
  return Guarded([&]() -> HRESULT {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const UINT arguments = ArgumentsOf(id);
    if (arguments == 0) return DISP_E_MEMBERNOTFOUND;
    // Every member is a method; callers of methods may add the property get.
    if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->rgvarg == nullptr) return E_INVALIDARG;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (params->cArgs != arguments) return DISP_E_BADPARAMCOUNT;
    if (result != nullptr) VariantInit(result);
    return InvokeMember(id, *params, result, exception, bad_argument);
  });
}

HRESULT ConnectObject::InvokeMember(DISPID id, DISPPARAMS& params, VARIANT* result,
                                    EXCEPINFO* exception, UINT* /*bad_argument*/) {
  // Arguments arrive last first: the first one is params.rgvarg[cArgs - 1].
  switch (id) {
    case kDispidOnConnection: {
      const ComPtr<IDispatch> application = DispatchOf(params.rgvarg[params.cArgs - 1]);
      const addin::CallResult outcome = ConnectTo(application.get());
      return outcome.ok() ? S_OK : InvokeFailure(outcome.error(), exception);
    }
    case kDispidOnDisconnection:
      Disconnect();
      return S_OK;
    case kDispidOnAddInsUpdate:
      connect_.OnAddInsUpdate();
      return S_OK;
    case kDispidOnStartupComplete:
      connect_.OnStartupComplete();
      return S_OK;
    case kDispidOnBeginShutdown:
      connect_.OnBeginShutdown();
      return S_OK;
    case kDispidGetCustomUI: {
      const std::string xml = connect_.GetCustomUI(TextOf(params.rgvarg[0]));
      if (result != nullptr) {
        Bstr text(xml);
        result->vt = VT_BSTR;
        result->bstrVal = text.release();
      }
      return S_OK;
    }
    default: {
      // A ribbon callback; its one argument, the ribbon control, is not looked at.
      const addin::CallResult outcome = connect_.RunCommand(id - kDispidFirstCallback + 1);
      return outcome.ok() ? S_OK : InvokeFailure(outcome.error(), exception);
    }
  }
}

// --- IDTExtensibility2 ----------------------------------------------------------------

addin::CallResult ConnectObject::ConnectTo(IDispatch* application) {
  std::shared_ptr<host::Application> app;
  std::shared_ptr<HostLink> link;
  if (application != nullptr) {
    link = std::make_shared<HostLink>();
    app = MakeExcelApplication(application, link);
  }
  CommandBarToolbar::Lend lend(toolbar_, application);
  addin::CallResult result = connect_.OnConnection(std::move(app));
  // The shell keeps the earlier application when the new one is missing.
  if (link != nullptr) {
    link_ = std::move(link);
    application_ = ComPtr<IDispatch>(application);
    host_window_ = nullptr;
  }
  return result;
}

// Asked for when a dialog or message box is first made, not at connection:
// most commands never need it.
HWND ConnectObject::HostWindow() {
  if (host_window_ == nullptr && application_) {
    host_window_ = MainWindowOf(application_.get(), link_);
  }
  return host_window_;
}

void ConnectObject::Disconnect() {
  if (link_ != nullptr) link_->Cut();
  link_.reset();
  application_ = nullptr;
  host_window_ = nullptr;
  connect_.OnDisconnection();
}

HRESULT ConnectObject::OnConnection(IDispatch* Application, int /*ConnectMode*/,
                                    IDispatch* /*AddInInst*/, SAFEARRAY** /*custom*/) {
  return Guarded([&] { return HresultOf(ConnectTo(Application), kIidDTExtensibility2); });
}

HRESULT ConnectObject::OnDisconnection(int /*RemoveMode*/, SAFEARRAY** /*custom*/) {
  return Guarded([&] {
    Disconnect();
    return S_OK;
  });
}

HRESULT ConnectObject::OnAddInsUpdate(SAFEARRAY** /*custom*/) {
  return Guarded([&] {
    connect_.OnAddInsUpdate();
    return S_OK;
  });
}

HRESULT ConnectObject::OnStartupComplete(SAFEARRAY** /*custom*/) {
  return Guarded([&] {
    connect_.OnStartupComplete();
    return S_OK;
  });
}

HRESULT ConnectObject::OnBeginShutdown(SAFEARRAY** /*custom*/) {
  return Guarded([&] {
    connect_.OnBeginShutdown();
    return S_OK;
  });
}

// --- IRibbonExtensibility ---------------------------------------------------------------

HRESULT ConnectObject::GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) {
  return Guarded([&]() -> HRESULT {
    if (RibbonXml == nullptr) return E_POINTER;
    *RibbonXml = nullptr;
    *RibbonXml = Bstr(connect_.GetCustomUI(BstrToUtf8(RibbonID))).release();
    return S_OK;
  });
}

HRESULT ConnectObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, kIidDTExtensibility2) || IsEqualIID(iid, kIidRibbonExtensibility)
             ? S_OK
             : S_FALSE;
}

}  // namespace tallyweave::com
