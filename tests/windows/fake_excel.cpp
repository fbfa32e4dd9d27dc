/*
 * Plays the part of Excel for tests: IDispatch objects whose members are tables of lambdas,
 * passing calls on to an embedded engine and turning its answers into VARIANTs. A client asks
 * GetIDsOfNames for a member's number and hands it to Invoke, which checks, counts and logs the
 * call, sorts its arguments into slots and runs the lambda. The objects share one State with the
 * engine, call counters, recorded violations, command bars and posted actions. Apart from the
 * application and the command bar buttons, which it holds, objects are built anew when asked for,
 * so pointer identity says nothing about them.
 */
#include "tests/windows/fake_excel.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "host/embedded/address.h"
#include "host/host.h"
#include "tests/windows/typed_entry.h"

#include <olectl.h>

namespace tallyweave::fake_excel {
namespace {

using host::HostError;

// The fake's own interface id: asked for with it, an object gives itself, so
// that an argument the add-in passes back (a range, a sheet) is known again.
constexpr IID kIidFakeObject = {
    0x5d3a8e21, 0x7c4b, 0x4f09, {0x9a, 0x61, 0x2e, 0x8b, 0x13, 0xc4, 0x77, 0x0d}};
// Excel's Application interface, which the add-in may ask the object for.
constexpr IID kIidExcelApplication = {
    0x000208d5, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// --- Text -----------------------------------------------------------------------

std::wstring Wide(const std::string& utf8) {
  // The API treats a length of 0 as an error, so empty text is answered before it is asked.
  if (utf8.empty()) return {};
  // Measured first, then filled. The byte count is passed instead of -1, so embedded null
  // characters survive and no terminator is counted in the result.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Takes a length because a BSTR may hold null characters inside its text; a search for the
// terminator would cut such a text short.
std::string Utf8(const wchar_t* wide, size_t size) {
  if (size == 0) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// By the COM convention a null BSTR is an empty text, and its length is to be had from
// SysStringLen, not from a terminator.
std::string Utf8(BSTR text) { return text ? Utf8(text, SysStringLen(text)) : std::string(); }

// The caller owns the result. It mostly goes straight into a VARIANT or an EXCEPINFO, whose
// receiver then frees it.
BSTR NewBstr(const std::string& utf8) {
  const std::wstring wide = Wide(utf8);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Compares a counted text with a terminated one, ignoring case, as automation looks names up. The
// end of b is tested inside the loop so that a longer a cannot read past it.
bool SameName(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == L'\0' || std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  // Without this a prefix would match: for "Row" against "Rows" the loop passes three letters, and
  // b[3] is 's', so the answer is false.
  return b[i] == L'\0';
}

// Ordinal comparison ignoring case, so the outcome does not depend on the language settings of the
// machine. It finds workbooks and command bars by name.
bool SameText(const std::string& a, const std::string& b) {
  const std::wstring wa = Wide(a), wb = Wide(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// The longest address text Range takes.
constexpr size_t kMaxAddressLength = 255;

// The kind kUnsupported matters: Invoke records it as a violation, so a test learns of a gap in
// the fake even if the caller swallows the failed call.
HostError NotModelled(const std::string& what) {
  return HostError(host::ErrorKind::kUnsupported, what + " is not modelled by the fake host");
}

// The host answers an index or a name that one of its collections does not
// hold with DISP_E_BADINDEX as the call's own result, not as an exception of
// its own: so the caller can tell "no such sheet" from any other failure.
template <class Find>
auto ItemOf(const Find& find) -> decltype(find()) {
  try {
    return find();
  } catch (const HostError& error) {
    // Other failures pass through unchanged and leave Invoke as exceptions with a description.
    if (error.kind() != host::ErrorKind::kNotFound) throw;
    // Invoke recognises this case by the HRESULT carried here, not by the error's kind.
    throw HostError(host::ErrorKind::kNotFound, error.what(),
                    static_cast<std::int32_t>(DISP_E_BADINDEX));
  }
}

// --- Cell values as VARIANTs, the host's way ---------------------------------------
// The fake keeps conversions of its own rather than the add-in's, so that the
// add-in's are checked against a second rendering and not against themselves.

constexpr std::pair<host::CellError, LONG> kErrorCodes[] = {
    {host::CellError::kNull, 2000},    {host::CellError::kDiv0, 2007},
    {host::CellError::kValue, 2015},   {host::CellError::kRef, 2023},
    {host::CellError::kName, 2029},    {host::CellError::kNum, 2036},
    {host::CellError::kNA, 2042},      {host::CellError::kGettingData, 2043},
    {host::CellError::kSpill, 2045},   {host::CellError::kConnect, 2046},
    {host::CellError::kBlocked, 2047}, {host::CellError::kUnknown, 2048},
    {host::CellError::kField, 2049},   {host::CellError::kCalc, 2050},
    {host::CellError::kBusy, 2051},
};
// An error value travels as this base plus its code: #N/A is 2042, or 0x7FA, and so becomes
// 0x800A07FA.
constexpr LONG kErrorBase = static_cast<LONG>(0x800A0000);

// Initialises out without clearing it, so out must not hold a text or an object that still needs
// freeing. A text put here belongs to whoever receives the VARIANT.
void PutValue(VARIANT* out, const host::Value& value) {
  VariantInit(out);
  switch (value.kind()) {
    case host::Value::Kind::kEmpty:
      break;
    case host::Value::Kind::kNumber:
      // The currency type counts ten-thousandths in 64 bits; a larger number
      // in a currency format comes as a plain one.
      if (value.is_currency() && std::fabs(value.number()) < 9.2e14) {
        // The bound keeps the count inside 64 bits: 9.2e14 times 10000 is 9.2e18, just under the
        // limit of about 9.22e18.
        out->vt = VT_CY;
        // Rounded, not cut off, because a product such as -0.0001 * 10000 need not be exact in
        // binary; 1234.5 is stored as 12345000.
        out->cyVal.int64 = std::llround(value.number() * 10000);
        break;
      }
      out->vt = VT_R8;
      out->dblVal = value.number();
      break;
    case host::Value::Kind::kText:
      out->vt = VT_BSTR;
      out->bstrVal = NewBstr(value.text());
      break;
    case host::Value::Kind::kDate:
      out->vt = VT_DATE;
      out->date = value.date().serial;
      break;
    case host::Value::Kind::kTruth:
      out->vt = VT_BOOL;
      out->boolVal = value.truth() ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case host::Value::Kind::kError:
      out->vt = VT_ERROR;
      // ValueOf searches the same table the other way round, so one pair added there serves both
      // directions.
      for (const auto& [error, code] : kErrorCodes) {
        if (error == value.error()) out->scode = kErrorBase + code;
      }
      break;
  }
}

// Reads v without taking it over: a text is copied into UTF-8 and the caller still clears the
// VARIANT. Null counts as an empty cell.
host::Value ValueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BSTR:
      return host::Value(Utf8(v.bstrVal));
    case VT_DATE:
      return host::Value(host::Date{v.date});
    case VT_CY:
      // The reverse of the scaling in PutValue: a stored 12345000 comes back as 1234.5, still
      // marked as currency and not as a plain number.
      return host::Value(host::Currency{static_cast<double>(v.cyVal.int64) / 10000});
    case VT_BOOL:
      return host::Value(v.boolVal != VARIANT_FALSE);
    case VT_ERROR:
      // A code missing from the table leaves the loop and reaches the throw at the end, so a
      // wrongly coded error makes the write fail instead of storing some other error.
      for (const auto& [error, code] : kErrorCodes) {
        if (v.scode == kErrorBase + code) return host::Value(error);
      }
      break;
    default: {
      // Integers of the various widths, and VT_R8 itself, arrive here and become doubles. The
      // converted VARIANT owns no memory, so it needs no clearing.
      VARIANT number;
      VariantInit(&number);
      if (SUCCEEDED(VariantChangeType(&number, const_cast<VARIANT*>(&v), 0, VT_R8)))
        return host::Value(number.dblVal);
      break;
    }
  }
  // Reached by unknown error codes as well as by types that have no conversion to a number.
  throw HostError(host::ErrorKind::kTypeMismatch,
                  "a VARIANT of type " + std::to_string(v.vt) + " is no cell value");
}

// One element of an array being filled; on a failure the array goes.
void PutElement(SAFEARRAY* array, LONG* index, const host::Value& value) {
  VARIANT cell;
  PutValue(&cell, value);
  // The array stores a copy of the VARIANT, text included, so the local one is cleared whether or
  // not the call succeeded.
  const HRESULT hr = SafeArrayPutElement(array, index, &cell);
  VariantClear(&cell);
  if (FAILED(hr)) {
    // Destroying the array also frees the elements put into it so far. It has to happen here
    // because the callers hold a bare pointer and the throw skips the rest of their code.
    SafeArrayDestroy(array);
    throw HostError(host::ErrorKind::kHost, "SafeArrayPutElement failed");
  }
}

// A two-dimensional array from (1, 1), rows first, as the host hands out.
void PutGrid(VARIANT* out, const host::Grid& grid) {
  // Each bound is a count followed by the first index, so a grid of 2 rows and 3 columns becomes
  // an array (1 To 2, 1 To 3).
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(grid.rows()), 1},
                              {static_cast<ULONG>(grid.columns()), 1}};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  if (array == nullptr) throw std::bad_alloc();
  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      LONG index[2] = {r, c};  // the first dimension first, as Basic writes a(r, c)
      PutElement(array, index, grid(r, c));
    }
  }
  // The array is attached once it is full, so a failed element leaves no freed array in out. From
  // here the receiver of the VARIANT owns it.
  VariantInit(out);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
}

// A one-dimensional array from 1, as the host gives a single row of a
// worksheet function's result.
void PutRow(VARIANT* out, const host::Grid& grid) {
  // Reads row 1 and nothing below it, so what has further rows belongs in PutGrid.
  SAFEARRAYBOUND bound = {static_cast<ULONG>(grid.columns()), 1};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (array == nullptr) throw std::bad_alloc();
  for (int c = 1; c <= grid.columns(); ++c) {
    LONG index = c;
    PutElement(array, &index, grid(1, c));
  }
  VariantInit(out);
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
}

// Arrays of VARIANT of one or two dimensions; one dimension is one row.
host::Grid GridOf(const VARIANT& v) {
  // The type must match exactly: an array of doubles, or one passed by reference, is refused even
  // though its elements could be converted.
  if (v.vt != (VT_ARRAY | VT_VARIANT) || v.parray == nullptr) {
    throw HostError(host::ErrorKind::kTypeMismatch, "not an array of VARIANT");
  }
  SAFEARRAY* array = v.parray;
  const UINT dims = SafeArrayGetDim(array);
  if (dims != 1 && dims != 2) throw HostError(host::ErrorKind::kTypeMismatch, "not a grid");
  LONG low1 = 0, high1 = -1, low2 = 1, high2 = 1;
  SafeArrayGetLBound(array, 1, &low1);
  SafeArrayGetUBound(array, 1, &high1);
  if (dims == 2) {
    SafeArrayGetLBound(array, 2, &low2);
    SafeArrayGetUBound(array, 2, &high2);
  }
  // With one dimension the elements are the columns of a single row: bounds 0 to 2 give 1 row of
  // 3. With two, bounds 1 to 2 and 1 to 3 give 2 rows of 3.
  const int rows = dims == 2 ? high1 - low1 + 1 : 1;
  const int columns = dims == 2 ? high2 - low2 + 1 : high1 - low1 + 1;
  host::Grid grid(rows, columns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // The caller's array may begin at 0, 1 or elsewhere, so its lower bounds are added here,
      // while the grid counts from 1.
      LONG index2[2] = {low1 + r, low2 + c};
      LONG index1 = low1 + c;
      VARIANT cell;
      VariantInit(&cell);
      // The array functions read one index per dimension, so the pointer must suit the array. The
      // element comes back as a copy, which is why it is cleared after use.
      const HRESULT hr = SafeArrayGetElement(array, dims == 2 ? index2 : &index1, &cell);
      if (FAILED(hr)) throw HostError(host::ErrorKind::kHost, "SafeArrayGetElement failed");
      grid(r + 1, c + 1) = ValueOf(cell);
      VariantClear(&cell);
    }
  }
  return grid;
}

HWND MakeMainWindow();  // below, with the host's other window

}  // namespace

// --- The shared state -----------------------------------------------------------------

class FakeObject;

// What the objects have in common. Each of them holds it by shared_ptr, so the engine stays alive
// for as long as the add-in keeps an object, even after FakeExcel has gone.
struct State {
  State(const std::string& version, std::shared_ptr<embedded::Store> given)
      : store(std::make_shared<embedded::MemoryStore>()),
        host(embedded::EmbeddedOptions{given ? std::move(given) : store, nullptr, version, '\\'}) {}

  // The files of the host's workbooks when the test gives no store of its own.
  std::shared_ptr<embedded::MemoryStore> store;
  // Members are built in the order of their declaration: host may be given store, and app comes
  // from host, so these three must stay in this order.
  embedded::EmbeddedHost host;
  std::shared_ptr<host::Application> app = host.application();
  // A plain pointer that stands for one counted reference, given back by the destructor of
  // FakeExcel.
  FakeObject* application = nullptr;
  // How many FakeObjects exist now, kept by their constructor and destructor; a count that stays
  // too high shows a reference not given back.
  int live = 0;
  // Counts the calls that got past the busy check. A refused call is not counted, so trying it
  // again meets the same number.
  std::uint64_t calls = 0;
  std::vector<std::string> log;
  // The number of the call that is to fail, counted from 1; 0 means that none does.
  std::uint64_t fail_at = 0;
  HRESULT fail_with = S_OK;
  // While busy_left is above 0, calls numbered busy_from or higher are refused, and each refusal
  // uses up one of busy_left.
  std::uint64_t busy_from = 0;
  std::uint64_t busy_left = 0;
  HRESULT busy_code = S_OK;
  // Chooses how a refusal looks: true raises an exception that carries busy_code, false returns
  // busy_code as the result of Invoke itself.
  bool busy_raised = false;
  std::uint64_t busy_refusals = 0;
  // The host's window, which posted actions are sent to, and the actions.
  HWND window = nullptr;
  // The host's main window (Application.Hwnd): a top-level window, hidden,
  // made when first asked for; a system without a display has none.
  HWND main_window = nullptr;
  // Where no window can be made the pointer stays null, and the next request tries again.
  HWND MainWindow() {
    if (main_window == nullptr) main_window = MakeMainWindow();
    return main_window;
  }
  // The calls of printing, with their arguments, in order.
  std::vector<std::string> print_calls;
  // One message is posted for each action, and the window procedure takes one action per message,
  // first in, first out.
  std::deque<std::function<void()>> actions;
  std::vector<std::string> violations;
  // Shared by the connection points of all buttons, so a cookie from one button is unknown to
  // another. It starts at 1 because 0 conventionally means no connection.
  DWORD next_cookie = 1;
  // Sinks reached since the last Click began; Click sets it back to 0.
  int sinks_clicked = 0;

  // The command bars, and the one object of each of their buttons.
  struct Bar {
    // data.buttons and buttons below run side by side: the same index means the same button in
    // both, so Controls.Add has to extend the two together.
    BarState data;
    std::vector<FakeObject*> buttons;  // one reference each
  };
  // Their order gives the numbers CommandBars.Item takes. These are the lasting owners of the
  // bars, since COM objects refer to them weakly; erasing an entry is what makes a bar deleted.
  std::vector<std::shared_ptr<Bar>> bars;

  void Violation(std::string what) { violations.push_back(std::move(what)); }
};

using StatePtr = std::shared_ptr<State>;

// Bits, so that a readable and writable property is kGet | kPut, and a client asking for a get or
// a call in one request can match either.
enum Access : int { kGet = 1, kPut = 2, kCall = 4 };

// The arguments of one call, by the member's parameter positions; missing
// ones (left out, or VT_ERROR DISP_E_PARAMNOTFOUND) are empty slots.
class Args {
 public:
  // Takes over the VARIANTs in the slots, which Invoke has copied for this purpose; the destructor
  // frees them even when the member throws.
  Args(std::string member, std::vector<std::optional<VARIANT>> slots)
      : member_(std::move(member)), slots_(std::move(slots)) {}
  ~Args() {
    for (auto& slot : slots_) {
      if (slot) VariantClear(&*slot);
    }
  }
  // A copy would clear the same texts and object references a second time.
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  // False for a position past the last parameter too, so callers may ask without checking the
  // range.
  bool Has(size_t i) const { return i < slots_.size() && slots_[i].has_value(); }
  // An omitted argument is an error here, so members test optional ones with Has before they read
  // them.
  const VARIANT& At(size_t i) const {
    if (!Has(i)) throw HostError(host::ErrorKind::kInvalidArgument, member_ + ": argument missing");
    return *slots_[i];
  }
  // Converted rather than required to be of the exact type, so the number 3 may arrive as an
  // integer, a double or the text "3". The results of this and the next two own no memory and are
  // not cleared.
  int Int(size_t i) const { return static_cast<int>(Change(i, VT_I4).lVal); }
  double Double(size_t i) const { return Change(i, VT_R8).dblVal; }
  bool Bool(size_t i) const { return Change(i, VT_BOOL).boolVal != VARIANT_FALSE; }
  std::string Text(size_t i) const {
    // Unlike the numeric conversions this one allocates a BSTR, which must be freed once it has
    // been copied.
    VARIANT v = Change(i, VT_BSTR);
    std::string text = Utf8(v.bstrVal);
    VariantClear(&v);
    return text;
  }
  host::Value Value(size_t i) const { return ValueOf(At(i)); }
  // Looks at the type as sent, without conversion. Collections depend on it: the text "2" asks for
  // a name, the number 2 for a position.
  bool IsText(size_t i) const { return Has(i) && At(i).vt == VT_BSTR; }
  // This and the two after it are defined further down, where FakeObject is a complete type.
  FakeObject& Object(size_t i) const;
  host::RangePtr Range(size_t i) const;
  host::SheetPtr Sheet(size_t i) const;
  const std::string& member() const { return member_; }

 private:
  // Converts into a fresh VARIANT and leaves the slot as it was, so one argument can be read in
  // several ways. The message counts positions from 1.
  VARIANT Change(size_t i, VARTYPE type) const {
    VARIANT v;
    VariantInit(&v);
    if (FAILED(VariantChangeType(&v, const_cast<VARIANT*>(&At(i)), 0, type))) {
      throw HostError(host::ErrorKind::kTypeMismatch,
                      member_ + ": argument " + std::to_string(i + 1) + " has the wrong type");
    }
    return v;
  }

  std::string member_;
  std::vector<std::optional<VARIANT>> slots_;
};

// One row of an object's member table. The function that access does not allow may be null, so
// Invoke must check access before it runs either of them.
struct Member {
  std::wstring name;
  int access = kGet;
  // A name's place in this list is the number GetIDsOfNames gives out for a named argument, and
  // also the slot the argument lands in.
  std::vector<std::wstring> params;
  // How many parameters, counted from the first, must be given; there is no way to require a later
  // one alone.
  size_t required = 0;
  std::function<void(const Args&, VARIANT*)> read;         // a get or a call
  std::function<void(const Args&, const VARIANT&)> write;  // a put
};

class ClickPoint;

// The one IDispatch class of the fake: a kind ("Range"), a table of members
// and, for a command bar button, the connection point of its events.
class FakeObject final : public IDispatch, public IConnectionPointContainer {
 public:
  FakeObject(StatePtr state, std::string kind);
  ~FakeObject();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  // A plain counter, not an interlocked one, so references must be taken and given back on one
  // thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, because refs_ is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    // Reports that there is no type information, so clients have to bind late through
    // GetIDsOfNames.
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  FakeObject& Add(Member member) {
    // The order of adding fixes the numbers of the members. Invoke keeps a reference into this
    // vector while a member runs, so a member must not add to its own object.
    members_.push_back(std::move(member));
    return *this;
  }
  void EnableClickEvents(BarState* bar, size_t button);
  HRESULT RaiseClick(IDispatch* control, bool& cancel_default, HRESULT* code);
  void DisconnectAll();

  const std::string& kind() const { return kind_; }
  ULONG references() const { return refs_; }

  host::RangePtr range;        // the Range behind a Range object
  host::SheetPtr sheet;        // the sheet behind a Worksheet object
  std::shared_ptr<void> keep;  // the handle behind any other object, which its members use

 private:
  friend class ClickPoint;

  StatePtr state_;
  std::string kind_;
  // A new object starts with its creator's reference, which PutObject then passes on to the caller
  // without another AddRef.
  ULONG refs_ = 1;
  std::vector<Member> members_;
  // Set for command bar buttons alone; while it is null the object denies being a connection point
  // container.
  std::unique_ptr<ClickPoint> events_;
};

// The connection point of _CommandBarButtonEvents on a button; it lives and
// is counted with its button.
class ClickPoint final : public IConnectionPoint {
 public:
  // Keeps the bar's data and an index, not a pointer to the button's own data, because adding
  // another button may move the elements of that vector.
  ClickPoint(FakeObject& owner, BarState* bar, size_t button)
      : owner_(owner), bar_(bar), button_(button) {}
  ~ClickPoint() { DisconnectAll(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // The point has an identity of its own: asked for IUnknown it gives itself and not the button,
    // although the two share one reference count.
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = kIidCommandBarButtonEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  GetConnectionPointContainer(IConnectionPointContainer** container) override {
    *container = &owner_;
    owner_.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    void* answer = nullptr;
    // The reference this query adds is the one kept in sinks_; Unadvise or DisconnectAll gives it
    // back.
    if (FAILED(sink->QueryInterface(kIidCommandBarButtonEvents, &answer)) || answer == nullptr) {
      // Recorded as well as refused, so a test sees it even if the add-in ignores the failed
      // Advise.
      owner_.state_->Violation(
          "Advise: the sink does not answer QueryInterface for _CommandBarButtonEvents");
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = owner_.state_->next_cookie++;
    sinks_.emplace_back(*cookie, static_cast<IDispatch*>(answer));
    // The number of sinks is mirrored into the bar's data, where FakeExcel::bars shows it to
    // tests. Once the bar has been dropped there is nowhere to write it.
    if (bar_) bar_->buttons[button_].sinks = static_cast<int>(sinks_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first == cookie) {
        IDispatch* sink = it->second;
        // Taken out of the list and counted before Release, because releasing may run the sink's
        // code, and that code may call back into this object.
        sinks_.erase(it);
        if (bar_) bar_->buttons[button_].sinks = static_cast<int>(sinks_.size());
        sink->Release();
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Calls the connected sinks in the order they were connected and returns the answer of the last,
  // or S_FALSE when there are none. The cancel flag is handed along: what one sink sets, the next
  // one receives.
  HRESULT Raise(IDispatch* control, bool& cancel_default, HRESULT* code) {
    HRESULT last = S_FALSE;
    if (code) *code = 0;
    const auto sinks = sinks_;  // a handler may unadvise while it runs
    for (const auto& [cookie, sink] : sinks) {
      ++owner_.state_->sinks_clicked;
      // Held for the length of its own call: a handler that unadvises itself gives up the list's
      // reference while it is still running.
      sink->AddRef();
      VARIANT_BOOL cancel = cancel_default ? VARIANT_TRUE : VARIANT_FALSE;
      // Arguments go last to first. Both VARIANTs merely lend what the caller owns, the flag and
      // the control, so neither is cleared afterwards.
      VARIANT args[2];
      VariantInit(&args[0]);
      VariantInit(&args[1]);
      args[0].vt = VT_BOOL | VT_BYREF;  // CancelDefault, the last argument
      args[0].pboolVal = &cancel;
      args[1].vt = VT_DISPATCH;  // Ctrl
      args[1].pdispVal = control;
      DISPPARAMS params{args, nullptr, 2, 0};
      EXCEPINFO exception{};
      UINT arg_error = 0;
      last = sink->Invoke(kDispidClick, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                          nullptr, &exception, &arg_error);
      if (code) *code = exception.scode;
      // Whoever receives an EXCEPINFO frees its texts; SysFreeString accepts null, so no test is
      // needed when the sink raised nothing.
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
      sink->Release();
      cancel_default = cancel != VARIANT_FALSE;
    }
    return last;
  }

  void DisconnectAll() {
    // The list is emptied before the sinks are released: a sink that calls Unadvise from its
    // Release then finds nothing and does not give up its reference twice.
    auto sinks = std::move(sinks_);
    sinks_.clear();
    if (bar_) bar_->buttons[button_].sinks = 0;
    for (auto& [cookie, sink] : sinks) sink->Release();
  }
  // Cuts the link to the bar's data, which goes away with the bar, while the add-in may go on
  // holding the button.
  void Detach() { bar_ = nullptr; }

 private:
  FakeObject& owner_;
  BarState* bar_;
  size_t button_;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
};

FakeObject::FakeObject(StatePtr state, std::string kind)
    : state_(std::move(state)), kind_(std::move(kind)) {
  ++state_->live;
}

FakeObject::~FakeObject() {
  // Done by hand at the start, while the rest of the object is whole: the point releases its
  // remaining sinks, and their code may run at that moment.
  events_.reset();
  --state_->live;
}

HRESULT FakeObject::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // These ids get the same pointer, as COM requires for IUnknown. The cast goes through IDispatch
  // because both base classes bring an IUnknown of their own.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidFakeObject ||
      (kind_ == "Application" && iid == kIidExcelApplication)) {
    *out = static_cast<IDispatch*>(this);
  } else if (iid == IID_IConnectionPointContainer && events_) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Serves both branches above, since either pointer counts on the same object.
  AddRef();
  return S_OK;
}

HRESULT FakeObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (!events_ || iid != kIidCommandBarButtonEvents) return CONNECT_E_NOCONNECTION;
  *point = events_.get();
  // The point is a part of the button and counts on it, so this reference keeps both alive.
  AddRef();
  return S_OK;
}

void FakeObject::EnableClickEvents(BarState* bar, size_t button) {
  // The point writes through bar for as long as it is attached, so DisconnectAll has to be called
  // before that data goes; DropBar does so.
  events_ = std::make_unique<ClickPoint>(*this, bar, button);
}

HRESULT FakeObject::RaiseClick(IDispatch* control, bool& cancel_default, HRESULT* code) {
  if (code) *code = 0;
  // An object without events answers as a button without sinks does, and Click reads S_FALSE as no
  // answer.
  return events_ ? events_->Raise(control, cancel_default, code) : S_FALSE;
}

// Called when the bar is dropped. The object itself may live on in the add-in's hands, with a
// connection point that no longer touches the bar's data.
void FakeObject::DisconnectAll() {
  if (events_) {
    events_->DisconnectAll();
    events_->Detach();
  }
}

// names[0] is the member and the rest are names of its parameters; both kinds are turned into
// numbers that Invoke can use directly as places in a table.
HRESULT FakeObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // A foreign locale is noted but the lookup goes on, so the test hears of it without the add-in
  // taking another path.
  if (locale != kAddInLocale) {
    state_->Violation(kind_ + ": names asked for in locale " + std::to_string(locale));
  }
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const Member* found = nullptr;
  // A member's number is its place plus one, because 0 is DISPID_VALUE, the default member. The
  // loop does not stop at a match, so a later member of the same name would win.
  for (size_t m = 0; m < members_.size(); ++m) {
    if (SameName(members_[m].name, names[0])) {
      found = &members_[m];
      ids[0] = static_cast<DISPID>(m + 1);
    }
  }
  // An unknown member is an ordinary answer and not a violation, whereas an unknown parameter name
  // is recorded below.
  if (found == nullptr) return DISP_E_UNKNOWNNAME;
  HRESULT hr = S_OK;
  // Parameters count from 0: asked for "PrintOut" and "Collate" on a Workbook, this gives Collate
  // the number 6, the slot that the member reads.
  for (UINT i = 1; i < count; ++i) {
    for (size_t p = 0; p < found->params.size(); ++p) {
      if (SameName(found->params[p], names[i])) ids[i] = static_cast<DISPID>(p);
    }
    if (ids[i] == DISPID_UNKNOWN) {
      state_->Violation(kind_ + "." + Utf8(found->name.data(), found->name.size()) +
                        ": no argument named " + Utf8(names[i], wcslen(names[i])));
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

void Fill(EXCEPINFO* exception, HRESULT code, const std::string& message) {
  // A client may pass no EXCEPINFO and is then left with the bare result code.
  if (exception == nullptr) return;
  *exception = EXCEPINFO{};
  // The texts pass to the caller, who has to free them.
  exception->bstrSource = NewBstr("fake host");
  exception->bstrDescription = NewBstr(message);
  exception->scode = code;
}

// Works in a fixed order: number, locale, busy check, counting and logging, planned failure, kind
// of call, arguments, member. A call turned away for its arguments has thus been counted and
// logged, while one refused as busy has not.
HRESULT FakeObject::Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  // Numbers start at 1, as GetIDsOfNames gives them, and the place in the table is one less.
  if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
  const Member& member = members_[static_cast<size_t>(id - 1)];
  const std::string name = kind_ + "." + Utf8(member.name.data(), member.name.size());
  // The host parses a call's texts and numbers by the locale it is given.
  if (locale != kAddInLocale) {
    state_->Violation(name + ": called in locale " + std::to_string(locale) + ", not " +
                      std::to_string(kAddInLocale));
  }

  // The number this call would get is compared, without giving it out. After BeBusy(3, 2, ...) on
  // a fresh count, calls 1 and 2 pass, the next two attempts are refused, and the attempt after
  // them goes through as call 3.
  if (state_->busy_left > 0 && state_->calls + 1 >= state_->busy_from) {
    --state_->busy_left;
    ++state_->busy_refusals;
    if (!state_->busy_raised) return state_->busy_code;
    Fill(exception, state_->busy_code, name + ": the host is busy");
    return DISP_E_EXCEPTION;
  }
  const std::uint64_t call = ++state_->calls;
  state_->log.push_back(name);
  // Fails before the member runs, so nothing in the engine has changed when the add-in sees the
  // failure.
  if (state_->fail_at != 0 && call == state_->fail_at) {
    // This result promises an EXCEPINFO, so one is filled in; other codes are returned bare.
    if (state_->fail_with == DISP_E_EXCEPTION) {
      Fill(exception, kHostFailure, name + " failed (injected)");
    }
    return state_->fail_with;
  }

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A call without parameters may pass null; an empty list spares the code below a test at each
  // use.
  if (params == nullptr) params = &none;
  // Setting by value and setting by reference are handled alike.
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  const VARIANT* put_value = nullptr;
  UINT named_from = 0;  // the first named argument that names a parameter
  if (put) {
    if (!(member.access & kPut)) {
      state_->Violation(name + ": put on a member that cannot be set");
      return DISP_E_MEMBERNOTFOUND;
    }
    // By the rules of IDispatch the new value comes first in rgvarg, under the special number
    // DISPID_PROPERTYPUT. Further arguments after it belong to the property's parameters.
    if (params->cNamedArgs < 1 || params->rgdispidNamedArgs == nullptr ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT || params->cArgs < 1) {
      state_->Violation(name + ": put without the named argument DISPID_PROPERTYPUT (" +
                        std::to_string(params->cArgs) + " arguments, " +
                        std::to_string(params->cNamedArgs) + " named)");
      return DISP_E_PARAMNOTFOUND;
    }
    put_value = &params->rgvarg[0];
    // Entry 0 is the new value and names no parameter, so matching the named arguments starts
    // after it.
    named_from = 1;
  } else {
    // Clients may set both flags when they cannot tell a property from a method, and one match
    // with the member's access is then enough.
    const int asked =
        ((flags & DISPATCH_PROPERTYGET) ? kGet : 0) | ((flags & DISPATCH_METHOD) ? kCall : 0);
    if (!(member.access & asked)) {
      state_->Violation(
          name + (asked & kCall ? ": called, but it is a property" : ": read, but it is a method"));
      return DISP_E_MEMBERNOTFOUND;
    }
  }

  // rgvarg holds the named arguments first, then the positional ones last to first.
  const UINT named = params->cNamedArgs;
  const UINT positional = params->cArgs - named;
  // The value of a put does not count here, because it is among the named arguments.
  if (positional > member.params.size()) {
    state_->Violation(name + ": " + std::to_string(positional) + " arguments, it takes " +
                      std::to_string(member.params.size()));
    return DISP_E_BADPARAMCOUNT;
  }
  std::vector<const VARIANT*> given(member.params.size(), nullptr);
  // Turns the order round: Item(2, 5) arrives as rgvarg {5, 2}, so given[0] takes rgvarg[1], which
  // is 2, and given[1] takes rgvarg[0], which is 5.
  for (UINT i = 0; i < positional; ++i) given[i] = &params->rgvarg[params->cArgs - 1 - i];
  // Named arguments keep their own order, with their numbers beside them: Copies with number 2
  // fills given[2] wherever it stands in the list.
  for (UINT j = named_from; j < named; ++j) {
    const DISPID p = params->rgdispidNamedArgs[j];
    if (p < 0 || static_cast<size_t>(p) >= member.params.size()) {
      if (arg_error) *arg_error = j;
      state_->Violation(name + ": an unknown named argument");
      return DISP_E_PARAMNOTFOUND;
    }
    // Written after the positional arguments, so a name that points at an occupied place replaces
    // what was there.
    given[static_cast<size_t>(p)] = &params->rgvarg[j];
  }
  std::vector<std::optional<VARIANT>> slots(member.params.size());
  for (size_t p = 0; p < given.size(); ++p) {
    const VARIANT* v = given[p];
    if (v == nullptr) continue;
    VARIANT copy;
    VariantInit(&copy);
    // Copies the argument and follows a reference, so members see plain types, and Args owns what
    // it will later clear.
    if (FAILED(VariantCopyInd(&copy, const_cast<VARIANT*>(v)))) return DISP_E_TYPEMISMATCH;
    // This is how a client says that an optional argument was left out. The slot stays empty, and
    // Has then answers false.
    if (copy.vt == VT_ERROR && copy.scode == DISP_E_PARAMNOTFOUND) continue;
    slots[p] = copy;
  }
  for (size_t p = 0; p < member.required; ++p) {
    if (!slots[p]) {
      if (arg_error) *arg_error = static_cast<UINT>(p);
      state_->Violation(name + ": the required argument " +
                        Utf8(member.params[p].data(), member.params[p].size()) + " is missing");
      // Args does not own the slots yet, so the copies are freed by hand on this way out.
      for (auto& slot : slots) {
        if (slot) VariantClear(&*slot);
      }
      return DISP_E_PARAMNOTFOUND;
    }
  }
  // From here on the destructor of Args frees the copies, also when the member throws.
  Args args(name, std::move(slots));

  VARIANT local;
  VariantInit(&local);
  // A client that wants no result may pass null; members still get a real VARIANT to write to, and
  // the spare one is cleared at the end.
  VARIANT* out = result ? result : &local;
  VariantInit(out);
  try {
    if (put) {
      VARIANT value;
      VariantInit(&value);
      // The value too is copied with references followed, so a write function can look at its type
      // directly. It is freed on both ways out of the write.
      VariantCopyInd(&value, const_cast<VARIANT*>(put_value));
      try {
        member.write(args, value);
      } catch (...) {
        VariantClear(&value);
        throw;
      }
      VariantClear(&value);
    } else {
      member.read(args, out);
    }
  } catch (const HostError& error) {
    // A member may have begun its result before it threw, and a failed call must hand back an
    // empty one.
    VariantClear(out);
    // Tested first, so that a missing item comes out as a plain result code, with no EXCEPINFO and
    // no violation.
    if (error.hresult() == static_cast<std::int32_t>(DISP_E_BADINDEX)) return DISP_E_BADINDEX;
    if (error.kind() == host::ErrorKind::kUnsupported)
      state_->Violation(name + ": " + error.what());
    Fill(exception, kHostFailure, name + ": " + error.what());
    return DISP_E_EXCEPTION;
  } catch (const std::exception& error) {
    // A scripted prompt that differs, or a fault of the engine: the call fails
    // as the host's would, and the test hears of it.
    VariantClear(out);
    state_->Violation(name + ": " + error.what());
    Fill(exception, kHostFailure, name + ": " + error.what());
    return DISP_E_EXCEPTION;
  }
  // Frees a result that nobody asked for; when the caller gave a place for it, the local one is
  // still empty.
  VariantClear(&local);
  return S_OK;
}

FakeObject& Args::Object(size_t i) const {
  const VARIANT& v = At(i);
  IDispatch* dispatch = v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
  void* answer = nullptr;
  // An object of another maker does not know the private interface id, so answering to it proves
  // that the cast below is right.
  if (dispatch == nullptr || FAILED(dispatch->QueryInterface(kIidFakeObject, &answer))) {
    throw HostError(host::ErrorKind::kTypeMismatch,
                    member_ + ": argument " + std::to_string(i + 1) + " is no object of the host");
  }
  // The answer is the object's IDispatch, its first base.
  auto* object = static_cast<FakeObject*>(static_cast<IDispatch*>(answer));
  // The reference returned is good for as long as args holds the argument, that is, for the rest
  // of the call.
  object->Release();  // the argument holds it for the call
  return *object;
}

host::RangePtr Args::Range(size_t i) const {
  FakeObject& object = Object(i);
  // A union of rows has no single range behind it either, so it is refused here although its kind
  // reads "Range".
  if (!object.range) {
    throw HostError(host::ErrorKind::kTypeMismatch,
                    member_ + ": argument " + std::to_string(i + 1) + " is no range");
  }
  return object.range;
}

host::SheetPtr Args::Sheet(size_t i) const {
  FakeObject& object = Object(i);
  // Set for worksheets and chart sheets alike, so both can be named as the place after which a
  // sheet goes.
  if (!object.sheet) {
    throw HostError(host::ErrorKind::kTypeMismatch,
                    member_ + ": argument " + std::to_string(i + 1) + " is no sheet");
  }
  return object.sheet;
}

namespace {

// --- Results --------------------------------------------------------------------------

void PutObject(VARIANT* out, FakeObject* object) {  // takes over the new object's reference
  out->vt = VT_DISPATCH;
  out->pdispVal = static_cast<IDispatch*>(object);
}
// Basic's Nothing is an object result holding a null pointer, which differs from an empty VARIANT.
void PutNothing(VARIANT* out) {
  out->vt = VT_DISPATCH;
  out->pdispVal = nullptr;
}
void PutText(VARIANT* out, const std::string& text) {
  out->vt = VT_BSTR;
  out->bstrVal = NewBstr(text);
}
void PutNumber(VARIANT* out, double n) {
  out->vt = VT_R8;
  out->dblVal = n;
}
void PutLong(VARIANT* out, int n) {
  out->vt = VT_I4;
  out->lVal = n;
}
void PutBool(VARIANT* out, bool b) {
  out->vt = VT_BOOL;
  out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

// Takes whatever converts to a truth value: a number works as well as a Boolean, with 0 as false.
bool TruthOf(const VARIANT& v) {
  VARIANT b;
  VariantInit(&b);
  if (FAILED(VariantChangeType(&b, const_cast<VARIANT*>(&v), 0, VT_BOOL))) {
    throw HostError(host::ErrorKind::kTypeMismatch, "not a truth value");
  }
  return b.boolVal != VARIANT_FALSE;
}

// Nothing where the host has no object of the kind asked for.
template <class Make>
void OrNothing(VARIANT* out, Make make) {
  try {
    // make runs before anything is put into out, so when it throws kNoObject the result can still
    // become Nothing. Other errors go on to Invoke.
    PutObject(out, make());
  } catch (const HostError& error) {
    if (error.kind() != host::ErrorKind::kNoObject) throw;
    PutNothing(out);
  }
}

// These four helpers fill a Member for the common cases. The parameter names they take decide both
// which named arguments are known and how many arguments may be given.
Member Get(std::wstring name, std::function<void(const Args&, VARIANT*)> read,
           std::vector<std::wstring> params = {}, size_t required = 0) {
  return Member{std::move(name), kGet, std::move(params), required, std::move(read), nullptr};
}
// Differs from Get in its access alone: reading such a member as a property is a violation.
Member Call(std::wstring name, std::function<void(const Args&, VARIANT*)> read,
            std::vector<std::wstring> params = {}, size_t required = 0) {
  return Member{std::move(name), kCall, std::move(params), required, std::move(read), nullptr};
}
// Has no place for parameters; a property that takes some is written out as a Member, as
// Range.Value is.
Member Property(std::wstring name, std::function<void(const Args&, VARIANT*)> read,
                std::function<void(const Args&, const VARIANT&)> write) {
  return Member{std::move(name), kGet | kPut, {}, 0, std::move(read), std::move(write)};
}
// Reading such a member is reported as a violation, because Invoke finds no access for it and does
// not reach the null read function.
Member PutOnly(std::wstring name, std::function<void(const Args&, const VARIANT&)> write) {
  return Member{std::move(name), kPut, {}, 0, nullptr, std::move(write)};
}

// Arguments a member has that the add-in leaves out; given, the fake says so.
void Unused(const Args& args, std::initializer_list<size_t> positions, const char* what) {
  for (size_t p : positions) {
    if (args.Has(p)) throw NotModelled(args.member() + " with " + what);
  }
}

// --- The objects ------------------------------------------------------------------------

FakeObject* MakeRange(const StatePtr& state, host::RangePtr range);
void PutValueAsTyped(State& state, host::Range& range, const VARIANT& v);
FakeObject* MakeSheet(const StatePtr& state, host::SheetPtr sheet);

// A range's Rows or Columns: the same Range members, but Item and Count go
// by rows or columns. The rows of a whole sheet take an address as well.
enum class View { kCells, kRows, kColumns };

// Builds the Range object in its three forms. Lambdas that capture just r rely on the object's own
// range field to keep the handle alive, so that field must stay set.
FakeObject* MakeRangeView(const StatePtr& state, host::RangePtr range, View view,
                          host::SheetPtr sheet_rows) {
  auto* o = new FakeObject(state, "Range");
  o->range = range;
  host::Range* r = range.get();
  o->Add(Get(L"Row", [r](const Args&, VARIANT* out) { PutLong(out, r->Row()); }));
  o->Add(Get(L"Column", [r](const Args&, VARIANT* out) { PutLong(out, r->Column()); }));
  // Makes the rows of this range and not of a sheet: with no sheet passed, Item takes row numbers
  // and no address.
  o->Add(Get(L"Rows", [state, range](const Args&, VARIANT* out) {
    PutObject(out, MakeRangeView(state, range, View::kRows, nullptr));
  }));
  o->Add(Get(L"Columns", [state, range](const Args&, VARIANT* out) {
    PutObject(out, MakeRangeView(state, range, View::kColumns, nullptr));
  }));
  // Goes back to counting by cells, whichever view it is asked of.
  o->Add(Get(L"Cells", [state, range](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, range));
  }));
  // For a block of 2 rows and 3 columns the answer is 2 as rows, 3 as columns and 6 as cells.
  o->Add(Get(L"Count", [r, view](const Args&, VARIANT* out) {
    switch (view) {
      case View::kRows:
        return PutLong(out, r->RowCount());
      case View::kColumns:
        return PutLong(out, r->ColumnCount());
      case View::kCells:
        return PutLong(out, r->RowCount() * r->ColumnCount());
    }
  }));
  o->Add(Get(
      L"Item",
      [state, range, view, sheet_rows](const Args& args, VARIANT* out) {
        if (view == View::kRows) {
          Unused(args, {1}, "a column index");
          // The rows of a whole sheet: a text is taken as an address of rows, a number as one row.
          if (sheet_rows) {
            if (args.IsText(0))
              return PutObject(out, MakeRange(state, sheet_rows->Rows(args.Text(0))));
            return PutObject(out, MakeRange(state, sheet_rows->Row(args.Int(0))));
          }
          // Starts at the row's first cell and widens it to the range: in B2:D4, Rows.Item(2)
          // takes B3 and gives B3:D3.
          return PutObject(
              out, MakeRange(state, range->Cell(args.Int(0), 1)->Resize(1, range->ColumnCount())));
        }
        if (view == View::kColumns) {
          Unused(args, {1}, "a column index");
          // The same turned on its side: in B2:D4, Columns.Item(2) takes C2 and gives C2:C4.
          return PutObject(
              out, MakeRange(state, range->Cell(1, args.Int(0))->Resize(range->RowCount(), 1)));
        }
        if (args.Has(1))
          return PutObject(out, MakeRange(state, range->Cell(args.Int(0), args.Int(1))));
        // A single index runs along the rows, counted from 1: in a range 3 columns wide, Item(5)
        // has i = 4, so row 4 / 3 + 1 = 2 and column 4 % 3 + 1 = 2.
        const int i = args.Int(0) - 1;
        const int columns = range->ColumnCount();
        PutObject(out, MakeRange(state, range->Cell(i / columns + 1, i % columns + 1)));
      },
      {L"RowIndex", L"ColumnIndex"}, 1));
  // Written out in full because it is read, written and has a parameter, which no helper above
  // covers.
  o->Add(Member{L"Value",
                kGet | kPut,
                {L"RangeValueDataType"},
                0,
                [r](const Args& args, VARIANT* out) {
                  Unused(args, {0}, "a data type");
                  // The engine answers with a grid or with a single value, and the result follows
                  // it: an array for the one, a plain VARIANT for the other.
                  host::RangeValue value = r->Value();
                  if (auto* grid = std::get_if<host::Grid>(&value)) return PutGrid(out, *grid);
                  PutValue(out, std::get<host::Value>(value));
                },
                [state, r](const Args& args, const VARIANT& v) {
                  Unused(args, {0}, "a data type");
                  PutValueAsTyped(*state, *r, v);
                }});
  o->Add(Get(L"Address",
             [r](const Args& args, VARIANT* out) {
               // Gives the default form of the address; asking for another form is reported
               // instead of being ignored.
               Unused(args, {0, 1, 2, 3, 4}, "arguments");
               PutText(out, r->Address());
             },
             {L"RowAbsolute", L"ColumnAbsolute", L"ReferenceStyle", L"External", L"RelativeTo"}));
  o->Add(Get(L"Offset",
             [state, r](const Args& args, VARIANT* out) {
               // An offset left out counts as 0, so Offset(, 1) moves one column to the right in
               // the same rows.
               PutObject(out, MakeRange(state, r->Offset(args.Has(0) ? args.Int(0) : 0,
                                                         args.Has(1) ? args.Int(1) : 0)));
             },
             {L"RowOffset", L"ColumnOffset"}));
  o->Add(Get(L"Resize",
             [state, r](const Args& args, VARIANT* out) {
               // A size left out keeps the present one, so Resize(1) cuts the range to its first
               // row at full width.
               PutObject(out,
                         MakeRange(state, r->Resize(args.Has(0) ? args.Int(0) : r->RowCount(),
                                                    args.Has(1) ? args.Int(1) : r->ColumnCount())));
             },
             {L"RowSize", L"ColumnSize"}));
  o->Add(Get(L"CurrentRegion", [state, r](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, r->CurrentRegion()));
  }));
  o->Add(Get(
      L"End",
      [state, r](const Args& args, VARIANT* out) {
        const int d = args.Int(0);
        // Checked by hand, because the cast to the enum below would let a number through that is
        // none of its values.
        if (d != -4162 && d != -4121 && d != -4159 && d != -4161) {
          throw HostError(host::ErrorKind::kInvalidArgument, "End: no such direction");
        }
        PutObject(out, MakeRange(state, r->End(static_cast<host::Direction>(d))));
      },
      {L"Direction"}, 1));
  o->Add(Get(L"EntireRow", [state, r](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, r->EntireRow()));
  }));
  o->Add(Call(L"Insert",
              [r](const Args& args, VARIANT*) {
                Unused(args, {1}, "CopyOrigin");
                // No shift given is passed on as such, leaving the choice of direction to the
                // engine.
                if (!args.Has(0)) return r->Insert(std::nullopt);
                const int shift = args.Int(0);
                if (shift != -4121 && shift != -4161) {
                  throw HostError(host::ErrorKind::kInvalidArgument, "Insert: no such shift");
                }
                r->Insert(static_cast<host::Shift>(shift));
              },
              {L"Shift", L"CopyOrigin"}));
  o->Add(Call(L"Delete",
              [r](const Args& args, VARIANT*) {
                Unused(args, {0}, "Shift");
                r->Delete();
              },
              {L"Shift"}));
  o->Add(Call(L"Copy",
              [r](const Args& args, VARIANT*) {
                Unused(args, {0}, "Destination");
                r->Copy();
              },
              {L"Destination"}));
  o->Add(Call(L"PasteSpecial",
              [r](const Args& args, VARIANT*) {
                Unused(args, {1, 2, 3}, "Operation, SkipBlanks or Transpose");
                // Leaving out Paste has the same effect as passing -4104.
                const int paste = args.Has(0) ? args.Int(0) : -4104;
                if (paste != -4104 && paste != -4163 && paste != -4122) {
                  throw NotModelled("PasteSpecial of kind " + std::to_string(paste));
                }
                r->PasteSpecial(static_cast<host::PasteType>(paste));
              },
              {L"Paste", L"Operation", L"SkipBlanks", L"Transpose"}));
  o->Add(Get(L"Borders", [state, range](const Args&, VARIANT* out) {
    auto* borders = new FakeObject(state, "Borders");
    // Captures the shared range and not r, since a Borders object may outlive the Range object it
    // came from.
    borders->Add(PutOnly(L"LineStyle", [range](const Args&, const VARIANT& v) {
      VARIANT style;
      VariantInit(&style);
      if (FAILED(VariantChangeType(&style, const_cast<VARIANT*>(&v), 0, VT_I4))) {
        throw HostError(host::ErrorKind::kTypeMismatch, "LineStyle: not a number");
      }
      if (style.lVal != 1 && style.lVal != -4142) throw NotModelled("this line style");
      range->SetBorderLineStyle(static_cast<host::LineStyle>(style.lVal));
    }));
    PutObject(out, borders);
  }));
  o->Add(PutOnly(L"RowHeight", [r](const Args&, const VARIANT& v) {
    VARIANT height;
    VariantInit(&height);
    if (FAILED(VariantChangeType(&height, const_cast<VARIANT*>(&v), 0, VT_R8))) {
      throw HostError(host::ErrorKind::kTypeMismatch, "RowHeight: not a number");
    }
    r->SetRowHeight(height.dblVal);
  }));
  o->Add(Call(L"Select", [r](const Args&, VARIANT*) { r->Select(); }, {L"Replace"}));
  o->Add(Get(L"Parent", [state, r](const Args&, VARIANT* out) {
    PutObject(out, MakeSheet(state, r->Parent()));
  }));
  // The separate blocks of a pick: only how many there are.
  o->Add(Get(L"Areas", [state, range](const Args&, VARIANT* out) {
    auto* areas = new FakeObject(state, "Areas");
    // The Count lambda uses a plain pointer, so the Areas object has to hold the range itself.
    areas->keep = range;
    areas->Add(Get(L"Count", [r = range.get()](const Args&, VARIANT* count) {
      PutLong(count, r->AreaCount());
    }));
    PutObject(out, areas);
  }));
  return o;
}

// Range.Value put: every text is taken as Excel takes it typed, and what it
// reads as is stored as it is, so that the engine's own typed-input rule does
// not apply a second time.
void PutValueAsTyped(State& state, host::Range& range, const VARIANT& v) {
  auto typed = [&state](const std::string& text) {
    TypedEntry entry = AsTypedIntoExcel(text);
    // The formula is reported, but the call carries on with the entry's value, so the write itself
    // does not fail.
    if (entry.formula) {
      state.Violation("Range.Value: the text \"" + text +
                      "\" is a formula to the host, which this fake cannot compute");
    }
    return std::move(entry.value);
  };
  // In an array the texts are replaced in place by what they read as, while numbers, dates and
  // errors stay as they came.
  if (v.vt & VT_ARRAY) {
    host::Grid grid = GridOf(v);
    for (int row = 1; row <= grid.rows(); ++row) {
      for (int column = 1; column <= grid.columns(); ++column) {
        host::Value& value = grid(row, column);
        if (value.is_text()) value = typed(value.text());
      }
    }
    return range.SetValuesAsIs(grid);
  }
  const host::Value value = ValueOf(v);
  const host::Value stored = value.is_text() ? typed(value.text()) : value;
  // A single value that is no text can go the short way. One that stays a text is spread by hand
  // over a grid of the range's size, since SetValuesAsIs is the way round the engine's own reading
  // of typed text.
  if (!stored.is_text()) return range.SetValue(stored);
  host::Grid filled(range.RowCount(), range.ColumnCount());
  for (int row = 1; row <= filled.rows(); ++row) {
    for (int column = 1; column <= filled.columns(); ++column) filled(row, column) = stored;
  }
  range.SetValuesAsIs(filled);
}

// Makes a new object at each request, so two reads of one range give two objects with references
// of their own.
FakeObject* MakeRange(const StatePtr& state, host::RangePtr range) {
  return MakeRangeView(state, std::move(range), View::kCells, nullptr);
}

// A union of areas, as Range("3:3,5:5,9:9") gives it: the host inserts or
// deletes at every area in one operation and refuses areas that overlap. The
// fake models unions of whole rows only, and inserting at single rows, one
// empty row above each, which is what the sheet's InsertRowsAbove does.
FakeObject* MakeRowUnion(const StatePtr& state, host::SheetPtr sheet, const std::string& address) {
  std::vector<embedded::Area> areas;
  // For "3:3,5:5" the pieces start at 0 and 4, and the next start, 8, lies past the size of 7.
  // Because the size itself still counts, a comma at the end gives ParseArea a last, empty piece
  // instead of being overlooked.
  for (size_t from = 0; from <= address.size();) {
    size_t to = address.find(',', from);
    if (to == std::string::npos) to = address.size();
    const std::optional<embedded::Area> area =
        embedded::ParseArea(std::string_view(address).substr(from, to - from));
    if (!area) {
      throw HostError(host::ErrorKind::kInvalidArgument,
                      "Range: \"" + address + "\" is not an address");
    }
    // Whole rows are recognised by their reaching from the first column to the last.
    if (area->first_column != 1 || area->last_column != embedded::kMaxColumns) {
      throw NotModelled("a union of areas other than whole rows");
    }
    areas.push_back(*area);
    from = to + 1;
  }
  auto* o = new FakeObject(state, "Range");
  // The range field stays unset, so a union passed as an argument where one range is wanted is
  // refused by Args::Range.
  o->keep = sheet;
  o->Add(Get(L"EntireRow", [state, sheet, address](const Args&, VARIANT* out) {
    PutObject(out, MakeRowUnion(state, sheet, address));
  }));
  o->Add(Call(L"Insert",
              [state, sheet, areas](const Args& args, VARIANT*) {
                Unused(args, {1}, "CopyOrigin");
                // The shift is checked but not passed on, since whole rows have but one way to
                // move.
                if (args.Has(0) && args.Int(0) != -4121 && args.Int(0) != -4161) {
                  throw HostError(host::ErrorKind::kInvalidArgument, "Insert: no such shift");
                }
                // Copied cells go into one area only.
                if (state->host.copy_mode()) {
                  throw HostError(host::ErrorKind::kInvalidArgument,
                                  "Insert: copied cells cannot go into several areas");
                }
                // The rows are gathered and checked before the sheet is touched, so an area of
                // several rows stops the call with nothing inserted.
                std::vector<int> rows;
                for (const embedded::Area& area : areas) {
                  if (area.first_row != area.last_row) {
                    throw NotModelled("Insert at a union with an area of several rows");
                  }
                  rows.push_back(area.first_row);
                }
                sheet->InsertRowsAbove(rows);
              },
              {L"Shift", L"CopyOrigin"}));
  o->Add(Call(L"Delete",
              [sheet, areas](const Args& args, VARIANT*) {
                Unused(args, {0}, "Shift");
                // Spells the areas out row by row: "3:4,7:7" becomes 3, 4 and 7, handed over in
                // one call.
                std::vector<int> rows;
                for (const embedded::Area& area : areas) {
                  for (int r = area.first_row; r <= area.last_row; ++r) rows.push_back(r);
                }
                sheet->DeleteRows(rows);  // refuses a row listed twice: areas that overlap
              },
              {L"Shift"}));
  return o;
}

FakeObject* MakeSheet(const StatePtr& state, host::SheetPtr sheet) {
  host::Sheet* s = sheet.get();
  // A chart sheet has no cells, and so none of the cell members.
  bool chart = false;
  try {
    // The range is dropped; what matters is whether asking for it throws kUnsupported, which is
    // taken as the sign of a chart sheet.
    s->AllCells();
  } catch (const HostError& error) {
    if (error.kind() != host::ErrorKind::kUnsupported) throw;
    chart = true;
  }
  auto* o = new FakeObject(state, chart ? "Chart" : "Worksheet");
  o->sheet = sheet;
  o->Add(Property(
      L"Name", [s](const Args&, VARIANT* out) { PutText(out, s->Name()); },
      [s](const Args&, const VARIANT& v) {
        // A number is not converted to a name: the value has to arrive as a text.
        if (v.vt != VT_BSTR) throw HostError(host::ErrorKind::kTypeMismatch, "Name: not a text");
        s->SetName(Utf8(v.bstrVal));
      }));
  o->Add(Call(L"Copy",
              [s](const Args& args, VARIANT*) {
                Unused(args, {0}, "Before");
                // Leaving out After would mean a copy into a workbook of its own, which has no
                // counterpart here.
                if (!args.Has(1)) throw NotModelled("Copy into a new workbook");
                s->Copy(*args.Sheet(1));
              },
              {L"Before", L"After"}));
  o->Add(Call(L"Activate", [s](const Args&, VARIANT*) { s->Activate(); }));
  o->Add(Call(L"Select",
              [s](const Args& args, VARIANT*) {
                if (args.Has(0) && !args.Bool(0)) throw NotModelled("Select with Replace False");
                s->Select();
              },
              {L"Replace"}));
  // The members added so far are those a chart sheet shares. Asked for one of the rest, it answers
  // that the name is unknown.
  if (chart) return o;
  o->Add(Get(L"UsedRange", [state, s](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, s->UsedRange()));
  }));
  o->Add(Get(L"Cells", [state, s](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, s->AllCells()));
  }));
  o->Add(Get(
      L"Range",
      [state, s, sheet](const Args& args, VARIANT* out) {
        // A text is an address; otherwise two Range objects are expected as opposite corners. The
        // length is checked before the text is parsed or split.
        if (args.IsText(0)) {
          Unused(args, {1}, "two addresses");
          const std::string address = args.Text(0);
          if (address.size() > kMaxAddressLength) {
            throw HostError(host::ErrorKind::kInvalidArgument,
                            "Range: an address of more than 255 characters");
          }
          // A comma means several areas, which are handled by an object of its own kind with far
          // fewer members.
          if (address.find(',') != std::string::npos) {
            return PutObject(out, MakeRowUnion(state, sheet, address));
          }
          return PutObject(out, MakeRange(state, s->RangeAt(address)));
        }
        if (!args.Has(1)) throw NotModelled("Range of one range object");
        PutObject(out, MakeRange(state, s->RangeBetween(*args.Range(0), *args.Range(1))));
      },
      {L"Cell1", L"Cell2"}, 1));
  o->Add(Get(L"Rows", [state, sheet](const Args&, VARIANT* out) {
    // The sheet is passed along so that Rows.Item takes an address as well as a number; Columns
    // below gets none and takes numbers.
    PutObject(out, MakeRangeView(state, sheet->AllCells(), View::kRows, sheet));
  }));
  o->Add(Get(L"Columns", [state, sheet](const Args&, VARIANT* out) {
    PutObject(out, MakeRangeView(state, sheet->AllCells(), View::kColumns, nullptr));
  }));
  return o;
}

// "[Sheet1, 汇总]": the names of a collection's sheets, for the print record.
std::string NamesOf(host::Sheets& sheets) {
  std::string names = "[";
  for (int i = 1; i <= sheets.Count(); ++i) {
    if (i > 1) names += ", ";
    names += sheets.Item(i)->Name();
  }
  return names + "]";
}

// " Copies=2 Collate=True": the named arguments of a print call that were
// passed, as texts.
std::string PrintArguments(const Args& args) {
  std::string given;
  // The numbers are places in the parameter lists of both PrintOut members, which must agree here.
  // The record lists them in this order, whatever order the caller used.
  const std::pair<size_t, const char*> named[] = {{2, "Copies"}, {6, "Collate"}, {3, "Preview"}};
  for (const auto& [position, name] : named) {
    if (!args.Has(position)) continue;
    // Truth values are spelled out by hand, because the plain conversion to text would give "-1"
    // and "0".
    const VARIANT& v = args.At(position);
    const std::string text =
        v.vt == VT_BOOL ? (v.boolVal != VARIANT_FALSE ? "True" : "False") : args.Text(position);
    given += std::string(" ") + name + "=" + text;
  }
  return given;
}

// book is what makes Item accept an array. Of the callers only Workbook.Sheets passes one;
// elsewhere it is null and an array is reported as not modelled.
FakeObject* MakeSheets(const StatePtr& state, host::SheetsPtr sheets, host::WorkbookPtr book) {
  auto* o = new FakeObject(state, "Sheets");
  o->keep = sheets;
  host::Sheets* s = sheets.get();
  o->Add(Get(L"Count", [s](const Args&, VARIANT* out) { PutLong(out, s->Count()); }));
  o->Add(Get(
      L"Item",
      [state, s, book](const Args& args, VARIANT* out) {
        const VARIANT& index = args.At(0);
        if (index.vt == (VT_ARRAY | VT_VARIANT)) {
          if (!book) throw NotModelled("Item with an array on this collection");
          std::vector<host::SheetKey> keys;
          // The grid gives the number of elements and their numeric values; the loop below reads
          // the array again for the type of each.
          const host::Grid list = GridOf(index);
          if (list.rows() != 1) throw NotModelled("Item with a two-dimensional array");
          // Names as texts, positions as numbers; the array's own VARIANT types decide.
          LONG low = 0;
          SafeArrayGetLBound(index.parray, 1, &low);
          for (int c = 1; c <= list.columns(); ++c) {
            VARIANT element;
            VariantInit(&element);
            LONG at = low + c - 1;
            SafeArrayGetElement(index.parray, &at, &element);
            // A text is a name even if it looks like a number: the array {"2024", 2} asks for the
            // sheet called 2024 and for the second sheet.
            if (element.vt == VT_BSTR) {
              keys.emplace_back(Utf8(element.bstrVal));
            } else {
              keys.emplace_back(static_cast<int>(list(1, c).number()));
            }
            VariantClear(&element);
          }
          return PutObject(out, MakeSheets(state, book->SheetGroup(keys), nullptr));
        }
        if (index.vt == VT_BSTR) {
          // The lookup runs inside ItemOf, so a sheet that does not exist is answered with
          // DISP_E_BADINDEX.
          return PutObject(out, MakeSheet(state, ItemOf([&] { return s->Item(args.Text(0)); })));
        }
        PutObject(out, MakeSheet(state, ItemOf([&] { return s->Item(args.Int(0)); })));
      },
      {L"Index"}, 1));
  o->Add(Call(L"Add",
              [state, s](const Args& args, VARIANT* out) {
                Unused(args, {0, 2, 3}, "Before, Count or Type");
                if (!args.Has(1)) throw NotModelled("Add without After");
                PutObject(out, MakeSheet(state, s->Add(*args.Sheet(1))));
              },
              {L"Before", L"After", L"Count", L"Type"}));
  o->Add(Call(L"Select",
              [state, s](const Args& args, VARIANT*) {
                if (args.Has(0) && !args.Bool(0)) throw NotModelled("Select with Replace False");
                // Recorded before the engine is asked, so the record shows the attempt even if
                // selecting fails.
                state->print_calls.push_back("Sheets.Select " + NamesOf(*s));
                s->Select();
              },
              {L"Replace"}));
  o->Add(Call(L"PrintOut",
              [state, s](const Args& args, VARIANT*) {
                // Preview, number 3, is refused here, whereas Workbook.PrintOut accepts it.
                Unused(args, {0, 1, 3, 4, 5, 7, 8}, "arguments other than Copies and Collate");
                state->print_calls.push_back("Sheets.PrintOut " + NamesOf(*s) +
                                             PrintArguments(args));
                // Without arguments this prints one collated copy.
                s->PrintOut(args.Has(2) ? args.Int(2) : 1, args.Has(6) ? args.Bool(6) : true);
              },
              {L"From", L"To", L"Copies", L"Preview", L"ActivePrinter", L"PrintToFile", L"Collate",
               L"PrToFileName", L"IgnorePrintAreas"}));
  o->Add(Call(L"PrintPreview",
              [state, s](const Args& args, VARIANT*) {
                Unused(args, {0}, "EnableChanges");
                state->print_calls.push_back("Sheets.PrintPreview " + NamesOf(*s));
                s->PrintPreview();
              },
              {L"EnableChanges"}));
  return o;
}

FakeObject* MakeWorkbook(const StatePtr& state, host::WorkbookPtr book) {
  auto* o = new FakeObject(state, "Workbook");
  o->keep = book;
  host::Workbook* b = book.get();
  o->Add(Get(L"Name", [b](const Args&, VARIANT* out) { PutText(out, b->Name()); }));
  o->Add(Get(L"FullName", [b](const Args&, VARIANT* out) { PutText(out, b->FullName()); }));
  o->Add(Get(L"Path", [b](const Args&, VARIANT* out) { PutText(out, b->Path()); }));
  o->Add(Call(L"Activate", [state, b](const Args&, VARIANT*) {
    state->print_calls.push_back("Workbook.Activate " + b->Name());
    b->Activate();
  }));
  o->Add(Call(
      L"SaveCopyAs", [b](const Args& args, VARIANT*) { b->SaveCopyAs(args.Text(0)); },
      {L"Filename"}, 1));
  o->Add(Call(L"Close",
              [state, b](const Args& args, VARIANT*) {
                Unused(args, {1, 2}, "Filename or RouteWorkbook");
                // The record tells three cases apart: SaveChanges left out, True and False.
                state->print_calls.push_back(
                    "Workbook.Close " + b->Name() +
                    (args.Has(0) ? std::string(" SaveChanges=") + (args.Bool(0) ? "True" : "False")
                                 : std::string()));
                // When SaveChanges is left out the engine gets no value, which is not the same as
                // False.
                b->Close(args.Has(0) ? std::optional<bool>(args.Bool(0)) : std::nullopt);
              },
              {L"SaveChanges", L"Filename", L"RouteWorkbook"}));
  o->Add(
      Call(L"PrintOut",
           [state, b](const Args& args, VARIANT*) {
             Unused(args, {0, 1, 4, 5, 7, 8}, "arguments other than Copies, Preview and Collate");
             state->print_calls.push_back("Workbook.PrintOut " + b->Name() + PrintArguments(args));
             // Only the arguments given are set; the rest keep the defaults of PrintOptions.
             host::PrintOptions options;
             if (args.Has(2)) options.copies = args.Int(2);
             if (args.Has(6)) options.collate = args.Bool(6);
             if (args.Has(3)) options.preview = args.Bool(3);
             b->PrintOut(options);
           },
           {L"From", L"To", L"Copies", L"Preview", L"ActivePrinter", L"PrintToFile", L"Collate",
            L"PrToFileName", L"IgnorePrintAreas"}));
  o->Add(Get(L"Sheets", [state, book](const Args&, VARIANT* out) {
    // Passes the book, so that several sheets can be picked at once with an array; Worksheets
    // below does not.
    PutObject(out, MakeSheets(state, book->Sheets(), book));
  }));
  o->Add(Get(L"Worksheets", [state, book](const Args&, VARIANT* out) {
    PutObject(out, MakeSheets(state, book->Worksheets(), nullptr));
  }));
  return o;
}

FakeObject* MakeWorkbooks(const StatePtr& state, host::WorkbooksPtr books) {
  auto* o = new FakeObject(state, "Workbooks");
  o->keep = books;
  host::Workbooks* w = books.get();
  o->Add(Get(L"Count", [w](const Args&, VARIANT* out) { PutLong(out, w->Count()); }));
  o->Add(Get(
      L"Item",
      [state, w](const Args& args, VARIANT* out) {
        if (!args.IsText(0)) {
          return PutObject(out, MakeWorkbook(state, ItemOf([&] { return w->Item(args.Int(0)); })));
        }
        const std::string name = args.Text(0);
        // Names are compared here, ignoring case, and the first match wins. The miss is thrown
        // with DISP_E_BADINDEX directly, just as ItemOf would do.
        for (int i = 1; i <= w->Count(); ++i) {
          auto book = w->Item(i);
          if (SameText(book->Name(), name)) return PutObject(out, MakeWorkbook(state, book));
        }
        throw HostError(host::ErrorKind::kNotFound, "no open workbook is named " + name,
                        static_cast<std::int32_t>(DISP_E_BADINDEX));
      },
      {L"Index"}, 1));
  o->Add(Call(
      L"Open",
      [state, w](const Args& args, VARIANT* out) {
        // Positions 2 to 14 are the parameters after UpdateLinks; one of them given is reported
        // instead of being passed over.
        for (size_t p = 2; p < 15; ++p) {
          if (args.Has(p)) throw NotModelled("Open with more than Filename and UpdateLinks");
        }
        const std::string path = args.Text(0);
        std::string call = "Workbooks.Open " + path;
        // Leaving out UpdateLinks is kept apart from passing a number, both in the record and in
        // the call to the engine.
        if (!args.Has(1)) {
          state->print_calls.push_back(call);
          return PutObject(out, MakeWorkbook(state, w->Open(path)));
        }
        const int update_links = args.Int(1);
        state->print_calls.push_back(call + " UpdateLinks=" + std::to_string(update_links));
        PutObject(out, MakeWorkbook(state, w->Open(path, update_links)));
      },
      {L"Filename", L"UpdateLinks", L"ReadOnly", L"Format", L"Password", L"WriteResPassword",
       L"IgnoreReadOnlyRecommended", L"Origin", L"Delimiter", L"Editable", L"Notify", L"Converter",
       L"AddToMru", L"Local", L"CorruptLoad"},
      1));
  return o;
}

FakeObject* MakeWindow(const StatePtr& state, host::WindowPtr window) {
  auto* o = new FakeObject(state, "Window");
  o->Add(Get(L"SelectedSheets", [state, window](const Args&, VARIANT* out) {
    PutObject(out, MakeSheets(state, window->SelectedSheets(), nullptr));
  }));
  return o;
}

FakeObject* MakeWorksheetFunction(const StatePtr& state, host::Application* app) {
  auto* o = new FakeObject(state, "WorksheetFunction");
  o->Add(Call(
      L"IsNumber",
      [app](const Args& args, VARIANT* out) { PutBool(out, app->IsNumber(args.Value(0))); },
      {L"Arg1"}, 1));
  o->Add(Call(
      L"Transpose",
      [app](const Args& args, VARIANT* out) {
        // A column of 3 cells turns into one row and returns as a one-dimensional array of 3; a
        // row of 3 turns into a two-dimensional array of 3 rows by 1.
        const host::Grid result = app->Transpose(GridOf(args.At(0)));
        // A single row comes back as a one-dimensional array, as the host gives it.
        if (result.rows() == 1) return PutRow(out, result);
        PutGrid(out, result);
      },
      {L"Arg1"}, 1));
  o->Add(Call(
      L"Index",
      [app](const Args& args, VARIANT* out) {
        Unused(args, {3}, "an area number");
        const double row = args.Double(1);
        const double column = args.Has(2) ? args.Double(2) : 0;
        const host::Grid result = app->Index(GridOf(args.At(0)), row, column);
        // 0 stands for a whole line: row 2 with column 3 gives one plain value, row 2 with column
        // 0 gives that row in one dimension, and row 0 with column 3 gives the column in two.
        if (row != 0 && column != 0) return PutValue(out, result(1, 1));
        if (column == 0) return PutRow(out, result);  // a whole row: one dimension
        PutGrid(out, result);
      },
      {L"Arg1", L"Arg2", L"Arg3", L"Arg4"}, 2));
  return o;
}

FakeObject* MakeFileDialog(const StatePtr& state, host::Application* app) {
  auto* o = new FakeObject(state, "FileDialog");
  // Shared by the two members below, so that what Show picks is there for SelectedItems to read.
  auto chosen = std::make_shared<std::vector<std::string>>();
  o->Add(Call(L"Show", [app, chosen](const Args&, VARIANT* out) {
    // Emptied first, so a cancelled dialog does not leave the folder of an earlier one standing.
    chosen->clear();
    if (auto folder = app->PickFolder()) chosen->push_back(*folder);
    // Answers -1 for a choice and 0 for a cancelled dialog.
    PutLong(out, chosen->empty() ? 0 : -1);
  }));
  o->Add(Get(L"SelectedItems", [state, chosen](const Args&, VARIANT* out) {
    auto* items = new FakeObject(state, "FileDialogSelectedItems");
    // A copy, so the object keeps the choice it was made with even if Show runs again.
    const std::vector<std::string> list = *chosen;
    items->Add(Get(L"Count",
                   [list](const Args&, VARIANT* r) { PutLong(r, static_cast<int>(list.size())); }));
    items->Add(Get(
        L"Item",
        [list](const Args& args, VARIANT* r) {
          const int i = args.Int(0);
          if (i < 1 || i > static_cast<int>(list.size())) {
            throw HostError(host::ErrorKind::kNotFound, "SelectedItems: no such item");
          }
          PutText(r, list[static_cast<size_t>(i - 1)]);
        },
        {L"Index"}, 1));
    PutObject(out, items);
  }));
  return o;
}

// --- The command bars ---------------------------------------------------------------------

using BarPtr = std::shared_ptr<State::Bar>;

// Returns null when no bar has the name; callers decide whether that is an error.
std::shared_ptr<State::Bar> FindBar(State& state, const std::string& name) {
  for (const auto& bar : state.bars) {
    if (SameText(bar->data.name, name)) return bar;
  }
  return nullptr;
}

// PutObject gives a reference away, and the bar keeps its own, so a stored button needs one more
// before it is handed out.
FakeObject* Referenced(FakeObject* object) {
  object->AddRef();
  return object;
}

// For the value of a put, which reaches the write function as a VARIANT and not as a slot of Args.
int IntOf(const VARIANT& v, const char* what) {
  VARIANT n;
  VariantInit(&n);
  if (FAILED(VariantChangeType(&n, const_cast<VARIANT*>(&v), 0, VT_I4))) {
    throw HostError(host::ErrorKind::kTypeMismatch, std::string(what) + ": not a number");
  }
  return n.lVal;
}

// Strict where IntOf converts: a number put as a caption or a tag is refused.
std::string TextOf(const VARIANT& v, const char* what) {
  if (v.vt != VT_BSTR)
    throw HostError(host::ErrorKind::kTypeMismatch, std::string(what) + ": not a text");
  return Utf8(v.bstrVal);
}

FakeObject* MakeButton(const StatePtr& state, const BarPtr& bar, size_t index) {
  auto* o = new FakeObject(state, "CommandBarButton");
  // Weak, because the bar holds its buttons: a strong pointer back would keep both alive for good.
  std::weak_ptr<State::Bar> weak = bar;
  // The button's state while its bar exists; a deleted bar's buttons fail.
  auto button = [weak, index]() -> ButtonState& {
    // Looked up afresh at each use, so a button still held after its bar was deleted fails with an
    // error. The index stays right because buttons are added at the end and go with their bar.
    auto b = weak.lock();
    if (!b || index >= b->data.buttons.size()) {
      throw HostError(host::ErrorKind::kNoObject, "the button was deleted");
    }
    return b->data.buttons[index];
  };
  o->Add(Property(
      L"FaceId", [button](const Args&, VARIANT* out) { PutLong(out, button().face_id); },
      [button](const Args&, const VARIANT& v) { button().face_id = IntOf(v, "FaceId"); }));
  o->Add(Property(
      L"Caption", [button](const Args&, VARIANT* out) { PutText(out, button().caption); },
      [button](const Args&, const VARIANT& v) { button().caption = TextOf(v, "Caption"); }));
  o->Add(Property(
      L"TooltipText", [button](const Args&, VARIANT* out) { PutText(out, button().tooltip); },
      [button](const Args&, const VARIANT& v) { button().tooltip = TextOf(v, "TooltipText"); }));
  o->Add(Property(
      L"Style", [button](const Args&, VARIANT* out) { PutLong(out, button().style); },
      [button](const Args&, const VARIANT& v) { button().style = IntOf(v, "Style"); }));
  o->Add(Property(
      L"Tag", [button](const Args&, VARIANT* out) { PutText(out, button().tag); },
      [button](const Args&, const VARIANT& v) { button().tag = TextOf(v, "Tag"); }));
  o->EnableClickEvents(&bar->data, index);
  return o;
}

FakeObject* MakeBar(const StatePtr& state, const BarPtr& bar);

FakeObject* MakeControls(const StatePtr& state, const BarPtr& bar) {
  auto* o = new FakeObject(state, "CommandBarControls");
  std::weak_ptr<State::Bar> weak = bar;
  // Gives the bar for the length of one member's call, or fails if it has been deleted since this
  // object was made.
  auto live = [weak]() {
    auto b = weak.lock();
    if (!b) throw HostError(host::ErrorKind::kNoObject, "the command bar was deleted");
    return b;
  };
  o->Add(Get(L"Count", [live](const Args&, VARIANT* out) {
    PutLong(out, static_cast<int>(live()->buttons.size()));
  }));
  o->Add(Call(L"Add",
              [state, live](const Args& args, VARIANT* out) {
                for (size_t p = 0; p < 5; ++p) {
                  if (args.Has(p)) throw NotModelled("Controls.Add with arguments");
                }
                auto b = live();
                // The button's data is added first, and the index is taken before the button joins
                // the second list, so both entries get the same place. The bar keeps the first
                // reference, and the caller gets another.
                b->data.buttons.emplace_back();
                b->buttons.push_back(MakeButton(state, b, b->buttons.size()));
                PutObject(out, Referenced(b->buttons.back()));
              },
              {L"Type", L"Id", L"Parameter", L"Before", L"Temporary"}));
  o->Add(Get(
      L"Item",
      [live](const Args& args, VARIANT* out) {
        auto b = live();
        const int i = args.Int(0);
        if (i < 1 || i > static_cast<int>(b->buttons.size())) {
          throw HostError(host::ErrorKind::kNotFound, "Controls: no such control");
        }
        PutObject(out, Referenced(b->buttons[static_cast<size_t>(i - 1)]));
      },
      {L"Index"}, 1));
  return o;
}

// Sinks are cut off before the references go, because the add-in may still hold a button, whose
// connection point must not write into the dropped bar.
void DropBar(State& state, const BarPtr& bar) {
  for (FakeObject* button : bar->buttons) {
    button->DisconnectAll();
    button->Release();
  }
  bar->buttons.clear();
  // Takes away the lasting owner of the bar, after which the weak pointers in CommandBar, Controls
  // and button objects find nothing.
  std::erase(state.bars, bar);
}

FakeObject* MakeBar(const StatePtr& state, const BarPtr& bar) {
  auto* o = new FakeObject(state, "CommandBar");
  std::weak_ptr<State::Bar> weak = bar;
  auto live = [weak]() {
    auto b = weak.lock();
    if (!b) throw HostError(host::ErrorKind::kNoObject, "the command bar was deleted");
    return b;
  };
  o->Add(Get(L"Name", [live](const Args&, VARIANT* out) { PutText(out, live()->data.name); }));
  o->Add(Call(L"Reset", [live](const Args&, VARIANT*) {
    auto b = live();
    // Resetting works on built-in bars and deleting on the others, so no bar takes both. The
    // number of resets is kept for tests to read.
    if (!b->data.built_in) throw HostError(host::ErrorKind::kHost, "only built-in bars reset");
    ++b->data.resets;
    b->data.customised = false;
  }));
  o->Add(Call(L"Delete", [state, live](const Args&, VARIANT*) {
    auto b = live();
    if (b->data.built_in) throw HostError(host::ErrorKind::kHost, "built-in bars stay");
    DropBar(*state, b);
  }));
  o->Add(Get(L"Controls", [state, live](const Args&, VARIANT* out) {
    PutObject(out, MakeControls(state, live()));
  }));
  o->Add(Property(
      L"Visible", [live](const Args&, VARIANT* out) { PutBool(out, live()->data.visible); },
      [live](const Args&, const VARIANT& v) { live()->data.visible = TruthOf(v); }));
  o->Add(
      Get(L"Position", [live](const Args&, VARIANT* out) { PutLong(out, live()->data.position); }));
  return o;
}

FakeObject* MakeCommandBars(const StatePtr& state) {
  auto* o = new FakeObject(state, "CommandBars");
  State* s = state.get();
  o->Add(Get(L"Count",
             [s](const Args&, VARIANT* out) { PutLong(out, static_cast<int>(s->bars.size())); }));
  o->Add(Get(
      L"Item",
      [state, s](const Args& args, VARIANT* out) {
        if (!args.IsText(0)) {
          const int i = args.Int(0);
          if (i < 1 || i > static_cast<int>(s->bars.size())) {
            throw HostError(host::ErrorKind::kNotFound, "CommandBars: no such bar");
          }
          return PutObject(out, MakeBar(state, s->bars[static_cast<size_t>(i - 1)]));
        }
        const std::string name = args.Text(0);
        auto bar = FindBar(*s, name);
        if (!bar) throw HostError(host::ErrorKind::kNotFound, "no command bar is named " + name);
        PutObject(out, MakeBar(state, bar));
      },
      {L"Index"}, 1));
  o->Add(Call(L"Add",
              [state, s](const Args& args, VARIANT* out) {
                Unused(args, {2}, "MenuBar");
                // Unnamed bars share one name, so a second Add without a name is refused while the
                // first such bar exists.
                const std::string name = args.Has(0) ? args.Text(0) : "Custom";
                if (FindBar(*s, name)) {
                  throw HostError(host::ErrorKind::kInvalidArgument,
                                  "a command bar is named " + name);
                }
                auto bar = std::make_shared<State::Bar>();
                bar->data.name = name;
                bar->data.position = args.Has(1) ? args.Int(1) : 0;
                bar->data.temporary = args.Has(3) && args.Bool(3);
                // Goes into the list before the object is made, since the object refers to it
                // weakly and the list is what keeps it.
                s->bars.push_back(bar);
                PutObject(out, MakeBar(state, bar));
              },
              {L"Name", L"Position", L"MenuBar", L"Temporary"}));
  return o;
}

// Builds the root object, from which the add-in reaches the others. Plain pointers to the engine
// and its application are good here, because the object holds the State that owns both.
FakeObject* MakeApplication(const StatePtr& state) {
  auto* o = new FakeObject(state, "Application");
  embedded::EmbeddedHost* engine = &state->host;
  host::Application* app = state->app.get();
  o->Add(Get(L"ActiveWorkbook", [state, app](const Args&, VARIANT* out) {
    // With no workbook open the answer is Nothing and not an error; the members wrapped like this
    // are the ones that have such a state.
    OrNothing(out, [&] { return MakeWorkbook(state, app->ActiveWorkbook()); });
  }));
  o->Add(Get(L"ActiveSheet", [state, app](const Args&, VARIANT* out) {
    OrNothing(out, [&] { return MakeSheet(state, app->ActiveSheet()); });
  }));
  o->Add(Get(L"ActiveCell", [state, app](const Args&, VARIANT* out) {
    OrNothing(out, [&] { return MakeRange(state, app->ActiveCell()); });
  }));
  o->Add(Get(L"ActiveWindow", [state, app](const Args&, VARIANT* out) {
    OrNothing(out, [&] { return MakeWindow(state, app->ActiveWindow()); });
  }));
  o->Add(Get(L"Selection", [state, app](const Args&, VARIANT* out) {
    OrNothing(out, [&] { return MakeRange(state, app->Selection()); });
  }));
  o->Add(Get(L"Cells", [state, app](const Args&, VARIANT* out) {
    PutObject(out, MakeRange(state, app->AllCells()));
  }));
  o->Add(Get(L"Rows", [state, app](const Args&, VARIANT* out) {
    // The sheet goes along with its cells, so Application.Rows takes an address just as
    // Worksheet.Rows does.
    host::SheetPtr sheet = app->ActiveSheet();
    PutObject(out, MakeRangeView(state, sheet->AllCells(), View::kRows, sheet));
  }));
  o->Add(Get(L"Worksheets", [state, app](const Args&, VARIANT* out) {
    PutObject(out, MakeSheets(state, app->Worksheets(), nullptr));
  }));
  o->Add(Get(L"Workbooks", [state, app](const Args&, VARIANT* out) {
    PutObject(out, MakeWorkbooks(state, app->Workbooks()));
  }));
  o->Add(Get(L"Version", [app](const Args&, VARIANT* out) { PutText(out, app->Version()); }));
  o->Add(Property(
      L"ScreenUpdating",
      [engine](const Args&, VARIANT* out) { PutBool(out, engine->screen_updating()); },
      [app](const Args&, const VARIANT& v) { app->SetScreenUpdating(TruthOf(v)); }));
  o->Add(Property(
      L"Visible", [engine](const Args&, VARIANT* out) { PutBool(out, engine->visible()); },
      [state, app](const Args&, const VARIANT& v) {
        const bool visible = TruthOf(v);
        state->print_calls.push_back(std::string("Application.Visible=") +
                                     (visible ? "True" : "False"));
        app->SetVisible(visible);
      }));
  // A Long, as the host gives it in both widths: window handles carry 32 bits.
  o->Add(Get(L"Hwnd", [state](const Args&, VARIANT* out) {
    PutLong(out, static_cast<int>(reinterpret_cast<LONG_PTR>(state->MainWindow())));
  }));
  // False when no cells are copied, else xlCopy (1); False ends copy mode.
  o->Add(Property(
      L"CutCopyMode",
      [engine](const Args&, VARIANT* out) {
        if (engine->copy_mode()) return PutLong(out, 1);
        PutBool(out, false);
      },
      [engine](const Args&, const VARIANT& v) {
        // Setting it to False ends copy mode; True has no meaning in this model and is reported.
        if (TruthOf(v)) throw NotModelled("CutCopyMode put other than False");
        engine->EndCopyMode();
      }));
  {
    std::vector<std::wstring> params;
    // All thirty parameters are declared, so that a call with more than two ranges is reported as
    // not modelled and not as a wrong number of arguments.
    for (int i = 1; i <= 30; ++i) params.push_back(L"Arg" + std::to_wstring(i));
    o->Add(Call(
        L"Intersect",
        [state, app](const Args& args, VARIANT* out) {
          for (size_t p = 2; p < 30; ++p) {
            if (args.Has(p)) throw NotModelled("Intersect of more than two ranges");
          }
          const host::RangePtr first = args.Range(0);
          const host::RangePtr second = args.Range(1);
          // A null result can mean two things. Intersecting the whole first sheet with the second
          // range tells them apart: null again means that the second range lies elsewhere.
          host::RangePtr common = app->Intersect(*first, *second);
          // Nothing in common on one sheet gives Nothing; ranges of two
          // sheets make the host's Intersect fail.
          if (!common && !app->Intersect(*first->Parent()->AllCells(), *second)) {
            throw HostError(host::ErrorKind::kInvalidArgument,
                            "Intersect: the ranges lie on different sheets");
          }
          if (!common) return PutNothing(out);
          PutObject(out, MakeRange(state, common));
        },
        params, 2));
  }
  o->Add(Get(L"WorksheetFunction", [state, app](const Args&, VARIANT* out) {
    PutObject(out, MakeWorksheetFunction(state, app));
  }));
  o->Add(Call(
      L"InputBox",
      [state, app](const Args& args, VARIANT* out) {
        Unused(args, {3, 4, 5, 6}, "Left, Top, HelpFile or HelpContextID");
        // Only the arguments given are filled in, so the defaults of InputBoxRequest stand for the
        // rest.
        host::InputBoxRequest request;
        request.prompt = args.Text(0);
        if (args.Has(1)) request.title = args.Text(1);
        if (args.Has(2)) request.default_value = args.Value(2);
        if (args.Has(7)) request.type = args.Int(7);
        const host::InputAnswer answer = app->InputBox(request);
        // The kind of answer decides the type of the result; what is neither a truth value, a
        // number nor a text must be a range.
        if (auto* b = std::get_if<bool>(&answer)) return PutBool(out, *b);
        if (auto* n = std::get_if<double>(&answer)) return PutNumber(out, *n);
        if (auto* t = std::get_if<std::string>(&answer)) return PutText(out, *t);
        PutObject(out, MakeRange(state, std::get<host::RangePtr>(answer)));
      },
      {L"Prompt", L"Title", L"Default", L"Left", L"Top", L"HelpFile", L"HelpContextID", L"Type"},
      1));
  o->Add(Call(L"GetOpenFilename",
              [app](const Args& args, VARIANT* out) {
                Unused(args, {1, 3}, "FilterIndex or ButtonText");
                host::OpenFileRequest request;
                if (args.Has(0)) request.filter = args.Text(0);
                if (args.Has(2)) request.title = args.Text(2);
                request.multi_select = args.Has(4) && args.Bool(4);
                const auto paths = app->GetOpenFilename(request);
                // Cancelling gives the truth value False where a path or an array was expected, so
                // callers have to look at the type.
                if (!paths) return PutBool(out, false);
                if (!request.multi_select)
                  return PutText(out, paths->empty() ? "" : paths->front());
                // With MultiSelect the paths come as a one-dimensional array from 1, even when a
                // single file was picked.
                host::Grid row(1, static_cast<int>(paths->size()));
                for (size_t i = 0; i < paths->size(); ++i)
                  row(1, static_cast<int>(i + 1)) = (*paths)[i];
                PutRow(out, row);
              },
              {L"FileFilter", L"FilterIndex", L"Title", L"ButtonText", L"MultiSelect"}));
  o->Add(Get(
      L"FileDialog",
      [state, app](const Args& args, VARIANT* out) {
        if (args.Int(0) != 4) throw NotModelled("a file dialog other than the folder picker");
        PutObject(out, MakeFileDialog(state, app));
      },
      {L"fileDialogType"}, 1));
  o->Add(Get(L"CommandBars",
             [state](const Args&, VARIANT* out) { PutObject(out, MakeCommandBars(state)); }));
  return o;
}

// --- The host's window ---------------------------------------------------------

constexpr UINT kRunAction = WM_APP + 1;
constexpr wchar_t kWindowClass[] = L"TallyweaveFakeHostWindow";

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kRunAction) return DefWindowProcW(window, message, wparam, lparam);
  // The pointer is stored just after the window has been made; messages that arrive during
  // creation are handled by the line above.
  auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr || state->actions.empty()) return 0;
  // Taken off first: the action may pump messages itself.
  std::function<void()> action = std::move(state->actions.front());
  state->actions.pop_front();
  action();
  return 0;
}

constexpr wchar_t kMainWindowClass[] = L"TallyweaveFakeHostMain";

// The host's main window: top-level, hidden, with the host's title; what the
// add-in's dialogs belong to. Null without a display.
HWND MakeMainWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kMainWindowClass;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  RegisterClassW(&window_class);  // fails harmlessly when an earlier host registered it
  HWND window = CreateWindowExW(0, kMainWindowClass, L"Microsoft Excel", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // A failure is passed on as null, unlike in MakeHostWindow, where it is an error.
  return window;
}

// A message-only window: it takes posted messages and shows nothing.
HWND MakeHostWindow(State& state) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = HostWindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  RegisterClassW(&window_class);  // fails harmlessly when an earlier host registered it
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // Without this window posted actions would not run, so the fake refuses to start.
  if (window == nullptr) throw std::runtime_error("the fake host's window cannot be made");
  // The window holds a bare pointer, so it has to be destroyed while State still exists.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  return window;
}

}  // namespace

// --- FakeExcel -----------------------------------------------------------------------------

FakeExcel::FakeExcel(const std::string& version, std::shared_ptr<embedded::Store> store)
    : state_(std::make_shared<State>(version, std::move(store))) {
  // Two built-in bars are there from the start, in this order: the menu bar is
  // CommandBars.Item(1), Standard is Item(2).
  auto menu = std::make_shared<State::Bar>();
  menu->data.name = "Worksheet Menu Bar";
  menu->data.built_in = true;
  menu->data.position = 6;  // msoBarMenuBar
  menu->data.visible = true;
  menu->data.customised = true;  // other add-ins have added to it
  state_->bars.push_back(menu);
  auto standard = std::make_shared<State::Bar>();
  standard->data.name = "Standard";
  standard->data.built_in = true;
  standard->data.position = 1;
  standard->data.visible = true;
  state_->bars.push_back(standard);
  // Cannot be done in State's own constructor: the objects hold State by shared_ptr, which has to
  // exist first.
  state_->application = MakeApplication(state_);
  state_->window = MakeHostWindow(*state_);
}

FakeExcel::~FakeExcel() {
  // Actions still posted are dropped with the window: their messages go with it.
  DestroyWindow(state_->window);
  // Read directly and not through MainWindow(), which would make the window just to destroy it.
  if (state_->main_window != nullptr) DestroyWindow(state_->main_window);
  // Frees what the actions had captured before the objects are released. Dropping the bars next
  // undoes the circle in which State holds the buttons and the buttons hold State.
  state_->actions.clear();
  while (!state_->bars.empty()) DropBar(*state_, state_->bars.back());
  // Gives up the fake's reference. If the add-in still holds one, the object and its State live on
  // until that is released.
  state_->application->Release();
}

embedded::EmbeddedHost& FakeExcel::engine() { return state_->host; }
// The built-in memory store; when the test supplied a store of its own, the engine works on that
// one and not on this.
embedded::MemoryStore& FakeExcel::store() { return *state_->store; }
// Lent without AddRef: a caller who wants to keep it must add a reference.
IDispatch* FakeExcel::application() { return state_->application; }
// Includes the fake's own reference, so 1 means that nobody else holds the application.
ULONG FakeExcel::application_references() const { return state_->application->references(); }
int FakeExcel::live_objects() const { return state_->live; }
std::uint64_t FakeExcel::calls() const { return state_->calls; }
const std::vector<std::string>& FakeExcel::call_log() const { return state_->log; }
HWND FakeExcel::main_window() const { return state_->MainWindow(); }
const std::vector<std::string>& FakeExcel::print_calls() const { return state_->print_calls; }
void FakeExcel::ClearPrintCalls() { state_->print_calls.clear(); }
// Starts counting afresh and withdraws a planned failure or busy spell. Violations and print calls
// stay, since they are cleared separately.
void FakeExcel::ResetCalls() {
  state_->calls = 0;
  state_->log.clear();
  state_->fail_at = 0;
  state_->busy_left = 0;
  state_->busy_refusals = 0;
}
// k is counted from the last ResetCalls, not from now: with 5 calls already made, FailCall(7, ...)
// hits the second call from here.
void FakeExcel::FailCall(std::uint64_t k, HRESULT hr) {
  state_->fail_at = k;
  state_->fail_with = hr;
}
// from_call is counted like k in FailCall, and refusals is the number of attempts turned away from
// there on, whichever members they ask for.
void FakeExcel::BeBusy(std::uint64_t from_call, std::uint64_t refusals, HRESULT code, bool raised) {
  state_->busy_from = from_call;
  state_->busy_left = refusals;
  state_->busy_code = code;
  state_->busy_raised = raised;
}
std::uint64_t FakeExcel::busy_refusals() const { return state_->busy_refusals; }
void FakeExcel::PostDuringYield(std::function<void()> action) {
  // Queued before the message is posted, so the message finds it. The action runs when the thread
  // that made the fake next handles its messages.
  state_->actions.push_back(std::move(action));
  PostMessageW(state_->window, kRunAction, 0, 0);
}
int FakeExcel::pending_actions() const { return static_cast<int>(state_->actions.size()); }
const std::vector<std::string>& FakeExcel::violations() const { return state_->violations; }
void FakeExcel::ClearViolations() { state_->violations.clear(); }

// Returns copies, so a test can compare the state before and after a step without the first one
// changing.
std::vector<BarState> FakeExcel::bars() const {
  std::vector<BarState> result;
  for (const auto& bar : state_->bars) result.push_back(bar->data);
  return result;
}

// Puts a bar in place without going through CommandBars.Add, so no call is counted or logged and
// an existing name is not refused.
void FakeExcel::AddLeftoverBar(const std::string& name) {
  auto bar = std::make_shared<State::Bar>();
  bar->data.name = name;
  bar->data.position = 1;
  bar->data.visible = true;
  state_->bars.push_back(bar);
}

// Acts out a click on button index, counted from 1. The event goes to each button in any bar with
// the clicked one's tag, so two buttons tagged alike both reach their sinks. The clicked button is
// passed as the control in each case.
HRESULT FakeExcel::Click(const std::string& bar, int index, bool& cancel_default, HRESULT* code) {
  auto found = FindBar(*state_, bar);
  if (!found || index < 1 || index > static_cast<int>(found->buttons.size())) return E_INVALIDARG;
  state_->sinks_clicked = 0;
  if (code) *code = 0;
  FakeObject* clicked = found->buttons[static_cast<size_t>(index - 1)];
  // Copied, because a handler may delete the bar and its data while the events are being raised.
  const std::string tag = found->data.buttons[static_cast<size_t>(index - 1)].tag;
  // Gathered in full before the first event, since a handler may change the lists of bars and
  // buttons being walked here.
  std::vector<FakeObject*> raised;
  for (const auto& each : state_->bars) {
    for (size_t i = 0; i < each->buttons.size(); ++i) {
      if (each->data.buttons[i].tag == tag) raised.push_back(each->buttons[i]);
    }
  }
  // A handler may delete the bar: every button raised is held until the end.
  for (FakeObject* button : raised) button->AddRef();
  HRESULT hr = S_FALSE;
  for (FakeObject* button : raised) {
    HRESULT raised_code = 0;
    const HRESULT answer =
        button->RaiseClick(static_cast<IDispatch*>(clicked), cancel_default, &raised_code);
    // S_FALSE is taken as no answer, so a button without sinks does not hide the result of one
    // before it. Among the others the last answer counts, together with its code.
    if (answer != S_FALSE) {
      hr = answer;
      if (code) *code = raised_code;
    }
  }
  // Where the bar was deleted meanwhile, this may be the last reference and the button goes here,
  // after its events are done.
  for (FakeObject* button : raised) button->Release();
  return hr;
}

int FakeExcel::sinks_clicked() const { return state_->sinks_clicked; }

// The caller receives the one reference and must release it; until then the control counts among
// the live objects.
IDispatch* FakeExcel::NewRibbonControl(const std::string& id) {
  auto* o = new FakeObject(state_, "IRibbonControl");
  o->Add(Get(L"Id", [id](const Args&, VARIANT* out) { PutText(out, id); }));
  o->Add(Get(L"Tag", [](const Args&, VARIANT* out) { PutText(out, ""); }));
  o->Add(Get(L"Context", [](const Args&, VARIANT* out) { PutNothing(out); }));
  return o;
}

// Owned by the caller like the ribbon control. Connect reads as true, and a value put to it is
// accepted and dropped.
IDispatch* FakeExcel::NewAddInInstance() {
  auto* o = new FakeObject(state_, "COMAddIn");
  o->Add(Get(L"ProgId", [](const Args&, VARIANT* out) { PutText(out, "Tallyweave.Connect"); }));
  o->Add(Property(
      L"Connect", [](const Args&, VARIANT* out) { PutBool(out, true); },
      [](const Args&, const VARIANT&) {}));
  return o;
}

}  // namespace tallyweave::fake_excel
