// The Excel host's side of IDispatch, against host objects that record what
// Invoke was given: argument order, property puts, named arguments, the
// DISPID cache, answers of each form and failures; and the Win32 platform
// services on the real system. A program of its own, run under Wine.

#include "tests/windows/windows_first.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/dispatch.h"
#include "host/com/excel_host.h"
#include "host/com/platform.h"
#include "tests/support/expect_host_error.h"
#include "tests/windows/win_test.h"

namespace tallyweave::com {
namespace {

using wintest::Print;

// Runs `body`, which must throw a HostError; gives it, or a kHost error of
// hresult 0 with the message "nothing thrown". For the checks of the HRESULT
// an error carries; EXPECT_HOST_ERROR checks its kind and message.
template <class Body>
host::HostError Thrown(Body body) {
  // Only a HostError is caught; an exception of another type passes through and fails the test
  // under its own name. Whatever the body returns is dropped.
  try {
    body();
  } catch (const host::HostError& error) {
    return error;
  }
  return host::HostError(host::ErrorKind::kHost, "nothing thrown", 0);
}

// --- A recording host ------------------------------------------------------------

// What one Invoke was given, in Invoke's own order (rgvarg[0] first).
struct Received {
  // An address for comparing identity. It holds no reference, so it must not be followed: the
  // object may be gone by the time a test looks.
  const void* object;
  // Found back from the DISPID by World::Name, so it is in lower case whatever spelling the caller
  // used, and "?" for an id that has no name.
  std::wstring member;
  WORD flags;
  // Copies with their own strings and references. An object passed as an argument therefore stays
  // alive as long as this record does.
  std::vector<Variant> args;
  // Runs beside the front of args: named[i] belongs to args[i]. Positional arguments, if there are
  // some as well, follow the named ones in args.
  std::vector<DISPID> named;
};

class Recorder;

// What every object of one recording host shares: the names it knows, what it
// was asked, and how it answers.
struct World {
  std::map<std::wstring, DISPID> ids;              // lower-case names, members and arguments alike
  std::vector<std::vector<std::wstring>> lookups;  // the names of each GetIDsOfNames
  std::vector<Received> calls;
  // Fills the result (or EXCEPINFO) of a call; S_OK unless told otherwise.
  std::function<HRESULT(const Received&, VARIANT*, EXCEPINFO*)> answer;
  int live = 0;                     // objects not yet released
  // Holds no reference. The next object made overwrites it, so a test must read it right after the
  // call whose object it wants.
  const IDispatch* made = nullptr;  // the object made last

  // Lower-cases its own copy of the name, so L"Shift" and L"shift" give the same id, as Automation
  // names ignore case. An unknown name gives DISPID_UNKNOWN and is not added to the map.
  DISPID Id(std::wstring name) {
    std::transform(name.begin(), name.end(), name.begin(), ::towlower);
    const auto found = ids.find(name);
    if (found != ids.end()) return found->second;
    return DISPID_UNKNOWN;
  }
  // Searches the map backwards, from id to name, which is only unambiguous while the ids are
  // distinct: of two names with one id it would give the first in alphabetical order.
  std::wstring Name(DISPID id) const {
    for (const auto& [name, known] : ids) {
      if (known == id) return name;
    }
    return L"?";
  }
};

// Lives on the heap and deletes itself at its last Release, so it is made with new and never
// deleted directly. Lookups and calls are logged in the shared World, which must outlive its
// objects; the answer function there decides what a call returns.
class Recorder final : public IDispatch {
 public:
  explicit Recorder(World& world) : world_(world) {
    ++world_.live;
    world_.made = this;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    // One pointer serves both interfaces, and the caller gets a counted reference to it. On
    // refusal the out pointer is set to null, as COM requires.
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because references_ can't be read once the object has deleted
    // itself. For the same reason the live count goes down before the delete, while world_ can
    // still be reached.
    const ULONG left = --references_;
    if (left == 0) {
      --world_.live;
      delete this;
    }
    return left;
  }
  // Reports that there is no type information, which leaves GetIDsOfNames as the way to learn a
  // DISPID, and that is the call the tests count.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  // The first name is the member and the rest are its arguments. An unknown name doesn't stop the
  // loop: all the ids are filled in, the unknown ones with DISPID_UNKNOWN, and the whole call then
  // answers DISP_E_UNKNOWNNAME.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    std::vector<std::wstring> asked;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      // Logged in the caller's spelling, so the tests compare lookups with L"Insert" but recorded
      // calls with L"insert".
      asked.emplace_back(names[i]);
      ids[i] = world_.Id(names[i]);
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    world_.lookups.push_back(std::move(asked));
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT*) override {
    Received call{this, world_.Name(member), flags, {}, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
      Variant copy;
      // The caller owns the argument array and may free it after the call, so the record needs a
      // copy: VariantCopy duplicates strings and arrays and adds a reference to an object.
      VariantCopy(copy.get(), &params->rgvarg[i]);
      call.args.push_back(std::move(copy));
    }
    for (UINT i = 0; i < params->cNamedArgs; ++i)
      call.named.push_back(params->rgdispidNamedArgs[i]);
    // Logged before the answer is made, so a call that fails is recorded too. The answer function
    // gets a reference into this vector, so it must not cause another Invoke: a further push could
    // move the record it is reading.
    world_.calls.push_back(call);
    if (!world_.answer) return S_OK;
    // A caller that wants no result passes null. The answer then fills this spare variant, and
    // clearing it releases an object put there, which keeps the live count right. If the caller
    // did pass a result, the spare stays empty and clearing it does nothing.
    VARIANT ignored;
    VariantInit(&ignored);
    const HRESULT hr = world_.answer(world_.calls.back(), result ? result : &ignored, info);
    VariantClear(&ignored);
    return hr;
  }

  ULONG references() const { return references_; }

 private:
  World& world_;
  // Starts at 1: the reference belongs to whoever wrote new, who must release it or hand it on.
  ULONG references_ = 1;
};

// A new object of the recording host, as a result.
void AnswerObject(World& world, VARIANT* result) {
  result->vt = VT_DISPATCH;
  result->pdispVal = new Recorder(world);  // the result's reference
}

void AnswerInt(VARIANT* result, int n) {
  result->vt = VT_I4;
  result->lVal = n;
}

// Takes the length from the BSTR itself, so a null character inside the text would not cut it
// short. The placeholder differs from the texts the tests expect, so a wrong type shows up as a
// failed comparison.
std::wstring Text(const Variant& v) {
  return v.type() == VT_BSTR ? std::wstring(v.get()->bstrVal, SysStringLen(v.get()->bstrVal))
                             : L"<not a text>";
}
// Automation's form for an optional positional argument left out: an error variant with this code,
// not an empty variant.
bool IsMissing(const Variant& v) {
  return v.type() == VT_ERROR && v.get()->scode == DISP_E_PARAMNOTFOUND;
}
// The type counts as well as the number: a VT_R8 of 3 is not the integer 3 here.
bool IsInt(const Variant& v, int n) { return v.type() == VT_I4 && v.get()->lVal == n; }

// A host whose every member gives an object unless `answer` says otherwise.
struct Host {
  // Declared first so that it is destroyed last: the objects released by the members below still
  // write to it.
  World world;
  // Host keeps the reference from construction, so a test can still ask for the object's count
  // after app is gone.
  Recorder* application;
  std::shared_ptr<host::Application> app;

  explicit Host(std::map<std::wstring, DISPID> ids) {
    world.ids = std::move(ids);
    // Captures this, so a Host must stay where it was built; a copy would go on answering from the
    // first one's world. A test that needs other answers replaces the function.
    world.answer = [this](const Received&, VARIANT* result, EXCEPINFO*) {
      AnswerObject(world, result);
      return S_OK;
    };
    application = new Recorder(world);
    app = MakeExcelApplication(application);
  }
  ~Host() {
    // The wrapper goes first and gives up its own references while the application object still
    // exists; then Host drops the last one it holds.
    app.reset();
    application->Release();
  }
  const Received& Last() const { return world.calls.back(); }
};

std::map<std::wstring, DISPID> ExcelNames() {
  // Members and argument names; the numbers are arbitrary but distinct.
  const wchar_t* names[] = {L"activeworkbook",
                            L"activesheet",
                            L"activecell",
                            L"cells",
                            L"item",
                            L"value",
                            L"screenupdating",
                            L"visible",
                            L"insert",
                            L"shift",
                            L"printout",
                            L"copies",
                            L"collate",
                            L"preview",
                            L"close",
                            L"savechanges",
                            L"inputbox",
                            L"getopenfilename",
                            L"rowheight",
                            L"borders",
                            L"linestyle",
                            L"count",
                            L"rows",
                            L"name",
                            L"copy",
                            L"after",
                            L"sheets",
                            L"worksheets",
                            L"intersect",
                            L"selection",
                            L"currentregion",
                            L"worksheetfunction",
                            L"isnumber",
                            L"filedialog",
                            L"show",
                            L"selecteditems",
                            L"add",
                            L"version",
                            L"range"};
  std::map<std::wstring, DISPID> ids;
  // Counting up from 100 keeps clear of the reserved ids, such as DISPID_VALUE (0), DISPID_UNKNOWN
  // (-1) and DISPID_PROPERTYPUT (-3). L"activeworkbook" gets 100, L"activesheet" 101 and so on.
  DISPID next = 100;
  for (const wchar_t* name : names) ids[name] = next++;
  return ids;
}

// --- Marshalling -----------------------------------------------------------------

TEST(Dispatch, PutsPassDispidPropertyPut) {
  Host h(ExcelNames());
  h.app->SetScreenUpdating(false);
  EXPECT_EQ(h.Last().member, L"screenupdating");
  EXPECT_EQ(h.Last().flags, DISPATCH_PROPERTYPUT);
  // In a property put the new value is itself a named argument, under this reserved id. Without it
  // many Automation servers refuse the put.
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(h.Last().args.size(), 1u);
  EXPECT_TRUE(h.Last().args[0].type() == VT_BOOL &&
              h.Last().args[0].get()->boolVal == VARIANT_FALSE);

  auto cell = h.app->ActiveCell();
  cell->SetRowHeight(27);
  EXPECT_EQ(h.Last().member, L"rowheight");
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  // The height travels as a double even for a whole number, hence the check for VT_R8 and not
  // VT_I4.
  EXPECT_TRUE(h.Last().args[0].type() == VT_R8 && h.Last().args[0].get()->dblVal == 27);

  // A grid goes as one 2-D array from 1, rows first.
  host::Grid grid(2, 3);
  // The sizes differ and one corner is filled, so swapping rows and columns would show: the bounds
  // below would come out as 3 and 2 instead of 2 and 3.
  grid(2, 3) = host::Value("末");
  cell->SetValue(grid);
  EXPECT_EQ(h.Last().flags, DISPATCH_PROPERTYPUT);
  // Points into the recorded call, so it is good only until the next call is logged.
  const VARIANT& array = *h.Last().args[0].get();
  EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
  // EXPECT_EQ carries on after a failure, so this guard keeps the SafeArray functions away from a
  // variant that holds no array.
  if (array.vt == (VT_ARRAY | VT_VARIANT)) {
    LONG low = 0, high = 0;
    EXPECT_EQ(SafeArrayGetDim(array.parray), 2u);
    SafeArrayGetLBound(array.parray, 1, &low);
    SafeArrayGetUBound(array.parray, 1, &high);
    EXPECT_TRUE(low == 1 && high == 2);
    SafeArrayGetLBound(array.parray, 2, &low);
    SafeArrayGetUBound(array.parray, 2, &high);
    EXPECT_TRUE(low == 1 && high == 3);
    // Reading the array back checks the elements as well as the bounds, including the five cells
    // left empty.
    EXPECT_TRUE(ToGrid(array) == grid);
  }

  // The borders are an object of their own; the put goes to it.
  cell->SetBorderLineStyle(host::LineStyle::kContinuous);
  // Setting the line style takes two calls: the last but one gets the Borders object, the last
  // puts LineStyle on it.
  EXPECT_EQ(h.world.calls[h.world.calls.size() - 2].member, L"borders");
  EXPECT_TRUE(h.Last().object != h.world.calls[h.world.calls.size() - 2].object);
  EXPECT_EQ(h.Last().member, L"linestyle");
  EXPECT_TRUE(IsInt(h.Last().args[0], 1));
}

// The calls of a print run as the host takes them: Open with the file name
// alone or with UpdateLinks after it, by position; the host hidden by a
// property put; a group picked by an array of a name and a position, then
// selected; the window's selected sheets printed with copies and collation
// by name, and previewed with no argument.
TEST(Dispatch, PrintRunCalls) {
  std::map<std::wstring, DISPID> ids = ExcelNames();
  // Ids from 500 stay clear of those ExcelNames gave out from 100, since World::Name needs them
  // distinct.
  DISPID next = 500;
  for (const wchar_t* name :
       {L"workbooks", L"open", L"select", L"printpreview", L"activewindow", L"selectedsheets"}) {
    ids[name] = next++;
  }
  Host h(ids);
  const auto books = h.app->Workbooks();
  books->Open("C:\\账目\\1月.xlsx", 0);
  EXPECT_EQ(h.Last().member, L"open");
  EXPECT_EQ(h.Last().flags, DISPATCH_METHOD);
  EXPECT_TRUE(h.Last().named.empty());
  // ASSERT_EQ ends the test here on a wrong count, before the lines below index arguments that
  // aren't there.
  ASSERT_EQ(h.Last().args.size(), 2u);
  EXPECT_TRUE(IsInt(h.Last().args[0], 0)) << "UpdateLinks, the second argument";
  EXPECT_EQ(Text(h.Last().args[1]), L"C:\\账目\\1月.xlsx");
  books->Open("C:\\a.xls");
  // Leaving UpdateLinks out shortens the list to one argument; no missing-argument marker is sent
  // in its place.
  ASSERT_EQ(h.Last().args.size(), 1u);
  EXPECT_EQ(Text(h.Last().args[0]), L"C:\\a.xls");

  h.app->SetVisible(false);
  EXPECT_EQ(h.Last().member, L"visible");
  EXPECT_EQ(h.Last().flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_TRUE(h.Last().args[0].type() == VT_BOOL &&
              h.Last().args[0].get()->boolVal == VARIANT_FALSE);

  const auto book = h.app->ActiveWorkbook();
  book->SheetGroup({std::string("Sheet2"), 3})->Select();
  // Picking the group and selecting it are separate calls, so Item is the last but one and Select
  // the last.
  const Received& item = h.world.calls[h.world.calls.size() - 2];
  EXPECT_EQ(item.member, L"item");
  ASSERT_EQ(item.args.size(), 1u);
  ASSERT_EQ(item.args[0].type(), VT_ARRAY | VT_VARIANT);
  SAFEARRAY* keys = item.args[0].get()->parray;
  // Both start at a value the checks reject, so a bound that couldn't be read doesn't pass for 0.
  LONG low = -1, high = -1;
  SafeArrayGetLBound(keys, 1, &low);
  SafeArrayGetUBound(keys, 1, &high);
  EXPECT_EQ(low, 0) << "an array from 0, as Array() makes it";
  EXPECT_EQ(high, 1);
  std::vector<Variant> elements(2);
  // Reads elements only if the upper bound is 1, because the check above doesn't stop the test.
  // Each element is copied into a Variant of its own, so the recorded array stays as it was.
  for (LONG i = 0; i <= 1 && high == 1; ++i) {
    SafeArrayGetElement(keys, &i, elements[static_cast<size_t>(i)].get());
  }
  EXPECT_EQ(Text(elements[0]), L"Sheet2");
  EXPECT_TRUE(IsInt(elements[1], 3));
  EXPECT_EQ(h.Last().member, L"select");
  EXPECT_TRUE(h.Last().args.empty());

  const auto selected = h.app->ActiveWindow()->SelectedSheets();
  selected->PrintOut(2, false);
  const Received& print = h.Last();
  EXPECT_EQ(print.member, L"printout");
  ASSERT_EQ(print.named.size(), 2u);
  ASSERT_EQ(print.args.size(), 2u);
  // Named arguments may come in any order, so each value is judged by the name its DISPID stands
  // for and not by its place.
  for (size_t i = 0; i < 2; ++i) {
    const std::wstring name = h.world.Name(print.named[i]);
    const VARIANT& v = *print.args[i].get();
    if (name == L"copies") {
      EXPECT_TRUE(v.vt == VT_I4 && v.lVal == 2);
    } else if (name == L"collate") {
      EXPECT_TRUE(v.vt == VT_BOOL && v.boolVal == VARIANT_FALSE);
    } else {
      ADD_FAILURE() << "an argument named " + WideToUtf8(name);
    }
  }
  selected->PrintPreview();
  EXPECT_EQ(h.Last().member, L"printpreview");
  EXPECT_TRUE(h.Last().args.empty() && h.Last().named.empty()) << "EnableChanges left out";
}

TEST(Dispatch, PositionalArgumentsGoLastFirst) {
  Host h(ExcelNames());
  h.app->Cells(3, 7);
  EXPECT_EQ(h.Last().member, L"item");
  // The flag must be the property get alone. The folder picker's Item, tested further down, is
  // called with the method flag added.
  EXPECT_EQ(h.Last().flags, DISPATCH_PROPERTYGET);
  EXPECT_TRUE(h.Last().named.empty());
  EXPECT_EQ(h.Last().args.size(), 2u);
  EXPECT_TRUE(IsInt(h.Last().args[0], 7));  // the column
  EXPECT_TRUE(IsInt(h.Last().args[1], 3));  // the row
}

TEST(Dispatch, NamedArgumentsByTheirDispids) {
  Host h(ExcelNames());
  const auto cell = h.app->ActiveCell();

  cell->Insert(host::Shift::kDown);
  // The member and its argument names are asked for in one GetIDsOfNames, because argument ids
  // have meaning only together with their member.
  EXPECT_EQ(h.world.lookups.back(), (std::vector<std::wstring>{L"Insert", L"Shift"}));
  EXPECT_EQ(h.Last().flags, DISPATCH_METHOD);
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{h.world.Id(L"Shift")});
  // Shift::kDown reaches the host as the plain integer -4121.
  EXPECT_TRUE(IsInt(h.Last().args[0], -4121));

  // Without a shift the call carries no argument at all, which leaves the direction to the host.
  cell->Insert();
  EXPECT_EQ(h.Last().member, L"insert");
  EXPECT_TRUE(h.Last().args.empty() && h.Last().named.empty());

  // Each argument beside the DISPID of its own name.
  const auto book = h.app->ActiveWorkbook();
  book->PrintOut({2, false, true});
  EXPECT_EQ(h.world.lookups.back(),
            (std::vector<std::wstring>{L"PrintOut", L"Copies", L"Collate", L"Preview"}));
  // A reference into the call log, read in full before the second PrintOut adds to it.
  const Received& print = h.Last();
  EXPECT_EQ(print.args.size(), 3u);
  EXPECT_EQ(print.named.size(), 3u);
  // Both sizes bound the loop because the two checks above don't stop the test on a mismatch.
  for (size_t i = 0; i < print.named.size() && i < print.args.size(); ++i) {
    const std::wstring name = h.world.Name(print.named[i]);
    const VARIANT& v = *print.args[i].get();
    if (name == L"copies") {
      EXPECT_TRUE(v.vt == VT_I4 && v.lVal == 2);
    } else if (name == L"collate") {
      EXPECT_TRUE(v.vt == VT_BOOL && v.boolVal == VARIANT_FALSE);
    } else if (name == L"preview") {
      EXPECT_TRUE(v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE);
    } else {
      ADD_FAILURE() << "an argument named " + WideToUtf8(name);
    }
  }
  // An option without a value is dropped from the call, not sent as missing: copies and collate
  // remain, so two names.
  book->PrintOut({1, true, std::nullopt});
  EXPECT_EQ(h.Last().named.size(), 2u);

  // Close(false) and Close() must differ: the first tells the host to discard changes, the second
  // says nothing about them.
  book->Close(false);
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{h.world.Id(L"SaveChanges")});
  EXPECT_TRUE(h.Last().args[0].type() == VT_BOOL &&
              h.Last().args[0].get()->boolVal == VARIANT_FALSE);
  book->Close();
  EXPECT_TRUE(h.Last().args.empty());

  // After: the very object the seam sheet stands for.
  const auto sheet = h.app->ActiveSheet();
  const auto other = h.app->ActiveSheet();
  // Must be read before Copy, whose own answer makes a further object and would overwrite
  // world.made.
  const IDispatch* other_object = h.world.made;
  sheet->Copy(*other);
  EXPECT_EQ(h.Last().member, L"copy");
  EXPECT_EQ(h.Last().named, std::vector<DISPID>{h.world.Id(L"After")});
  EXPECT_TRUE(h.Last().args[0].type() == VT_DISPATCH &&
              h.Last().args[0].get()->pdispVal == other_object);
}

TEST(ExcelHost, InputBoxArgumentsAndAnswers) {
  Host h(ExcelNames());
  // The answer function reads this variable anew at each call, so the test sets the next answer by
  // assigning to it.
  Variant next_answer = Variant::Bool(false);
  h.world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO*) {
    // The result gets its own copy, which the caller can free while next_answer stays usable.
    // VariantCopy's HRESULT serves as the answer of Invoke.
    if (call.member == L"inputbox") return VariantCopy(result, next_answer.get());
    AnswerObject(h.world, result);
    return S_OK;
  };

  h.app->InputBox({"请输入表头行数", "表头行数", host::Value(1), 1});
  const Received& call = h.Last();
  EXPECT_EQ(call.flags, DISPATCH_METHOD);
  // InputBox is called by position, so gaps must be filled for Type to land in eighth place. With
  // the order reversed, argument k counted from 0 is at args[7 - k]: Default, k = 2, is at
  // args[5], and Type, k = 7, at args[0].
  EXPECT_EQ(call.args.size(), 8u);
  if (call.args.size() == 8) {
    EXPECT_EQ(Text(call.args[7]), L"请输入表头行数");                              // Prompt
    EXPECT_EQ(Text(call.args[6]), L"表头行数");                                    // Title
    EXPECT_TRUE(call.args[5].type() == VT_R8 && call.args[5].get()->dblVal == 1);  // Default
    for (int i = 1; i <= 4; ++i) {
      EXPECT_TRUE(IsMissing(call.args[i]));  // Left .. HelpContextID
    }
    EXPECT_TRUE(IsInt(call.args[0], 1));  // Type
  }
  // Default and Type left out still give eight arguments, the two now marked as missing.
  h.app->InputBox({"p", "t", std::nullopt, std::nullopt});
  if (h.Last().args.size() == 8) {
    EXPECT_TRUE(IsMissing(h.Last().args[5]));
    EXPECT_TRUE(IsMissing(h.Last().args[0]));
  }

  next_answer = Variant::Bool(false);
  // A boolean False is the answer Excel gives when the user cancels.
  EXPECT_TRUE(host::IsCancel(h.app->InputBox({"p", "t", std::nullopt, 1})));
  next_answer = Variant::Double(2.5);
  auto answer = h.app->InputBox({"p", "t", std::nullopt, 1});
  EXPECT_TRUE(std::holds_alternative<double>(answer) && std::get<double>(answer) == 2.5);
  // An integer answer comes out as a double, so callers have one kind of number to deal with.
  next_answer = Variant::Int(3);
  answer = h.app->InputBox({"p", "t", std::nullopt, 1});
  EXPECT_TRUE(std::holds_alternative<double>(answer) && std::get<double>(answer) == 3);
  next_answer = Variant::Text("甲乙");
  answer = h.app->InputBox({"p", "t", std::nullopt, std::nullopt});
  EXPECT_TRUE(std::holds_alternative<std::string>(answer) &&
              std::get<std::string>(answer) == "甲乙");
  {
    // The object starts with the reference from new. Release gives that one up once next_answer
    // refers to the object, which leaves the variant as its owner.
    Recorder* range = new Recorder(h.world);
    next_answer = Variant::Object(range);
    range->Release();
  }
  answer = h.app->InputBox({"p", "t", std::nullopt, 8});
  EXPECT_TRUE(std::holds_alternative<host::RangePtr>(answer) && std::get<host::RangePtr>(answer));
  // An empty variant is none of the forms InputBox accepts, so it is reported as an error and not
  // taken for a cancel.
  next_answer = Variant();
  EXPECT_HOST_ERROR(h.app->InputBox({"p", "t", std::nullopt, 1}), host::ErrorKind::kTypeMismatch,
                    "");
}

TEST(ExcelHost, OpenFileDialogAnswers) {
  Host h(ExcelNames());
  Variant next_answer;
  h.world.answer = [&](const Received&, VARIANT* result, EXCEPINFO*) {
    return VariantCopy(result, next_answer.get());
  };

  next_answer = Variant::Bool(false);
  EXPECT_TRUE(!h.app->GetOpenFilename({"Excel Files (*.xls), *.xls", "选择", true}).has_value());
  const Received& call = h.Last();
  // The five arguments are positional too, so FilterIndex and ButtonText go as missing to keep
  // Title and MultiSelect in their places.
  EXPECT_EQ(call.args.size(), 5u);
  if (call.args.size() == 5) {
    EXPECT_EQ(Text(call.args[4]), L"Excel Files (*.xls), *.xls");  // FileFilter
    EXPECT_TRUE(IsMissing(call.args[3]));                          // FilterIndex
    EXPECT_EQ(Text(call.args[2]), L"选择");                        // Title
    EXPECT_TRUE(IsMissing(call.args[1]));                          // ButtonText
    EXPECT_TRUE(call.args[0].type() == VT_BOOL && call.args[0].get()->boolVal == VARIANT_TRUE);
  }

  // An array from 1 of the paths.
  SAFEARRAYBOUND bound{2, 1};
  // The bound means two elements starting at index 1, so the loop below runs over 1 and 2 and
  // reads texts at i - 1.
  SAFEARRAY* paths = SafeArrayCreate(VT_VARIANT, 1, &bound);
  const char* texts[] = {"C:\\表\\一月.xls", "C:\\表\\二月.xls"};
  for (LONG i = 1; i <= 2; ++i) {
    Variant path = Variant::Text(texts[i - 1]);
    // SafeArrayPutElement stores a copy, so path can free its own text at the end of each turn.
    SafeArrayPutElement(paths, &i, path.get());
  }
  // Emptied first, so that nothing it held is lost when the type and pointer are written directly.
  // From then on the array belongs to next_answer.
  next_answer = Variant();
  next_answer.get()->vt = VT_ARRAY | VT_VARIANT;
  next_answer.get()->parray = paths;
  const auto chosen = h.app->GetOpenFilename({"f", "t", true});
  EXPECT_TRUE(chosen.has_value() &&
              *chosen == (std::vector<std::string>{"C:\\表\\一月.xls", "C:\\表\\二月.xls"}));
}

TEST(ExcelHost, FolderPickerAnswers) {
  Host h(ExcelNames());
  // What Show answers: 0 when the user cancels, -1 when a folder was chosen.
  int shown = 0;
  h.world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO*) {
    if (call.member == L"show") {
      AnswerInt(result, shown);
    } else if (call.member == L"item") {
      result->vt = VT_BSTR;
      // The BSTR passes to the caller with the result, so a fresh one is allocated for each call.
      result->bstrVal = SysAllocString(L"C:\\报表");
    } else {
      AnswerObject(h.world, result);
    }
    return S_OK;
  };
  const auto folder = h.app->PickFolder();
  EXPECT_TRUE(!folder.has_value());
  // After a cancel Show is the last call: the selected items are not asked for.
  EXPECT_EQ(h.Last().member, L"show");
  EXPECT_EQ(h.Last().flags, DISPATCH_METHOD);
  // The first call of all is the one that gets the dialog. at(0) throws if it had no argument,
  // where [0] would read past the end.
  EXPECT_TRUE(IsInt(h.world.calls.front().args.at(0), 4));  // msoFileDialogFolderPicker

  shown = -1;
  const auto chosen = h.app->PickFolder();
  EXPECT_TRUE(chosen.has_value() && *chosen == "C:\\报表");
  EXPECT_EQ(h.Last().member, L"item");
  EXPECT_EQ(h.Last().flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_TRUE(h.Last().args.size() == 1 && IsInt(h.Last().args[0], 1));
}

TEST(ExcelHost, RangeValueIsOneValueOrAGrid) {
  Host h(ExcelNames());
  Variant next_value;
  h.world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO*) {
    if (call.member == L"value") return VariantCopy(result, next_value.get());
    AnswerObject(h.world, result);
    return S_OK;
  };
  const auto cell = h.app->ActiveCell();
  struct {
    Variant given;
    host::Value expected;
  } singles[] = {
      {Variant::Double(1.5), host::Value(1.5)},
      {Variant::Text("合并表"), host::Value("合并表")},
      {Variant(), host::Value()},
      {Variant::Bool(true), host::Value(true)},
  };
  for (auto& single : singles) {
    next_value = single.given;
    const host::RangeValue value = cell->Value();
    // The alternative is checked first because std::get throws on the wrong one; a grid in place
    // of a single value is then an ordinary failure.
    EXPECT_TRUE(std::holds_alternative<host::Value>(value) &&
                std::get<host::Value>(value) == single.expected);
  }
  // Two rows make it an array. An error and a date have variant types of their own, so they show
  // whether the kind of a cell survives and not just its number.
  host::Grid grid(2, 1);
  grid(1, 1) = host::Value(host::CellError::kNA);
  grid(2, 1) = host::Value(host::Date{45000});
  next_value = FromGrid(grid);
  const host::RangeValue value = cell->Value();
  EXPECT_TRUE(std::holds_alternative<host::Grid>(value) && std::get<host::Grid>(value) == grid);
}

// --- Names, objects and failures ----------------------------------------------------

TEST(Dispatch, NamesAreResolvedOnce) {
  Host h(ExcelNames());
  h.world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO*) {
    if (call.member == L"count") {
      AnswerInt(result, 3);
    } else if (call.member == L"value") {
      result->vt = VT_R8;
      result->dblVal = 1;
    } else {
      AnswerObject(h.world, result);
    }
    return S_OK;
  };
  // Counts the lookups whose first name, the member, is the given one. The spelling must be the
  // caller's, since lookups are logged as asked.
  const auto lookups_of = [&](const std::wstring& name) {
    return std::count_if(h.world.lookups.begin(), h.world.lookups.end(),
                         [&](const auto& names) { return names.front() == name; });
  };
  // Ranges share their DISPIDs: two cells, three reads, one lookup.
  const auto a = h.app->Cells(1, 1);
  const auto b = h.app->Cells(2, 1);
  a->Value();
  b->Value();
  a->Value();
  EXPECT_EQ(lookups_of(L"Value"), 1);
  EXPECT_EQ(lookups_of(L"Item"), 1);
  // Sheet collections may be objects of different types: each resolves its own.
  const auto book = h.app->ActiveWorkbook();
  book->Worksheets()->Count();
  book->Sheets()->Count();
  // One lookup for each of the two collections: an id learnt from Worksheets is not reused for
  // Sheets.
  EXPECT_EQ(lookups_of(L"Count"), 2);
  // With named arguments the member is looked up with them, once.
  a->Insert(host::Shift::kDown);
  b->Insert(host::Shift::kDown);
  EXPECT_EQ(lookups_of(L"Insert"), 1);
}

// An EXCEPINFO filled in only when the caller asks for it.
HRESULT STDAPICALLTYPE FillInDescription(EXCEPINFO* later) {
  // Called by whoever received the EXCEPINFO, to supply the description late. Clearing the pointer
  // marks it as done; the text then belongs to the caller, who must free it.
  later->bstrDescription = SysAllocString(L"名称已被占用");
  later->pfnDeferredFillIn = nullptr;
  return S_OK;
}

TEST(ExcelHost, FailuresBecomeHostErrors) {
  std::map<std::wstring, DISPID> ids = ExcelNames();
  ids.erase(L"cells");  // a chart sheet has no cells
  Host h(ids);
  // Empty until the exception cases begin, so a call of Name before then is answered like the
  // others.
  std::function<HRESULT(EXCEPINFO*)> fail;
  h.world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO* info) {
    if (call.member == L"name" && fail) return fail(info);
    if (call.member == L"activeworkbook" || call.member == L"intersect") {
      result->vt = VT_DISPATCH;
      // Success with a null object. The same answer is an error for ActiveWorkbook but an ordinary
      // result for Intersect, where it means that the ranges don't meet; both are checked below.
      result->pdispVal = nullptr;  // Nothing
      return S_OK;
    }
    AnswerObject(h.world, result);
    return S_OK;
  };
  const auto sheet = h.app->ActiveSheet();

  // With L"cells" gone from the map the lookup itself fails, so the error comes from GetIDsOfNames
  // and carries its code.
  const host::HostError unknown = Thrown([&] { sheet->Cells(1, 1); });
  EXPECT_EQ(unknown.kind(), host::ErrorKind::kUnsupported);
  EXPECT_EQ(unknown.hresult(), DISP_E_UNKNOWNNAME);

  EXPECT_HOST_ERROR(h.app->ActiveWorkbook(), host::ErrorKind::kNoObject, "");
  const auto cell = h.app->ActiveCell();
  EXPECT_TRUE(h.app->Intersect(*cell, *cell) == nullptr);

  // The exception's own code and description, however the host gives them.
  struct {
    const char* name;
    SCODE scode;
    WORD wcode;
    bool deferred;
    HRESULT expected;
  } exceptions[] = {
      {"scode", static_cast<SCODE>(0x800A03EC), 0, false, static_cast<HRESULT>(0x800A03EC)},
      {"wCode", 0, 1004, false, static_cast<HRESULT>(0x800A03EC)},
      {"deferred", static_cast<SCODE>(0x800A03EC), 0, true, static_cast<HRESULT>(0x800A03EC)},
      {"no code", 0, 0, false, DISP_E_EXCEPTION},
  };
  // The code comes from scode if set, else from wCode, else from Invoke's own HRESULT. For wCode
  // 1004, which is 0x3EC, it is placed in 0x800A0000 and gives 0x800A03EC, the same as the scode
  // case.
  for (const auto& exception : exceptions) {
    fail = [&](EXCEPINFO* info) {
      // Fields not set here keep what the caller passed in, so the EXCEPINFO must arrive zeroed; a
      // stray deferred pointer would otherwise be called.
      info->scode = exception.scode;
      info->wCode = exception.wcode;
      if (exception.deferred) {
        // Here the description stays empty until the caller runs this function, so a message with
        // the text proves that it was run.
        info->pfnDeferredFillIn = FillInDescription;
      } else {
        info->bstrDescription = SysAllocString(L"名称已被占用");
      }
      info->bstrSource = SysAllocString(L"Microsoft Excel");
      return DISP_E_EXCEPTION;
    };
    const host::HostError error = Thrown([&] { sheet->SetName("合并表"); });
    EXPECT_EQ(error.hresult(), exception.expected) << exception.name;
    // A refused rename, whatever the host calls it.
    EXPECT_EQ(error.kind(), host::ErrorKind::kNameRefused) << exception.name;
    EXPECT_TRUE(std::string(error.what()).find("名称已被占用") != std::string::npos)
        << error.what();
    // The message must also name the member that failed, beside the host's own words.
    EXPECT_TRUE(std::string(error.what()).find("Sheet.Name") != std::string::npos) << error.what();
  }
  // This failure is no exception and has a meaning of its own, so it becomes kNotFound although it
  // comes from the same rename that gave kNameRefused above.
  fail = [](EXCEPINFO*) { return DISP_E_BADINDEX; };
  EXPECT_HOST_ERROR(sheet->SetName("x"), host::ErrorKind::kNotFound, "");
}

TEST(ExcelHost, EveryReferenceIsReleased) {
  auto h = std::make_unique<Host>(ExcelNames());
  World& world = h->world;
  world.answer = [&](const Received& call, VARIANT* result, EXCEPINFO*) {
    if (call.member == L"count") {
      AnswerInt(result, 1);
    } else if (call.member == L"inputbox" || call.member == L"isnumber") {
      // For InputBox this is a cancel, for IsNumber a plain false; an object would be the wrong
      // form for both.
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_FALSE;
    } else {
      AnswerObject(world, result);
    }
    return S_OK;
  };
  {
    // The wrappers made here, temporaries included, end with this block, so what is still alive
    // after it is held by the application wrapper or by the call log.
    const auto book = h->app->ActiveWorkbook();
    const auto sheets = book->Worksheets();
    const auto sheet = sheets->Item(1);
    sheets->Add(*sheet);
    sheet->RangeBetween(*sheet->Cells(1, 1), *sheet->Cells(2, 2))->SetValue(host::Value(1));
    h->app->InputBox({"p", "t", std::nullopt, 8});
    h->app->IsNumber(host::Value(1));
  }
  world.calls.clear();       // they keep copies of object arguments
  EXPECT_EQ(world.live, 2);  // the application and the cached WorksheetFunction
  // One reference is Host's own and at least one more is the wrapper's. The exact number is left
  // open.
  EXPECT_TRUE(h->application->references() >= 2);
  h->app.reset();
  // Dropping the wrapper releases the cached WorksheetFunction too; the application object
  // remains, on Host's single reference.
  EXPECT_EQ(world.live, 1);
  EXPECT_EQ(h->application->references(), 1u);
}

// --- Platform services -----------------------------------------------------------

std::wstring TempFolder() {
  wchar_t base[MAX_PATH];
  // The path ends in a backslash, so the folder name can follow at once. The process id in it
  // keeps two runs at the same time apart.
  GetTempPathW(MAX_PATH, base);
  std::wstring folder =
      std::wstring(base) + L"tallyweave_find_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  // Closed at once, because the handle was opened without sharing and would block deleting the
  // file later.
  CloseHandle(file);
}

std::string Listed(const std::set<std::string>& names) {
  std::string text;
  // The comma goes before each name but the first: two names give {a, b}, none gives {}.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "{" + text + "}";
}

TEST(Platform, FindFilesSkipsAndEnds) {
  const std::wstring folder = TempFolder();
  MakeFile(folder + L"\\一月.xls");
  MakeFile(folder + L"\\b.xlsx");
  MakeFile(folder + L"\\c.txt");
  // This file, the system file and the folder below all match *.xls by name, so they are missing
  // from the results only if the search goes by attributes as well.
  MakeFile(folder + L"\\hidden.xls", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(folder + L"\\system.xls", FILE_ATTRIBUTE_SYSTEM);
  CreateDirectoryW((folder + L"\\folder.xls").c_str(), nullptr);

  const auto platform = MakeWin32Platform();
  EXPECT_EQ(platform->PathSeparator(), '\\');
  const std::string base = WideToUtf8(folder) + "\\";
  struct {
    std::string pattern;
    std::set<std::string> expected;
  } cases[] = {
      {base + "*.xls", {"一月.xls", "b.xlsx"}},  // the short name of b.xlsx ends in .XLS
      {base + "*.XLSX", {"b.xlsx"}},
      {base + "*", {"一月.xls", "b.xlsx", "c.txt"}},
      {base + "*.doc", {}},
      {base + "nowhere\\*.xls", {}},
  };
  for (const auto& c : cases) {
    auto search = platform->FindFiles(c.pattern);
    std::set<std::string> found;
    // Ten turns are more than the entries the folder can give, so a search that never ended would
    // fail the comparison and not hang the test.
    for (int i = 0; i < 10; ++i) {
      std::string name = search->Next();
      if (name.empty()) break;
      // A set would hide a name given twice, so the result of insert is checked.
      EXPECT_TRUE(found.insert(name).second) << c.pattern + ": " + name + " twice";
    }
    EXPECT_TRUE(found == c.expected) << c.pattern + ": found " + Listed(found);
    EXPECT_EQ(search->Next(), "") << c.pattern;  // and stays at the end
  }
  for (const wchar_t* name : {L"一月.xls", L"b.xlsx", L"c.txt", L"hidden.xls", L"system.xls"}) {
    SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW((folder + L"\\" + name).c_str());
  }
  // RemoveDirectoryW refuses a folder that isn't empty, so the files and this inner folder go
  // before the outer one.
  RemoveDirectoryW((folder + L"\\folder.xls").c_str());
  RemoveDirectoryW(folder.c_str());
}

// At namespace scope because a window procedure has no parameter through which the test could pass
// its own counter.
int delivered = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) {
    ++delivered;
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

TEST(Platform, YieldDispatchesPendingMessages) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = CountingProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TallyweaveYieldTest";
  RegisterClassW(&window_class);
  // A message-only window is never shown, yet it receives posted messages like any other.
  HWND window = CreateWindowW(L"TallyweaveYieldTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              window_class.hInstance, nullptr);
  EXPECT_TRUE(window != nullptr);
  // Posted messages wait in this thread's queue until something dispatches them, so the count can
  // reach 3 only through Yield.
  for (int i = 0; i < 3; ++i) PostMessageW(window, WM_APP, 0, 0);
  const auto platform = MakeWin32Platform();
  platform->Yield();
  EXPECT_EQ(delivered, 3);

  // A quit stays for the host's loop.
  PostMessageW(window, WM_APP, 0, 0);
  // The 9 is the exit code, which comes back as wParam of WM_QUIT and so identifies this very
  // quit.
  PostQuitMessage(9);
  platform->Yield();
  MSG message;
  // The filter picks out WM_QUIT alone. Taking it off the queue matters too: left there, it would
  // end the next message loop on this thread, such as that of a message box.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.wParam == 9);
  DestroyWindow(window);
}

// Presses `button` on the message box titled `title` once it is up.
DWORD WINAPI PressButton(void* parameter) {
  // Points at the pair on the creating thread's stack, so that thread must wait for this one
  // before the pair goes out of scope.
  const auto* press = static_cast<std::pair<const wchar_t*, int>*>(parameter);
  // The thread may start before the box exists, so it looks up to 500 times, 10 ms apart: about
  // five seconds.
  for (int i = 0; i < 500; ++i) {
    if (HWND box = FindWindowW(L"#32770", press->first)) {
      // Imitates a click: the button's id is in the low word of wParam, and the zero high word is
      // the code for a click. Posting doesn't wait for the box's thread to handle it.
      PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(press->second), 0);
      return 0;
    }
    Sleep(10);
  }
  return 1;
}

TEST(Platform, MessageBoxButtonsAndAnswers) {
  const auto platform = MakeWin32Platform();
  struct {
    int style;
    int press;
  } cases[] = {
      {host::kOkOnly, IDOK},
      {host::kOkCancel, IDCANCEL},
      {host::kYesNoCancel + host::kCritical, IDNO},
      {host::kYesNoCancel, IDYES},
  };
  // Each case presses a button its style really shows. The icon flag is added to the buttons in
  // one case, which must not change the answer.
  for (const auto& c : cases) {
    std::pair<const wchar_t*, int> press{L"多表合并", c.press};
    // Started before the box opens, because MessageBox blocks this thread until a button is
    // pressed.
    HANDLE presser = CreateThread(nullptr, 0, PressButton, &press, 0, nullptr);
    const int answer = platform->MessageBox("合并完成！", "多表合并", c.style);
    // The thread must be done before press goes out of scope, and before the next box with the
    // same title opens, which a late press could otherwise hit.
    WaitForSingleObject(presser, INFINITE);
    CloseHandle(presser);
    EXPECT_EQ(answer, c.press) << "style " + std::to_string(c.style);
  }
}

}  // namespace
}  // namespace tallyweave::com

int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Run on the thread that runs the tests, before the first of them, as they use Automation and
  // windows. The matching OleUninitialize comes after the last test, when the objects they made
  // have been released.
  OleInitialize(nullptr);
  const int result = RUN_ALL_TESTS();
  OleUninitialize();
  return result;
}
