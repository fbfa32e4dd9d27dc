#pragma once

// What both sides of COM need: text across the UTF-8 / UTF-16 line, counted
// references, VARIANTs that clean up after themselves, cell values and grids
// as VARIANTs, and HRESULTs as HostErrors. Windows only.

#include <windows.h>
// after windows.h, which it needs
#include <oleauto.h>

// windows.h defines macros named like two members of host::Platform
// (MessageBox as MessageBoxA/W, Yield as nothing); Windows code here calls
// MessageBoxW by its own name.
#undef MessageBox
#undef Yield

#include <string>
#include <string_view>
#include <utility>

#include "host/host_error.h"
#include "host/value.h"

namespace tallyweave::com {

// --- Text ------------------------------------------------------------------

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
// A BSTR by its own length; a null BSTR is the empty text. (A plain wide
// string is no BSTR: pass it as a std::wstring_view.)
std::string BstrToUtf8(BSTR text);

// A BSTR owned by this object.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8);
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }

  BSTR get() const { return text_; }
  BSTR release() { return std::exchange(text_, nullptr); }

 private:
  BSTR text_ = nullptr;
};

// --- References ----------------------------------------------------------------

// One counted reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns (as returned by QueryInterface).
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Adds a reference of its own.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr& operator=(const ComPtr& other) {
    ComPtr copy(other);
    std::swap(p_, copy.p_);
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what it held and gives the slot.
  T** Out() {
    Reset();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }

  // The object's interface U, or null when it has none.
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    U* u = nullptr;
    if (p_ && SUCCEEDED(p_->QueryInterface(iid, reinterpret_cast<void**>(&u)))) {
      return ComPtr<U>::Adopt(u);
    }
    return nullptr;
  }

 private:
  T* p_ = nullptr;
};

// --- VARIANTs --------------------------------------------------------------

// A VARIANT that is cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;

  static Variant Missing();  // an optional argument left out: VT_ERROR DISP_E_PARAMNOTFOUND
  static Variant Bool(bool b);
  static Variant Int(int n);
  static Variant Double(double d);
  static Variant Text(std::string_view utf8);
  static Variant Object(IDispatch* object);  // adds a reference
  // Takes over `v`, leaving it empty.
  static Variant Adopt(VARIANT& v);

  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARTYPE type() const { return v_.vt; }
  VARIANT Detach();  // the caller owns the result

 private:
  VARIANT v_;
};

// Cell values and grids, with the host's codes for error values
// (#N/A is VT_ERROR 0x800A07FA); grids are two-dimensional SAFEARRAYs of
// VARIANT with lower bounds 1. A currency amount goes as VT_CY, to four
// decimals; beyond the currency type's range it is a kOverflow.
Variant FromValue(const host::Value& value);
Variant FromGrid(const host::Grid& grid);
// A VARIANT as a cell value: numbers of any numeric type (VT_CY as a
// currency amount), BSTR, VT_DATE, VT_BOOL, VT_ERROR, VT_EMPTY; VT_NULL reads
// as empty; an error code the host does not have reads as #VALUE!. Anything
// else is a kTypeMismatch.
host::Value ToValue(const VARIANT& v);
// A one- or two-dimensional array as a grid (one dimension: one row), or
// one value as a 1-by-1 grid.
host::Grid ToGrid(const VARIANT& v);
bool IsArray(const VARIANT& v);

// --- Errors ----------------------------------------------------------------

// A failed call as a HostError carrying its HRESULT; `what` names the call
// ("Range.Value"), `detail` is the host's own message when it gave one.
host::HostError ErrorFrom(HRESULT hr, const std::string& what, const std::string& detail = {});
// Throws ErrorFrom when hr is a failure.
void Check(HRESULT hr, const std::string& what);

// The HRESULT that stands for a HostError on the way back to a COM caller.
HRESULT HresultOf(const host::HostError& error);

}  // namespace tallyweave::com
