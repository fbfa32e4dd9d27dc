#pragma once

// The engine behind the embedded host's seam: the state of the application
// (open workbooks, which is active, the clipboard) and the light handles the
// seam hands out. A handle holds a weak reference to its workbook, the id of
// its sheet and its coordinates; it finds the sheet again on every use, so a
// handle to a closed workbook fails with kNoObject, and a range keeps its
// coordinates when rows move.
//
// The cell rules themselves are in sheet_rules.h; this layer adds what the
// host keeps around them: counting calls, marking workbooks changed, copy
// mode, selections and activation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/formats.h"
#include "host/embedded/model.h"
#include "host/embedded/read_ahead.h"
#include "host/embedded/ui.h"
#include "host/host.h"

namespace tallyweave::embedded::engine {

// What the engine keeps for a sheet beside its data.
struct SheetSlot {
  std::uint64_t id = 0;
  Area selection;  // each sheet keeps its own; A1 at first
  // The used cells as last found (none: the sheet has none), kept while no
  // change may have shrunk them.
  bool used_known = false;
  std::optional<Area> used;
  // A block whose every cell has all four edges in `bordered_style` (not
  // none), as a border set over it left them: setting that style again
  // changes nothing there. Kept while no change may have moved those cells
  // or changed their formats.
  std::optional<Area> bordered;
  int bordered_style = 0;
  // Rows whose height a row-height set left at `height_points`, kept the
  // same way.
  std::optional<std::pair<int, int>> heights;
  double height_points = 0;

  // A change that may have moved cells, changed formats or emptied cells:
  // none of the above holds any longer.
  void Forget() {
    used_known = false;
    bordered.reset();
    heights.reset();
  }
};

struct Book {
  std::uint64_t id = 0;
  BookData data;
  std::vector<SheetSlot> slots;  // one for each of data.sheets, in the same order
  std::string name;              // "Book1", or the file's name
  std::string full_name;         // the file's path; the name when never saved
  std::string path;              // the file's folder; empty when never saved
  bool changed = false;
  FormatTable formats;
  int sheet_number = 0;  // the N of the last "SheetN" that Add handed out
  // Counts the changes to which sheets the book holds and in what order, so
  // that what is derived from the list of sheets can tell it is still current.
  std::uint64_t sheets_version = 0;

  int IndexOf(std::uint64_t sheet_id) const;  // -1 when there is none
  // The sheet of this name without regard to case, -1 when there is none.
  int IndexOfName(std::string_view sheet_name) const;
  // The sheets the window has selected, as indexes; the active sheet alone
  // when the data names none.
  std::vector<int> SelectedIndexes() const;

 private:
  // Where each name looked up was last found: by the case-folded name, the
  // sheet's id and its index then. Only a hint: an entry counts when that
  // sheet still bears the name, which no other sheet can, so no change to
  // the sheets needs to keep it up to date.
  struct NameHint {
    std::uint64_t id = 0;
    int index = 0;
  };
  mutable std::unordered_map<std::string, NameHint> name_hints_;
};

// The range on the clipboard while the host is in copy mode.
struct CopiedCells {
  std::weak_ptr<Book> book;
  std::uint64_t sheet = 0;
  Area area;
};

// Paths, with either separator, as the host's file system takes them: the
// form two paths are compared in, spelled alike but for case and separators
// (nothing on a disk is asked), where the file name begins, and the folder
// without its final separator.
std::string CaseFoldedPath(std::string_view path);
size_t NameStart(std::string_view path);
std::string FolderOf(std::string_view path);

// The most cells one call reads into a grid or fills; beyond it the call
// fails as the host does when it runs out of memory, rather than this process.
inline constexpr std::int64_t kMaxCellsAtOnce = std::int64_t{1} << 25;

class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(EmbeddedOptions options);

  void Count(const char* operation) { calls.Add(operation); }

  std::shared_ptr<Book> ActiveBook();  // kNoObject when none is open
  void Activate(Book& book);
  std::shared_ptr<Book> NewBook(const std::vector<std::string>& sheet_names);
  std::shared_ptr<Book> Open(const std::string& path);
  void Close(Book& book);  // no questions: drops it from the open workbooks
  std::shared_ptr<Book> FindOpen(const std::string& name);

  // A new sheet at `index` of the book; active and selected indexes that
  // stand behind it move along.
  int InsertSheet(Book& book, int index, SheetData sheet, Area selection);
  std::string NextSheetName(Book& book);
  bool NameTaken(const Book& book, std::string_view name, int except_index) const;

  // The user's answer through the Ui; kHost when there is none.
  Answer Ask(const Prompt& prompt);
  void EndCopyMode() { copied.reset(); }

  CallCounts calls;
  EmbeddedOptions options;
  std::unique_ptr<ReadAhead> read_ahead;     // none when off or the store cannot
  std::vector<std::shared_ptr<Book>> books;  // in the order they were opened
  std::vector<Book*> recent;                 // most recently active first
  std::optional<CopiedCells> copied;
  bool screen_updating = true;
  bool visible = true;
  std::function<void()> yield_hook;
  std::vector<std::string> print_log;
  int next_book_number = 1;
  std::uint64_t next_id = 1;
};

using CorePtr = std::shared_ptr<Core>;

// A sheet of an open workbook, found again on every use.
struct SheetRef {
  std::weak_ptr<Book> book;
  std::uint64_t id = 0;
  mutable int hint = 0;  // where the sheet stood last time

  struct Found {
    std::shared_ptr<Book> book;
    int index;
    SheetData& sheet;
    SheetSlot& slot;
  };
  Found Find() const;       // kNoObject when the workbook was closed
  Found Worksheet() const;  // and kUnsupported on a chart sheet
  bool SameSheet(const SheetRef& other) const;
};

SheetRef RefTo(const std::shared_ptr<Book>& book, int index);

// --- Handles ---------------------------------------------------------------

class RangeImpl final : public host::Range {
 public:
  RangeImpl(CorePtr core, SheetRef sheet, Area area)
      : core_(std::move(core)), sheet_(std::move(sheet)), area_(area) {}

  int Row() override;
  int Column() override;
  int RowCount() override;
  int ColumnCount() override;
  host::RangePtr Cell(int row, int column) override;
  host::RangeValue Value() override;
  void SetValue(const host::Value& value) override;
  void SetValue(const host::Grid& grid) override;
  void SetValuesAsIs(const host::Grid& grid) override;
  std::string Address() override;
  host::RangePtr Offset(int rows, int columns) override;
  host::RangePtr Resize(int rows, int columns) override;
  host::RangePtr CurrentRegion() override;
  host::RangePtr End(host::Direction direction) override;
  host::RangePtr EntireRow() override;
  void Insert(std::optional<host::Shift> shift) override;
  void Delete() override;
  void Copy() override;
  void InsertCopiesAbove(const std::vector<int>& rows) override;
  int AreaCount() override;
  void PasteSpecial(host::PasteType paste) override;
  void SetBorderLineStyle(host::LineStyle style) override;
  void SetRowHeight(double points) override;
  void Select() override;
  host::SheetPtr Parent() override;

  const SheetRef& sheet() const { return sheet_; }
  const Area& area() const { return area_; }

 private:
  // Writes a grid as the host stores it and keeps the used range known.
  void Write(const SheetRef::Found& found, const host::Grid& grid);
  void WriteStored(const SheetRef::Found& found, const host::Grid& stored);
  host::RangePtr At(const Area& area) const;
  void InsertCopied(SheetRef::Found& target, const CopiedCells& copied,
                    std::optional<host::Shift> shift);

  CorePtr core_;
  SheetRef sheet_;
  Area area_;
};

class SheetImpl final : public host::Sheet {
 public:
  SheetImpl(CorePtr core, SheetRef sheet) : core_(std::move(core)), sheet_(std::move(sheet)) {}

  std::string Name() override;
  void SetName(const std::string& name) override;
  void Copy(host::Sheet& after) override;
  void Activate() override;
  void Select() override;
  host::RangePtr UsedRange() override;
  host::RangePtr Cells(int row, int column) override;
  host::RangePtr AllCells() override;
  host::RangePtr RangeBetween(host::Range& corner1, host::Range& corner2) override;
  host::RangePtr RangeAt(std::string_view address) override;
  host::RangePtr Rows(std::string_view address) override;
  host::RangePtr Row(int row) override;
  void InsertRowsAbove(const std::vector<int>& rows) override;
  void DeleteRows(const std::vector<int>& rows) override;

  const SheetRef& sheet() const { return sheet_; }

 private:
  host::RangePtr At(const Area& area) const;
  void MoveRowBatch(const std::vector<int>& rows, bool deletion);

  CorePtr core_;
  SheetRef sheet_;
};

// A collection of sheets: every sheet of a workbook, its worksheets, or a
// fixed group (a list picked by Sheets(Array(...)), the selected sheets).
class SheetsImpl final : public host::Sheets {
 public:
  enum class Kind { kAll, kWorksheets, kGroup };
  SheetsImpl(CorePtr core, std::weak_ptr<Book> book, Kind kind, std::vector<std::uint64_t> group)
      : core_(std::move(core)), book_(std::move(book)), kind_(kind), group_(std::move(group)) {}

  int Count() override;
  host::SheetPtr Item(int position) override;
  host::SheetPtr Item(std::string_view name) override;
  host::SheetPtr Add(host::Sheet& after) override;
  void Select() override;
  void PrintOut(int copies, bool collate) override;
  void PrintPreview() override;

 private:
  std::shared_ptr<Book> Lock() const;
  // The sheet indexes, in the collection's order, worked out again only when
  // the book's sheets changed since: a loop over the collection's items asks
  // for them on every step.
  const std::vector<int>& Members(const Book& book) const;
  bool IsMember(const Book& book, int index) const;

  CorePtr core_;
  std::weak_ptr<Book> book_;
  Kind kind_;
  std::vector<std::uint64_t> group_;
  mutable std::vector<int> members_;
  mutable std::optional<std::pair<std::uint64_t, std::size_t>> members_of_;  // version, sheets
};

class WorkbookImpl final : public host::Workbook {
 public:
  WorkbookImpl(CorePtr core, std::weak_ptr<Book> book)
      : core_(std::move(core)), book_(std::move(book)) {}

  std::string Name() override;
  std::string FullName() override;
  std::string Path() override;
  void Activate() override;
  void SaveCopyAs(const std::string& path) override;
  void Close(std::optional<bool> save_changes) override;
  void PrintOut(const host::PrintOptions& options) override;
  host::SheetsPtr Sheets() override;
  host::SheetsPtr Worksheets() override;
  host::SheetsPtr SheetGroup(const std::vector<host::SheetKey>& keys) override;

  std::shared_ptr<Book> Lock() const;  // kNoObject once closed

 private:
  CorePtr core_;
  std::weak_ptr<Book> book_;
};

host::RangePtr MakeRange(const CorePtr& core, const SheetRef& sheet, const Area& area);
host::SheetPtr MakeSheet(const CorePtr& core, const SheetRef& sheet);
host::WorkbookPtr MakeWorkbook(const CorePtr& core, const std::shared_ptr<Book>& book);
host::WorkbooksPtr MakeWorkbooks(const CorePtr& core);
host::WindowPtr MakeWindow(const CorePtr& core, const std::shared_ptr<Book>& book);
std::shared_ptr<host::Application> MakeApplication(const CorePtr& core);
std::unique_ptr<host::Platform> MakePlatform(const CorePtr& core);

// A print job, the same for every way of printing: to the printer, if there
// is one, then into the print log.
void PrintSheets(Core& core, const Book& book, const std::vector<int>& sheets, bool preview,
                 std::optional<std::pair<int, bool>> copies_collate);

// A reference typed into a range input box, on the active workbook; areas
// joined by commas ("A1:E1,A3:E3") make a range of several areas.
host::RangePtr ResolveReference(const CorePtr& core, std::string_view text);

// A range of several areas on one sheet, as a pick of separate blocks gives
// it. What the host reads of such a range (Row, Address, Value, ...) is
// that of its first area; Copy refuses areas that do not line up; changing
// its cells is not modelled and refused.
host::RangePtr MakeAreas(const CorePtr& core, const SheetRef& sheet, std::vector<Area> areas);

}  // namespace tallyweave::embedded::engine
