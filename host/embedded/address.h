#pragma once

// Cell addresses as the host writes and reads them: column letters, the
// absolute A1 form of Range.Address, and the references a user types into a
// range input box ("Sheet1!$A$1:$F$30", "'My Sheet'!B2", "[Book1]Sheet1!A1").

#include <optional>
#include <string>
#include <string_view>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

// 1 gives "A", 27 "AA", 16384 "XFD".
std::string ColumnName(int column);
// The column of a run of letters, either case; none beyond XFD.
std::optional<int> ColumnNumber(std::string_view letters);

// A cell as a file or a formula writes it: A1, $A$1, either case.
struct CellAddress {
  int row = 1, column = 1;
  bool absolute_row = false, absolute_column = false;
};
std::optional<CellAddress> ParseCell(std::string_view text);
// The relative form: "B3" for row 3, column 2.
std::string CellName(int row, int column);

bool InSheet(int row, int column);
bool InSheet(const Area& area);
bool IsWholeRows(const Area& area);     // every column of its rows
bool IsWholeColumns(const Area& area);  // every row of its columns
Area WholeRows(int first_row, int last_row);

// $A$1, $A$1:$F$30; whole rows $2:$30, whole columns $A:$C; the whole sheet
// is written as its rows, $1:$1048576.
std::string AbsoluteAddress(const Area& area);

// An address without a sheet: a cell (B2, $B$2), a rectangle between two
// cells (B2:D9, in any corner order), whole columns (A:C) or whole rows
// (2:30). Dollar signs are optional; letters in either case. None when the
// text is anything else or leaves the sheet.
std::optional<Area> ParseArea(std::string_view address);
// A block of whole rows as Rows() takes it: "5" or "2:30".
std::optional<Area> ParseRows(std::string_view address);

// A reference as typed into a range input box: an address, optionally after
// a sheet name and "!", the sheet optionally after a workbook name in square
// brackets; a name with spaces or punctuation in single quotes, a quote
// inside doubled. A leading "=" is passed over.
struct Reference {
  std::string book;   // empty: the active workbook
  std::string sheet;  // empty: the active sheet
  Area area;
};
std::optional<Reference> ParseReference(std::string_view text);

// A sheet's name as a formula refers to it, before its "!": as it is when it
// is a plain identifier ("Sheet1"), else in single quotes with quotes inside
// doubled ("'My Sheet'", "'数据'").
std::string SheetPrefix(std::string_view sheet);
// The formula with every reference to sheet `from` made a reference to `to`;
// texts in double quotes stay as they are.
std::string WithSheetRenamed(std::string_view formula, std::string_view from, std::string_view to);
// Where the quoted run of a formula that opens at `open` (a ' or a ") ends:
// the position just past its closing quote, a doubled quote standing for one
// inside it; the formula's end when it is never closed.
size_t QuotedEnd(std::string_view formula, size_t open);

}  // namespace tallyweave::embedded
