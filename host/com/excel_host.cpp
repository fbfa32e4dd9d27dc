// The seam over Excel's object model, member by member as docs/host-seam.md
// maps it. Every object wrapper holds the host object and the session, so the
// application stays referenced while anything handed out from it lives.

#include "host/com/excel_host.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/dispatch.h"
#include "host/row_unions.h"
#include "host/text_prefix.h"

namespace tallyweave::com {
namespace {

using host::ErrorKind;
using host::HostError;

// What every wrapper of one application shares: the application itself and
// the DISPID caches of the host types whose wrappers always hold objects of
// that one type. Sheets (a worksheet or a chart) and sheet collections (Sheets,
// Worksheets, a window's selected sheets, a group, which a host may serve
// through different objects) resolve names per object.
struct Session {
  // MakeExcelApplication fills this and `link` in before it builds the first wrapper. Wrappers
  // hold the session through a shared_ptr, so the last of them to go releases this reference.
  ComPtr<IDispatch> application;
  // Handed to each Dispatch at construction, so it has to be set before any wrapper exists.
  // Because they all share one link, cutting it stops the wrappers already handed out as well as
  // new ones.
  std::shared_ptr<HostLink> link;
  std::shared_ptr<DispidCache> application_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> workbooks_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> workbook_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> window_ids = std::make_shared<DispidCache>();
  // Also serves what Cells, Rows, Columns and their Item give, since the host answers all of these
  // with Range objects. An object of another type must not be called with this cache: its DISPIDs
  // would be stored for real ranges too.
  std::shared_ptr<DispidCache> range_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> borders_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> function_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> dialog_ids = std::make_shared<DispidCache>();
  std::shared_ptr<DispidCache> items_ids = std::make_shared<DispidCache>();
};
using SessionPtr = std::shared_ptr<Session>;

// A member's object result that must be there: Nothing is kNoObject.
ComPtr<IDispatch> Required(const Variant& result, const std::string& what) {
  // ObjectOf already refuses a result that is no object with kTypeMismatch, so the null tested
  // next can only mean Nothing. Intersect calls ObjectOf directly because Nothing is a proper
  // answer there.
  ComPtr<IDispatch> object = ObjectOf(result, what);
  if (!object) throw HostError(ErrorKind::kNoObject, what + ": Nothing");
  return object;
}

// Gives the form used in error texts, such as "Range.Offset" for a Dispatch of kind "Range" and
// the member "Offset".
std::string What(const Dispatch& object, const char* member) {
  return std::string(object.kind()) + "." + member;
}

// Declared ahead because the wrappers make one another: a range gives its parent sheet, and a
// sheet gives ranges.
host::RangePtr MakeRange(const SessionPtr& session, ComPtr<IDispatch> object);
host::SheetPtr MakeSheet(const SessionPtr& session, ComPtr<IDispatch> object);
host::SheetsPtr MakeSheets(const SessionPtr& session, ComPtr<IDispatch> object);
host::WorkbookPtr MakeWorkbook(const SessionPtr& session, ComPtr<IDispatch> object);

// The host object behind a seam object that this host handed out.
template <class Wrapper, class Seam>
IDispatch* HostObjectOf(Seam& seam, const char* what) {
  // The seam's interfaces may be implemented by another host, whose objects have no IDispatch to
  // pass on. The cast is made before the host is called, so a foreign object fails without any
  // effect in the host.
  auto* ours = dynamic_cast<Wrapper*>(&seam);
  if (ours == nullptr) {
    throw HostError(ErrorKind::kInvalidArgument, std::string(what) + ": an object of another host",
                    E_INVALIDARG);
  }
  // A borrowed pointer: it stays valid only as long as the wrapper passed in is alive.
  return ours->object();
}

// --- Range -------------------------------------------------------------------

class ExcelRange final : public host::Range {
 public:
  ExcelRange(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        range_(std::move(object), "Range", session_->range_ids, session_->link) {}

  // Lends the pointer without giving up ownership; HostObjectOf uses it to pass this range as an
  // argument of another call.
  IDispatch* object() const { return range_.get(); }

  int Row() override { return IntOf(range_.Get("Row"), "Range.Row"); }
  int Column() override { return IntOf(range_.Get("Column"), "Range.Column"); }
  int RowCount() override { return CountOf("Rows"); }
  int ColumnCount() override { return CountOf("Columns"); }

  // Row and column count from 1 at this range's top left cell, not the sheet's: on a range
  // starting at C5, Cell(2, 1) is C6. It takes two host calls, one for Cells and one for Item.
  host::RangePtr Cell(int row, int column) override {
    Dispatch cells = Child("Cells");
    return MakeRange(session_, Required(cells.Get("Item", Variant::Int(row), Variant::Int(column)),
                                        "Range.Cells.Item"));
  }

  host::RangeValue Value() override {
    // A range of several cells answers with an array and a single cell with a plain value, so the
    // form of the result decides which alternative the caller gets. The Variant is kept in a local
    // because both conversions read it through a pointer.
    const Variant value = range_.Get("Value");
    if (IsArray(*value.get())) return ToGrid(*value.get());
    return ToValue(*value.get());
  }
  void SetValue(const host::Value& value) override { range_.Put("Value", FromValue(value)); }
  void SetValue(const host::Grid& grid) override { range_.Put("Value", FromGrid(grid)); }
  // Differs from SetValue(grid) only in sending the grid through host::WithTextPrefixes first; the
  // put itself is the same.
  void SetValuesAsIs(const host::Grid& grid) override {
    range_.Put("Value", FromGrid(host::WithTextPrefixes(grid)));
  }

  std::string Address() override { return TextOf(range_.Get("Address"), "Range.Address"); }
  host::RangePtr Offset(int rows, int columns) override {
    return RangeOf(range_.Get("Offset", Variant::Int(rows), Variant::Int(columns)), "Offset");
  }
  host::RangePtr Resize(int rows, int columns) override {
    return RangeOf(range_.Get("Resize", Variant::Int(rows), Variant::Int(columns)), "Resize");
  }
  host::RangePtr CurrentRegion() override {
    return RangeOf(range_.Get("CurrentRegion"), "CurrentRegion");
  }
  // The enumerator's number goes to the host unchanged, so the values of host::Direction must
  // equal the host's own constants. The same holds for Shift, PasteType and LineStyle wherever
  // they are cast to int.
  host::RangePtr End(host::Direction direction) override {
    return RangeOf(range_.Get("End", Variant::Int(static_cast<int>(direction))), "End");
  }
  host::RangePtr EntireRow() override { return RangeOf(range_.Get("EntireRow"), "EntireRow"); }

  void Insert(std::optional<host::Shift> shift) override {
    // Without a shift the argument is left out altogether, and the host picks the direction from
    // the shape of the range.
    if (!shift) {
      range_.Call("Insert");
      return;
    }
    NamedArg named[] = {{"Shift", Variant::Int(static_cast<int>(*shift))}};
    range_.CallNamed("Insert", named);
  }
  void Delete() override { range_.Call("Delete"); }
  void Copy() override { range_.Call("Copy"); }
  // The host inserts copied cells at one place a call, refuses a selection
  // of several places, and leaves copy mode after each insertion: each row
  // costs a copy, the row or cell to insert at and the insertion, from the
  // bottom up. Whole rows go in at the sheet's row, a block at the cell of
  // the row and this range's first column, shifted down. The sheet's Rows
  // or Cells is fetched once for all of them.
  //
  // A copy or an insertion the host refuses is passed over and the next one
  // made, as the steps one at a time would be: after a failed copy the
  // insertion puts in empty cells, after a failed insertion that row has
  // none. The first failure is thrown at the end. A busy host or a cut link
  // ends the run at once, since every call after it would fail the same way.
  void InsertCopiesAbove(const std::vector<int>& rows) override {
    // Returns before any host call, so an empty list also leaves copy mode as it was.
    if (rows.empty()) return;
    // The last row the range covers: one that starts at row 5 and has 3 rows ends at 5 + 3 - 1 =
    // 7, so 8 is the first row accepted. An insertion at or above the range's last row could move
    // or split the source between copies. All rows are checked before the first copy, so a bad
    // list changes nothing.
    const int last_row = Row() + RowCount() - 1;
    for (int row : rows) {
      if (row <= last_row) {
        throw HostError(ErrorKind::kInvalidArgument,
                        "InsertCopiesAbove: row " + std::to_string(row) + " is not below the range",
                        E_INVALIDARG);
      }
    }
    // Sorted in a copy, since the caller's list is const. With a one-row source and rows 8 and 12,
    // the insertion at 12 comes first and leaves row 8 in place; starting at 8 would push the old
    // row 12 down to 13. A row listed twice is accepted and gets two insertions.
    std::vector<int> bottom_up(rows);
    std::sort(bottom_up.begin(), bottom_up.end(), std::greater<>());
    Dispatch sheet(Required(range_.Get("Parent"), "Range.Parent"), "Sheet",
                   std::make_shared<DispidCache>(), session_->link);
    Dispatch sheet_columns(Required(sheet.Get("Columns"), "Sheet.Columns"), "Range",
                           session_->range_ids, session_->link);
    // The sheet is asked for its width because it depends on the workbook's file format. A range
    // as wide as the sheet is treated as whole rows, however it was addressed.
    const bool whole_rows =
        ColumnCount() == IntOf(sheet_columns.Get("Count"), "Sheet.Columns.Count");
    // Used only for a block of cells; for whole rows Item is given the row alone, and the 1 is
    // never passed on.
    const int column = whole_rows ? 1 : Column();
    const char* lines_member = whole_rows ? "Rows" : "Cells";
    Dispatch lines(Required(sheet.Get(lines_member), What(sheet, lines_member)), "Range",
                   session_->range_ids, session_->link);
    std::optional<HostError> first_failure;
    // Runs one step and keeps its HostError instead of letting it end the loop; exceptions of
    // other types pass straight through. The cut link is told by its HRESULT and not by kNoObject,
    // because Required throws that kind as well when a member gives Nothing, and such a failure
    // should cost one row only.
    const auto passed_over = [&](const std::function<void()>& step) {
      try {
        step();
      } catch (const HostError& error) {
        if (error.kind() == ErrorKind::kBusy || error.hresult() == RPC_E_DISCONNECTED) throw;
        // Later failures are dropped, so the caller sees the one that came first in bottom-up
        // order, which belongs to the lowest affected row of the sheet.
        if (!first_failure) first_failure = error;
      }
    };
    for (int row : bottom_up) {
      // Copy and insertion are separate steps, so a refused copy does not keep the insertion below
      // from being tried.
      passed_over([&] { range_.Call("Copy"); });
      passed_over([&] {
        // Fetched afresh for each row, after the insertions further down have been made. `lines`
        // itself stands for all rows or cells of the sheet and so stays usable throughout.
        Variant at = whole_rows ? lines.Get("Item", Variant::Int(row))
                                : lines.Get("Item", Variant::Int(row), Variant::Int(column));
        Dispatch target(Required(at, What(lines, "Item")), "Range", session_->range_ids,
                        session_->link);
        // Whole rows can only move down, so no direction is given. For a block the host would
        // otherwise choose by its shape and might shift cells to the right.
        if (whole_rows) {
          target.Call("Insert");
        } else {
          NamedArg named[] = {{"Shift", Variant::Int(static_cast<int>(host::Shift::kDown))}};
          target.CallNamed("Insert", named);
        }
      });
    }
    // An exception from here does not mean that nothing was inserted: the other rows have been
    // worked through by now, so calling again with the same list would insert them a second time.
    if (first_failure) throw *first_failure;
  }
  // Counts the separate blocks of the range: A1:B2 is one area, and A1:B2 together with D4 is two.
  // The session keeps no cache for Areas objects, so each call resolves "Count" anew.
  int AreaCount() override {
    Dispatch areas(Required(range_.Get("Areas"), What(range_, "Areas")), "Areas",
                   std::make_shared<DispidCache>(), session_->link);
    return IntOf(areas.Get("Count"), "Range.Areas.Count");
  }
  void PasteSpecial(host::PasteType paste) override {
    NamedArg named[] = {{"Paste", Variant::Int(static_cast<int>(paste))}};
    range_.CallNamed("PasteSpecial", named);
  }

  // The style is put on the Borders collection as a whole, not on single edges, so one call sets
  // the borders of the range together.
  void SetBorderLineStyle(host::LineStyle style) override {
    Dispatch borders(Required(range_.Get("Borders"), "Range.Borders"), "Borders",
                     session_->borders_ids, session_->link);
    borders.Put("LineStyle", Variant::Int(static_cast<int>(style)));
  }
  void SetRowHeight(double points) override { range_.Put("RowHeight", Variant::Double(points)); }
  void Select() override { range_.Call("Select"); }
  host::SheetPtr Parent() override {
    return MakeSheet(session_, Required(range_.Get("Parent"), "Range.Parent"));
  }

 private:
  // A range-valued member of this range (Cells, Rows, Columns).
  Dispatch Child(const char* member) {
    return Dispatch(Required(range_.Get(member), What(range_, member)), "Range",
                    session_->range_ids, session_->link);
  }
  // Fetches the child range first and then its Count, two host calls each time. For "Rows" the
  // name in errors becomes "Range.Rows.Count".
  int CountOf(const char* member) {
    const std::string what = What(range_, member) + ".Count";
    return IntOf(Child(member).Get("Count"), what);
  }
  // Shared end of the members that give a range: Nothing becomes kNoObject with the member's name,
  // and anything else is wrapped with the same session.
  host::RangePtr RangeOf(const Variant& result, const char* member) {
    return MakeRange(session_, Required(result, What(range_, member)));
  }

  // Must stay declared before `range_`: members are initialised in this order, and the constructor
  // reads the cache and the link for `range_` out of `session_`. On destruction the range is
  // released first and the session after it. The other wrappers are laid out the same way.
  SessionPtr session_;
  Dispatch range_;
};

host::RangePtr MakeRange(const SessionPtr& session, ComPtr<IDispatch> object) {
  return std::make_shared<ExcelRange>(session, std::move(object));
}

// --- Sheet -------------------------------------------------------------------

class ExcelSheet final : public host::Sheet {
 public:
  ExcelSheet(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        sheet_(std::move(object), "Sheet", std::make_shared<DispidCache>(), session_->link) {}

  IDispatch* object() const { return sheet_.get(); }

  std::string Name() override { return TextOf(sheet_.Get("Name"), "Sheet.Name"); }
  void SetName(const std::string& name) override {
    try {
      // Only a kHost failure is turned into kNameRefused. A busy host or a cut link keeps its own
      // kind, so that a caller does not ask for another name when the name was not the trouble.
      // Message and HRESULT are carried over.
      sheet_.Put("Name", Variant::Text(name));
    } catch (const HostError& error) {
      // The host refuses a name with a generic failure of its own.
      if (error.kind() != ErrorKind::kHost) throw;
      throw HostError(ErrorKind::kNameRefused, error.what(), error.hresult());
    }
  }
  // The host's Copy gives no object back, so a caller who needs the new sheet has to look it up;
  // it stands directly after `after`.
  void Copy(host::Sheet& after) override {
    NamedArg named[] = {{"After", Variant::Object(HostObjectOf<ExcelSheet>(after, "Sheet.Copy"))}};
    sheet_.CallNamed("Copy", named);
  }
  void Activate() override { sheet_.Call("Activate"); }
  void Select() override { sheet_.Call("Select"); }

  host::RangePtr UsedRange() override { return RangeOf(sheet_.Get("UsedRange"), "UsedRange"); }
  // Calls the private Cells() without arguments, then its Item. Unlike Range::Cell, the position
  // counts from the sheet's first cell.
  host::RangePtr Cells(int row, int column) override {
    return RangeOf(Cells().Get("Item", Variant::Int(row), Variant::Int(column)), "Cells.Item");
  }
  host::RangePtr AllCells() override { return RangeOf(sheet_.Get("Cells"), "Cells"); }
  // Both corners must be wrappers made here. The host spans the smallest rectangle holding the
  // two: corners B2 and D5 give B2:D5.
  host::RangePtr RangeBetween(host::Range& corner1, host::Range& corner2) override {
    Variant first = Variant::Object(HostObjectOf<ExcelRange>(corner1, "Sheet.Range"));
    Variant second = Variant::Object(HostObjectOf<ExcelRange>(corner2, "Sheet.Range"));
    return RangeOf(sheet_.Get("Range", std::move(first), std::move(second)), "Range");
  }
  host::RangePtr RangeAt(std::string_view address) override {
    return RangeOf(sheet_.Get("Range", Variant::Text(address)), "Range");
  }
  // Takes row addresses such as "2:4" as text, where Row takes a single number; both go through
  // the Item of the sheet's Rows.
  host::RangePtr Rows(std::string_view address) override {
    return RangeOf(RowsOf().Get("Item", Variant::Text(address)), "Rows.Item");
  }
  host::RangePtr Row(int row) override {
    return RangeOf(RowsOf().Get("Item", Variant::Int(row)), "Rows.Item");
  }

  // Two host calls per union address, Range and Insert or Delete. With copy
  // mode on the host would insert the copied cells instead of empty rows, so
  // an insertion ends it first.
  void InsertRowsAbove(const std::vector<int>& rows) override {
    // Checked before anything is sent, so a list with a duplicate leaves both the sheet and copy
    // mode untouched.
    CheckDistinct(rows);
    // Must come before CutCopyMode is put, or an insertion of no rows would still end the user's
    // copy mode.
    if (rows.empty()) return;
    Dispatch(session_->application, "Application", session_->application_ids, session_->link)
        .Put("CutCopyMode", Variant::Bool(false));
    // Each address is looked up only when its turn comes, after earlier insertions have already
    // moved rows. The row numbers and their order from WholeRowUnions therefore have to fit the
    // sheet as it is at that moment. A failure stops the loop and leaves the earlier insertions in
    // place.
    for (const std::string& address : host::WholeRowUnions(rows, false)) {
      NamedArg named[] = {{"Shift", Variant::Int(static_cast<int>(host::Shift::kDown))}};
      UnionOf(address).CallNamed("Insert", named);
    }
  }
  void DeleteRows(const std::vector<int>& rows) override {
    CheckDistinct(rows);
    // Passes true where the insertion passes false. As there, each union is resolved against the
    // sheet as the earlier deletions left it, and a failure partway leaves those deletions done.
    for (const std::string& address : host::WholeRowUnions(rows, true)) {
      UnionOf(address).Call("Delete");
    }
  }

 private:
  // The host refuses overlapping areas; a row listed twice would be one.
  static void CheckDistinct(std::vector<int> rows) {
    // Sorts its own copy, taken by value, so the caller's order survives. Sorting puts equal rows
    // side by side for adjacent_find: 7, 3, 7 becomes 3, 7, 7.
    std::sort(rows.begin(), rows.end());
    if (std::adjacent_find(rows.begin(), rows.end()) != rows.end()) {
      throw HostError(ErrorKind::kInvalidArgument, "同一行列出了两次：区域不能重叠");
    }
  }
  Dispatch UnionOf(const std::string& address) {
    return Dispatch(Required(sheet_.Get("Range", Variant::Text(address)), "Sheet.Range"), "Range",
                    session_->range_ids, session_->link);
  }
  Dispatch Cells() {
    return Dispatch(Required(sheet_.Get("Cells"), "Sheet.Cells"), "Range", session_->range_ids,
                    session_->link);
  }
  Dispatch RowsOf() {
    return Dispatch(Required(sheet_.Get("Rows"), "Sheet.Rows"), "Range", session_->range_ids,
                    session_->link);
  }
  host::RangePtr RangeOf(const Variant& result, const char* member) {
    return MakeRange(session_, Required(result, What(sheet_, member)));
  }

  SessionPtr session_;
  Dispatch sheet_;
};

host::SheetPtr MakeSheet(const SessionPtr& session, ComPtr<IDispatch> object) {
  return std::make_shared<ExcelSheet>(session, std::move(object));
}

// --- Sheets ------------------------------------------------------------------

class ExcelSheets final : public host::Sheets {
 public:
  ExcelSheets(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        sheets_(std::move(object), "Sheets", std::make_shared<DispidCache>(), session_->link) {}

  int Count() override { return IntOf(sheets_.Get("Count"), "Sheets.Count"); }
  host::SheetPtr Item(int position) override {
    return SheetOf(sheets_.Get("Item", Variant::Int(position)), "Item");
  }
  host::SheetPtr Item(std::string_view name) override {
    return SheetOf(sheets_.Get("Item", Variant::Text(name)), "Item");
  }
  host::SheetPtr Add(host::Sheet& after) override {
    // Unlike Sheet.Copy, Add returns the new sheet, so it can be wrapped straight from the result.
    NamedArg named[] = {{"After", Variant::Object(HostObjectOf<ExcelSheet>(after, "Sheets.Add"))}};
    return SheetOf(sheets_.CallNamed("Add", named), "Add");
  }
  void Select() override { sheets_.Call("Select"); }
  void PrintOut(int copies, bool collate) override {
    NamedArg named[] = {{"Copies", Variant::Int(copies)}, {"Collate", Variant::Bool(collate)}};
    sheets_.CallNamed("PrintOut", named);
  }
  void PrintPreview() override { sheets_.Call("PrintPreview"); }

 private:
  host::SheetPtr SheetOf(const Variant& result, const char* member) {
    return MakeSheet(session_, Required(result, What(sheets_, member)));
  }

  SessionPtr session_;
  Dispatch sheets_;
};

host::SheetsPtr MakeSheets(const SessionPtr& session, ComPtr<IDispatch> object) {
  return std::make_shared<ExcelSheets>(session, std::move(object));
}

// --- Workbook, Workbooks, Window ---------------------------------------------

// Array("a", 2, ...): a one-dimensional array of VARIANT from 0, as the host's
// language makes it, of names (BSTR) and positions (VT_I4).
Variant KeyArray(const std::vector<host::SheetKey>& keys) {
  // The fields are the number of elements, then the lower bound.
  SAFEARRAYBOUND bound{static_cast<ULONG>(keys.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  // SafeArrayCreate reports failure by a null pointer only, so there is no HRESULT to put in a
  // HostError.
  if (array == nullptr) throw std::bad_alloc();
  Variant result;
  // Type and pointer are set before the loop, so that an exception while an element is built or
  // stored still releases the array.
  result.get()->vt = VT_ARRAY | VT_VARIANT;
  result.get()->parray = array;  // owned by result from here on
  for (LONG i = 0; i < static_cast<LONG>(keys.size()); ++i) {
    const host::SheetKey& key = keys[static_cast<size_t>(i)];
    Variant element = std::holds_alternative<int>(key) ? Variant::Int(std::get<int>(key))
                                                       : Variant::Text(std::get<std::string>(key));
    // SafeArrayPutElement stores a copy of the VARIANT, so `element` may be destroyed at the end
    // of each pass. The index goes by address because the function expects an array of indices,
    // one per dimension.
    Check(SafeArrayPutElement(array, &i, element.get()), "SafeArrayPutElement");
  }
  return result;
}

// Wraps one workbook. The three members giving sheets, Sheets, Worksheets and SheetGroup, all
// return the same kind of wrapper, so callers treat a group like a full collection.
class ExcelWorkbook final : public host::Workbook {
 public:
  ExcelWorkbook(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        workbook_(std::move(object), "Workbook", session_->workbook_ids, session_->link) {}

  std::string Name() override { return TextOf(workbook_.Get("Name"), "Workbook.Name"); }
  std::string FullName() override { return TextOf(workbook_.Get("FullName"), "Workbook.FullName"); }
  std::string Path() override { return TextOf(workbook_.Get("Path"), "Workbook.Path"); }
  void Activate() override { workbook_.Call("Activate"); }
  void SaveCopyAs(const std::string& path) override {
    workbook_.Call("SaveCopyAs", Variant::Text(path));
  }
  // Three cases: true saves, false discards the changes, and no value leaves SaveChanges out,
  // whereupon the host asks the user if there are unsaved changes.
  void Close(std::optional<bool> save_changes) override {
    if (!save_changes) {
      workbook_.Call("Close");
      return;
    }
    NamedArg named[] = {{"SaveChanges", Variant::Bool(*save_changes)}};
    workbook_.CallNamed("Close", named);
  }
  void PrintOut(const host::PrintOptions& options) override {
    // A vector, unlike the fixed arrays elsewhere, because the number of arguments varies: Preview
    // is sent only when the option is set, and otherwise the host's default applies.
    std::vector<NamedArg> named;
    named.push_back({"Copies", Variant::Int(options.copies)});
    named.push_back({"Collate", Variant::Bool(options.collate)});
    if (options.preview) named.push_back({"Preview", Variant::Bool(*options.preview)});
    workbook_.CallNamed("PrintOut", named);
  }

  host::SheetsPtr Sheets() override {
    return MakeSheets(session_, Required(workbook_.Get("Sheets"), "Workbook.Sheets"));
  }
  host::SheetsPtr Worksheets() override {
    return MakeSheets(session_, Required(workbook_.Get("Worksheets"), "Workbook.Worksheets"));
  }
  host::SheetsPtr SheetGroup(const std::vector<host::SheetKey>& keys) override {
    // Item given an array of keys answers with a collection of just those sheets. The keys may mix
    // names and positions, such as "Data" and 2, and the result is wrapped as sheets rather than
    // as one sheet.
    Dispatch sheets(Required(workbook_.Get("Sheets"), "Workbook.Sheets"), "Sheets",
                    std::make_shared<DispidCache>(), session_->link);
    return MakeSheets(session_, Required(sheets.Get("Item", KeyArray(keys)), "Sheets.Item"));
  }

 private:
  SessionPtr session_;
  Dispatch workbook_;
};

host::WorkbookPtr MakeWorkbook(const SessionPtr& session, ComPtr<IDispatch> object) {
  return std::make_shared<ExcelWorkbook>(session, std::move(object));
}

// Wraps the collection of open workbooks; positions count from 1. Both forms of Open return the
// workbook the host has just opened.
class ExcelWorkbooks final : public host::Workbooks {
 public:
  ExcelWorkbooks(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        workbooks_(std::move(object), "Workbooks", session_->workbooks_ids, session_->link) {}

  int Count() override { return IntOf(workbooks_.Get("Count"), "Workbooks.Count"); }
  host::WorkbookPtr Item(int position) override {
    return MakeWorkbook(session_,
                        Required(workbooks_.Get("Item", Variant::Int(position)), "Workbooks.Item"));
  }
  host::WorkbookPtr Open(const std::string& path) override {
    return MakeWorkbook(session_,
                        Required(workbooks_.Call("Open", Variant::Text(path)), "Workbooks.Open"));
  }
  // The link setting can go by position because UpdateLinks is the second parameter of the host's
  // Open, right after the file name.
  host::WorkbookPtr Open(const std::string& path, int update_links) override {
    return MakeWorkbook(
        session_, Required(workbooks_.Call("Open", Variant::Text(path), Variant::Int(update_links)),
                           "Workbooks.Open"));
  }

 private:
  SessionPtr session_;
  Dispatch workbooks_;
};

// Gives access to the sheets selected in one window, which may be several when the user has
// grouped them.
class ExcelWindow final : public host::Window {
 public:
  ExcelWindow(SessionPtr session, ComPtr<IDispatch> object)
      : session_(std::move(session)),
        window_(std::move(object), "Window", session_->window_ids, session_->link) {}

  host::SheetsPtr SelectedSheets() override {
    return MakeSheets(session_, Required(window_.Get("SelectedSheets"), "Window.SelectedSheets"));
  }

 private:
  SessionPtr session_;
  Dispatch window_;
};

// --- Application -------------------------------------------------------------

constexpr int kFolderPicker = 4;  // msoFileDialogFolderPicker
constexpr int kShowChosen = -1;   // what FileDialog.Show gives when a folder was chosen

// The root from which the other wrappers are reached, each getting the same session. The members
// without a workbook or sheet of their own, such as Cells, Row and Worksheets, refer to whatever
// is active in the host at the time of the call.
class ExcelApplication final : public host::Application {
 public:
  explicit ExcelApplication(SessionPtr session)
      : session_(std::move(session)),
        app_(session_->application, "Application", session_->application_ids, session_->link) {}

  // With no workbook open the host gives Nothing here, which Required turns into kNoObject instead
  // of a null pointer.
  host::WorkbookPtr ActiveWorkbook() override {
    return MakeWorkbook(session_, Required(app_.Get("ActiveWorkbook"), "ActiveWorkbook"));
  }
  host::SheetPtr ActiveSheet() override {
    return MakeSheet(session_, Required(app_.Get("ActiveSheet"), "ActiveSheet"));
  }
  host::RangePtr ActiveCell() override {
    return MakeRange(session_, Required(app_.Get("ActiveCell"), "ActiveCell"));
  }
  host::WindowPtr ActiveWindow() override {
    return std::make_shared<ExcelWindow>(session_,
                                         Required(app_.Get("ActiveWindow"), "ActiveWindow"));
  }
  host::RangePtr Selection() override {
    ComPtr<IDispatch> selection = Required(app_.Get("Selection"), "Selection");
    // Checked before wrapping, since the selection may be a shape or a chart element. As an
    // ExcelRange, such an object would be called with the DISPIDs cached for ranges and would add
    // its own to them.
    if (!IsRange(selection.get())) {
      throw HostError(ErrorKind::kTypeMismatch, "Selection: not a range", DISP_E_TYPEMISMATCH);
    }
    return MakeRange(session_, std::move(selection));
  }

  host::RangePtr Cells(int row, int column) override {
    Dispatch cells(Required(app_.Get("Cells"), "Application.Cells"), "Range", session_->range_ids,
                   session_->link);
    return MakeRange(session_, Required(cells.Get("Item", Variant::Int(row), Variant::Int(column)),
                                        "Application.Cells.Item"));
  }
  host::RangePtr Row(int row) override {
    Dispatch rows(Required(app_.Get("Rows"), "Application.Rows"), "Range", session_->range_ids,
                  session_->link);
    return MakeRange(session_,
                     Required(rows.Get("Item", Variant::Int(row)), "Application.Rows.Item"));
  }
  host::RangePtr AllCells() override {
    return MakeRange(session_, Required(app_.Get("Cells"), "Application.Cells"));
  }
  host::SheetsPtr Worksheets() override {
    return MakeSheets(session_, Required(app_.Get("Worksheets"), "Application.Worksheets"));
  }
  host::WorkbooksPtr Workbooks() override {
    return std::make_shared<ExcelWorkbooks>(
        session_, Required(app_.Get("Workbooks"), "Application.Workbooks"));
  }

  std::string Version() override { return TextOf(app_.Get("Version"), "Application.Version"); }
  void SetScreenUpdating(bool on) override { app_.Put("ScreenUpdating", Variant::Bool(on)); }
  void SetVisible(bool visible) override { app_.Put("Visible", Variant::Bool(visible)); }

  host::RangePtr Intersect(host::Range& a, host::Range& b) override {
    Variant first = Variant::Object(HostObjectOf<ExcelRange>(a, "Application.Intersect"));
    Variant second = Variant::Object(HostObjectOf<ExcelRange>(b, "Application.Intersect"));
    ComPtr<IDispatch> shared = ObjectOf(app_.Call("Intersect", std::move(first), std::move(second)),
                                        "Application.Intersect");
    // Ranges that do not overlap are an ordinary outcome, reported as a null pointer that callers
    // must test for.
    if (!shared) return nullptr;
    return MakeRange(session_, std::move(shared));
  }

  // The host decides, so the answer follows its own worksheet rules for what counts as a number.
  bool IsNumber(const host::Value& value) override {
    return BoolOf(Functions().Call("IsNumber", FromValue(value)), "WorksheetFunction.IsNumber");
  }
  host::Grid Transpose(const host::Grid& grid) override {
    const Variant result = Functions().Call("Transpose", FromGrid(grid));
    return ToGrid(*result.get());
  }
  // A row or column of 0 selects the whole of the other dimension: Index(grid, 0, 2) gives the
  // entire second column.
  host::Grid Index(const host::Grid& grid, double row, double column) override {
    const Variant result =
        Functions().Call("Index", FromGrid(grid), Variant::Double(row), Variant::Double(column));
    return ToGrid(*result.get());
  }

  host::InputAnswer InputBox(const host::InputBoxRequest& request) override {
    // The arguments go by position and Type is the eighth, so the unused ones before it need
    // placeholders to keep it in its place.
    Variant args[] = {
        Variant::Text(request.prompt),
        Variant::Text(request.title),
        request.default_value ? FromValue(*request.default_value) : Variant::Missing(),
        Variant::Missing(),  // Left
        Variant::Missing(),  // Top
        Variant::Missing(),  // HelpFile
        Variant::Missing(),  // HelpContextID
        request.type ? Variant::Int(*request.type) : Variant::Missing(),
    };
    const Variant answer = app_.Invoke("InputBox", DISPATCH_METHOD, args, {});
    const std::string what = "Application.InputBox";
    // The type of the answer tells what the user did. Cancel comes back as the Boolean False,
    // which is also how an entered FALSE arrives where logical values are accepted, so the two
    // cannot be told apart here.
    switch (answer.type()) {
      case VT_BOOL:
        return answer.get()->boolVal != VARIANT_FALSE;
      case VT_BSTR:
        return TextOf(answer, what);
      case VT_DISPATCH:
        // An object answer is a cell reference picked by the user, which the host hands over as a
        // Range.
        return MakeRange(session_, Required(answer, what));
      case VT_I2:
      case VT_I4:
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_DECIMAL:
        // All the numeric types listed above become a double, so callers have one form of number
        // to handle.
        return DoubleOf(answer, what);
      default:
        throw HostError(ErrorKind::kTypeMismatch,
                        what + ": an answer of variant type " + std::to_string(answer.type()),
                        DISP_E_TYPEMISMATCH);
    }
  }

  std::optional<std::vector<std::string>> GetOpenFilename(
      const host::OpenFileRequest& request) override {
    // Positional as well: the filter, title and multiple selection flag are the first, third and
    // fifth parameters, with placeholders between them.
    Variant args[] = {
        Variant::Text(request.filter),
        Variant::Missing(),  // FilterIndex
        Variant::Text(request.title),
        Variant::Missing(),  // ButtonText
        Variant::Bool(request.multi_select),
    };
    const Variant answer = app_.Invoke("GetOpenFilename", DISPATCH_METHOD, args, {});
    const std::string what = "Application.GetOpenFilename";
    if (answer.type() == VT_BOOL) {
      // False means the user cancelled, reported as nullopt and thus distinct from an empty list.
      // True is no answer this dialog has a meaning for, so it is refused.
      if (answer.get()->boolVal == VARIANT_FALSE) return std::nullopt;
      throw HostError(ErrorKind::kTypeMismatch, what + ": True", DISP_E_TYPEMISMATCH);
    }
    // With single selection the host gives a plain text, wrapped here as a list of one so that
    // callers handle both modes alike.
    if (!IsArray(*answer.get())) return std::vector<std::string>{TextOf(answer, what)};
    // An array from 1 of the chosen paths.
    const host::Grid paths = ToGrid(*answer.get());
    std::vector<std::string> chosen;
    // Walking rows and columns both works whether the grid holds the list as one row or as one
    // column. Grid indices start at 1.
    for (int r = 1; r <= paths.rows(); ++r) {
      for (int c = 1; c <= paths.columns(); ++c) {
        if (!paths(r, c).is_text()) {
          throw HostError(ErrorKind::kTypeMismatch, what + ": a path that is not a text",
                          DISP_E_TYPEMISMATCH);
        }
        chosen.push_back(paths(r, c).text());
      }
    }
    return chosen;
  }

  std::optional<std::string> PickFolder() override {
    Dispatch dialog(
        Required(app_.Get("FileDialog", Variant::Int(kFolderPicker)), "Application.FileDialog"),
        "FileDialog", session_->dialog_ids, session_->link);
    // Show returns only after the user has closed the dialog, so SelectedItems must be read after
    // it. Anything but kShowChosen counts as cancelled.
    if (IntOf(dialog.Call("Show"), "FileDialog.Show") != kShowChosen) return std::nullopt;
    Dispatch items(Required(dialog.Get("SelectedItems"), "FileDialog.SelectedItems"),
                   "FileDialogSelectedItems", session_->items_ids, session_->link);
    // Item is a method of the Office type library that hosts also serve as a
    // property; both flags, as the host's own language passes them for
    // SelectedItems(1), suit either.
    Variant first[] = {Variant::Int(1)};
    return TextOf(items.Invoke("Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, first, {}),
                  "FileDialogSelectedItems.Item");
  }

 private:
  // Application.WorksheetFunction, asked for once: it lives as long as the
  // application.
  Dispatch& Functions() {
    // If the fetch throws, `functions_` stays empty and the next call tries again. Once filled it
    // is not replaced, so the returned reference holds for as long as this object does.
    if (!functions_) {
      functions_.emplace(Required(app_.Get("WorksheetFunction"), "Application.WorksheetFunction"),
                         "WorksheetFunction", session_->function_ids, session_->link);
    }
    return *functions_;
  }

  // Whether an object is a range: only a range has CurrentRegion. Asked of
  // the object itself, since a selection of another type answers names with
  // DISPIDs of its own.
  static bool IsRange(IDispatch* object) {
    // A writable array, because GetIDsOfNames takes pointers to non-const characters, which a
    // string literal does not convert to.
    wchar_t member[] = L"CurrentRegion";
    LPOLESTR names[] = {member};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, kHostLocale, &id);
    // Only an unknown name proves that the object is no range. Any other failure says nothing
    // about its type and goes to Check instead of being reported as a wrong selection.
    if (hr == DISP_E_UNKNOWNNAME) return false;
    Check(hr, "Selection");
    return true;
  }

  SessionPtr session_;
  Dispatch app_;
  std::optional<Dispatch> functions_;
};

}  // namespace

// For callers who do not need to cut the connection: the link made here is not handed back, but
// calls still get its waiting for a busy host.
std::shared_ptr<host::Application> MakeExcelApplication(IDispatch* application) {
  return MakeExcelApplication(application, std::make_shared<HostLink>());
}

std::shared_ptr<host::Application> MakeExcelApplication(IDispatch* application,
                                                        std::shared_ptr<HostLink> link) {
  // Refused at once, so a missing application shows up here and not at the first member called.
  if (application == nullptr) {
    throw HostError(ErrorKind::kNoObject, "no application to work on", E_POINTER);
  }
  auto session = std::make_shared<Session>();
  session->application = ComPtr<IDispatch>(application);
  // Has to be stored before the wrapper below is made, as its constructor takes the link from the
  // session. A null link is possible: each call is then made once, with no retry when the host is
  // busy.
  session->link = std::move(link);
  return std::make_shared<ExcelApplication>(std::move(session));
}

}  // namespace tallyweave::com
