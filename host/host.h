#pragma once

// The seam between Tallyweave and the spreadsheet host. Commands touch a
// spreadsheet only through these interfaces. Each stands for one object of the
// host's object model and each member for one of its members (see
// docs/host-seam.md), so that the Windows add-in can implement them over
// late-bound COM and the embedded host in process.
//
// Every operation may fail; failure is a HostError. Objects are handed out as
// shared pointers: like the host's own object references, they may outlive
// the call that gave them, and a reference to something that is gone fails
// on use.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/host_error.h"
#include "host/value.h"

namespace tallyweave::host {

class Range;
class Sheet;
class Sheets;
class Workbook;
class Workbooks;
class Window;
class Forms;  // host/forms.h

using RangePtr = std::shared_ptr<Range>;
using SheetPtr = std::shared_ptr<Sheet>;
using SheetsPtr = std::shared_ptr<Sheets>;
using WorkbookPtr = std::shared_ptr<Workbook>;
using WorkbooksPtr = std::shared_ptr<Workbooks>;
using WindowPtr = std::shared_ptr<Window>;

// The host's constants, with the host's numbers.
enum class Direction { kUp = -4162, kDown = -4121, kToLeft = -4159, kToRight = -4161 };
enum class Shift { kDown = -4121, kToRight = -4161 };
enum class PasteType { kAll = -4104, kValues = -4163, kFormats = -4122 };
enum class LineStyle { kContinuous = 1, kNone = -4142 };

// A rectangle of cells on one worksheet; rows and columns from 1.
class Range {
 public:
  virtual ~Range() = default;

  virtual int Row() = 0;          // first row
  virtual int Column() = 0;       // first column
  virtual int RowCount() = 0;     // Rows.Count
  virtual int ColumnCount() = 0;  // Columns.Count

  // Cells(row, column): one cell, counted from this range's top-left cell.
  virtual RangePtr Cell(int row, int column) = 0;

  // Value: one value for a single cell, else a grid of the range's size.
  virtual RangeValue Value() = 0;
  // Assigning one value fills every cell of the range with it. A grid fills
  // the range from its top-left cell; cells of the range beyond the grid get
  // #N/A, grid values beyond the range are dropped. Only values are written:
  // a cell's formula is replaced, its format kept.
  //
  // A written text is taken as if it were typed into the cell: "007" becomes
  // the number 7, "TRUE" a truth value, "#N/A" an error value. This is for
  // what a command enters as typed input.
  virtual void SetValue(const host::Value& value) = 0;
  virtual void SetValue(const Grid& grid) = 0;
  // The grid written literally, for values a command copies: a text stays
  // that very text ("007", "1/2", "TRUE", "=1+1" included), every other value
  // stays the value it is, and only the empty text leaves its cell empty.
  // Sizes as SetValue(grid); one write of the whole block.
  virtual void SetValuesAsIs(const Grid& grid) = 0;

  virtual std::string Address() = 0;  // absolute A1 form: $A$1, $A$1:$F$30, $2:$30
  virtual RangePtr Offset(int rows, int columns) = 0;
  virtual RangePtr Resize(int rows, int columns) = 0;
  virtual RangePtr CurrentRegion() = 0;
  virtual RangePtr End(Direction direction) = 0;
  virtual RangePtr EntireRow() = 0;

  // Insert(Shift): with copied cells on the clipboard, inserts those cells;
  // otherwise inserts empty cells of this range's size. Without a shift the
  // host picks it from the range's shape (whole rows always go down).
  virtual void Insert(std::optional<Shift> shift = std::nullopt) = 0;
  virtual void Delete() = 0;  // whole rows move up; a block shifts up
  // To the clipboard, in copy mode. A range of several areas is refused
  // unless they line up (the same rows, or the same columns).
  virtual void Copy() = 0;
  // Copy, then Insert at each of the rows from the bottom up, in one
  // operation: a copy of this range goes in above each given row (rows as
  // they stand before the call, all below the range; a row given twice gets
  // two; no rows, nothing happens). Whole rows go in as whole rows with
  // their heights; any other block at that row in this range's own columns,
  // moving only the cells below it in those columns down. The clipboard is
  // left empty, as after inserting copied cells. Where the host makes a copy
  // and an insertion a row, one that fails is passed over as a step of its
  // own and the first failure thrown at the end.
  virtual void InsertCopiesAbove(const std::vector<int>& rows) = 0;
  virtual int AreaCount() = 0;  // Areas.Count: 1 for a rectangle
  virtual void PasteSpecial(PasteType paste) = 0;

  virtual void SetBorderLineStyle(
      LineStyle style) = 0;                      // Borders.LineStyle, every edge and inner line
  virtual void SetRowHeight(double points) = 0;  // RowHeight, of every row of the range
  virtual void Select() = 0;
  virtual SheetPtr Parent() = 0;  // the worksheet the range lies on
};

// A sheet of a workbook: a worksheet or a chart sheet. Cell operations on a
// chart sheet fail with kUnsupported, as the host's late-bound calls do.
class Sheet {
 public:
  virtual ~Sheet() = default;

  virtual std::string Name() = 0;
  // A name of 1 to 31 characters, none of : \ / ? * [ ], not used by another
  // sheet of the workbook (compared without regard to case); else kNameRefused.
  virtual void SetName(const std::string& name) = 0;
  // Copy After: the copy, with the whole content and formats, stands right
  // after `after` (a sheet of the same workbook) and becomes the active sheet.
  virtual void Copy(Sheet& after) = 0;
  virtual void Activate() = 0;
  virtual void Select() = 0;

  virtual RangePtr UsedRange() = 0;
  virtual RangePtr Cells(int row, int column) = 0;
  virtual RangePtr AllCells() = 0;  // Cells: the whole sheet
  // Range(cell1, cell2): the rectangle between two corner cells of this sheet.
  virtual RangePtr RangeBetween(Range& corner1, Range& corner2) = 0;
  virtual RangePtr RangeAt(std::string_view address) = 0;  // Range("B2:D9")
  virtual RangePtr Rows(std::string_view address) = 0;     // Rows("2:30"), Rows("5")
  virtual RangePtr Row(int row) = 0;                       // Rows(5)

  // Many whole rows in one operation, as the host inserts or deletes at a
  // union of rows (Range("3:3,5:5,9:9").EntireRow.Insert). Rows are numbered
  // as before the operation, each listed once (else kInvalidArgument), in any
  // order; the result is that of doing them one row at a time from the
  // bottom up. Copy mode ends, as after any insertion or deletion.
  //
  // InsertRowsAbove: one empty row above each listed row, formatted like the
  // row above it as a whole-row Insert makes it, whatever is on the clipboard.
  virtual void InsertRowsAbove(const std::vector<int>& rows) = 0;
  virtual void DeleteRows(const std::vector<int>& rows) = 0;
};

// A collection of sheets: a workbook's Sheets or Worksheets, a window's
// selected sheets, or a group picked by a list.
class Sheets {
 public:
  virtual ~Sheets() = default;

  virtual int Count() = 0;
  virtual SheetPtr Item(int position) = 0;              // from 1; kNotFound beyond
  virtual SheetPtr Item(std::string_view name) = 0;     // without regard to case; kNotFound
  virtual SheetPtr Add(Sheet& after) = 0;               // Add After: a new worksheet, made active
  virtual void Select() = 0;                            // the group becomes the window's selection
  virtual void PrintOut(int copies, bool collate) = 0;  // one print job for the group
  virtual void PrintPreview() = 0;
};

// Which sheets Workbook.Sheets(Array(...)) picks: by name or by position.
using SheetKey = std::variant<std::string, int>;

struct PrintOptions {
  int copies = 1;
  bool collate = true;
  std::optional<bool> preview;  // left out unless given
};

class Workbook {
 public:
  virtual ~Workbook() = default;

  virtual std::string Name() = 0;
  virtual std::string FullName() = 0;  // equal to Name only when never saved
  virtual std::string
  Path() = 0;  // the folder, without its final separator; empty when never saved
  virtual void Activate() = 0;
  virtual void SaveCopyAs(
      const std::string& path) = 0;  // the current state, unsaved changes included
  // Close(): a changed workbook asks the user whether to save it.
  // Close(false): no question, nothing saved. Close(true): saved first.
  virtual void Close(std::optional<bool> save_changes = std::nullopt) = 0;
  virtual void PrintOut(const PrintOptions& options) = 0;

  virtual SheetsPtr Sheets() = 0;      // every sheet, charts included, in tab order
  virtual SheetsPtr Worksheets() = 0;  // the worksheets only, in tab order
  virtual SheetsPtr SheetGroup(const std::vector<SheetKey>& keys) = 0;  // Sheets(Array(...))
};

class Workbooks {
 public:
  virtual ~Workbooks() = default;

  virtual int Count() = 0;
  virtual WorkbookPtr Item(int position) = 0;
  // Open(Filename): the opened workbook, which becomes active. A file that is
  // open already gives that workbook.
  virtual WorkbookPtr Open(const std::string& path) = 0;
  // Open(Filename, UpdateLinks): 0 leaves the workbook's external references
  // as they were saved, without updating them or asking about them.
  virtual WorkbookPtr Open(const std::string& path, int update_links) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual SheetsPtr SelectedSheets() = 0;
};

// Application.InputBox. Type 1 asks for a number, 8 for a range, none for a text.
struct InputBoxRequest {
  std::string prompt;
  std::string title;
  std::optional<host::Value> default_value;
  std::optional<int> type;
};

// What InputBox gives: False when cancelled, else a number (type 1), a range
// (type 8) or a text (no type).
using InputAnswer = std::variant<bool, double, std::string, RangePtr>;

inline bool IsCancel(const InputAnswer& answer) {
  return std::holds_alternative<bool>(answer) && !std::get<bool>(answer);
}

// Application.GetOpenFilename.
struct OpenFileRequest {
  std::string filter;  // "Excel Files (*.xls), *.xls"
  std::string title;
  bool multi_select = false;
};

class Application {
 public:
  virtual ~Application() = default;

  // Each of these fails with kNoObject when there is nothing of its kind.
  virtual WorkbookPtr ActiveWorkbook() = 0;
  virtual SheetPtr ActiveSheet() = 0;
  virtual RangePtr ActiveCell() = 0;
  virtual WindowPtr ActiveWindow() = 0;
  virtual RangePtr Selection() = 0;

  virtual RangePtr Cells(int row, int column) = 0;  // of the active sheet
  virtual RangePtr Row(int row) = 0;                // Rows(row) of the active sheet
  virtual RangePtr AllCells() = 0;                  // Cells of the active sheet
  virtual SheetsPtr Worksheets() = 0;               // of the active workbook
  virtual WorkbooksPtr Workbooks() = 0;

  virtual std::string Version() = 0;  // "14.0"
  virtual void SetScreenUpdating(bool on) = 0;
  virtual void SetVisible(bool visible) = 0;

  // No range (nullptr) when the two share no cell. Of ranges on different
  // sheets the embedded host gives no range and Excel's Intersect fails: a
  // caller takes either for nothing in common.
  virtual RangePtr Intersect(Range& a, Range& b) = 0;

  // Worksheet functions.
  virtual bool IsNumber(const host::Value& value) = 0;
  virtual Grid Transpose(const Grid& grid) = 0;
  // INDEX(array, row, column): column 0 gives the whole row as a 1-row grid,
  // row 0 the whole column; both given, the one value as a 1-by-1 grid.
  virtual Grid Index(const Grid& grid, double row, double column) = 0;

  // Prompts. The input box is modal; type 1 refuses what is not a number and
  // keeps asking, type 8 what is not a range.
  virtual InputAnswer InputBox(const InputBoxRequest& request) = 0;
  // Full paths of the chosen files, or none when cancelled.
  virtual std::optional<std::vector<std::string>> GetOpenFilename(
      const OpenFileRequest& request) = 0;
  // FileDialog(msoFileDialogFolderPicker): the chosen folder, or none when
  // Show did not return -1.
  virtual std::optional<std::string> PickFolder() = 0;
};

// --- Services of the platform's runtime -------------------------------------

// MsgBox buttons and icons, with the platform's numbers; combine by adding.
enum MessageBoxStyle : int {
  kOkOnly = 0,
  kOkCancel = 1,
  kYesNoCancel = 3,
  kCritical = 16,
};
enum MessageBoxAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// Dir(pattern) and then Dir(): one file name at a time, then the empty text.
class FileSearch {
 public:
  virtual ~FileSearch() = default;
  virtual std::string Next() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual int MessageBox(const std::string& text, const std::string& title, int style) = 0;
  // The pattern is a folder path, a separator and a wildcard name ("*.xls").
  // Names only, not paths, of normal files (no folders, hidden or system
  // files); case-insensitive; a three-letter extension in the pattern also
  // matches longer ones.
  virtual std::unique_ptr<FileSearch> FindFiles(const std::string& pattern) = 0;
  virtual void Yield() = 0;  // lets the host process its pending messages
  virtual void Beep() = 0;   // a short warning sound: what the user asked for was refused
  virtual char PathSeparator() = 0;
  // The user forms of the platform (host/forms.h). A platform without forms
  // fails with kNotAvailable.
  virtual host::Forms& Forms() { throw HostError(ErrorKind::kNotAvailable, "此平台没有用户窗体"); }
};

}  // namespace tallyweave::host
