#include "host/com/dispatch.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/com/platform.h"

namespace tallyweave::com {

namespace {

constexpr HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472);

}  // namespace

bool IsBusyCode(HRESULT hr) {
  return hr == kVbaIgnore || hr == RPC_E_CALL_REJECTED || hr == RPC_E_SERVERCALL_RETRYLATER;
}

HostLink::HostLink(Patience patience) : patience_(std::move(patience)) {
  if (!patience_.sleep) {
    patience_.sleep = [](std::chrono::milliseconds wait) {
      Sleep(static_cast<DWORD>(wait.count()));
    };
  }
  if (!patience_.yield) patience_.yield = PumpMessages;
}

void HostLink::ThrowIfCut(const std::string& what) const {
  if (cut_) {
    throw host::HostError(host::ErrorKind::kNoObject,
                          what + ": the add-in is no longer connected to the host",
                          RPC_E_DISCONNECTED);
  }
}

HRESULT HostLink::Call(const std::string& what, const std::function<HRESULT()>& attempt) {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds wait = patience_.first;
  for (;;) {
    ThrowIfCut(what);
    const HRESULT hr = attempt();
    if (!IsBusyCode(hr)) return hr;
    if (waited >= patience_.budget) {
      char code[16];
      wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
      throw host::HostError(host::ErrorKind::kBusy,
                            what + ": the host stayed busy (" + code + ") for " +
                                std::to_string(waited.count()) + " ms",
                            hr);
    }
    // The messages first: among them may be what ends the spell, or an
    // unload, which the check at the top of the next round honours.
    patience_.yield();
    const std::chrono::milliseconds step = std::min(wait, patience_.budget - waited);
    patience_.sleep(step);
    waited += step;
    wait = std::min(wait * 2, patience_.longest);
  }
}

const std::vector<DISPID>* DispidCache::Find(const std::string& key) const {
  const auto found = ids_.find(key);
  return found == ids_.end() ? nullptr : &found->second;
}

const std::vector<DISPID>& DispidCache::Store(std::string key, std::vector<DISPID> ids) {
  return ids_.insert_or_assign(std::move(key), std::move(ids)).first->second;
}

Dispatch::Dispatch(ComPtr<IDispatch> object, const char* kind)
    : Dispatch(std::move(object), kind, std::make_shared<DispidCache>()) {}

Dispatch::Dispatch(ComPtr<IDispatch> object, const char* kind, std::shared_ptr<DispidCache> cache,
                   std::shared_ptr<HostLink> link)
    : object_(std::move(object)), kind_(kind), cache_(std::move(cache)), link_(std::move(link)) {
  if (!object_) throw host::HostError(host::ErrorKind::kNoObject, std::string(kind_) + ": Nothing");
}

std::string Dispatch::What(const char* member) const { return std::string(kind_) + "." + member; }

HRESULT Dispatch::Through(const char* member, const std::function<HRESULT()>& attempt) {
  return link_ ? link_->Call(What(member), attempt) : attempt();
}

const std::vector<DISPID>& Dispatch::Resolve(const char* member, std::span<NamedArg> named) {
  // The key is the member alone, or "member(arg,arg)" when arguments are named.
  std::string key = member;
  if (!named.empty()) {
    key += '(';
    for (size_t i = 0; i < named.size(); ++i) {
      if (i > 0) key += ',';
      key += named[i].name;
    }
    key += ')';
  }
  if (const auto* ids = cache_->Find(key)) return *ids;

  // The member and its argument names in one GetIDsOfNames, as the interface
  // requires: argument DISPIDs are only meaningful for the member they go with.
  std::vector<std::wstring> wide;
  wide.reserve(named.size() + 1);
  wide.push_back(Utf8ToWide(member));
  for (const NamedArg& arg : named) wide.push_back(Utf8ToWide(arg.name));
  std::vector<LPOLESTR> names;
  for (std::wstring& name : wide) names.push_back(name.data());
  std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
  const HRESULT hr = Through(member, [&] {
    return object_->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                  LOCALE_USER_DEFAULT, ids.data());
  });
  if (FAILED(hr)) {
    std::string detail;
    if (hr == DISP_E_UNKNOWNNAME) {
      // Which name was unknown: the member, or one of its arguments.
      detail = ids[0] == DISPID_UNKNOWN ? "no member " + std::string(member) : "";
      for (size_t i = 0; detail.empty() && i < named.size(); ++i) {
        if (ids[i + 1] == DISPID_UNKNOWN) detail = "no argument " + std::string(named[i].name);
      }
      if (detail.empty()) detail = "unknown name";
    }
    throw ErrorFrom(hr, What(member), detail);
  }
  if (named.empty()) return cache_->Store(std::move(key), std::move(ids));
  cache_->Store(member, {ids[0]});
  return cache_->Store(std::move(key), std::move(ids));
}

void Dispatch::Put(const char* member, Variant value) {
  Invoke(member, DISPATCH_PROPERTYPUT, {}, {}, &value);
}

Variant Dispatch::CallNamed(const char* member, std::span<NamedArg> named,
                            std::span<Variant> positional) {
  return Invoke(member, DISPATCH_METHOD, positional, named);
}

Variant Dispatch::Invoke(const char* member, WORD flags, std::span<Variant> positional,
                         std::span<NamedArg> named, const Variant* put_value) {
  const std::vector<DISPID>& ids = Resolve(member, named);

  // Invoke takes the arguments last first: the named ones lead, each with its
  // DISPID at the same index, and the positional ones follow in reverse. The
  // value of a put is the named argument DISPID_PROPERTYPUT. The VARIANTs are
  // shallow copies: the callee only reads them, and their owners free them.
  std::vector<VARIANTARG> args;
  std::vector<DISPID> named_ids;
  args.reserve(positional.size() + named.size() + 1);
  if (put_value != nullptr) {
    args.push_back(*put_value->get());
    named_ids.push_back(DISPID_PROPERTYPUT);
  }
  for (size_t i = 0; i < named.size(); ++i) {
    args.push_back(*named[i].value.get());
    named_ids.push_back(ids[i + 1]);
  }
  for (size_t i = positional.size(); i-- > 0;) args.push_back(*positional[i].get());

  DISPPARAMS params{};
  params.rgvarg = args.empty() ? nullptr : args.data();
  params.rgdispidNamedArgs = named_ids.empty() ? nullptr : named_ids.data();
  params.cArgs = static_cast<UINT>(args.size());
  params.cNamedArgs = static_cast<UINT>(named_ids.size());

  Variant result;
  EXCEPINFO info{};
  UINT bad_argument = 0;
  HRESULT hr = Through(member, [&] {
    HRESULT answer =
        object_->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                        put_value != nullptr ? nullptr : result.get(), &info, &bad_argument);
    // A host may raise its busy refusal as an exception: the code is what counts.
    if (answer == DISP_E_EXCEPTION) {
      if (info.pfnDeferredFillIn != nullptr) info.pfnDeferredFillIn(&info);
      if (IsBusyCode(info.scode)) {
        answer = info.scode;
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        info = EXCEPINFO{};
      }
    }
    return answer;
  });
  if (SUCCEEDED(hr)) return result;

  std::string detail;
  if (hr == DISP_E_EXCEPTION) {
    detail = BstrToUtf8(info.bstrDescription);
    // The code of the exception is the more precise one: an scode, or a
    // wCode in the form the host's own language raises it (1004 as
    // 0x800A03EC).
    if (info.scode != 0) {
      hr = info.scode;
    } else if (info.wCode != 0) {
      hr = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode);
    }
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  } else if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) {
    // puArgErr counts in rgvarg's order, last argument first.
    const size_t from_first = args.size() - 1 - bad_argument;
    if (bad_argument < args.size()) detail = "argument " + std::to_string(from_first + 1);
  }
  throw ErrorFrom(hr, What(member), detail);
}

// --- Results -----------------------------------------------------------------

namespace {

// `result` changed to `type`, by the platform's conversion rules.
Variant Changed(const Variant& result, VARTYPE type, const std::string& what) {
  // An object is not changed into a value: that would ask it for its default
  // member, one more call, for a result that was not what the member gives.
  if (result.type() == VT_DISPATCH || result.type() == VT_UNKNOWN) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, what + ": an object, not a value",
                          DISP_E_TYPEMISMATCH);
  }
  Variant changed;
  const HRESULT hr = VariantChangeType(changed.get(), const_cast<VARIANT*>(result.get()), 0, type);
  if (FAILED(hr)) throw ErrorFrom(hr, what, "an unexpected result");
  return changed;
}

}  // namespace

int IntOf(const Variant& result, const std::string& what) {
  if (result.type() == VT_I4) return result.get()->lVal;
  return Changed(result, VT_I4, what).get()->lVal;
}

double DoubleOf(const Variant& result, const std::string& what) {
  if (result.type() == VT_R8) return result.get()->dblVal;
  return Changed(result, VT_R8, what).get()->dblVal;
}

bool BoolOf(const Variant& result, const std::string& what) {
  if (result.type() == VT_BOOL) return result.get()->boolVal != VARIANT_FALSE;
  return Changed(result, VT_BOOL, what).get()->boolVal != VARIANT_FALSE;
}

std::string TextOf(const Variant& result, const std::string& what) {
  if (result.type() == VT_BSTR) return BstrToUtf8(result.get()->bstrVal);
  return BstrToUtf8(Changed(result, VT_BSTR, what).get()->bstrVal);
}

ComPtr<IDispatch> ObjectOf(const Variant& result, const std::string& what) {
  const VARIANT& v = *result.get();
  switch (v.vt) {
    case VT_DISPATCH:
      return ComPtr<IDispatch>(v.pdispVal);
    case VT_UNKNOWN: {
      if (v.punkVal == nullptr) return nullptr;
      auto object = ComPtr<IUnknown>(v.punkVal).As<IDispatch>(IID_IDispatch);
      if (object) return object;
      break;
    }
    default:
      break;
  }
  throw host::HostError(host::ErrorKind::kTypeMismatch, what + ": not an object",
                        DISP_E_TYPEMISMATCH);
}

}  // namespace tallyweave::com
