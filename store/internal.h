#pragma once

// Pieces of the .xlsx store shared by its reader and writer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/embedded/model.h"
#include "store/xlsx_store.h"

namespace tallyweave::store::detail {

// A HostError kFile naming the file and, when there is one, the part.
[[noreturn]] void Fail(const std::string& file, const std::string& part, const std::string& why);

// --- The zip package ---------------------------------------------------------

struct Part {
  std::string name;  // as the package spells it, without a leading '/'
  std::string data;
};

// Every part of the package, keyed by the lower-case name (part names compare
// without case). Refuses damaged archives, duplicated names and anything over
// the limits before it is inflated.
std::map<std::string, Part> ReadPackage(std::string_view bytes, const std::string& file,
                                        const StoreLimits& limits);

// Writes the parts, in order, as a zip archive at `path` (replaced if present).
void WritePackage(const std::vector<std::pair<std::string, std::string>>& parts,
                  const std::string& path);

// --- Styles --------------------------------------------------------------------

// The code of a built-in number format, or empty.
std::string_view BuiltinFormatCode(int id);
// The built-in id of a code, or -1.
int BuiltinFormatId(std::string_view code);
// Whether cells in this number format hold dates or times.
bool IsDateFormat(int id, std::string_view code);

struct ReadStyles {
  std::vector<embedded::Format> formats;  // one per cell format record, store_style = index
  std::vector<bool> is_date;              // by format
};
// Reads the cell formats of a styles part (parsed as a copy; `xml` stays whole).
ReadStyles ReadStylesPart(const std::string& xml, const std::string& file, const std::string& part);

struct WrittenStyles {
  std::string xml;
  std::vector<std::uint32_t> record_of_format;  // the cell format record of each book format
};
// The styles part to save: the file's own records kept, records added for
// formats that have none. `formats` is the book's formats, and any the writer
// adds after them.
WrittenStyles WriteStylesPart(const embedded::BookData& book,
                              const std::vector<embedded::Format>& formats);

// --- Dates and the older format ---------------------------------------------------

// A civil date as the host's day count (days since 1899-12-30, with the
// host's phantom 1900-02-29 counted before March 1900).
double SerialOfDate(int year, int month, int day);

// An .xls workbook's sheets and values, through libfreexl: formats, formulas
// and sheet properties are not read.
embedded::BookData ReadXlsFile(const std::string& path);

// --- XML ---------------------------------------------------------------------------

// Appends `text` escaped for element content or an attribute value; characters
// that XML 1.0 cannot carry are written as the _xHHHH_ escapes of the format.
void AppendEscaped(std::string& out, std::string_view text);
// Resolves the _xHHHH_ escapes of a text read from a cell.
void DecodeEscapes(std::string& text);
// The local part of a possibly prefixed name.
std::string_view LocalName(const char* name);

// "A" for 1, "XFD" for 16384.
std::string ColumnLetters(int column);
// A1-style reference: column and row, or false when malformed or off the sheet.
bool ParseCellRef(std::string_view ref, int& row, int& column);

}  // namespace tallyweave::store::detail
