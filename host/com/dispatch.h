#pragma once

// Late-bound calls on one host object: members by name, resolved once through
// GetIDsOfNames and cached; arguments as IDispatch::Invoke wants them
// (reversed, named ones by DISPID, property puts with DISPID_PROPERTYPUT);
// failures as HostErrors carrying the HRESULT and the host's own message.
// Windows only; used on the thread of the objects' apartment.

#include <oaidl.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/com/com_support.h"

namespace tallyweave::com {

// The locale of every call into the host: en-US, as code running inside the
// host passes it. The host parses the texts and numbers of a call by this
// locale (a put of "1.5", a date text, an address), so one locale for all
// calls makes a command behave alike on every Windows locale.
inline constexpr LCID kHostLocale = 1033;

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
  // With a cache shared among objects of one type.
  Dispatch(ComPtr<IDispatch> object, const char* kind, std::shared_ptr<DispidCache> cache);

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
  // The DISPIDs of the member and of each named argument, in that order.
  const std::vector<DISPID>& Resolve(const char* member, std::span<NamedArg> named);
  std::string What(const char* member) const;

  ComPtr<IDispatch> object_;
  const char* kind_;
  std::shared_ptr<DispidCache> cache_;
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
