/*
 * Writes one worksheet as XML text, joining the model's cells, rows, columns and merged areas with
 * the kept elements that the model does not hold. WorksheetXml drives the work: it indexes the
 * kept children by name, then calls the emitters in the order the format requires, all appending
 * to one string. Cell text goes into the string table shared by the sheets, so that table is
 * complete once the last sheet is written. Formats pass through the context's tables, which must
 * be ready beforehand; DateKey is the key both to fill and to read the one for dates.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "host/embedded/address.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

using embedded::ColumnData;
using embedded::RowData;
using embedded::SheetData;

namespace {

// Gives the shortest digits that read back as the same double, whatever the locale. 32 characters
// hold the longest such form, so the error code is not looked at. Infinity and NaN would come out
// as words; cell values are tested for them before they get here.
void AppendNumber(std::string& out, double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void AppendInt(std::string& out, long long value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void AppendIntAttribute(std::string& out, const char* name, long long value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendInt(out, value);
  out += '"';
}

// A flag that is off is left out, since the reader takes a missing one as false.
void AppendFlag(std::string& out, const char* name, bool on) {
  if (!on) return;
  out += ' ';
  out += name;
  out += "=\"1\"";
}

// Built once, on first use, to spare working out the letters for each cell. Columns count from 1,
// so entry 0 stays empty.
const std::vector<std::string>& Letters() {
  static const std::vector<std::string> letters = [] {
    std::vector<std::string> all(embedded::kMaxColumns + 1);
    for (int c = 1; c <= embedded::kMaxColumns; ++c) all[c] = embedded::ColumnName(c);
    return all;
  }();
  return letters;
}

bool HasTime(double serial) { return serial != std::floor(serial); }

// The elements of the file's own that the model does not hold, by name, in
// the order the file had them.
class KeptElements {
 public:
  // The map holds handles into the kept document, not copies, so that document must outlive this
  // object. Names are matched whole, prefix included.
  explicit KeptElements(const pugi::xml_node& root) {
    for (pugi::xml_node child : root.children()) {
      if (child.type() == pugi::node_element) by_name_.emplace(child.name(), child);
    }
  }
  // Removes nothing: asking for a name twice gives its elements twice.
  std::vector<pugi::xml_node> Take(std::string_view name) const {
    std::vector<pugi::xml_node> out;
    auto [first, last] = by_name_.equal_range(std::string(name));
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    return out;
  }
  // Elements follow the order of the names given, and those of one name keep the file's order. A
  // kept element whose name is asked for nowhere is not written.
  void Emit(std::string& out, std::initializer_list<std::string_view> names) const {
    for (std::string_view name : names) {
      for (const pugi::xml_node& node : Take(name)) AppendXml(out, node);
    }
  }

 private:
  // A multimap keeps equal keys in the order they were inserted.
  std::multimap<std::string, pugi::xml_node> by_name_;
};

// The area starts at A1 whatever the first used cell is. If the last used row is 3 and the widest
// row has 5 cells, it is "A1:E3"; an empty sheet gives "A1".
void EmitDimension(std::string& out, const SheetData& sheet) {
  int last_row = 0, last_column = 0;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const RowData& row = sheet.rows[r];
    int width = static_cast<int>(row.cells.size());
    // A formula may stand beyond the last stored cell. Taking the last one relies on formulas
    // being sorted by column.
    if (!row.formulas.empty()) width = std::max(width, row.formulas.back().column);
    if (width > 0) {
      last_row = static_cast<int>(r + 1);
      last_column = std::max(last_column, std::min(width, embedded::kMaxColumns));
    }
  }
  out += "<dimension ref=\"A1";
  if (last_row > 1 || last_column > 1) {
    out += ':' + embedded::CellName(std::max(last_row, 1), std::max(last_column, 1));
  }
  out += "\"/>";
}

// The first view of the selected sheets is the one that shows them selected.
void EmitSheetViews(std::string& out, const std::vector<pugi::xml_node>& kept, bool selected) {
  if (kept.empty()) {
    out += selected ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                    : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    return;
  }
  for (pugi::xml_node views : kept) {
    bool first = true;
    for (pugi::xml_node view : views.children()) {
      if (view.type() != pugi::node_element || LocalName(view.name()) != "sheetView") continue;
      // The kept mark may be out of date, so it is taken off each view before the first one gets
      // it. This changes the kept document itself, as the nodes are handles into it.
      view.remove_attribute("tabSelected");
      if (first && selected) view.prepend_attribute("tabSelected") = 1;
      first = false;
    }
    AppendXml(out, views);
  }
}

void EmitSheetFormat(std::string& out, const std::vector<pugi::xml_node>& kept,
                     const SheetData& sheet) {
  if (kept.empty()) {
    out += "<sheetFormatPr defaultRowHeight=\"";
    AppendNumber(out, sheet.default_row_height);
    out += "\"/>";
    return;
  }
  for (pugi::xml_node format : kept) {
    // The model's height wins, while the element's other attributes stay as the file had them.
    format.remove_attribute("defaultRowHeight");
    format.append_attribute("defaultRowHeight") = sheet.default_row_height;
    AppendXml(out, format);
  }
}

void AppendColumn(std::string& out, int first, int last, const ColumnData& column,
                  const SheetContext& context) {
  out += "<col";
  AppendIntAttribute(out, "min", first);
  AppendIntAttribute(out, "max", last);
  if (column.width) {
    out += " width=\"";
    AppendNumber(out, *column.width);
    out += '"';
  }
  // Maps the model's format index to its record in the styles part. An index past the table falls
  // back to record 0, the default, which needs no attribute.
  std::uint32_t format = column.format < context.record_of_format->size()
                             ? (*context.record_of_format)[column.format]
                             : 0;
  if (format != 0) AppendIntAttribute(out, "style", format);
  AppendFlag(out, "hidden", column.hidden);
  AppendFlag(out, "bestFit", column.best_fit);
  AppendFlag(out, "customWidth", column.custom_width);
  AppendFlag(out, "phonetic", column.phonetic);
  if (column.outline_level > 0) AppendIntAttribute(out, "outlineLevel", column.outline_level);
  AppendFlag(out, "collapsed", column.collapsed);
  out += "/>";
}

// One record for each run of neighbouring columns alike.
void EmitColumns(std::string& out, const SheetData& sheet, const SheetContext& context) {
  // The format does not allow a column list without columns.
  if (sheet.columns.empty()) return;
  out += "<cols>";
  for (auto it = sheet.columns.begin(); it != sheet.columns.end();) {
    auto run = std::next(it);
    int last = it->first;
    // A gap ends a run as a difference does: columns 2, 3, 4 and 6, all alike, give one record for
    // 2 to 4 and another for 6.
    while (run != sheet.columns.end() && run->first == last + 1 && run->second == it->second) {
      last = run->first;
      ++run;
    }
    AppendColumn(out, it->first, last, it->second, context);
    it = run;
  }
  out += "</cols>";
}

// Leaves the row element open; EmitSheetData adds the cells and closes it.
void AppendRowStart(std::string& out, const RowData& row, const std::string& number,
                    const SheetContext& context) {
  out += "<row r=\"";
  out += number;
  out += '"';
  std::uint32_t format =
      row.format < context.record_of_format->size() ? (*context.record_of_format)[row.format] : 0;
  if (format != 0) {
    AppendIntAttribute(out, "s", format);
    // Without this flag a reader may disregard the row's style.
    out += " customFormat=\"1\"";
  }
  if (row.height) {
    out += " ht=\"";
    AppendNumber(out, *row.height);
    out += '"';
  }
  AppendFlag(out, "hidden", row.hidden);
  // A height that was fitted automatically is written, but not marked as set by hand.
  AppendFlag(out, "customHeight", row.height && !row.auto_height);
  if (row.outline_level > 0) AppendIntAttribute(out, "outlineLevel", row.outline_level);
  AppendFlag(out, "collapsed", row.collapsed);
  out += '>';
}

void AppendFormula(std::string& out, const embedded::FormulaCell& formula, int row) {
  std::string_view body = formula.text;
  if (!body.empty() && body.front() == '=') body.remove_prefix(1);
  // Both sizes must be positive for an array formula. One at row 2, column 3 with 3 rows and 2
  // columns gets the ref "C2:D4"; a single cell gets just "C2".
  if (formula.array_rows > 0 && formula.array_columns > 0) {
    out += "<f t=\"array\" ref=\"";
    out += embedded::CellName(row, formula.column);
    // The area is cut off at the sheet's last row and column.
    int last_row = std::min(row + formula.array_rows - 1, embedded::kMaxRows);
    int last_column = std::min(formula.column + formula.array_columns - 1, embedded::kMaxColumns);
    if (last_row != row || last_column != formula.column) {
      out += ':';
      out += embedded::CellName(last_row, last_column);
    }
    out += "\">";
  } else {
    out += "<f>";
  }
  AppendEscaped(out, body);
  out += "</f>";
}

// Goes through the rows once, with one cursor for formulas and one for rich text beside the cells.
// Both cursors move only forward, so both lists must be sorted by column; an entry out of order
// would be passed over.
void EmitSheetData(std::string& out, const SheetData& sheet, const SheetContext& context) {
  const std::vector<std::string>& letters = Letters();
  const std::vector<bool>& is_date = *context.is_date;
  const std::vector<std::uint32_t>& record_of_format = *context.record_of_format;
  const double date_offset = context.date1904 ? k1904Offset : 0;
  out += "<sheetData>";
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const RowData& row = sheet.rows[r];
    // A row with nothing to record is skipped. The rows after it keep their numbers, which come
    // from the index.
    if (row.cells.empty() && row.formulas.empty() && !row.height && !row.hidden &&
        row.outline_level == 0 && row.format == 0 && !row.collapsed) {
      continue;
    }
    std::string row_number = std::to_string(r + 1);
    AppendRowStart(out, row, row_number, context);
    std::size_t width = row.cells.size();
    // Widened so that formulas past the last stored cell are reached; the shared empty cell stands
    // in for the missing ones.
    if (!row.formulas.empty()) width = std::max<std::size_t>(width, row.formulas.back().column);
    auto formula = row.formulas.begin();
    auto rich = row.rich.begin();
    static const embedded::CellData kEmpty;
    for (std::size_t c = 0; c < width && c < static_cast<std::size_t>(embedded::kMaxColumns); ++c) {
      const int column = static_cast<int>(c + 1);
      const embedded::CellData& cell = c < row.cells.size() ? row.cells[c] : kEmpty;
      while (formula != row.formulas.end() && formula->column < column) ++formula;
      const embedded::FormulaCell* formula_here =
          formula != row.formulas.end() && formula->column == column ? &*formula : nullptr;
      const host::Value& value = cell.value;
      // A blank cell that has a format is still written, or its look would be lost.
      if (value.is_empty() && cell.format == 0 && formula_here == nullptr) continue;
      out += "<c r=\"";
      out += letters[c + 1];
      out += row_number;
      out += '"';
      std::uint32_t format = cell.format < is_date.size() ? cell.format : 0;
      if (value.is_date() && !is_date[format]) {
        // Writer::PrepareFormats must have added a format under this key for the same cell, since
        // at() throws when there is none. The key uses the serial before the 1904 shift below, as
        // it did there.
        format = context.date_format->at(DateKey(format, value.date().serial));
      }
      if (std::uint32_t record = record_of_format[format]; record != 0) {
        AppendIntAttribute(out, "s", record);
      }
      double number = 0;
      bool finite = true;
      if (value.is_number()) number = value.number();
      // The model's serial is moved to the 1904 date system if the workbook uses it.
      if (value.is_date()) number = value.date().serial - date_offset;
      // The file has no way to write infinity or NaN as a number, so such a value becomes a #NUM!
      // error. The type set here and the text written below must agree.
      if ((value.is_number() || value.is_date()) && !std::isfinite(number)) finite = false;
      switch (value.kind()) {
        case host::Value::Kind::kText:
          // A formula's text result is stored in the cell itself; plain text is stored as an index
          // into the shared strings.
          out += formula_here != nullptr ? " t=\"str\"" : " t=\"s\"";
          break;
        case host::Value::Kind::kTruth:
          out += " t=\"b\"";
          break;
        case host::Value::Kind::kError:
          out += " t=\"e\"";
          break;
        default:
          if (!finite) out += " t=\"e\"";
      }
      if (value.is_empty() && formula_here == nullptr) {
        out += "/>";
        continue;
      }
      out += '>';
      if (formula_here != nullptr) AppendFormula(out, *formula_here, static_cast<int>(r + 1));
      switch (value.kind()) {
        // A formula with no result yet is written without a value element.
        case host::Value::Kind::kEmpty:
          break;
        case host::Value::Kind::kNumber:
        case host::Value::Kind::kDate:
          out += "<v>";
          if (finite) {
            AppendNumber(out, number);
          } else {
            out += "#NUM!";
          }
          out += "</v>";
          break;
        case host::Value::Kind::kText:
          out += "<v>";
          if (formula_here != nullptr) {
            AppendEscaped(out, value.text());
          } else {
            while (rich != row.rich.end() && rich->column < column) ++rich;
            // The cursor moves only at text cells without a formula, so it may lag behind and
            // catch up here. Runs count only when their column is this one; otherwise the text is
            // added as plain.
            const std::string* runs =
                rich != row.rich.end() && rich->column == column ? &rich->runs : nullptr;
            // The cell holds the index that Add returns, so the table must be the one later
            // written to the package.
            AppendInt(out, context.strings->Add(value.text(), runs));
          }
          out += "</v>";
          break;
        case host::Value::Kind::kTruth:
          out += value.truth() ? "<v>1</v>" : "<v>0</v>";
          break;
        case host::Value::Kind::kError:
          out += "<v>";
          out += host::CellErrorText(value.error());
          out += "</v>";
          break;
      }
      out += "</c>";
    }
    out += "</row>";
  }
  out += "</sheetData>";
}

void EmitMergeCells(std::string& out, const SheetData& sheet) {
  // As with columns, an empty list is not allowed.
  if (sheet.merged.empty()) return;
  out += "<mergeCells";
  AppendIntAttribute(out, "count", static_cast<long long>(sheet.merged.size()));
  out += '>';
  for (const embedded::Area& area : sheet.merged) {
    out += "<mergeCell ref=\"" + embedded::CellName(area.first_row, area.first_column) + ':' +
           embedded::CellName(area.last_row, area.last_column) + "\"/>";
  }
  out += "</mergeCells>";
}

}  // namespace

// Gives each format three keys: date alone, date with time, and time alone for serials below 1.
// For format 4, serial 45000 gives 12, 45000.5 gives 13 and 0.5 gives 14. The format is widened
// first so that the product cannot overflow 32 bits. PrepareFormats picks its number formats by
// the same three cases, so the two must change together.
std::uint64_t DateKey(std::uint32_t format, double serial) {
  return std::uint64_t{format} * 3 + (serial < 1 ? 2 : HasTime(serial) ? 1 : 0);
}

// An empty kept node is fine: it has no attributes or children, so the sheet is written from the
// model and the defaults. The call has effects beyond its result, as it adds to the context's
// strings and may edit the kept views and sheet format.
std::string WorksheetXml(const SheetData& sheet, const pugi::xml_node& kept,
                         const SheetContext& context) {
  KeptElements elements(kept);
  std::string out = kDeclaration;
  // The size is just an estimate to save reallocations.
  out.reserve(out.size() + 256 + sheet.rows.size() * 64);
  out += "<worksheet";
  // Records which namespaces the kept root declares, because declaring one twice would make the
  // XML malformed.
  bool main_ns = false, rel_ns = false;
  for (pugi::xml_attribute attr : kept.attributes()) {
    std::string_view name = attr.name();
    main_ns = main_ns || name == "xmlns";
    rel_ns = rel_ns || name == "xmlns:r";
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, attr.value());
    out += '"';
  }
  if (!main_ns) out += std::string(" xmlns=\"") + kMainNs + '"';
  if (!rel_ns) out += std::string(" xmlns:r=\"") + kRelNs + '"';
  out += '>';
  // The children in the order the format requires.
  elements.Emit(out, {"sheetPr"});
  // The dimension, columns, cell data and merged areas come from the model; kept elements of those
  // names are not asked for, so they cannot appear twice.
  EmitDimension(out, sheet);
  EmitSheetViews(out, elements.Take("sheetViews"), context.selected);
  EmitSheetFormat(out, elements.Take("sheetFormatPr"), sheet);
  EmitColumns(out, sheet, context);
  EmitSheetData(out, sheet, context);
  // These stand between the cell data and the merged areas, so the kept elements are written in
  // two groups around EmitMergeCells.
  elements.Emit(out, {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios",
                      "autoFilter", "sortState", "dataConsolidate", "customSheetViews"});
  EmitMergeCells(out, sheet);
  // Some of these, such as conditionalFormatting, may occur several times, and all are written. A
  // name added here must take its place in the format's order.
  elements.Emit(out, {"phoneticPr",       "conditionalFormatting",
                      "dataValidations",  "hyperlinks",
                      "printOptions",     "pageMargins",
                      "pageSetup",        "headerFooter",
                      "rowBreaks",        "colBreaks",
                      "customProperties", "cellWatches",
                      "ignoredErrors",    "smartTags",
                      "drawing",          "legacyDrawing",
                      "legacyDrawingHF",  "drawingHF",
                      "picture",          "oleObjects",
                      "controls",         "webPublishItems",
                      "tableParts",       "extLst"});
  out += "</worksheet>";
  return out;
}

}  // namespace tallyweave::store::detail
