/*
 * Turns the bytes of a workbook file into a BookData. ReadWorkbook turns away encrypted and .xls
 * input, has ReadPackage unpack the parts under one Budget, and hands them to a Reader. Run then
 * follows relationships from the package to the workbook part, and reads the date system, the
 * styles and the shared strings before the sheets, because cells are decoded through all three.
 * consumed_ collects the parts the model replaces, and what is left over at the end is moved into
 * the book's kept_parts for saving. Refusals are thrown, so a caller gets a whole book or none.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "host/embedded/address.h"
#include "host/embedded/formula_refs.h"
#include "host/host_error.h"
#include "host/sheet_names.h"
#include "host/utf8.h"
#include "store/internal.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {

using namespace detail;
using embedded::BookData;
using embedded::CellData;
using embedded::RowData;
using embedded::SheetData;

namespace {

// A text of blanks alone is kept when it is its element's only child, so a cell holding one space
// keeps it. Doctype nodes are asked for so that Parse can see and refuse them; by default pugixml
// passes over them silently.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_doctype;

// Atomic, so that books read on different threads at once still get different ids.
std::atomic<std::uint64_t> next_book_id{1};

// The whole name is compared first, since unprefixed names are the usual case and need no search
// for a prefix. Text, comments and the null node match no name.
bool Is(const pugi::xml_node& node, std::string_view name) {
  if (node.type() != pugi::node_element) return false;
  const char* raw = node.name();
  if (name == raw) return true;
  return LocalName(raw) == name;
}

// Gives the first match, or a null node. pugixml answers a null node's attributes and children
// with empty ones, so callers chain these calls without testing each step.
pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (Is(child, name)) return child;
  }
  return {};
}

// An attribute whose local name is `name`, whatever its prefix ("r:id").
pugi::xml_attribute PrefixedAttr(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute attr : node.attributes()) {
    std::string_view full = attr.name();
    std::size_t colon = full.find(':');
    // The attribute must have a prefix: a plain "id" is passed over. "xmlns:id" is too, as it
    // declares a prefix called id and carries no id of its own.
    if (colon != std::string_view::npos && full.substr(colon + 1) == name &&
        full.substr(0, colon) != "xmlns") {
      return attr;
    }
  }
  return {};
}

// The whole text must be a number: blanks, a leading plus and an empty text all fail. On failure
// `value` may still have changed, since "12x" stores 12 before the tail is noticed, while "x"
// leaves it alone. Callers that go on after a failure must reset it or check its range.
bool ParseInt(std::string_view text, long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// from_chars takes neither blanks nor a plus sign, so they are stripped first. It does take "inf"
// and "nan", so callers must bound the result; comparisons such as `ht >= 0 && ht < 410` turn both
// away.
bool ParseDouble(std::string_view text, double& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '+')) text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool TrueText(std::string_view text) { return text == "1" || text == "true"; }

// A row's formulas and formatted texts are in column order; a cell read again
// at or before the last of them replaces it and drops those after it, as a
// row written out of order ends in the host. The list stays sorted, so what
// goes is found by halving, not by a scan that a long row of repeats would
// make quadratic.
template <typename Item>
void DropFrom(std::vector<Item>& items, int column) {
  // The usual case, cells in rising order, ends here without a search. With columns 1, 3 and 5
  // held, reading 3 again erases 3 and 5, and the caller then appends the new 3.
  if (items.empty() || items.back().column < column) return;
  auto first = std::lower_bound(items.begin(), items.end(), column,
                                [](const Item& item, int c) { return item.column < c; });
  items.erase(first, items.end());
}

// Columns count from 1 and `last` is included. ReadSheet has checked that 1 <= first <= last <=
// kMaxColumns, which SetColumns relies on to index its table.
struct ColumnRecord {
  int first, last;
  embedded::ColumnData column;
};

// A later column record overrides an earlier one where they overlap. They are
// taken last first, each column set by the first record to reach it, so that
// records over every column cost their count, not their count times the
// columns.
void SetColumns(SheetData& sheet, const std::vector<ColumnRecord>& records) {
  if (records.empty()) return;
  // next[c]: the first column from c on that no later record has set.
  std::vector<int> next(embedded::kMaxColumns + 2);
  // A column that points to itself is still free. The slot at kMaxColumns + 1 is past any record's
  // last column, so it stays free and ends each search.
  for (int c = 0; c < static_cast<int>(next.size()); ++c) next[c] = c;
  // Follows the links to the first free column, then points each link it passed straight at that
  // column, so that later searches over the same stretch are short.
  auto free_from = [&](int c) {
    int root = c;
    while (next[root] != root) root = next[root];
    while (next[c] != root) c = std::exchange(next[c], root);
    return root;
  };
  // With records 1-5 and then 3-4, the second is taken first and sets 3 and 4. The first then sets
  // 1 and 2, jumps from 3 to 5 and sets that, so columns 3 and 4 keep the later record.
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    for (int c = free_from(record->first); c <= record->last; c = free_from(c)) {
      sheet.columns.insert_or_assign(c, record->column);
      next[c] = c + 1;
    }
  }
}

// The day after the host's last date, 9999-12-31.
constexpr double kNoDateFrom = 2958466;

// Good for one Run only: parsing in place overwrites parts and the last step moves the rest out.
// The file name and the budget are held by reference and must outlive the reader.
class Reader {
 public:
  Reader(std::map<std::string, Part> parts, const std::string& file, Budget& budget)
      : parts_(std::move(parts)), file_(file), budget_(budget) {}

  BookData Run();

 private:
  // ReadPackage keys the parts by lower-cased name, so lookups ignore ASCII case. The pointer
  // stays good for the reader's life, as no part is added to or erased from the map once it is
  // built.
  Part* Find(const std::string& name) {
    auto found = parts_.find(host::AsciiLower(name));
    return found == parts_.end() ? nullptr : &found->second;
  }
  Part& Need(const std::string& name, const std::string& what) {
    Part* part = Find(name);
    if (part == nullptr) Fail(file_, name, "文件包中缺少" + what);
    return *part;
  }
  // `whole`: the part is refused when its elements nest too deep anywhere;
  // otherwise the caller checks the elements it keeps.
  void Parse(pugi::xml_document& doc, Part& part, bool in_place, bool whole = true);
  void CheckDepth(const pugi::xml_node& node, const std::string& part);
  std::vector<Relationship> ReadRelationships(const std::string& source);
  void ReadSharedStrings(const std::string& name);
  void ReadSheet(SheetData& sheet, Part& part, bool& tab_selected);
  void ReadCells(SheetData& sheet, const pugi::xml_node& data, const std::string& part);
  std::string CellText(const pugi::xml_node& node, std::string* runs, const std::string& part);

  std::map<std::string, Part> parts_;
  const std::string& file_;
  Budget& budget_;
  // The shared strings, a text of more than a few bytes held once for all
  // the cells that name it.
  std::vector<host::Value> strings_;
  std::vector<std::string> runs_;  // by string; empty for plain texts
  // A cell's or column's format number is an index into styles_.formats, checked against its size
  // before use.
  ReadStyles styles_;
  bool date1904_ = false;
  // What may still be made over all sheets together: a new row and a new cell slot each take one.
  std::uint64_t cell_budget_ = 0;
  // The bytes of formula text that shared formulas may be rewritten into,
  // which costs time in their length for every cell that names one: held to
  // what the sheets' own content can explain, as the cells are.
  std::uint64_t rewrite_budget_ = 0;
  static constexpr const char* kTooLarge = "工作表声明的大小超出其内容所能说明的范围";
  static constexpr const char* kTooMuchRewriting = "共享公式展开后的长度超出其内容所能说明的范围";
  // Lower-cased names, like the keys of parts_, since the two are compared at the end of Run.
  std::set<std::string> consumed_;  // parts the model holds, not kept as they are
};

// In place, pugixml builds the tree over part.data and overwrites it: the part must outlive the
// document, and its bytes can be neither kept nor parsed again. Parts whose text is needed later
// are therefore parsed from a copy.
void Reader::Parse(pugi::xml_document& doc, Part& part, bool in_place, bool whole) {
  pugi::xml_parse_result result =
      in_place ? doc.load_buffer_inplace(part.data.data(), part.data.size(), kParseFlags)
               : doc.load_buffer(part.data.data(), part.data.size(), kParseFlags);
  // Tested before the general failure, so that running out of memory is reported as the budget's
  // refusal and not as malformed XML.
  if (result.status == pugi::status_out_of_memory) budget_.Refuse(part.name);
  if (!result) {
    Fail(file_, part.name,
         "XML 格式错误，位于第 " + std::to_string(result.offset) + " 字节（" +
             result.description() + "）");
  }
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype) Fail(file_, part.name, "部件声明了 DTD，不予读取");
  }
  if (!doc.document_element()) Fail(file_, part.name, "部件中没有 XML 元素");
  if (whole) CheckDepth(doc, part.name);
}

void Reader::CheckDepth(const pugi::xml_node& node, const std::string& part) {
  if (NestsTooDeep(node)) {
    Fail(file_, part, "XML 元素嵌套超过 " + std::to_string(kMaxXmlDepth) + " 层，不予读取");
  }
}

std::vector<Relationship> Reader::ReadRelationships(const std::string& source) {
  // A missing relationships part means there are none. An empty source stands for the package
  // itself.
  Part* part = Find(RelsNameOf(source));
  if (part == nullptr) return {};
  pugi::xml_document doc;
  // Parsed from a copy, because ParseRelationships reads the same bytes again on the next line.
  Parse(doc, *part, false);  // refuses what is not well-formed
  return ParseRelationships(source, part->data);
}

std::string Reader::CellText(const pugi::xml_node& node, std::string* runs,
                             const std::string& part) {
  // Plain text is one <t>; rich text is runs <r><t>; phonetic runs are not
  // part of the value. The runs are kept as they are written, which needs
  // them unprefixed: the part they are written into declares no prefixes.
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (Is(child, "t")) {
      text += child.child_value();
    } else if (Is(child, "r")) {
      for (pugi::xml_node run : child.children()) {
        if (Is(run, "t")) text += run.child_value();
      }
      if (runs != nullptr && std::string_view(child.name()) == "r") {
        CheckDepth(child, part);
        AppendXml(*runs, child);
      }
    }
  }
  // Decoded once the pieces are joined, and only in the value. The runs were appended before this
  // and keep their escapes, as they go back out as XML.
  DecodeEscapes(text);
  return text;
}

void Reader::ReadSharedStrings(const std::string& name) {
  Part* part = Find(name);
  // A workbook without shared strings gives an empty name here, which no part can have since
  // ReadPackage refuses empty names. The list then stays empty, and a cell that gives an index
  // into it is refused.
  if (part == nullptr) return;
  consumed_.insert(host::AsciiLower(name));
  // Only the runs are kept of the strings' XML: they alone are held to the
  // depth, not every string walked twice.
  pugi::xml_document doc;
  Parse(doc, *part, true, false);
  // Cells name strings by position, so each si adds one entry to strings_ and one to runs_, even
  // when both are empty. Skipping one would shift every string after it.
  for (pugi::xml_node si : doc.document_element().children()) {
    if (!Is(si, "si")) continue;
    std::string runs;
    std::string text = CellText(si, &runs, part->name);
    // Counted before the texts are moved away below, after which their sizes would be lost.
    budget_.Draw(sizeof(host::Value) + sizeof(std::string) + TextBytes(text) + TextBytes(runs),
                 part->name);
    // Sharing costs an allocation of its own, so a text for which TextBytes counts nothing is held
    // in the value itself.
    if (TextBytes(text) > 0) {
      strings_.push_back(host::Value::Shared(std::make_shared<const std::string>(std::move(text))));
    } else {
      strings_.push_back(host::Value(std::move(text)));
    }
    runs_.push_back(std::move(runs));
  }
}

// Rows are stored at row number - 1 and cells at column - 1, with defaults in the gaps. A row or
// cell without a reference follows the one before it, and one given again goes into the slot it
// already has.
void Reader::ReadCells(SheetData& sheet, const pugi::xml_node& data, const std::string& part) {
  // The cell that wrote a shared formula's text, and that text. They are held by the formula's si
  // and for this sheet only.
  struct Shared {
    int row, column;
    std::string text;
  };
  std::unordered_map<long long, Shared> shared;
  const std::vector<embedded::Format>& formats = styles_.formats;
  int last_row = 0;
  auto bad = [&](const std::string& why) { Fail(file_, part, why); };
  for (pugi::xml_node row_node : data.children()) {
    if (!Is(row_node, "row")) continue;
    int row_number = last_row + 1;
    std::optional<double> height;
    bool custom_height = false, hidden = false, collapsed = false, custom_format = false;
    long long outline_level = 0, row_format = 0;
    // A bad row number is refused, since it would put every cell of the row in the wrong place.
    // The other attributes are only formatting and fall back to their defaults.
    for (pugi::xml_attribute attr : row_node.attributes()) {
      std::string_view name = attr.name();
      if (name == "r") {
        long long r = 0;
        if (!ParseInt(attr.value(), r) || r < 1 || r > embedded::kMaxRows) {
          bad(std::string("行号 ") + attr.value() + " 超出工作表范围");
        }
        row_number = static_cast<int>(r);
      } else if (name == "ht") {
        double ht = 0;
        if (ParseDouble(attr.value(), ht) && ht >= 0 && ht < 410) height = ht;
      } else if (name == "customHeight") {
        custom_height = TrueText(attr.value());
      } else if (name == "hidden") {
        hidden = TrueText(attr.value());
      } else if (name == "collapsed") {
        collapsed = TrueText(attr.value());
      } else if (name == "outlineLevel") {
        if (!ParseInt(attr.value(), outline_level) || outline_level < 0 || outline_level > 7) {
          outline_level = 0;
        }
      } else if (name == "customFormat") {
        custom_format = TrueText(attr.value());
      } else if (name == "s") {
        if (!ParseInt(attr.value(), row_format) || row_format < 0 ||
            static_cast<std::size_t>(row_format) >= formats.size()) {
          row_format = 0;
        }
      }
    }
    last_row = row_number;
    if (sheet.rows.size() < static_cast<std::size_t>(row_number)) {
      // Both limits are checked before the memory is taken. If the first row given is 1000, it
      // takes 1000 from cell_budget_, for itself and the 999 empty rows before it.
      std::uint64_t more = row_number - sheet.rows.size();
      if (more > cell_budget_) bad(kTooLarge);
      cell_budget_ -= more;
      budget_.Draw(more * sizeof(RowData), part);
      sheet.rows.resize(row_number);
    }
    RowData& row = sheet.rows[row_number - 1];
    row.height = height;
    // A height without customHeight is one the host worked out itself; with no height at all this
    // is false.
    row.auto_height = height && !custom_height;
    row.hidden = hidden;
    row.collapsed = collapsed;
    row.outline_level = static_cast<std::uint8_t>(outline_level);
    // The row's s attribute counts only together with customFormat.
    if (custom_format) row.format = static_cast<std::uint32_t>(row_format);

    // Cells are mostly contiguous: one allocation of the right size instead
    // of the doubling growth that leaves a third of the row unused.
    if (row.cells.empty()) {
      std::size_t count = 0;
      for (pugi::xml_node cell : row_node.children()) count += Is(cell, "c") ? 1 : 0;
      // A row with more c elements than the sheet has columns must repeat some, so more slots than
      // kMaxColumns cannot be needed.
      count = std::min<std::size_t>(count, embedded::kMaxColumns);
      budget_.Draw(count * sizeof(CellData), part);
      row.cells.reserve(count);
    }
    int last_column = 0;
    for (pugi::xml_node cell : row_node.children()) {
      if (!Is(cell, "c")) continue;
      int column = last_column + 1;
      std::uint32_t format = 0;
      std::string_view type;
      // This runs for every cell of the file, so the one-letter names are compared by character
      // and all are picked up in a single walk of the attributes.
      for (pugi::xml_attribute attr : cell.attributes()) {
        const char* name = attr.name();
        if (name[0] == 'r' && name[1] == 0) {
          std::optional<embedded::CellAddress> ref = embedded::ParseCell(attr.value());
          if (!ref) bad(std::string("单元格引用 ") + attr.value() + " 格式错误或超出工作表范围");
          // Only the column is taken from the reference; the row is the one the row element gave.
          column = ref->column;
        } else if (name[0] == 's' && name[1] == 0) {
          long long s = 0;
          if (ParseInt(attr.value(), s) && s >= 0 && static_cast<std::size_t>(s) < formats.size()) {
            format = static_cast<std::uint32_t>(s);
          }
        } else if (name[0] == 't' && name[1] == 0) {
          type = attr.value();
        }
      }
      // Given references were bounded by ParseCell, so this catches a cell without one that
      // follows the last column.
      if (column > embedded::kMaxColumns) bad("单元格超出工作表的最后一列");
      last_column = column;
      pugi::xml_node value_node, formula_node, inline_node;
      for (pugi::xml_node child : cell.children()) {
        if (Is(child, "v")) {
          value_node = child;
        } else if (Is(child, "f")) {
          formula_node = child;
        } else if (Is(child, "is")) {
          inline_node = child;
        }
      }
      // A view into the parsed document, good while ReadSheet holds it. Whatever is kept must be
      // copied into a string.
      std::string_view raw = value_node ? value_node.child_value() : "";
      host::Value value;
      std::string where = embedded::CellName(row_number, column);
      const std::string* runs = nullptr;
      std::string inline_runs;
      // An empty v leaves the cell without a value. Otherwise the text and its runs are taken at
      // the same index from the two parallel lists.
      if (type == "s") {
        long long index = -1;
        if (!raw.empty()) {
          if (!ParseInt(raw, index) || index < 0 ||
              static_cast<std::size_t>(index) >= strings_.size()) {
            bad("单元格 " + where + " 引用了不存在的共享字符串");
          }
          value = strings_[index];
          runs = &runs_[index];
        }
      } else if (type == "inlineStr") {
        if (inline_node) {
          value = CellText(inline_node, &inline_runs, part);
          runs = &inline_runs;
        } else if (value_node) {
          std::string text(raw);
          DecodeEscapes(text);
          value = std::move(text);
        }
      } else if (type == "str") {
        std::string text(raw);
        DecodeEscapes(text);
        // An empty result beside a formula leaves the cell without a value; without a formula it
        // is an empty text.
        if (!text.empty() || !formula_node) value = std::move(text);
      } else if (type == "b") {
        if (!raw.empty()) value = TrueText(raw);
      } else if (type == "e") {
        // An error text that is not recognised is read as kValue, so the cell still shows an
        // error.
        if (!raw.empty()) value = host::CellErrorFromText(raw).value_or(host::CellError::kValue);
      } else if (type == "d") {
        if (!raw.empty()) {
          std::optional<double> serial = SerialOfDateText(raw);
          if (!serial) bad("单元格 " + where + " 中的日期格式错误或超出范围");
          value = host::Date{*serial};
        }
      } else if (!raw.empty()) {
        double number = 0;
        // from_chars takes "inf" and "nan", which no cell can hold.
        if (!ParseDouble(raw, number) || !std::isfinite(number)) {
          bad("单元格 " + where + " 中的数字格式错误");
        }
        // The shifted number is used only if the cell turns out to be a date. Any other number
        // keeps the value as written, whichever date system the book uses.
        double serial = date1904_ ? number + k1904Offset : number;
        // Past 9999-12-31 no date can be shown: such a cell stays a number,
        // as the host shows it.
        if (format < styles_.is_date.size() && styles_.is_date[format] && serial < kNoDateFrom) {
          value = host::Date{serial};
        } else {
          value = number;
        }
      }

      if (formula_node) {
        std::string text = formula_node.child_value();
        std::string_view kind = formula_node.attribute("t").value();
        if (kind == "shared") {
          long long si = formula_node.attribute("si").as_llong(-1);
          // A cell with text defines the group, or defines it anew, for the cells after it. One
          // that names a group not yet defined finds nothing, gets no formula and keeps only its
          // stored value.
          if (!text.empty()) {
            shared[si] = {row_number, column, text};
          } else if (auto found = shared.find(si); found != shared.end()) {
            // Each use is charged the full length of the defining text: a formula of 1,000 bytes
            // named by 10,000 cells takes 10,000,000. The check comes before the subtraction,
            // which would otherwise wrap round.
            if (found->second.text.size() > rewrite_budget_) bad(kTooMuchRewriting);
            rewrite_budget_ -= found->second.text.size();
            // The text moves by the distance between the two cells. A formula A1*2 written in B1
            // and named from B3 moves two rows and no columns, giving A3*2.
            text = embedded::ShiftFormula(found->second.text, row_number - found->second.row,
                                          column - found->second.column);
          }
        }
        // A shared formula is written once and read into every cell it covers.
        budget_.Draw(sizeof(embedded::FormulaCell) + TextBytes(text), part);
        // A data table's cell keeps its stored value but is given no formula.
        if (!text.empty() && kind != "dataTable") {
          DropFrom(row.formulas, column);
          embedded::FormulaCell read{column, "=" + text};
          if (kind == "array") {
            std::optional<embedded::Area> block =
                embedded::ParseArea(formula_node.attribute("ref").value());
            // The block counts only when it starts at this very cell: B2:C4 on cell B2 gives 3
            // rows and 2 columns. A missing, malformed or misplaced block is read as an array of
            // one cell.
            if (block && block->first_row == row_number && block->first_column == column) {
              read.array_rows = block->last_row - block->first_row + 1;
              read.array_columns = block->last_column - block->first_column + 1;
            } else {
              read.array_rows = read.array_columns = 1;
            }
          }
          row.formulas.push_back(std::move(read));
        }
      }
      // Done while `value` still holds the cell's text, as it is moved into the row below.
      if (runs != nullptr && !runs->empty() && value.is_text()) {
        DropFrom(row.rich, column);
        budget_.Draw(sizeof(embedded::RichText) + TextBytes(*runs), part);
        row.rich.push_back({column, *runs});
      }
      // Comes after the formula was stored, so a formula without a result is kept. Empty,
      // unformatted cells at the end of a row take no slot.
      if (value.is_empty() && format == 0) continue;
      // A cell holds its own copy of any text but a shared one.
      if (value.is_text() && !value.is_shared_text()) budget_.Draw(TextBytes(value.text()), part);
      if (row.cells.size() < static_cast<std::size_t>(column)) {
        // The cell budget pays for every new slot, the memory budget only for those past what was
        // reserved above. In an empty row with room for 3, a cell in column 10 takes 10 from the
        // first and the size of 7 cells from the second.
        std::uint64_t more = column - row.cells.size();
        if (more > cell_budget_) bad(kTooLarge);
        cell_budget_ -= more;
        if (static_cast<std::size_t>(column) > row.cells.capacity()) {
          budget_.Draw((column - row.cells.capacity()) * sizeof(CellData), part);
        }
        row.cells.resize(column);
      }
      row.cells[column - 1] = CellData{std::move(value), format};
    }
  }
  while (!sheet.rows.empty() && sheet.rows.back() == RowData{}) sheet.rows.pop_back();
}

void Reader::ReadSheet(SheetData& sheet, Part& part, bool& tab_selected) {
  // Each byte of the sheet allows four more rows or cells, so a part of 1,000 bytes adds 4,000.
  // What one sheet leaves unused carries over to the next.
  cell_budget_ += 4 * std::uint64_t{part.data.size()};
  rewrite_budget_ += 4 * std::uint64_t{part.data.size()};
  // The cells are walked once, by ReadCells, which keeps of them only
  // rich-text runs and checks their depth; what else the sheet holds is
  // held to the depth here.
  pugi::xml_document doc;
  // Parsing in place ruins the part's bytes. That is acceptable because Run has already put the
  // sheet in consumed_, so they are not kept.
  Parse(doc, part, true, false);
  pugi::xml_node root = doc.document_element();
  if (LocalName(root.name()) != "worksheet") Fail(file_, part.name, "部件不是工作表");
  // The elements the model takes over. They are moved out before the rest is written to kept_xml;
  // leaving one in would keep it there a second time.
  std::vector<pugi::xml_node> modelled;
  std::vector<ColumnRecord> column_records;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = LocalName(child.name());
    if (name != "sheetData") CheckDepth(child, part.name);
    if (name == "sheetData") {
      ReadCells(sheet, child, part.name);
      modelled.push_back(child);
    } else if (name == "dimension") {
      // Dropped without being read: the extent it states goes stale as soon as cells change.
      modelled.push_back(child);
    } else if (name == "sheetFormatPr") {
      // The default height is read, but the element is not set aside, so its other attributes
      // survive in kept_xml. The same goes for sheetViews below.
      double height = 0;
      if (ParseDouble(child.attribute("defaultRowHeight").value(), height) && height > 0 &&
          height < 410) {
        sheet.default_row_height = height;
      }
    } else if (name == "cols") {
      for (pugi::xml_node col : child.children()) {
        if (!Is(col, "col")) continue;
        long long first = 0, last = 0;
        // A missing min or max reads as an empty text, fails to parse and is refused like a
        // malformed one.
        if (!ParseInt(col.attribute("min").value(), first) ||
            !ParseInt(col.attribute("max").value(), last) || first < 1 || last < first ||
            last > embedded::kMaxColumns) {
          Fail(file_, part.name, "列范围格式错误或超出工作表范围");
        }
        embedded::ColumnData column;
        double width = 0;
        if (ParseDouble(col.attribute("width").value(), width) && width >= 0 && width <= 255) {
          column.width = width;
        }
        long long style = 0;
        if (ParseInt(col.attribute("style").value(), style) && style > 0 &&
            static_cast<std::size_t>(style) < styles_.formats.size()) {
          column.format = static_cast<std::uint32_t>(style);
        }
        long long level = 0;
        if (ParseInt(col.attribute("outlineLevel").value(), level) && level > 0 && level <= 7) {
          column.outline_level = static_cast<int>(level);
        }
        column.custom_width = TrueText(col.attribute("customWidth").value());
        column.best_fit = TrueText(col.attribute("bestFit").value());
        column.hidden = TrueText(col.attribute("hidden").value());
        column.collapsed = TrueText(col.attribute("collapsed").value());
        column.phonetic = TrueText(col.attribute("phonetic").value());
        // A record that sets nothing is left out, so it does not override an earlier one it
        // overlaps.
        if (column == embedded::ColumnData{}) continue;
        column_records.push_back({static_cast<int>(first), static_cast<int>(last), column});
      }
      modelled.push_back(child);
    } else if (name == "mergeCells") {
      for (pugi::xml_node merge : child.children()) {
        if (!Is(merge, "mergeCell")) continue;
        std::string_view ref = merge.attribute("ref").value();
        std::size_t colon = ref.find(':');
        // Without a colon the whole text is taken, and a reference to one cell serves as both
        // corners.
        std::optional<embedded::CellAddress> first = embedded::ParseCell(ref.substr(0, colon));
        std::optional<embedded::CellAddress> last =
            colon == std::string_view::npos ? first : embedded::ParseCell(ref.substr(colon + 1));
        if (!first || !last) {
          Fail(file_, part.name, "合并单元格 " + std::string(ref) + " 格式错误或超出工作表范围");
        }
        // The corners may come in any order: C4:A1 is stored as rows 1 to 4 and columns 1 to 3.
        sheet.merged.push_back(
            {std::min(first->row, last->row), std::min(first->column, last->column),
             std::max(first->row, last->row), std::max(first->column, last->column)});
      }
      modelled.push_back(child);
    } else if (name == "sheetViews") {
      pugi::xml_node view = Child(child, "sheetView");
      tab_selected = TrueText(view.attribute("tabSelected").value());
    }
  }
  SetColumns(sheet, column_records);
  // Set aside beside the root, not freed node by node: the document frees
  // its memory whole, and a deep subtree costs no stack.
  for (pugi::xml_node node : modelled) doc.append_move(node);
  // What is left is written back as it was; a prefixed root would need every
  // written element prefixed alike, so such a sheet is written afresh.
  if (std::string_view(root.name()) == "worksheet") AppendXml(sheet.kept_xml, root);
  // The 32 bytes are an allowance for what a map node holds beside its entry. Inside sizeof,
  // begin() is not evaluated, so an empty map does no harm.
  budget_.Draw(sheet.kept_xml.size() + sheet.merged.size() * sizeof(embedded::Area) +
                   sheet.columns.size() * (sizeof(*sheet.columns.begin()) + 32),
               part.name);
}

BookData Reader::Run() {
  BookData book;
  book.store_id = next_book_id.fetch_add(1);

  // The model holds rows and cells densely; a few bytes of XML can name a
  // cell a million rows down, so the cells made are held to what the sheets'
  // own content can explain: each sheet adds to this as it is read, and no
  // other part (a filler, say) does.
  cell_budget_ = std::uint64_t{1} << 20;
  // The starting allowance, 32 MiB of formula text, before any sheet adds its own.
  rewrite_budget_ = std::uint64_t{1} << 25;

  if (Find("[Content_Types].xml") == nullptr) {
    Fail(file_, "[Content_Types].xml", "缺少此部件：这不是 .xlsx 文件");
  }
  std::string workbook_name;
  for (const Relationship& rel : ReadRelationships("")) {
    // The last internal relationship of this type wins. If there is none, the customary name is
    // tried below before the file is refused.
    if (TypeIs(rel.type, "officeDocument") && !rel.external) workbook_name = rel.target;
  }
  if (workbook_name.empty()) {
    if (Find("xl/workbook.xml") == nullptr) {
      Fail(file_, "_rels/.rels", "文件包中没有指明工作簿部件");
    }
    workbook_name = "xl/workbook.xml";
  }
  Part& workbook_part = Need(workbook_name, "工作簿部件");
  // From here on the name is spelled as in the package, which may differ in case from the
  // relationship's target.
  workbook_name = workbook_part.name;
  consumed_.insert(host::AsciiLower(workbook_name));

  std::vector<Relationship> book_rels = ReadRelationships(workbook_name);
  std::string styles_name, strings_name;
  for (const Relationship& rel : book_rels) {
    if (rel.external) continue;
    if (TypeIs(rel.type, "styles")) styles_name = rel.target;
    if (TypeIs(rel.type, "sharedStrings")) strings_name = rel.target;
    // The calculation chain lists the formula cells and would not match them after a change.
    // Marking it consumed leaves it out of the saved parts.
    if (TypeIs(rel.type, "calcChain")) consumed_.insert(host::AsciiLower(rel.target));
  }

  pugi::xml_document workbook;
  // From a copy, because the workbook part's bytes are kept for saving further down.
  Parse(workbook, workbook_part, false);
  pugi::xml_node root = workbook.document_element();
  if (LocalName(root.name()) != "workbook") Fail(file_, workbook_name, "部件不是工作簿");
  if (pugi::xml_node pr = Child(root, "workbookPr")) {
    // Must be known before any sheet is read, as ReadCells shifts date serials by it.
    date1904_ = TrueText(pr.attribute("date1904").value());
  }
  book.date1904 = date1904_;

  if (Part* styles = styles_name.empty() ? nullptr : Find(styles_name)) {
    styles_ = ReadStylesPart(styles->data, file_, styles->name);
    consumed_.insert(host::AsciiLower(styles->name));
    budget_.Draw(styles->data.size(), styles->name);
    // Kept under this fixed name, whatever the package called the part.
    book.kept_parts["xl/styles.xml"] = styles->data;
  }
  if (!styles_.formats.empty()) {
    book.formats = styles_.formats;
  }
  ReadSharedStrings(strings_name);

  // The last internal relationship of each id, looked up once per sheet.
  std::unordered_map<std::string_view, const Relationship*> rel_of_id;
  for (const Relationship& rel : book_rels) {
    // The keys are views of the ids inside book_rels, so that list must not change while the map
    // is in use.
    if (!rel.external) rel_of_id[rel.id] = &rel;
  }
  std::set<std::string> names;
  std::vector<bool> selected;
  pugi::xml_node sheets = Child(root, "sheets");
  for (pugi::xml_node node : sheets.children()) {
    if (!Is(node, "sheet")) continue;
    SheetData sheet;
    sheet.name = node.attribute("name").value();
    if (sheet.name.empty()) Fail(file_, workbook_name, "有工作表没有名称");
    if (std::optional<std::string> why = SheetNameRefusal(sheet.name, names)) {
      Fail(file_, workbook_name, *why);
    }
    std::string_view state = node.attribute("state").value();
    if (state == "hidden") sheet.visibility = embedded::Visibility::kHidden;
    if (state == "veryHidden") sheet.visibility = embedded::Visibility::kVeryHidden;
    std::string id = PrefixedAttr(node, "id").value();
    auto found = rel_of_id.find(id);
    const Relationship* rel = found == rel_of_id.end() ? nullptr : found->second;
    if (rel == nullptr) Fail(file_, workbook_name, "工作表“" + sheet.name + "”没有对应的部件");
    Part& part = Need(rel->target, "工作表“" + sheet.name + "”的部件");
    // Also refuses a sheet that points at the workbook, styles or shared strings part, since those
    // are in the set by now. A worksheet parsed in place could not be read a second time.
    if (!consumed_.insert(host::AsciiLower(part.name)).second) {
      Fail(file_, part.name, "两个工作表共用此部件");
    }
    sheet.store_part = part.name;
    sheet.store_book = book.store_id;
    bool tab_selected = false;
    if (TypeIs(rel->type, "chartsheet")) {
      sheet.kind = embedded::SheetKind::kChart;
      consumed_.erase(host::AsciiLower(part.name));  // kept whole
      pugi::xml_document chart;
      // Parsed from a copy: only the tab's selection is read here, and the bytes go into
      // kept_parts untouched.
      Parse(chart, part, false);
      pugi::xml_node view = Child(Child(chart.document_element(), "sheetViews"), "sheetView");
      tab_selected = TrueText(view.attribute("tabSelected").value());
    } else {
      ReadSheet(sheet, part, tab_selected);
    }
    // One entry per sheet, in step with book.sheets, so that positions in one are positions in the
    // other.
    selected.push_back(tab_selected);
    book.sheets.push_back(std::move(sheet));
  }
  if (book.sheets.empty()) Fail(file_, workbook_name, "工作簿中没有工作表");

  pugi::xml_node view = Child(Child(root, "bookViews"), "workbookView");
  long long active = 0;
  // The result is not tested, because a missing or unreadable number leaves 0 and the range check
  // below catches the rest.
  ParseInt(view.attribute("activeTab").value(), active);
  if (active < 0 || active >= static_cast<long long>(book.sheets.size())) active = 0;
  book.active_sheet = static_cast<int>(active);
  std::vector<int> chosen;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    if (selected[i]) chosen.push_back(static_cast<int>(i));
  }
  // selected_sheets stays empty when no tab or just the active one is selected. Otherwise the
  // active sheet is made part of the list, which is in rising order: tabs 0 and 3 with sheet 2
  // active give 0, 2, 3.
  if (!(chosen.empty() || (chosen.size() == 1 && chosen[0] == book.active_sheet))) {
    if (std::find(chosen.begin(), chosen.end(), book.active_sheet) == chosen.end()) {
      chosen.insert(std::lower_bound(chosen.begin(), chosen.end(), book.active_sheet),
                    book.active_sheet);
    }
    book.selected_sheets = std::move(chosen);
  }

  for (pugi::xml_node node : Child(root, "definedNames").children()) {
    if (!Is(node, "definedName")) continue;
    embedded::DefinedName name;
    name.name = node.attribute("name").value();
    name.refers_to = node.child_value();
    if (pugi::xml_attribute local = node.attribute("localSheetId")) {
      int index = local.as_int(-1);
      // The index counts the sheets in workbook order, so the names are read after them. A name
      // local to a sheet that does not exist is dropped.
      if (index < 0 || index >= static_cast<int>(book.sheets.size())) continue;
      name.local_sheet = index;
    }
    // Attributes the model has no field for are carried along in their order.
    for (pugi::xml_attribute attribute : node.attributes()) {
      std::string_view key = attribute.name();
      if (key != "name" && key != "localSheetId") {
        name.attributes.emplace_back(attribute.name(), attribute.value());
      }
    }
    book.defined_names.push_back(std::move(name));
  }

  // What the model does not hold is kept for saving: the workbook part (its
  // protection, calculation settings, external links), its relationships other
  // than those the writer makes, and every other part as it is.
  if (std::string_view(root.name()) == "workbook") {
    budget_.Draw(workbook_part.data.size(), workbook_name);
    book.kept_parts["xl/workbook.xml"] = workbook_part.data;
  }
  std::vector<Relationship> kept_rels;
  for (const Relationship& rel : book_rels) {
    if (TypeIs(rel.type, "worksheet") || TypeIs(rel.type, "chartsheet") ||
        TypeIs(rel.type, "styles") || TypeIs(rel.type, "sharedStrings") ||
        TypeIs(rel.type, "calcChain")) {
      continue;
    }
    // A relationship to a part the package lacks is dropped, so that none is written back pointing
    // at nothing. External targets lie outside the package and are not looked up.
    if (!rel.external && Find(rel.target) == nullptr) continue;
    Relationship kept = rel;
    if (!rel.external) kept.target = Find(rel.target)->name;
    kept_rels.push_back(std::move(kept));
  }
  book.kept_parts["xl/_rels/workbook.xml.rels"] = RelationshipsXml(kept_rels);
  // The relationships were rebuilt just above, so the original part must not be kept as well.
  consumed_.insert(host::AsciiLower(RelsNameOf(workbook_name)));
  for (auto& [key, part] : parts_) {
    if (consumed_.count(key) != 0) continue;
    // emplace leaves an existing entry alone, so the parts stored above under fixed names win over
    // a leftover of the same name. The data is moved and not copied, which is why nothing more is
    // drawn from the budget.
    book.kept_parts.emplace(part.name, std::move(part.data));
  }
  return book;
}

}  // namespace

// Counts days with years that start in March, so that a leap day falls at the year's end and
// shifts no month. For 2000-03-01 the era is 5 and the day within it 0, so the result is 5 *
// 146097 - 693899 = 36586.
double detail::SerialOfDate(int year, int month, int day) {
  int y = month <= 2 ? year - 1 : year;
  // Division rounds toward zero, so a negative year is lowered by 399 first. January of year 0
  // counts as year -1, which gives era -1 and year 399 within it.
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long days = static_cast<long long>(era) * 146097 + doe - 693899;  // from 1899-12-30
  double serial = static_cast<double>(days);
  // 1900-02-28 comes to 60 days and returns 59, while 1900-03-01 returns 61. Serial 60 is not
  // given out: it is the host's 29 February 1900, a day that did not exist.
  if (serial < 61) serial -= 1;  // before March 1900 the host counts from 1899-12-31
  return serial;
}

// An accepted name is added to `taken` in folded case. Passing the same set for each sheet of a
// book is what finds two names that differ only in case.
std::optional<std::string> detail::SheetNameRefusal(const std::string& name,
                                                    std::set<std::string>& taken) {
  if (std::optional<std::string> fault = host::SheetNameFault(name)) {
    return "工作表名“" + name + "”不可用：" + *fault;
  }
  if (!taken.insert(host::FoldCase(name)).second) return "有两个工作表都名为“" + name + "”";
  return std::nullopt;
}

// Reads a date, a date and time, or a time alone. "2024-01-15T12:30" gives 45306 for the day plus
// 45000 / 86400, about 45306.5208.
std::optional<double> detail::SerialOfDateText(std::string_view text) {
  std::size_t at = 0;
  // A field of 1 to `digits` digits; at most 4, so no field can overflow.
  auto field = [&](std::size_t digits, int low, int high) -> std::optional<int> {
    std::size_t begin = at;
    int value = 0;
    while (at < text.size() && at - begin < digits && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
    }
    if (at == begin || value < low || value > high) return std::nullopt;
    return value;
  };
  // Steps past the character only when it matches, so a failed attempt leaves the position for the
  // next one to try.
  auto take = [&](char c) { return at < text.size() && text[at] == c && (++at, true); };
  double serial = 0;
  // A colon in second or third place means that hours come first. The date is then skipped and the
  // result is just the fraction of a day.
  bool time_alone = text.size() >= 3 && (text[1] == ':' || text[2] == ':');
  if (!time_alone) {
    std::optional<int> year = field(4, 0, 9999);
    if (!year || !take('-')) return std::nullopt;
    std::optional<int> month = field(2, 1, 12);
    if (!month || !take('-')) return std::nullopt;
    std::optional<int> day = field(2, 1, 31);
    if (!day) return std::nullopt;
    serial = SerialOfDate(*year, *month, *day);
    if (!take('T') && !take(' ')) return serial;
  }
  // Hour 24 is allowed for midnight at the end of a day, and second 60 below for a leap second.
  // Either can carry the result into the next day.
  std::optional<int> hour = field(2, 0, 24);
  if (!hour || !take(':')) return std::nullopt;
  std::optional<int> minute = field(2, 0, 59);
  if (!minute) return std::nullopt;
  double seconds = 0;
  if (take(':')) {
    std::optional<int> whole = field(2, 0, 60);
    if (!whole) return std::nullopt;
    seconds = *whole;
    if (take('.')) {
      for (double scale = 0.1; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        seconds += (text[at] - '0') * scale;
        scale /= 10;
      }
    }
  }
  return serial + (*hour * 3600 + *minute * 60 + seconds) / 86400.0;
}

BookData ReadWorkbook(std::string_view bytes, const std::string& name, const StoreLimits& limits) {
  // Must come before the .xls check: an encrypted package starts with the same signature and would
  // be reported as an old workbook.
  if (IsEncryptedPackage(bytes)) {
    throw host::HostError(host::ErrorKind::kFile, EncryptedMessage(name));
  }
  if (IsXlsSignature(bytes)) {
    throw host::HostError(
        host::ErrorKind::kFile,
        "“" + name + "”是 .xls 工作簿（旧的二进制格式），此处无法打开；请先另存为 .xlsx");
  }
  Budget budget(BudgetOf(bytes.size(), limits), name);
  // Unpacking and reading draw on the same budget, so the limit holds for both together. The
  // budget is declared first and so outlives the reader that refers to it.
  Reader reader(ReadPackage(bytes, name, limits, budget), name, budget);
  return reader.Run();
}

}  // namespace tallyweave::store
