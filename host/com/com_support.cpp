/*
 * Converts between UTF-8 text, cell values and host errors on one side and BSTRs, VARIANTs and
 * HRESULTs on the other. Outgoing data is built in a Variant, which owns it until Detach hands the
 * raw VARIANT on; FromGrid fills its array through FromValue this way. Incoming data is read
 * through ToGrid and ToValue, which copy out of the caller's VARIANT and leave it as it was.
 * Failed calls pass through Check and ErrorFrom to become HostErrors, and HresultOf turns such an
 * error back into a code.
 */
#include "host/com/com_support.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace tallyweave::com {

// --- Text ------------------------------------------------------------------

std::wstring Utf8ToWide(std::string_view utf8) {
  // The conversion call treats a length of 0 as an error, so empty text has to return before it.
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw host::HostError(host::ErrorKind::kInvalidArgument, "a text too long to pass on");
  }
  const int size = static_cast<int>(utf8.size());
  // The first call has no buffer and only measures; the second fills a string of exactly that
  // length. As the input size is given explicitly, no terminator is counted: "abc" gives 3. With
  // flags 0, malformed UTF-8 does not fail but comes out as replacement characters.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  if (wide.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    throw host::HostError(host::ErrorKind::kInvalidArgument, "a text too long to pass on");
  }
  const int size = static_cast<int>(wide.size());
  // Measured and then filled, as in Utf8ToWide. The size must be counted anew because it differs
  // from the input's: one UTF-16 unit can take up to three bytes, so "€" is 1 unit in and 3 bytes
  // out.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string BstrToUtf8(BSTR text) {
  if (text == nullptr) return {};
  // The length comes from the BSTR's own prefix, so embedded null characters survive.
  return WideToUtf8(std::wstring_view(text, SysStringLen(text)));
}

Bstr::Bstr(std::string_view utf8) {
  const std::wstring wide = Utf8ToWide(utf8);
  // Empty text still allocates a BSTR of length 0, so null here can only mean that memory ran out.
  text_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (text_ == nullptr) throw std::bad_alloc();
}

// --- VARIANTs --------------------------------------------------------------

Variant::Variant(const Variant& other) {
  // VariantCopy clears its destination before writing, so v_ must already be a valid empty
  // VARIANT.
  VariantInit(&v_);
  // VariantCopy takes the source by a non-const pointer but only reads it.
  Check(VariantCopy(&v_, const_cast<VARIANT*>(&other.v_)), "VariantCopy");
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made before anything changes: if it throws, this object keeps its value. After
    // the swap the old content is cleared with `copy`.
    Variant copy(other);
    std::swap(v_, copy.v_);
  }
  return *this;
}

// The bits move and the source becomes VT_EMPTY, so a string, array or reference inside is freed
// once, by the new owner.
Variant::Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }

Variant& Variant::operator=(Variant&& other) noexcept {
  // The old content is not freed here but passes to `other`, which clears it when it is destroyed
  // or reassigned.
  std::swap(v_, other.v_);
  return *this;
}

Variant Variant::Missing() {
  Variant v;
  v.v_.vt = VT_ERROR;
  v.v_.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

Variant Variant::Bool(bool b) {
  Variant v;
  v.v_.vt = VT_BOOL;
  v.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Int(int n) {
  Variant v;
  v.v_.vt = VT_I4;
  v.v_.lVal = n;
  return v;
}

Variant Variant::Double(double d) {
  Variant v;
  v.v_.vt = VT_R8;
  v.v_.dblVal = d;
  return v;
}

Variant Variant::Text(std::string_view utf8) {
  Variant v;
  v.v_.vt = VT_BSTR;
  v.v_.bstrVal = Bstr(utf8).release();
  return v;
}

Variant Variant::Object(IDispatch* object) {
  Variant v;
  v.v_.vt = VT_DISPATCH;
  v.v_.pdispVal = object;
  // The destructor's VariantClear releases the pointer, so the Variant needs a reference of its
  // own. A null object is allowed and stays VT_DISPATCH.
  if (object != nullptr) object->AddRef();
  return v;
}

Variant Variant::Adopt(VARIANT& from) {
  Variant v;
  v.v_ = from;
  VariantInit(&from);
  return v;
}

VARIANT Variant::Detach() {
  VARIANT out = v_;
  VariantInit(&v_);
  return out;
}

namespace {

// The host's error codes, as CVErr gives them: VT_ERROR with 0x800A0000 + code.
constexpr struct {
  host::CellError error;
  // The low half is the CVErr number: 2042 for #N/A is 0x7FA, giving 0x800A07FA. FromValue and
  // ToValue both search this table, so an error listed here survives the trip in both directions.
  SCODE code;
} kErrorCodes[] = {
    {host::CellError::kNull, static_cast<SCODE>(0x800A07D0)},
    {host::CellError::kDiv0, static_cast<SCODE>(0x800A07D7)},
    {host::CellError::kValue, static_cast<SCODE>(0x800A07DF)},
    {host::CellError::kRef, static_cast<SCODE>(0x800A07E7)},
    {host::CellError::kName, static_cast<SCODE>(0x800A07ED)},
    {host::CellError::kNum, static_cast<SCODE>(0x800A07F4)},
    {host::CellError::kNA, static_cast<SCODE>(0x800A07FA)},
};

// Both pointers to one element of a 2-D SAFEARRAY, rows and columns from its bounds.
VARIANT* Element(SAFEARRAY* array, LONG row, LONG column) {
  // The indexes follow the order of the bounds in FromGrid, rows first. The returned pointer leads
  // into the array, which keeps ownership; an index out of bounds becomes a kNotFound through
  // Check.
  LONG indexes[2] = {row, column};
  void* element = nullptr;
  Check(SafeArrayPtrOfIndex(array, indexes, &element), "SafeArrayPtrOfIndex");
  return static_cast<VARIANT*>(element);
}

}  // namespace

Variant FromValue(const host::Value& value) {
  Variant v;
  VARIANT* raw = v.get();
  switch (value.kind()) {
    case host::Value::Kind::kEmpty:
      break;
    case host::Value::Kind::kNumber:
      return Variant::Double(value.number());
    case host::Value::Kind::kText:
      return Variant::Text(value.text());
    case host::Value::Kind::kDate:
      raw->vt = VT_DATE;
      raw->date = value.date().serial;
      break;
    case host::Value::Kind::kTruth:
      return Variant::Bool(value.truth());
    case host::Value::Kind::kError:
      raw->vt = VT_ERROR;
      for (const auto& entry : kErrorCodes) {
        if (entry.error == value.error()) raw->scode = entry.code;
      }
      break;
  }
  return v;
}

Variant FromGrid(const host::Grid& grid) {
  SAFEARRAYBOUND bounds[2];
  bounds[0].lLbound = 1;
  bounds[0].cElements = static_cast<ULONG>(grid.rows());
  bounds[1].lLbound = 1;
  bounds[1].cElements = static_cast<ULONG>(grid.columns());
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (array == nullptr) throw std::bad_alloc();
  Variant v;
  v.get()->vt = VT_ARRAY | VT_VARIANT;
  v.get()->parray = array;  // owned by v from here on
  // SafeArrayCreate zeroes the elements, so each starts as VT_EMPTY and can be overwritten without
  // clearing. Detach moves ownership into the array; if a conversion throws midway, v frees the
  // array with what is already in it.
  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      *Element(array, r, c) = FromValue(grid(r, c)).Detach();
    }
  }
  return v;
}

// Tests one bit, so an array passed by reference counts too.
bool IsArray(const VARIANT& v) { return (v.vt & VT_ARRAY) != 0; }

host::Value ToValue(const VARIANT& in) {
  const VARIANT* v = &in;
  if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BSTR:
      return BstrToUtf8(v->bstrVal);
    case VT_BOOL:
      return v->boolVal != VARIANT_FALSE;
    case VT_DATE:
      return host::Date{v->date};
    case VT_ERROR:
      // A left-out argument, as Variant::Missing makes it, is also VT_ERROR; its code is not in
      // the table, so it reads as #VALUE!.
      for (const auto& entry : kErrorCodes) {
        if (entry.code == v->scode) return entry.error;
      }
      return host::CellError::kValue;
    default:
      break;
  }
  // Conversion goes into a separate VARIANT to leave the caller's untouched. A VT_R8 owns nothing,
  // so it needs no clearing; a VT_I4 of 7 returns 7.0.
  VARIANT number;
  VariantInit(&number);
  if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(v), 0, VT_R8))) {
    throw host::HostError(host::ErrorKind::kTypeMismatch,
                          "a value of variant type " + std::to_string(v->vt) + " is no cell value");
  }
  return number.dblVal;
}

host::Grid ToGrid(const VARIANT& in) {
  const VARIANT* v = &in;
  if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  if (!IsArray(*v)) {
    host::Grid single(1, 1);
    single(1, 1) = ToValue(*v);
    return single;
  }
  SAFEARRAY* array = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
  // The elements are read below through VARIANT pointers, which would misread an array of plain
  // doubles or strings.
  if ((v->vt & VT_TYPEMASK) != VT_VARIANT) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, "an array that is not of variants");
  }
  const UINT dimensions = SafeArrayGetDim(array);
  if (dimensions != 1 && dimensions != 2) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, "an array of more than two dimensions");
  }
  LONG row_low = 0, row_high = -1, column_low = 0, column_high = -1;
  Check(SafeArrayGetLBound(array, 1, &row_low), "SafeArrayGetLBound");
  Check(SafeArrayGetUBound(array, 1, &row_high), "SafeArrayGetUBound");
  if (dimensions == 2) {
    Check(SafeArrayGetLBound(array, 2, &column_low), "SafeArrayGetLBound");
    Check(SafeArrayGetUBound(array, 2, &column_high), "SafeArrayGetUBound");
  }
  if (dimensions == 1) {
    // One dimension is one row, as the host assigns it across.
    host::Grid row(1, static_cast<int>(row_high - row_low + 1));
    // Bounds may start anywhere: with 0 to 4 the row has 5 columns, and index 0 goes to column 1.
    for (LONG c = row_low; c <= row_high; ++c) {
      void* element = nullptr;
      Check(SafeArrayPtrOfIndex(array, &c, &element), "SafeArrayPtrOfIndex");
      row(1, static_cast<int>(c - row_low + 1)) = ToValue(*static_cast<VARIANT*>(element));
    }
    return row;
  }
  host::Grid grid(static_cast<int>(row_high - row_low + 1),
                  static_cast<int>(column_high - column_low + 1));
  // Both indexes are shifted to start at 1: for rows 5 to 7, the grid has 3 rows and r = 6 fills
  // row 2.
  for (LONG r = row_low; r <= row_high; ++r) {
    for (LONG c = column_low; c <= column_high; ++c) {
      grid(static_cast<int>(r - row_low + 1), static_cast<int>(c - column_low + 1)) =
          ToValue(*Element(array, r, c));
    }
  }
  return grid;
}

// --- Errors ----------------------------------------------------------------

host::HostError ErrorFrom(HRESULT hr, const std::string& what, const std::string& detail) {
  // Codes not listed below stay kHost; the exact code still travels in the error.
  host::ErrorKind kind = host::ErrorKind::kHost;
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
    case DISP_E_MEMBERNOTFOUND:
      kind = host::ErrorKind::kUnsupported;
      break;
    case DISP_E_TYPEMISMATCH:
      kind = host::ErrorKind::kTypeMismatch;
      break;
    case DISP_E_OVERFLOW:
      kind = host::ErrorKind::kOverflow;
      break;
    case DISP_E_BADINDEX:
      kind = host::ErrorKind::kNotFound;
      break;
    case E_INVALIDARG:
    case DISP_E_PARAMNOTFOUND:
    case DISP_E_BADPARAMCOUNT:
      kind = host::ErrorKind::kInvalidArgument;
      break;
    // These three codes are the ones IsBusyCode in dispatch.cpp retries on; keep both lists in
    // step.
    case static_cast<HRESULT>(0x800AC472):  // VBA_E_IGNORE
    case RPC_E_CALL_REJECTED:
    case RPC_E_SERVERCALL_RETRYLATER:
      kind = host::ErrorKind::kBusy;
      break;
    default:
      break;
  }
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = what + " failed (" + code + ")";
  if (!detail.empty()) message += ": " + detail;
  return host::HostError(kind, message, static_cast<std::int32_t>(hr));
}

void Check(HRESULT hr, const std::string& what) {
  // Success codes other than S_OK, such as S_FALSE, pass without an error.
  if (FAILED(hr)) throw ErrorFrom(hr, what);
}

HRESULT HresultOf(const host::HostError& error) {
  // The original code wins, because kinds are coarser: DISP_E_UNKNOWNNAME becomes kUnsupported,
  // which by kind alone would return as DISP_E_MEMBERNOTFOUND.
  if (error.hresult() != 0) return static_cast<HRESULT>(error.hresult());
  // Reached by errors without a code of their own. This is not a full inverse of ErrorFrom:
  // E_POINTER and E_NOTIMPL would come back as kHost.
  switch (error.kind()) {
    case host::ErrorKind::kNoObject:
      return E_POINTER;
    case host::ErrorKind::kNotFound:
      return DISP_E_BADINDEX;
    case host::ErrorKind::kInvalidArgument:
      return E_INVALIDARG;
    case host::ErrorKind::kTypeMismatch:
      return DISP_E_TYPEMISMATCH;
    case host::ErrorKind::kOverflow:
      return DISP_E_OVERFLOW;
    case host::ErrorKind::kUnsupported:
      return DISP_E_MEMBERNOTFOUND;
    case host::ErrorKind::kNotAvailable:
      return E_NOTIMPL;
    case host::ErrorKind::kBusy:
      return RPC_E_CALL_REJECTED;
    default:
      return E_FAIL;
  }
}

}  // namespace tallyweave::com
