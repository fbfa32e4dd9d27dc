#pragma once

// The embedded host's workbook model: what a store reads from a file and
// writes back, and what the engine works on. Plain data; the rules of the
// host (used range, row moves, naming) live in the engine.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/value.h"

namespace tallyweave::embedded {

class RowMap;

struct BorderEdge {
  int line_style = 0;  // 0 none, else the host's line style (1 continuous)
  int weight = 2;      // the host's weight: 1 hairline, 2 thin, -4138 medium, 4 thick
  std::string color;   // "FF000000" style ARGB, empty for automatic
  friend bool operator==(const BorderEdge&, const BorderEdge&) = default;
};

struct Borders {
  BorderEdge left, right, top, bottom;
  friend bool operator==(const Borders&, const Borders&) = default;
};

struct Font {
  std::string name;  // empty: the workbook's default font
  double size = 0;   // 0: the default size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string color;
  friend bool operator==(const Font&, const Font&) = default;
};

struct Fill {
  std::string pattern;  // empty: none; "solid", ...
  std::string color;
  friend bool operator==(const Fill&, const Fill&) = default;
};

struct Alignment {
  std::string horizontal;  // empty: general
  std::string vertical;    // empty: bottom
  bool wrap = false;
  friend bool operator==(const Alignment&, const Alignment&) = default;
};

// A cell's format. Format 0 of every workbook is the default format.
struct Format {
  std::string number_format = "General";
  Font font;
  Fill fill;
  Alignment alignment;
  Borders borders;
  // The style this format was read as, for a store that keeps a file's own
  // style records; -1 for formats made by the engine.
  int store_style = -1;
  friend bool operator==(const Format&, const Format&) = default;
};

// One cell: a value and a format index, 48 bytes on 64-bit builds, so that
// ten million cells stay well under a gigabyte. Formulas are rare and live
// beside the cells of their row.
struct CellData {
  host::Value value;
  std::uint32_t format = 0;  // index into BookData::formats
  friend bool operator==(const CellData&, const CellData&) = default;
};

// The formula text of one cell of a row, kept for copies; the cell's value is
// its last result, which is what commands read.
struct FormulaCell {
  int column = 1;
  std::string text;  // "=SUM(A1:A3)"
  // An array formula spans a block from its cell, which alone holds the text;
  // 0 by 0 for an ordinary formula. A size, not an address, so that the
  // block moves with its cell.
  int array_rows = 0;
  int array_columns = 0;
  friend bool operator==(const FormulaCell&, const FormulaCell&) = default;
};

// The formatted runs of a text cell, as the file's run elements (<r>...</r>);
// the cell's value is their plain text. They describe that text only: a
// store drops them when the cell's value is no longer it.
struct RichText {
  int column = 1;
  std::string runs;
  friend bool operator==(const RichText&, const RichText&) = default;
};

struct RowData {
  std::vector<CellData> cells;        // column 1 first; trailing default cells may be absent
  std::vector<FormulaCell> formulas;  // ascending columns; only cells that hold a formula
  std::vector<RichText> rich;         // ascending columns; only texts with formatted runs
  std::optional<double> height;       // points; none: the sheet's default height
  std::uint32_t format = 0;           // the row's own format for empty cells; 0 none
  std::uint8_t outline_level = 0;     // 0 to 7
  // The height was measured by the host to fit the row's contents rather
  // than set, and is measured again when the contents change.
  bool auto_height = false;
  bool hidden = false;
  bool collapsed = false;  // the rows of the outline level below are folded here
  friend bool operator==(const RowData&, const RowData&) = default;
};

// One column's record: its width and the properties the host keeps for the
// whole column.
struct ColumnData {
  std::optional<double> width;  // characters; none: the sheet's default width
  bool custom_width = false;    // set by the user rather than fitted
  bool best_fit = false;
  bool hidden = false;
  bool collapsed = false;
  bool phonetic = false;
  int outline_level = 0;     // 0 to 7
  std::uint32_t format = 0;  // index into BookData::formats, for new cells of the column
  friend bool operator==(const ColumnData&, const ColumnData&) = default;
};

// A rectangle in sheet coordinates, rows and columns from 1, inclusive.
struct Area {
  int first_row = 1, first_column = 1, last_row = 1, last_column = 1;
  friend bool operator==(const Area&, const Area&) = default;
};

enum class SheetKind { kWorksheet, kChart };
enum class Visibility { kVisible, kHidden, kVeryHidden };

struct SheetData {
  std::string name;
  SheetKind kind = SheetKind::kWorksheet;
  Visibility visibility = Visibility::kVisible;
  std::vector<RowData> rows;          // row 1 first; trailing empty rows may be absent
  std::map<int, ColumnData> columns;  // only columns with a record
  double default_row_height = 15;     // points
  std::vector<Area> merged;
  // What a store keeps of the sheet's own file content that the engine does
  // not model (views, page setup, drawings, ...), with the part and the read
  // of a file it came from, so that a copy of the sheet in another workbook
  // is not taken for the sheet itself.
  std::string kept_xml;
  std::string store_part;
  std::uint64_t store_book = 0;
  // For a sheet copied from another workbook: that workbook's kept parts,
  // among them those the sheet links to (pictures, comments, printer
  // settings), which a save of this workbook copies for it.
  std::shared_ptr<const std::map<std::string, std::string>> source_parts;
  // The row insertions and deletions made since the file was read, oldest
  // first. The kept content and the parts the sheet links to (comments,
  // drawings) stay as the file had them, shared with copies of the sheet;
  // a store moves what is anchored to rows in them as it writes each sheet.
  std::vector<std::shared_ptr<const RowMap>> kept_row_moves;
  friend bool operator==(const SheetData&, const SheetData&) = default;
};

struct DefinedName {
  std::string name;
  std::string refers_to;
  std::optional<int> local_sheet;  // index into sheets, for a sheet-level name
  // What else the file says of the name (hidden, comment, the macro it
  // stands for), kept as read for saving.
  std::vector<std::pair<std::string, std::string>> attributes = {};
  friend bool operator==(const DefinedName&, const DefinedName&) = default;
};

struct BookData {
  std::vector<SheetData> sheets;
  std::vector<Format> formats{Format{}};  // formats[0] is the default
  int active_sheet = 0;                   // index into sheets
  std::vector<int> selected_sheets;       // indexes; empty: the active sheet alone
  std::vector<DefinedName> defined_names;
  bool date1904 = false;
  // Parts of the file the engine does not model (theme, ...), kept by the
  // store for saving: part name -> content.
  std::map<std::string, std::string> kept_parts;
  // Which read of a file this workbook is, matched by SheetData::store_book;
  // 0 for a workbook the engine made.
  std::uint64_t store_id = 0;
  friend bool operator==(const BookData&, const BookData&) = default;
};

// The memory a workbook holds, roughly: its cells, rows and texts, its kept
// parts. For bounding how much is held at once, not for reporting.
std::uint64_t ApproximateBytes(const BookData& book);

// The host's sheet limits.
inline constexpr int kMaxRows = 1'048'576;
inline constexpr int kMaxColumns = 16'384;

}  // namespace tallyweave::embedded
