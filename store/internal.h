#pragma once

// Pieces of the .xlsx store shared by its reader and writer, by the part of
// the package they deal with; each section has a source of its own.

#include <pugixml.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/embedded/model.h"
#include "host/embedded/row_map.h"
#include "store/xlsx_store.h"

namespace tallyweave::store::detail {

// A HostError kFile naming the file and, when there is one, the part; `why`
// is said in Chinese, a library's own English text after it.
[[noreturn]] void Fail(const std::string& file, const std::string& part, const std::string& why);

// --- The memory budget (budget.cpp) --------------------------------------------

// What reading one workbook may hold: the parts inflated, their parsed XML,
// the rows, cells, texts and formulas of the model, the parts kept. A file is
// allowed memory in proportion to its size, so that a few kilobytes sent by
// mail cannot claim gigabytes; every expansion draws from it before it is
// made. While a budget lives, the XML parsed on its thread draws from it too:
// a parse it cannot hold fails as out of memory.
class Budget {
 public:
  Budget(std::uint64_t limit, const std::string& file);
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  // Takes `bytes` for something about to be held; refuses the file, naming
  // `part`, when the budget cannot hold it.
  void Draw(std::uint64_t bytes, const std::string& part) {
    if (!TryDraw(bytes)) Refuse(part);
  }
  bool TryDraw(std::uint64_t bytes) {
    if (bytes > limit_ - used_) {
      spent_ = true;
      return false;
    }
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
    return true;
  }
  void Return(std::uint64_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  [[noreturn]] void Refuse(const std::string& part) const;
  // The refusal, as the error says it.
  std::string RefusalText(const std::string& part) const;
  // Whether something was refused: a failure after it is for want of memory.
  bool spent() const { return spent_; }
  std::uint64_t limit() const { return limit_; }
  std::uint64_t peak() const { return peak_; }
  // The budget of the reading on this thread, or none.
  static Budget* Current();

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  std::uint64_t peak_ = 0;
  bool spent_ = false;
  std::string file_;
  Budget* outer_;
};

// The budget of a workbook file of this many bytes.
std::uint64_t BudgetOf(std::uint64_t file_bytes, const StoreLimits& limits);

// The bytes a text of a model's cell holds beyond the cell itself.
inline std::uint64_t TextBytes(std::string_view text) {
  return text.size() < 16 ? 0 : text.size() + 1;
}

// --- The zip package (package.cpp) --------------------------------------------

struct Part {
  std::string name;  // as the package spells it, without a leading '/'
  std::string data;
};

// Every part of the package, keyed by the lower-case name (part names compare
// without case). Refuses damaged archives, duplicated names and anything over
// the limits before it is inflated.
std::map<std::string, Part> ReadPackage(std::string_view bytes, const std::string& file,
                                        const StoreLimits& limits, Budget& budget);

// Writes the parts, in order, as a zip archive through `fd`: an open file,
// truncated first, or a device that takes positioned writes. `file` is the
// name errors give: the file the user asked for.
void WritePackage(const std::vector<std::pair<std::string, std::string>>& parts, int fd,
                  const std::string& file);
// The same archive as bytes in memory.
std::string PackageBytes(const std::vector<std::pair<std::string, std::string>>& parts,
                         const std::string& file);

// Whether the bytes begin as a compound file: an .xls workbook of the older
// binary format.
bool IsXlsSignature(std::string_view bytes);

// Whether a compound file holds a package encrypted with a password to open
// (a stream named EncryptedPackage), rather than an .xls workbook.
bool IsEncryptedPackage(std::string_view bytes);
// What the user is told of such a file: it has a password, it is not damaged.
std::string EncryptedMessage(const std::string& file);

// --- XML (xml.cpp) --------------------------------------------------------------

inline constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Appends `text` escaped for element content or an attribute value; characters
// that XML 1.0 cannot carry are written as the _xHHHH_ escapes of the format.
void AppendEscaped(std::string& out, std::string_view text);
// Resolves the _xHHHH_ escapes of a text read from a cell.
void DecodeEscapes(std::string& text);
// The local part of a possibly prefixed name.
std::string_view LocalName(const char* name);

// pugixml output into a string.
struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& target) : out(target) {}
  void write(const void* data, size_t size) override;
};
// A node as it stands, without indentation.
void AppendXml(std::string& out, const pugi::xml_node& node);
// A whole part: the declaration, then the document.
std::string DocumentXml(const pugi::xml_document& doc);

// The deepest nesting of elements the reader takes in a part it parses. No
// part of a workbook nests anywhere near this deep, and the readers of the
// files a save writes refuse deeper ones.
inline constexpr std::size_t kMaxXmlDepth = 256;
// Whether the elements at and under `node` (a document, or a node in one)
// reach deeper than kMaxXmlDepth levels from the document; the walk stops as
// soon as they do and takes no stack of its own.
bool NestsTooDeep(const pugi::xml_node& node);
// Removes a node from its parent. The library frees a removed subtree
// recursively, which a deep subtree would overflow the stack with: this
// frees it leaf by leaf instead.
void RemoveNode(pugi::xml_node node);

// --- Relationships and content types (relationships.cpp) ------------------------

struct Relationship {
  std::string id, type, target;  // target resolved to a part name unless external
  bool external = false;
};

// "xl/worksheets/_rels/sheet1.xml.rels" for "xl/worksheets/sheet1.xml".
std::string RelsNameOf(const std::string& part);
// The part whose relationships a .rels part holds, or none.
std::optional<std::string> SourceOfRels(const std::string& rels);
// A relationship target as a part name: relative to the source's folder
// unless it begins with '/'.
std::string ResolveTarget(const std::string& source, std::string_view target);
// Whether a relationship or content type ends in "/suffix".
bool TypeIs(std::string_view type, std::string_view suffix);
// The relationships of a .rels part's XML; none when it does not parse.
std::vector<Relationship> ParseRelationships(const std::string& source, std::string_view xml);
// A .rels part of these relationships; internal targets are written from
// the package root.
std::string RelationshipsXml(const std::vector<Relationship>& relationships);

// The content types of a package: defaults by extension, overrides by part.
class ContentTypes {
 public:
  // Takes the declarations of a [Content_Types].xml part.
  void Read(std::string_view xml);
  void SetDefault(const std::string& extension, const std::string& type);
  void SetOverride(const std::string& part, const std::string& type);
  // The part's type, its own or its extension's; empty when none.
  std::string TypeOf(const std::string& part) const;
  // The type declared for the part itself, or empty.
  std::string OverrideOf(const std::string& part) const;
  // The part: every default, then an override for each of `parts` that has one.
  std::string Xml(const std::vector<std::string>& parts) const;

 private:
  std::map<std::string, std::string> defaults_;   // lower-case extension -> type
  std::map<std::string, std::string> overrides_;  // lower-case part name -> type
};

inline constexpr const char* kTypeWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr const char* kTypeMacroWorkbook =
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
inline constexpr const char* kTypeWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kTypeStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr const char* kTypeStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr const char* kTypeVba = "application/vnd.ms-office.vbaProject";

// --- Styles (styles.cpp) ----------------------------------------------------------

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
// The styles part to save: the file's own records kept, a format with no
// record of its own given the first record equal to it, records added only
// for formats that have none. `formats` is the book's formats, and any the
// writer adds after them.
WrittenStyles WriteStylesPart(const embedded::BookData& book,
                              const std::vector<embedded::Format>& formats);

// --- Shared strings (shared_strings.cpp) -------------------------------------------

// The strings of the cells a save writes, each once.
class SharedStrings {
 public:
  // The index of a text, with its formatted runs when they are still its own
  // (their text is the cell's text); plain otherwise.
  std::uint32_t Add(std::string_view text, const std::string* runs);
  bool empty() const { return items_.empty(); }
  std::string Xml() const;

 private:
  struct Item {
    std::string_view text;
    const std::string* runs;  // null: plain
  };
  // The plain texts by hash, in a table probed in turn: a workbook of a
  // million texts looks each up with a touch or two of memory rather than a
  // walk of a bucket's nodes.
  struct Slot {
    std::uint64_t hash = 0;
    const char* text = nullptr;  // null: free
    std::uint32_t length = 0;
    std::uint32_t index = 0;
  };
  std::uint32_t AddPlain(std::string_view text);
  void Grow();

  std::vector<Slot> plain_;  // a power of two of them, at most half taken
  std::size_t plain_count_ = 0;
  std::unordered_map<std::string_view, std::uint32_t> rich_;  // by runs
  std::vector<Item> items_;
  std::size_t uses_ = 0;
};

// The plain text of formatted runs.
std::string TextOfRuns(std::string_view runs);

// --- Worksheets (worksheet.cpp) ------------------------------------------------------

// What the sheet writer takes from the book around it.
struct SheetContext {
  bool selected = false;
  bool date1904 = false;
  const std::vector<bool>* is_date = nullptr;  // by book format
  // A date in a cell whose format shows no date: the format it is saved in.
  const std::map<std::uint64_t, std::uint32_t>* date_format = nullptr;
  const std::vector<std::uint32_t>* record_of_format = nullptr;
  SharedStrings* strings = nullptr;
};

// A format and how a date shows in it: day, day and time, or time alone.
std::uint64_t DateKey(std::uint32_t format, double serial);

// The worksheet part of a sheet. `kept` is the root of what the file held
// that the model does not (views, page setup, links ...), already fitted to
// the part being written, or empty.
std::string WorksheetXml(const embedded::SheetData& sheet, const pugi::xml_node& kept,
                         const SheetContext& context);

// --- Workbook (workbook.cpp) ----------------------------------------------------------

// The workbook part: the file's own kept, with the sheets, views, names and
// date system of the model. `relationship_ids` are the sheets' in order.
std::string WorkbookXml(const embedded::BookData& book,
                        const std::vector<std::string>& relationship_ids);

// --- The whole package (write.cpp) --------------------------------------------------

// Every part of the saved package, in order; `macro` keeps the macros.
std::vector<std::pair<std::string, std::string>> WriteParts(const embedded::BookData& book,
                                                            bool macro);
// Whether the book holds a macro project.
bool HasMacros(const embedded::BookData& book);

// --- Dates and the older format ------------------------------------------------------

// Days between the 1900 and the 1904 date systems: a day count in a 1904
// workbook is this much smaller than the host's.
inline constexpr double k1904Offset = 1462;

// A civil date as the host's day count (days since 1899-12-30, with the
// host's phantom 1900-02-29 counted before March 1900).
double SerialOfDate(int year, int month, int day);
// A date and time as the files write them, "yyyy-mm-dd", "yyyy-mm-ddThh:mm:ss"
// (or a space for the T, seconds optional, with a fraction; a zone after it
// is not read) or a time alone, "hh:mm:ss", as the host's day count. None
// when it is not such a text or a field is out of range: years 0 to 9999,
// hours 0 to 24.
std::optional<double> SerialOfDateText(std::string_view text);

// Why a workbook's sheet may not have the name the file gives it, by the
// host's rules: a malformed name, or one that `taken` (the names of the
// sheets before it, folded) already holds. None when it may; the name is
// then taken.
std::optional<std::string> SheetNameRefusal(const std::string& name, std::set<std::string>& taken);

// An .xls workbook's sheets and values, through libfreexl: formats, formulas
// and sheet properties are not read.
embedded::BookData ReadXlsFile(const std::string& path);

// --- Rows moved since the file was read (kept_rows.cpp) --------------------------

using KeptRowMoves = std::vector<std::shared_ptr<const embedded::RowMap>>;
// The kept elements of a sheet (hyperlinks, conditional formats, validations
// and their extensions, sparklines, protected ranges, ignored errors,
// filters and sorts, page breaks, selections, frozen panes and custom
// views) moved with its rows (own), or only their formulas' references to
// the sheet named `sheet`, whose rows moved. `moves` in the order they were
// made.
void MoveKeptRows(pugi::xml_node worksheet, std::string_view sheet, bool own,
                  const KeptRowMoves& moves);
// A part a sheet links to with its anchors moved with the sheet's rows:
// notes, threaded comments and the shapes of notes, drawings, tables, pivot
// tables. None for a part of another kind, one that does not parse, or when
// no rows moved.
std::optional<std::string> MovedLinkedPart(const std::string& type, const std::string& data,
                                           const KeptRowMoves& moves);
// The sheets whose rows moved, by name, with their moves.
using SheetRowMoves = std::vector<std::pair<std::string, const KeptRowMoves*>>;
// A part that refers to cells of sheets by their names, moved with those
// sheets' rows: the ranges charts draw, the sources of pivot caches. None
// for a part of another content type or one that does not parse.
std::optional<std::string> MovedReferringPart(const std::string& content_type,
                                              const std::string& data, const SheetRowMoves& sheets);

}  // namespace tallyweave::store::detail
