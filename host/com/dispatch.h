#pragma once

// Late-bound calls on one host object: members by name, resolved once through
// GetIDsOfNames and cached; arguments as IDispatch::Invoke wants them
// (reversed, named ones by DISPID, property puts with DISPID_PROPERTYPUT);
// failures as HostErrors carrying the HRESULT and the host's own message.
// Windows only; used on the thread of the objects' apartment.

#include <oaidl.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/com/com_support.h"

namespace tallyweave::com {

// Member names (and member names with argument names) to their DISPIDs.
//
// A cache may serve one object or every object of one host type. DISPIDs
// belong to an object's dispatch interface, so objects of one type share them:
// every Range of a host answers "Value" with the same DISPID, and sharing the
// cache among them saves a GetIDsOfNames round trip on nearly every call,
// since most calls are on objects just handed out (a cell, a row). Where one
// wrapper stands for objects of several types (a sheet may be a worksheet or
// a chart, with different members), each object gets a cache of its own.
// Not synchronised: the objects of an apartment-threaded host are called from
// one thread.
class DispidCache {
 public:
  const std::vector<DISPID>* Find(const std::string& key) const;
  const std::vector<DISPID>& Store(std::string key, std::vector<DISPID> ids);

 private:
  std::unordered_map<std::string, std::vector<DISPID>> ids_;
};

// How long a busy host is waited for, and what is done while waiting. The
// host refuses object-model calls while the user edits a cell or a dialog of
// its own is up (0x800AC472, VBA_E_IGNORE), and a host that is busy with
// another caller rejects calls (RPC_E_CALL_REJECTED, RPC_E_SERVERCALL_RETRYLATER).
// Such a call is made again after a wait that starts short and doubles up to
// `longest`, with the host's messages handled before each try, so that the
// user can finish the edit; once the waits add up to `budget` the call fails.
struct Patience {
  std::chrono::milliseconds first{10};
  std::chrono::milliseconds longest{500};
  std::chrono::milliseconds budget{10000};
  // Waits for the given time; the system's Sleep when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Handles the thread's pending messages; PumpMessages when empty.
  std::function<void()> yield;
};

// True for the codes of a host that refuses calls for now.
bool IsBusyCode(HRESULT hr);

// What every call on the objects of one host goes through. Once the link is
// cut (the add-in was disconnected from the host) no call reaches the host
// any more; a call refused as busy is tried again as `patience` says.
class HostLink {
 public:
  explicit HostLink(Patience patience = {});

  void Cut() { cut_ = true; }
  bool cut() const { return cut_; }

  // Makes the call `attempt` until it answers other than busy. `what` names
  // it in errors ("Range.Value"). A cut link, before a try or after a wait,
  // fails with kNoObject; a host still busy when the budget is spent with
  // kBusy. Any other answer, success or failure, is the result.
  HRESULT Call(const std::string& what, const std::function<HRESULT()>& attempt);

 private:
  void ThrowIfCut(const std::string& what) const;

  Patience patience_;
  bool cut_ = false;
};

// A named argument of a call: After:=sheet.
struct NamedArg {
  const char* name;
  Variant value;
};

// One host object, called late-bound. `kind` names it in error messages
// ("Range", so that a failure reads "Range.Value: ...").
class Dispatch {
 public:
  // With a cache of its own.
  Dispatch(ComPtr<IDispatch> object, const char* kind);
  // With a cache shared among objects of one type, and every call through
  // `link` when there is one.
  Dispatch(ComPtr<IDispatch> object, const char* kind, std::shared_ptr<DispidCache> cache,
           std::shared_ptr<HostLink> link = nullptr);

  IDispatch* get() const { return object_.get(); }
  const char* kind() const { return kind_; }

  // DISPATCH_PROPERTYGET with positional arguments.
  template <class... Args>
  Variant Get(const char* member, Args&&... args) {
    std::array<Variant, sizeof...(Args)> positional{std::forward<Args>(args)...};
    return Invoke(member, DISPATCH_PROPERTYGET, positional, {});
  }
  // DISPATCH_PROPERTYPUT of `value`, passed as the named argument
  // DISPID_PROPERTYPUT.
  void Put(const char* member, Variant value);
  // DISPATCH_METHOD with positional arguments only.
  template <class... Args>
  Variant Call(const char* member, Args&&... args) {
    std::array<Variant, sizeof...(Args)> positional{std::forward<Args>(args)...};
    return Invoke(member, DISPATCH_METHOD, positional, {});
  }
  // DISPATCH_METHOD with named arguments (after the positional ones).
  Variant CallNamed(const char* member, std::span<NamedArg> named,
                    std::span<Variant> positional = {});

  // The general form. `positional` in the order of the member's parameters;
  // a left-out optional argument is Variant::Missing().
  Variant Invoke(const char* member, WORD flags, std::span<Variant> positional,
                 std::span<NamedArg> named, const Variant* put_value = nullptr);

 private:
  // `attempt` through the link, or once without one.
  HRESULT Through(const char* member, const std::function<HRESULT()>& attempt);
  // The DISPIDs of the member and of each named argument, in that order.
  const std::vector<DISPID>& Resolve(const char* member, std::span<NamedArg> named);
  std::string What(const char* member) const;

  ComPtr<IDispatch> object_;
  const char* kind_;
  std::shared_ptr<DispidCache> cache_;
  std::shared_ptr<HostLink> link_;
};

// --- Results -----------------------------------------------------------------
// What a member gave, as the seam wants it; a result of another form is a
// kTypeMismatch naming `what`.

int IntOf(const Variant& result, const std::string& what);
double DoubleOf(const Variant& result, const std::string& what);
bool BoolOf(const Variant& result, const std::string& what);
std::string TextOf(const Variant& result, const std::string& what);
// The object a member gave; null for Nothing.
ComPtr<IDispatch> ObjectOf(const Variant& result, const std::string& what);

}  // namespace tallyweave::com
