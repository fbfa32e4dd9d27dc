#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unordered_map>

#include "host/host_error.h"
#include "store/internal.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {

using namespace detail;
using embedded::BookData;
using embedded::SheetData;

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kTypeWorkbook =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view kTypeMacroWorkbook =
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
constexpr std::string_view kTypeWorksheet =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kTypeStyles =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view kTypeStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr std::string_view kTypeVba = "application/vnd.ms-office.vbaProject";

// The children of a worksheet in the order the format requires.
constexpr std::array<std::string_view, 39> kSheetOrder{"sheetPr",
                                                       "dimension",
                                                       "sheetViews",
                                                       "sheetFormatPr",
                                                       "cols",
                                                       "sheetData",
                                                       "sheetCalcPr",
                                                       "sheetProtection",
                                                       "protectedRanges",
                                                       "scenarios",
                                                       "autoFilter",
                                                       "sortState",
                                                       "dataConsolidate",
                                                       "customSheetViews",
                                                       "mergeCells",
                                                       "phoneticPr",
                                                       "conditionalFormatting",
                                                       "dataValidations",
                                                       "hyperlinks",
                                                       "printOptions",
                                                       "pageMargins",
                                                       "pageSetup",
                                                       "headerFooter",
                                                       "rowBreaks",
                                                       "colBreaks",
                                                       "customProperties",
                                                       "cellWatches",
                                                       "ignoredErrors",
                                                       "smartTags",
                                                       "drawing",
                                                       "legacyDrawing",
                                                       "legacyDrawingHF",
                                                       "drawingHF",
                                                       "picture",
                                                       "oleObjects",
                                                       "controls",
                                                       "webPublishItems",
                                                       "tableParts",
                                                       "extLst"};

constexpr std::array<std::string_view, 19> kWorkbookOrder{"fileVersion",    "fileSharing",
                                                          "workbookPr",     "workbookProtection",
                                                          "bookViews",      "sheets",
                                                          "functionGroups", "externalReferences",
                                                          "definedNames",   "calcPr",
                                                          "oleSize",        "customWorkbookViews",
                                                          "pivotCaches",    "smartTagPr",
                                                          "smartTagTypes",  "webPublishing",
                                                          "fileRecoveryPr", "webPublishObjects",
                                                          "extLst"};

template <std::size_t N>
int Rank(const std::array<std::string_view, N>& order, std::string_view name) {
  auto found = std::find(order.begin(), order.end(), name);
  return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

template <std::size_t N>
pugi::xml_node Ensure(pugi::xml_node root, const char* name,
                      const std::array<std::string_view, N>& order) {
  if (pugi::xml_node found = root.child(name)) return found;
  int rank = Rank(order, name);
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_element && Rank(order, child.name()) > rank) {
      return root.insert_child_before(name, child);
    }
  }
  return root.append_child(name);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& target) : out(target) {}
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

void Print(std::string& out, const pugi::xml_node& node) {
  StringWriter writer(out);
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
}

std::string Document(const pugi::xml_document& doc) {
  std::string out = kDeclaration;
  StringWriter writer(out);
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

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

const std::vector<std::string>& Letters() {
  static const std::vector<std::string> letters = [] {
    std::vector<std::string> all(embedded::kMaxColumns + 1);
    for (int c = 1; c <= embedded::kMaxColumns; ++c) all[c] = ColumnLetters(c);
    return all;
  }();
  return letters;
}

bool NeedsPreserve(std::string_view text) {
  if (text.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return blank(text.front()) || blank(text.back()) || text.find('\n') != std::string_view::npos;
}

// Elements of a worksheet that point into the package through relationships;
// a sheet that is not the one they were read with cannot keep them.
bool Linked(const pugi::xml_node& node) {
  for (pugi::xml_attribute attr : node.attributes()) {
    std::string_view name = attr.name();
    if (name.size() > 3 && name.substr(name.size() - 3) == ":id") return true;
  }
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_element && Linked(child)) return true;
  }
  return false;
}

class Writer {
 public:
  Writer(const BookData& book, bool macro) : book_(book), macro_(macro) {}
  std::vector<std::pair<std::string, std::string>> Build();

 private:
  std::string SheetXml(const SheetData& sheet, int index, bool claimed);
  void AppendCells(std::string& out, const SheetData& sheet);
  std::string StringsXml();
  std::string WorkbookXml(const std::vector<std::string>& ids);
  std::string TypeOf(const std::string& part) const;
  bool Selected(int index) const;

  const BookData& book_;
  bool macro_;
  WrittenStyles styles_;
  std::unordered_map<std::string_view, std::uint32_t> string_index_;
  std::vector<std::string_view> strings_;
  std::size_t string_uses_ = 0;
  std::map<std::string, std::string> default_types_;    // extension -> type
  std::map<std::string, std::string> override_types_;   // lower-case part name -> type
  std::vector<bool> is_date_;                           // by book format
  std::map<std::uint64_t, std::uint32_t> date_format_;  // DateKey -> added format
};

bool HasTime(double serial) { return serial != std::floor(serial); }

// A format and how a date shows in it: day, day and time, or time alone.
std::uint64_t DateKey(std::uint32_t format, double serial) {
  return std::uint64_t{format} * 3 + (serial < 1 ? 2 : HasTime(serial) ? 1 : 0);
}

bool Writer::Selected(int index) const {
  if (book_.selected_sheets.empty()) return index == book_.active_sheet;
  return std::find(book_.selected_sheets.begin(), book_.selected_sheets.end(), index) !=
         book_.selected_sheets.end();
}

std::string Writer::TypeOf(const std::string& part) const {
  if (auto found = override_types_.find(Lower(part)); found != override_types_.end()) {
    return found->second;
  }
  std::size_t dot = part.rfind('.');
  if (dot != std::string::npos) {
    if (auto found = default_types_.find(Lower(part.substr(dot + 1)));
        found != default_types_.end()) {
      return found->second;
    }
  }
  return {};
}

void Writer::AppendCells(std::string& out, const SheetData& sheet) {
  const std::vector<std::string>& letters = Letters();
  const double date_offset = book_.date1904 ? 1462 : 0;
  out += "<sheetData>";
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const embedded::RowData& row = sheet.rows[r];
    if (row.cells.empty() && row.formulas.empty() && !row.height && !row.hidden) continue;
    std::string row_number = std::to_string(r + 1);
    out += "<row r=\"";
    out += row_number;
    out += '"';
    if (row.height) {
      out += " ht=\"";
      AppendNumber(out, *row.height);
      out += "\" customHeight=\"1\"";
    }
    if (row.hidden) out += " hidden=\"1\"";
    out += '>';
    std::size_t width = row.cells.size();
    if (!row.formulas.empty()) width = std::max<std::size_t>(width, row.formulas.back().column);
    auto formula = row.formulas.begin();
    static const embedded::CellData kEmpty;
    for (std::size_t c = 0; c < width && c < static_cast<std::size_t>(embedded::kMaxColumns); ++c) {
      const embedded::CellData& cell = c < row.cells.size() ? row.cells[c] : kEmpty;
      while (formula != row.formulas.end() && formula->column < static_cast<int>(c + 1)) ++formula;
      const std::string* text =
          formula != row.formulas.end() && formula->column == static_cast<int>(c + 1)
              ? &formula->text
              : nullptr;
      const host::Value& value = cell.value;
      if (value.is_empty() && cell.format == 0 && text == nullptr) continue;
      out += "<c r=\"";
      out += letters[c + 1];
      out += row_number;
      out += '"';
      std::uint32_t format = cell.format < is_date_.size() ? cell.format : 0;
      if (value.is_date() && !is_date_[format]) {
        format = date_format_.at(DateKey(format, value.date().serial));
      }
      std::uint32_t record = styles_.record_of_format[format];
      if (record != 0) {
        out += " s=\"";
        AppendInt(out, record);
        out += '"';
      }
      double number = 0;
      bool finite = true;
      if (value.is_number()) number = value.number();
      if (value.is_date()) number = value.date().serial - date_offset;
      if ((value.is_number() || value.is_date()) && !std::isfinite(number)) finite = false;
      switch (value.kind()) {
        case host::Value::Kind::kText:
          out += text != nullptr ? " t=\"str\"" : " t=\"s\"";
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
      if (value.is_empty() && text == nullptr) {
        out += "/>";
        continue;
      }
      out += '>';
      if (text != nullptr) {
        out += "<f>";
        std::string_view body = *text;
        if (!body.empty() && body.front() == '=') body.remove_prefix(1);
        AppendEscaped(out, body);
        out += "</f>";
      }
      switch (value.kind()) {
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
          if (text != nullptr) {
            AppendEscaped(out, value.text());
          } else {
            auto [it, added] =
                string_index_.emplace(value.text(), static_cast<std::uint32_t>(strings_.size()));
            if (added) strings_.push_back(value.text());
            ++string_uses_;
            AppendInt(out, it->second);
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

std::string Writer::SheetXml(const SheetData& sheet, int index, bool claimed) {
  pugi::xml_document kept;
  bool have_kept = !sheet.kept_xml.empty() &&
                   kept.load_buffer(sheet.kept_xml.data(), sheet.kept_xml.size()) &&
                   std::string_view(kept.document_element().name()) == "worksheet";
  pugi::xml_node root = kept.document_element();
  if (!have_kept) {
    kept.reset();
    root = kept.append_child("worksheet");
    root.append_attribute("xmlns") = kMainNs;
  }
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kRelNs;

  std::vector<std::pair<int, pugi::xml_node>> children;
  bool views = false, format = false;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    int rank = Rank(kSheetOrder, child.name());
    if (rank < 0 || (!claimed && Linked(child))) continue;
    if (rank == 2) {
      views = true;
      bool first = true;
      for (pugi::xml_node view : child.children("sheetView")) {
        view.remove_attribute("tabSelected");
        if (first && Selected(index)) view.append_attribute("tabSelected") = 1;
        first = false;
      }
    }
    if (rank == 3) {
      format = true;
      child.remove_attribute("defaultRowHeight");
      child.append_attribute("defaultRowHeight") = sheet.default_row_height;
    }
    children.emplace_back(rank, child);
  }

  std::string out = kDeclaration;
  out.reserve(out.size() + 256 + sheet.rows.size() * 64);
  out += "<worksheet";
  for (pugi::xml_attribute attr : root.attributes()) {
    out += ' ';
    out += attr.name();
    out += "=\"";
    AppendEscaped(out, attr.value());
    out += '"';
  }
  out += '>';
  auto next = children.begin();
  for (int rank = 0; rank < static_cast<int>(kSheetOrder.size()); ++rank) {
    for (; next != children.end() && next->first <= rank; ++next) {
      if (next->first == rank) Print(out, next->second);
    }
    switch (rank) {
      case 1: {
        int last_row = 0, last_column = 0;
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
          const embedded::RowData& row = sheet.rows[r];
          int width = static_cast<int>(row.cells.size());
          if (!row.formulas.empty()) width = std::max(width, row.formulas.back().column);
          if (width > 0) {
            last_row = static_cast<int>(r + 1);
            last_column = std::max(last_column, std::min(width, embedded::kMaxColumns));
          }
        }
        out += "<dimension ref=\"A1";
        if (last_row > 1 || last_column > 1) {
          out +=
              ':' + ColumnLetters(std::max(last_column, 1)) + std::to_string(std::max(last_row, 1));
        }
        out += "\"/>";
        break;
      }
      case 2:
        if (!views) {
          out +=
              Selected(index)
                  ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                  : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
        }
        break;
      case 3:
        if (!format) {
          out += "<sheetFormatPr defaultRowHeight=\"";
          AppendNumber(out, sheet.default_row_height);
          out += "\"/>";
        }
        break;
      case 4:
        if (!sheet.column_widths.empty()) {
          out += "<cols>";
          for (auto it = sheet.column_widths.begin(); it != sheet.column_widths.end();) {
            auto run = it;
            int last = it->first;
            for (++run; run != sheet.column_widths.end() && run->first == last + 1 &&
                        run->second == it->second;
                 ++run) {
              last = run->first;
            }
            out += "<col min=\"";
            AppendInt(out, it->first);
            out += "\" max=\"";
            AppendInt(out, last);
            out += "\" width=\"";
            AppendNumber(out, it->second);
            out += "\" customWidth=\"1\"/>";
            it = run;
          }
          out += "</cols>";
        }
        break;
      case 5:
        AppendCells(out, sheet);
        break;
      case 14:
        if (!sheet.merged.empty()) {
          out += "<mergeCells count=\"";
          AppendInt(out, static_cast<long long>(sheet.merged.size()));
          out += "\">";
          for (const embedded::Area& area : sheet.merged) {
            out += "<mergeCell ref=\"" + ColumnLetters(area.first_column) +
                   std::to_string(area.first_row) + ':' + ColumnLetters(area.last_column) +
                   std::to_string(area.last_row) + "\"/>";
          }
          out += "</mergeCells>";
        }
        break;
      default:
        break;
    }
  }
  out += "</worksheet>";
  return out;
}

std::string Writer::StringsXml() {
  std::string out = kDeclaration;
  out += "<sst xmlns=\"";
  out += kMainNs;
  out += "\" count=\"";
  AppendInt(out, static_cast<long long>(string_uses_));
  out += "\" uniqueCount=\"";
  AppendInt(out, static_cast<long long>(strings_.size()));
  out += "\">";
  for (std::string_view text : strings_) {
    out += NeedsPreserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    AppendEscaped(out, text);
    out += "</t></si>";
  }
  out += "</sst>";
  return out;
}

std::string Writer::WorkbookXml(const std::vector<std::string>& ids) {
  pugi::xml_document doc;
  auto kept = book_.kept_parts.find("xl/workbook.xml");
  bool ok = kept != book_.kept_parts.end() &&
            doc.load_buffer(kept->second.data(), kept->second.size()) &&
            std::string_view(doc.document_element().name()) == "workbook";
  if (!ok) {
    doc.reset();
    pugi::xml_node root = doc.append_child("workbook");
    root.append_attribute("xmlns") = kMainNs;
  }
  pugi::xml_node root = doc.document_element();
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kRelNs;

  pugi::xml_node pr = Ensure(root, "workbookPr", kWorkbookOrder);
  pr.remove_attribute("date1904");
  if (book_.date1904) pr.append_attribute("date1904") = 1;

  pugi::xml_node views = Ensure(root, "bookViews", kWorkbookOrder);
  pugi::xml_node view = views.child("workbookView");
  if (!view) view = views.append_child("workbookView");
  int count = static_cast<int>(book_.sheets.size());
  int active = std::clamp(book_.active_sheet, 0, std::max(count - 1, 0));
  view.remove_attribute("activeTab");
  view.append_attribute("activeTab") = active;
  if (view.attribute("firstSheet").as_int() > active) view.attribute("firstSheet") = active;

  root.remove_child("sheets");
  pugi::xml_node sheets = Ensure(root, "sheets", kWorkbookOrder);
  for (int i = 0; i < count; ++i) {
    const SheetData& sheet = book_.sheets[i];
    pugi::xml_node node = sheets.append_child("sheet");
    node.append_attribute("name") = sheet.name.c_str();
    node.append_attribute("sheetId") = i + 1;
    if (sheet.visibility == embedded::Visibility::kHidden)
      node.append_attribute("state") = "hidden";
    if (sheet.visibility == embedded::Visibility::kVeryHidden) {
      node.append_attribute("state") = "veryHidden";
    }
    node.append_attribute("r:id") = ids[i].c_str();
  }

  root.remove_child("definedNames");
  if (!book_.defined_names.empty()) {
    pugi::xml_node names = Ensure(root, "definedNames", kWorkbookOrder);
    for (const embedded::DefinedName& name : book_.defined_names) {
      if (name.local_sheet && (*name.local_sheet < 0 || *name.local_sheet >= count)) continue;
      pugi::xml_node node = names.append_child("definedName");
      node.append_attribute("name") = name.name.c_str();
      if (name.local_sheet) node.append_attribute("localSheetId") = *name.local_sheet;
      if (name.name == "_xlnm._FilterDatabase") node.append_attribute("hidden") = 1;
      std::string_view refers = name.refers_to;
      if (!refers.empty() && refers.front() == '=') refers.remove_prefix(1);
      node.append_child(pugi::node_pcdata).set_value(std::string(refers).c_str());
    }
    if (!names.first_child()) root.remove_child(names);
  }
  // Cached results may be stale after a command's changes.
  pugi::xml_node calc = Ensure(root, "calcPr", kWorkbookOrder);
  calc.remove_attribute("fullCalcOnLoad");
  calc.append_attribute("fullCalcOnLoad") = 1;
  return Document(doc);
}

std::vector<std::pair<std::string, std::string>> Writer::Build() {
  // A date in a cell whose format shows no date (a command wrote it there)
  // is saved in a date format, as the host formats a cell it writes a date to.
  std::vector<embedded::Format> formats = book_.formats;
  if (formats.empty()) formats.emplace_back();
  for (const embedded::Format& format : formats) {
    is_date_.push_back(IsDateFormat(BuiltinFormatId(format.number_format), format.number_format));
  }
  for (const SheetData& sheet : book_.sheets) {
    for (const embedded::RowData& row : sheet.rows) {
      for (const embedded::CellData& cell : row.cells) {
        if (!cell.value.is_date()) continue;
        std::uint32_t format = cell.format < is_date_.size() ? cell.format : 0;
        if (is_date_[format]) continue;
        double serial = cell.value.date().serial;
        auto [it, added] = date_format_.emplace(DateKey(format, serial), 0);
        if (!added) continue;
        embedded::Format dated = formats[format];
        dated.number_format = serial < 1        ? "h:mm:ss"
                              : HasTime(serial) ? "yyyy/m/d h:mm:ss"
                                                : "yyyy/m/d";
        dated.store_style = -1;
        it->second = static_cast<std::uint32_t>(formats.size());
        formats.push_back(std::move(dated));
      }
    }
  }
  styles_ = WriteStylesPart(book_, formats);

  // Content types of the parts kept as they were.
  if (auto kept = book_.kept_parts.find("[Content_Types].xml"); kept != book_.kept_parts.end()) {
    pugi::xml_document doc;
    if (doc.load_buffer(kept->second.data(), kept->second.size())) {
      for (pugi::xml_node node : doc.document_element().children()) {
        std::string_view name = LocalName(node.name());
        if (name == "Default") {
          default_types_[Lower(node.attribute("Extension").value())] =
              node.attribute("ContentType").value();
        } else if (name == "Override") {
          std::string part = node.attribute("PartName").value();
          if (!part.empty() && part.front() == '/') part.erase(0, 1);
          override_types_[Lower(part)] = node.attribute("ContentType").value();
        }
      }
    }
  }
  default_types_["rels"] = "application/vnd.openxmlformats-package.relationships+xml";
  default_types_["xml"] = "application/xml";

  // Which sheets are the ones their kept content was read with.
  std::set<std::string> taken;  // lower-case part names in the package
  for (const auto& [name, data] : book_.kept_parts) taken.insert(Lower(name));
  std::vector<bool> claimed(book_.sheets.size(), false);
  std::set<std::string> claimed_parts;
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    if (book_.store_id == 0 || sheet.store_book != book_.store_id || sheet.store_part.empty()) {
      continue;
    }
    if (sheet.kind == embedded::SheetKind::kChart &&
        book_.kept_parts.count(sheet.store_part) == 0) {
      continue;
    }
    if (claimed_parts.insert(Lower(sheet.store_part)).second) claimed[i] = true;
  }
  for (const std::string& part : claimed_parts) taken.insert(part);
  const std::set<std::string> generated{"[content_types].xml", "_rels/.rels",
                                        "xl/workbook.xml",     "xl/_rels/workbook.xml.rels",
                                        "xl/styles.xml",       "xl/sharedstrings.xml"};
  for (const std::string& name : generated) taken.insert(name);

  std::vector<std::pair<std::string, std::string>> sheet_parts;  // name, xml (empty: kept)
  int next_number = 1;
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    if (claimed[i] && sheet.kind == embedded::SheetKind::kChart) {
      sheet_parts.emplace_back(sheet.store_part, std::string());
      continue;
    }
    std::string name;
    if (claimed[i]) {
      name = sheet.store_part;
    } else {
      do {
        name = "xl/worksheets/sheet" + std::to_string(next_number++) + ".xml";
      } while (taken.count(Lower(name)) != 0);
      taken.insert(Lower(name));
    }
    SheetData plain;
    const SheetData& content = sheet.kind == embedded::SheetKind::kChart ? plain : sheet;
    sheet_parts.emplace_back(name, SheetXml(content, static_cast<int>(i), claimed[i]));
  }

  // Parts that belong to sheets (their relationships, chart sheets) go only
  // with the sheet they were read with.
  auto is_sheet_type = [](const std::string& type) {
    return type == kTypeWorksheet || type.find("chartsheet+xml") != std::string::npos;
  };
  std::vector<std::pair<std::string, const std::string*>> kept;
  for (const auto& [name, data] : book_.kept_parts) {
    std::string key = Lower(name);
    if (generated.count(key) != 0) continue;
    std::string type = TypeOf(name);
    if (!macro_ && type == kTypeVba) continue;
    if (is_sheet_type(type) && claimed_parts.count(key) == 0) continue;
    std::size_t rels = key.find("_rels/");
    if (rels != std::string::npos && key.size() > 5 && key.substr(key.size() - 5) == ".rels") {
      std::string source = key.substr(0, rels) + key.substr(rels + 6, key.size() - rels - 11);
      std::string source_type = TypeOf(source);
      if ((is_sheet_type(source_type) || source.rfind("xl/worksheets/", 0) == 0) &&
          claimed_parts.count(source) == 0) {
        continue;
      }
      if (!macro_ && source_type == kTypeVba) continue;
    }
    kept.emplace_back(name, &data);
  }
  std::set<std::string> written;
  for (const auto& [name, data] : kept) written.insert(Lower(name));
  for (const auto& [name, xml] : sheet_parts) written.insert(Lower(name));

  // The workbook's relationships: those kept, then styles, strings and sheets.
  std::string book_rels = kDeclaration;
  book_rels += "<Relationships xmlns=\"";
  book_rels += kPackageRelNs;
  book_rels += "\">";
  std::set<std::string> used_ids;
  if (auto found = book_.kept_parts.find("xl/_rels/workbook.xml.rels");
      found != book_.kept_parts.end()) {
    pugi::xml_document doc;
    if (doc.load_buffer(found->second.data(), found->second.size(),
                        pugi::parse_default | pugi::parse_fragment)) {
      for (pugi::xml_node node : doc.children("Relationship")) {
        std::string target = node.attribute("Target").value();
        bool external = std::string_view(node.attribute("TargetMode").value()) == "External";
        if (!external && written.count(Lower(target.substr(target.front() == '/' ? 1 : 0))) == 0) {
          continue;
        }
        used_ids.insert(node.attribute("Id").value());
        Print(book_rels, node);
      }
    }
  }
  int next_id = 1;
  auto new_id = [&] {
    std::string id;
    do {
      id = "rId" + std::to_string(next_id++);
    } while (used_ids.count(id) != 0);
    used_ids.insert(id);
    return id;
  };
  auto relationship = [&](const std::string& id, const char* type, const std::string& target) {
    book_rels += "<Relationship Id=\"" + id +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                 type + "\" Target=\"/";
    AppendEscaped(book_rels, target);
    book_rels += "\"/>";
  };
  std::vector<std::string> sheet_ids;
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    sheet_ids.push_back(new_id());
    bool chart = claimed[i] && book_.sheets[i].kind == embedded::SheetKind::kChart;
    relationship(sheet_ids.back(), chart ? "chartsheet" : "worksheet", sheet_parts[i].first);
  }
  relationship(new_id(), "styles", "xl/styles.xml");

  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("[Content_Types].xml", std::string());
  out.emplace_back("_rels/.rels", std::string());
  out.emplace_back("xl/workbook.xml", WorkbookXml(sheet_ids));
  out.emplace_back("xl/_rels/workbook.xml.rels", std::string());
  out.emplace_back("xl/styles.xml", styles_.xml);
  for (auto& [name, xml] : sheet_parts) {
    if (!xml.empty()) out.emplace_back(name, std::move(xml));
  }
  bool have_strings = !strings_.empty();
  if (have_strings) {
    relationship(new_id(), "sharedStrings", "xl/sharedStrings.xml");
    out.emplace_back("xl/sharedStrings.xml", StringsXml());
  }
  book_rels += "</Relationships>";
  out[3].second = std::move(book_rels);
  for (const auto& [name, data] : kept) out.emplace_back(name, *data);

  // The package's relationships: the workbook, and the document properties
  // that were kept.
  std::string package_rels = kDeclaration;
  package_rels += "<Relationships xmlns=\"";
  package_rels += kPackageRelNs;
  package_rels += "\"><Relationship Id=\"rId1\" Type=\"";
  package_rels += kRelNs;
  package_rels += "/officeDocument\" Target=\"xl/workbook.xml\"/>";
  if (auto found = book_.kept_parts.find("_rels/.rels"); found != book_.kept_parts.end()) {
    pugi::xml_document doc;
    if (doc.load_buffer(found->second.data(), found->second.size())) {
      for (pugi::xml_node node : doc.document_element().children("Relationship")) {
        std::string type = node.attribute("Type").value();
        if (type.size() >= 15 && type.substr(type.size() - 15) == "/officeDocument") continue;
        std::string target = node.attribute("Target").value();
        if (!target.empty() && target.front() == '/') target.erase(0, 1);
        if (written.count(Lower(target)) == 0) continue;
        if (std::string_view(node.attribute("Id").value()) == "rId1") {
          node.attribute("Id") = "rIdKept1";
        }
        Print(package_rels, node);
      }
    }
  }
  package_rels += "</Relationships>";
  out[1].second = std::move(package_rels);

  // Content types: the defaults, the kept parts' own, then the written parts.
  std::string types = kDeclaration;
  types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [extension, type] : default_types_) {
    types += "<Default Extension=\"";
    AppendEscaped(types, extension);
    types += "\" ContentType=\"";
    AppendEscaped(types, type);
    types += "\"/>";
  }
  auto override_type = [&](const std::string& part, std::string_view type) {
    types += "<Override PartName=\"/";
    AppendEscaped(types, part);
    types += "\" ContentType=\"";
    AppendEscaped(types, type);
    types += "\"/>";
  };
  override_type("xl/workbook.xml", macro_ ? kTypeMacroWorkbook : kTypeWorkbook);
  override_type("xl/styles.xml", kTypeStyles);
  if (have_strings) override_type("xl/sharedStrings.xml", kTypeStrings);
  for (std::size_t i = 0; i < sheet_parts.size(); ++i) {
    if (claimed[i] && book_.sheets[i].kind == embedded::SheetKind::kChart) continue;  // kept
    override_type(sheet_parts[i].first, kTypeWorksheet);
  }
  for (const auto& [name, data] : kept) {
    if (auto found = override_types_.find(Lower(name)); found != override_types_.end()) {
      override_type(name, found->second);
    }
  }
  types += "</Types>";
  out[0].second = std::move(types);
  return out;
}

std::string Extension(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(name.substr(dot));
}

}  // namespace

XlsxStore::XlsxStore(StoreLimits limits) : limits_(limits) {}

embedded::BookData XlsxStore::Load(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw host::HostError(host::ErrorKind::kNotFound, "'" + path + "' could not be found");
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    throw host::HostError(host::ErrorKind::kFile, "'" + path + "' cannot be read");
  }
  // The older binary workbooks are compound files; their values are read,
  // their formats are not.
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0) {
    return ReadXlsFile(path);
  }
  return ReadWorkbook(bytes, path, limits_);
}

void XlsxStore::Save(const embedded::BookData& book, const std::string& path) {
  std::string extension = Extension(path);
  if (extension == ".xls") {
    throw host::HostError(host::ErrorKind::kFile,
                          "'" + path +
                              "' cannot be saved: the older .xls format is not written; save "
                              "as .xlsx instead");
  }
  if (!SavesFormatOf(path)) {
    throw host::HostError(host::ErrorKind::kFile,
                          "'" + path + "' cannot be saved: workbooks are saved as .xlsx or .xlsm");
  }
  std::vector<std::pair<std::string, std::string>> parts =
      Writer(book, extension == ".xlsm").Build();

  // A temporary file beside the target, then a rename: a crash or a full disk
  // leaves the old file whole.
  std::filesystem::path target(path);
  std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".saving-XXXXXX")).string();
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    throw host::HostError(host::ErrorKind::kFile,
                          "'" + path + "' cannot be written: its folder does not take new files");
  }
  close(fd);
  struct stat old_file;
  mode_t mode = stat(path.c_str(), &old_file) == 0 ? (old_file.st_mode & 07777) : 0644;
  try {
    WritePackage(parts, pattern);
    chmod(pattern.c_str(), mode);
    fd = open(pattern.c_str(), O_RDONLY);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced || std::rename(pattern.c_str(), path.c_str()) != 0) {
      throw host::HostError(host::ErrorKind::kFile, "'" + path + "' cannot be written");
    }
  } catch (...) {
    std::remove(pattern.c_str());
    throw;
  }
}

}  // namespace tallyweave::store
