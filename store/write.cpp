#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "host/utf8.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

using embedded::BookData;
using embedded::SheetData;

namespace {

constexpr const char* kPackageOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

bool IsRelIdAttribute(std::string_view name) {
  return name.size() > 3 && name.substr(name.size() - 3) == ":id";
}

// Gives each relationship id of an element its new id; false when one has
// none, and the element goes. Page setup keeps its settings without the
// printer's own.
bool RenameElementIds(pugi::xml_node element, const std::map<std::string, std::string>& ids) {
  for (pugi::xml_attribute attr = element.first_attribute(); attr;) {
    pugi::xml_attribute next = attr.next_attribute();
    if (IsRelIdAttribute(attr.name())) {
      auto found = ids.find(attr.value());
      if (found != ids.end()) {
        attr.set_value(found->second.c_str());
      } else if (LocalName(element.name()) == "pageSetup") {
        element.remove_attribute(attr);
      } else {
        return false;
      }
    }
    attr = next;
  }
  return true;
}

// Gives each relationship id in the tree its new id; an element whose id has
// none is removed, and a list left without items with it. The walk keeps
// its own list of the open elements: kept content may nest deep.
void RenameRelIds(pugi::xml_node root, const std::map<std::string, std::string>& ids) {
  struct Open {
    pugi::xml_node node;
    bool removed = false;  // a child of it was
  };
  std::vector<Open> open{{root}};
  pugi::xml_node child = root.first_child();
  for (;;) {
    if (child) {
      pugi::xml_node next = child.next_sibling();
      if (child.type() == pugi::node_element) {
        if (!RenameElementIds(child, ids)) {
          RemoveNode(child);
          open.back().removed = true;
        } else if (child.first_child()) {
          open.push_back({child});
          child = child.first_child();
          continue;
        }
      }
      child = next;
      continue;
    }
    // Every child of the innermost open element is done.
    Open done = open.back();
    open.pop_back();
    if (pugi::xml_attribute count = done.node.attribute("count"); count && done.removed) {
      int items = 0;
      for (pugi::xml_node item : done.node.children()) items += item.type() == pugi::node_element;
      count = items;
    }
    if (open.empty()) return;
    child = done.node.next_sibling();
    if (!done.node.first_child()) {
      RemoveNode(done.node);
      open.back().removed = true;
    }
  }
}

// Relationships a copied sheet shares with its source (pictures), and those it
// cannot take along because their names must be unique in the workbook.
bool SharedTarget(const std::string& type) {
  return TypeIs(type, "image") || TypeIs(type, "hdphoto");
}
bool DroppedFromCopies(const std::string& type) {
  for (const char* kind : {"table", "pivotTable", "queryTable", "slicer", "timeline"}) {
    if (TypeIs(type, kind)) return true;
  }
  return false;
}

// The parts of a package a copied sheet takes its linked parts from: this
// workbook's own, or those of the workbook the sheet was copied from.
class PartSource {
 public:
  PartSource(const std::map<std::string, std::string>& parts, bool here)
      : parts_(parts), here_(here) {
    for (const auto& [name, data] : parts) by_key_[host::AsciiLower(name)] = name;
    if (const std::string* types = Find("[Content_Types].xml")) types_.Read(*types);
  }
  const std::string* Find(const std::string& part) const {
    auto key = by_key_.find(host::AsciiLower(part));
    return key == by_key_.end() ? nullptr : &parts_.at(key->second);
  }
  const ContentTypes& types() const { return types_; }
  // Whether a part can be shared rather than copied: it is in the package.
  bool here() const { return here_; }

 private:
  const std::map<std::string, std::string>& parts_;
  std::map<std::string, std::string> by_key_;  // lower-case name -> name
  ContentTypes types_;
  bool here_;
};

class Writer {
 public:
  Writer(const BookData& book, bool macro) : book_(book), macro_(macro) {}
  std::vector<std::pair<std::string, std::string>> Build();

 private:
  void PrepareFormats();
  std::string FreshName(const std::string& like);
  std::vector<Relationship> CopyRelated(const PartSource& from, const std::string& source,
                                        const KeptRowMoves* moves);
  void MoveClaimedParts();
  void FitKept(std::size_t index, pugi::xml_document& doc, const std::string& part);
  bool Selected(int index) const;
  const std::string* Kept(const std::string& part) const;

  const BookData& book_;
  bool macro_;
  std::vector<embedded::Format> formats_;
  std::vector<bool> is_date_;                           // by format
  std::map<std::uint64_t, std::uint32_t> date_format_;  // DateKey -> added format
  WrittenStyles styles_;
  ContentTypes types_;
  std::set<std::string> taken_;                     // lower-case part names in the package
  std::map<std::string, std::string> kept_by_key_;  // lower-case name -> kept name
  std::vector<bool> claimed_;            // by sheet: written as the part it was read from
  std::set<std::string> claimed_parts_;  // lower-case
  std::set<std::string> code_names_;
  // The number each fresh name counts on from: those below it are taken, and
  // names are never given back, so a book of many new sheets is not
  // searched from 1 for each.
  std::map<std::string, int> next_number_;  // lower-case stem and extension -> number
  int next_code_number_ = 1;
  std::vector<std::pair<std::string, std::string>> copies_;  // parts made for copied sheets
  std::map<std::string, std::string>
      copied_;  // for the sheet being copied: lower-case source -> copy
  // The parts the sheets written as their own part link to, anchors moved
  // with rows inserted and deleted since the file was read: lower-case name -> content.
  std::map<std::string, std::string> moved_parts_;
  SheetRowMoves sheet_moves_;
};

bool Writer::Selected(int index) const {
  if (book_.selected_sheets.empty()) return index == book_.active_sheet;
  return std::find(book_.selected_sheets.begin(), book_.selected_sheets.end(), index) !=
         book_.selected_sheets.end();
}

const std::string* Writer::Kept(const std::string& part) const {
  auto key = kept_by_key_.find(host::AsciiLower(part));
  if (key == kept_by_key_.end()) return nullptr;
  return &book_.kept_parts.at(key->second);
}

// A date in a cell whose format shows no date (a command wrote it there) is
// saved in a date format, as the host formats a cell it writes a date to.
void Writer::PrepareFormats() {
  formats_ = book_.formats;
  if (formats_.empty()) formats_.emplace_back();
  for (const embedded::Format& format : formats_) {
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
        embedded::Format dated = formats_[format];
        dated.number_format = serial < 1                     ? "h:mm:ss"
                              : serial != std::floor(serial) ? "yyyy/m/d h:mm:ss"
                                                             : "yyyy/m/d";
        dated.store_style = -1;
        it->second = static_cast<std::uint32_t>(formats_.size());
        formats_.push_back(std::move(dated));
      }
    }
  }
  is_date_.resize(formats_.size(), true);
  styles_ = WriteStylesPart(book_, formats_);
}

// "xl/drawings/drawing3.xml" for "xl/drawings/drawing1.xml" when 1 and 2 are taken.
std::string Writer::FreshName(const std::string& like) {
  std::size_t slash = like.rfind('/');
  std::size_t dot = like.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = like.size();
  std::size_t stem_end = dot;
  while (stem_end > (slash == std::string::npos ? 0 : slash + 1) &&
         std::isdigit(static_cast<unsigned char>(like[stem_end - 1]))) {
    --stem_end;
  }
  std::string stem = like.substr(0, stem_end), extension = like.substr(dot);
  int& next = next_number_.try_emplace(host::AsciiLower(stem + '/' + extension), 1).first->second;
  for (;; ++next) {
    std::string name = stem + std::to_string(next) + extension;
    if (taken_.insert(host::AsciiLower(name)).second) return name;
  }
}

// The parts a copy of `source` takes along, each under a fresh name, with
// their own relationships copied alike; returns the copy's relationships,
// in the source's order and with the source's ids. The parts the sheet
// itself links to get its rows' moves. Parts may link on in a chain as
// long as the package: the walk keeps its own list of the parts it is in.
std::vector<Relationship> Writer::CopyRelated(const PartSource& from, const std::string& source,
                                              const KeptRowMoves* moves) {
  struct Level {
    std::vector<Relationship> rels;  // of the part copied, its targets' copies as they are made
    std::size_t next = 0;
    std::vector<Relationship> out;
    std::string copy;  // the name of the part's copy
  };
  std::vector<Level> levels;
  auto enter = [&](const std::string& part, std::string copy) {
    Level level;
    if (const std::string* rels = from.Find(RelsNameOf(part))) {
      level.rels = ParseRelationships(part, *rels);
    }
    level.copy = std::move(copy);
    levels.push_back(std::move(level));
  };
  enter(source, std::string());
  for (;;) {
    Level& level = levels.back();
    if (level.next == level.rels.size()) {
      if (levels.size() == 1) return std::move(level.out);
      Level done = std::move(level);
      levels.pop_back();
      if (!done.out.empty()) {
        copies_.emplace_back(RelsNameOf(done.copy), RelationshipsXml(done.out));
      }
      Level& outer = levels.back();
      outer.out.push_back(std::move(outer.rels[outer.next++]));
      continue;
    }
    Relationship& rel = level.rels[level.next];
    if (!rel.external) {
      const std::string* data = from.Find(rel.target);
      if (data == nullptr || DroppedFromCopies(rel.type) ||
          (!macro_ && from.types().TypeOf(rel.target) == kTypeVba)) {
        ++level.next;
        continue;
      }
      if (auto done = copied_.find(host::AsciiLower(rel.target)); done != copied_.end()) {
        rel.target = done->second;  // reached twice, or in a circle
      } else if (!(from.here() && SharedTarget(rel.type))) {
        std::string name = FreshName(rel.target);
        copied_[host::AsciiLower(rel.target)] = name;
        std::string type = from.types().OverrideOf(rel.target);
        if (!type.empty()) {
          types_.SetOverride(name, type);
        } else if (type = from.types().TypeOf(rel.target);
                   !type.empty() && types_.TypeOf(name) != type) {
          // Its extension may have no type in this package.
          types_.SetOverride(name, type);
        }
        std::optional<std::string> moved;
        if (moves != nullptr && levels.size() == 1)
          moved = MovedLinkedPart(rel.type, *data, *moves);
        // Charts here draw cells of this workbook's sheets.
        if (!moved && from.here()) moved = MovedReferringPart(type, *data, sheet_moves_);
        copies_.emplace_back(name, moved ? std::move(*moved) : *data);
        // The part's own links are copied next; the relationship to it is
        // taken when they are done.
        std::string target = std::exchange(rel.target, name);
        enter(target, name);
        continue;
      }
    }
    level.out.push_back(std::move(rel));
    ++level.next;
  }
}

// The kept content of a sheet fitted to the part it is written as: a copy
// takes its own copies of the parts its source links to, with ids of its
// own, and a code name of its own.
void Writer::FitKept(std::size_t index, pugi::xml_document& doc, const std::string& part) {
  const SheetData& sheet = book_.sheets[index];
  pugi::xml_node root = doc.document_element();
  if (!claimed_[index]) {
    std::map<std::string, std::string> ids;
    std::vector<Relationship> relationships;
    // A sheet of this very workbook has its linked parts here, one copied
    // from another workbook brings them; any other sheet has none.
    std::optional<PartSource> from;
    if (sheet.source_parts) {
      from.emplace(*sheet.source_parts, false);
    } else if (book_.store_id != 0 && sheet.store_book == book_.store_id) {
      from.emplace(book_.kept_parts, true);
    }
    if (from && !sheet.store_part.empty()) {
      copied_.clear();
      for (Relationship rel : CopyRelated(*from, sheet.store_part, &sheet.kept_row_moves)) {
        std::string id = "rId" + std::to_string(relationships.size() + 1);
        ids[rel.id] = id;
        rel.id = id;
        relationships.push_back(std::move(rel));
      }
    }
    RenameRelIds(root, ids);
    if (!relationships.empty()) {
      copies_.emplace_back(RelsNameOf(part), RelationshipsXml(relationships));
    }
  }
  pugi::xml_node properties = root.child("sheetPr");
  pugi::xml_attribute code = properties.attribute("codeName");
  if (!code) return;
  if (claimed_[index] || code_names_.insert(code.value()).second) return;
  for (;; ++next_code_number_) {
    std::string name = "Sheet" + std::to_string(next_code_number_);
    if (code_names_.insert(name).second) {
      code.set_value(name.c_str());
      return;
    }
  }
}

void Writer::MoveClaimedParts() {
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    if (!claimed_[i] || sheet.kept_row_moves.empty()) continue;
    const std::string* rels = Kept(RelsNameOf(sheet.store_part));
    if (rels == nullptr) continue;
    for (const Relationship& rel : ParseRelationships(sheet.store_part, *rels)) {
      const std::string* data = rel.external ? nullptr : Kept(rel.target);
      if (data == nullptr) continue;
      if (std::optional<std::string> moved =
              MovedLinkedPart(rel.type, *data, sheet.kept_row_moves)) {
        moved_parts_[host::AsciiLower(rel.target)] = std::move(*moved);
      }
    }
  }
}

std::vector<std::pair<std::string, std::string>> Writer::Build() {
  PrepareFormats();
  for (const auto& [name, data] : book_.kept_parts) {
    kept_by_key_[host::AsciiLower(name)] = name;
    taken_.insert(host::AsciiLower(name));
  }
  if (const std::string* kept = Kept("[Content_Types].xml")) types_.Read(*kept);
  types_.SetDefault("rels", "application/vnd.openxmlformats-package.relationships+xml");
  types_.SetDefault("xml", "application/xml");

  // Which sheets are the ones their kept content was read with.
  claimed_.assign(book_.sheets.size(), false);
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    if (book_.store_id == 0 || sheet.store_book != book_.store_id || sheet.store_part.empty()) {
      continue;
    }
    if (sheet.kind == embedded::SheetKind::kChart && Kept(sheet.store_part) == nullptr) continue;
    if (claimed_parts_.insert(host::AsciiLower(sheet.store_part)).second) claimed_[i] = true;
  }
  for (const std::string& part : claimed_parts_) taken_.insert(part);
  for (const SheetData& sheet : book_.sheets) {
    if (!sheet.kept_row_moves.empty()) sheet_moves_.emplace_back(sheet.name, &sheet.kept_row_moves);
  }
  MoveClaimedParts();
  const std::set<std::string> generated{"[content_types].xml", "_rels/.rels",
                                        "xl/workbook.xml",     "xl/_rels/workbook.xml.rels",
                                        "xl/styles.xml",       "xl/sharedstrings.xml"};
  for (const std::string& name : generated) taken_.insert(name);

  // Parse every sheet's kept content first: the code names of the sheets
  // read with theirs are taken before a copy is given one.
  std::vector<pugi::xml_document> kept_docs(book_.sheets.size());
  std::vector<const SheetData*> moved_sheets;
  for (const SheetData& sheet : book_.sheets) {
    if (!sheet.kept_row_moves.empty()) moved_sheets.push_back(&sheet);
  }
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    pugi::xml_document& doc = kept_docs[i];
    bool have = sheet.kind == embedded::SheetKind::kWorksheet && !sheet.kept_xml.empty() &&
                doc.load_buffer(sheet.kept_xml.data(), sheet.kept_xml.size()) &&
                std::string_view(doc.document_element().name()) == "worksheet";
    if (!have) doc.reset();
    if (have) {
      // Formulas here that name another sheet follow that sheet's rows.
      for (const SheetData* other : moved_sheets) {
        MoveKeptRows(doc.document_element(), other->name, other == &sheet, other->kept_row_moves);
      }
    }
    if (claimed_[i]) {
      pugi::xml_attribute code = doc.document_element().child("sheetPr").attribute("codeName");
      if (code) code_names_.insert(code.value());
    }
  }

  SharedStrings strings;
  SheetContext context;
  context.date1904 = book_.date1904;
  context.is_date = &is_date_;
  context.date_format = &date_format_;
  context.record_of_format = &styles_.record_of_format;
  context.strings = &strings;
  std::vector<std::pair<std::string, std::string>> sheet_parts;  // name, xml (empty: kept)
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    const SheetData& sheet = book_.sheets[i];
    if (claimed_[i] && sheet.kind == embedded::SheetKind::kChart) {
      sheet_parts.emplace_back(sheet.store_part, std::string());
      continue;
    }
    std::string name = claimed_[i] ? sheet.store_part : FreshName("xl/worksheets/sheet1.xml");
    FitKept(i, kept_docs[i], name);
    SheetData plain;
    context.selected = Selected(static_cast<int>(i));
    const SheetData& content = sheet.kind == embedded::SheetKind::kChart ? plain : sheet;
    sheet_parts.emplace_back(name, WorksheetXml(content, kept_docs[i].document_element(), context));
  }

  // Parts that belong to sheets (their relationships, chart sheets) go only
  // with the sheet they were read with.
  auto is_sheet_type = [](const std::string& type) {
    return type == kTypeWorksheet || type.find("chartsheet+xml") != std::string::npos;
  };
  std::vector<std::pair<std::string, const std::string*>> kept;
  for (const auto& [name, data] : book_.kept_parts) {
    std::string key = host::AsciiLower(name);
    if (generated.count(key) != 0) continue;
    std::string type = types_.TypeOf(name);
    if (!macro_ && type == kTypeVba) continue;
    if (is_sheet_type(type) && claimed_parts_.count(key) == 0) continue;
    if (std::optional<std::string> source = SourceOfRels(name)) {
      std::string source_key = host::AsciiLower(*source);
      std::string source_type = types_.TypeOf(*source);
      if ((is_sheet_type(source_type) || source_key.rfind("xl/worksheets/", 0) == 0) &&
          claimed_parts_.count(source_key) == 0) {
        continue;
      }
      if (!macro_ && source_type == kTypeVba) continue;
    }
    auto moved = moved_parts_.find(key);
    if (moved == moved_parts_.end()) {
      if (std::optional<std::string> referring = MovedReferringPart(type, data, sheet_moves_)) {
        moved = moved_parts_.emplace(key, std::move(*referring)).first;
      }
    }
    kept.emplace_back(name, moved == moved_parts_.end() ? &data : &moved->second);
  }
  std::set<std::string> written;
  for (const auto& [name, data] : kept) written.insert(host::AsciiLower(name));
  for (const auto& [name, xml] : sheet_parts) written.insert(host::AsciiLower(name));

  // The workbook's relationships: those kept, then the sheets, styles and
  // strings under ids no kept one has.
  std::vector<Relationship> book_rels;
  std::set<std::string> used_ids;
  if (const std::string* rels = Kept("xl/_rels/workbook.xml.rels")) {
    for (Relationship& rel : ParseRelationships("xl/workbook.xml", *rels)) {
      if (!rel.external && written.count(host::AsciiLower(rel.target)) == 0) continue;
      used_ids.insert(rel.id);
      book_rels.push_back(std::move(rel));
    }
  }
  int next_id = 1;
  auto add_relationship = [&](const char* type, const std::string& target) {
    std::string id;
    do {
      id = "rId" + std::to_string(next_id++);
    } while (!used_ids.insert(id).second);
    book_rels.push_back({id, std::string(kRelNs) + "/" + type, target, false});
    return id;
  };
  std::vector<std::string> sheet_ids;
  for (std::size_t i = 0; i < book_.sheets.size(); ++i) {
    bool chart = claimed_[i] && book_.sheets[i].kind == embedded::SheetKind::kChart;
    sheet_ids.push_back(add_relationship(chart ? "chartsheet" : "worksheet", sheet_parts[i].first));
    if (!chart) types_.SetOverride(sheet_parts[i].first, kTypeWorksheet);
  }
  add_relationship("styles", "xl/styles.xml");
  types_.SetOverride("xl/workbook.xml", macro_ ? kTypeMacroWorkbook : kTypeWorkbook);
  types_.SetOverride("xl/styles.xml", kTypeStyles);

  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("[Content_Types].xml", std::string());
  out.emplace_back("_rels/.rels", std::string());
  out.emplace_back("xl/workbook.xml", WorkbookXml(book_, sheet_ids));
  out.emplace_back("xl/_rels/workbook.xml.rels", std::string());
  out.emplace_back("xl/styles.xml", styles_.xml);
  for (auto& [name, xml] : sheet_parts) {
    if (!xml.empty()) out.emplace_back(name, std::move(xml));
  }
  if (!strings.empty()) {
    add_relationship("sharedStrings", "xl/sharedStrings.xml");
    types_.SetOverride("xl/sharedStrings.xml", kTypeStrings);
    out.emplace_back("xl/sharedStrings.xml", strings.Xml());
  }
  out[3].second = RelationshipsXml(book_rels);
  for (const auto& [name, data] : kept) out.emplace_back(name, *data);
  for (auto& [name, data] : copies_) out.emplace_back(name, std::move(data));

  // The package's relationships: the workbook, and the document properties
  // that were kept.
  std::vector<Relationship> package_rels{
      {"rId1", kPackageOfficeDocument, "xl/workbook.xml", false}};
  if (const std::string* rels = Kept("_rels/.rels")) {
    for (Relationship& rel : ParseRelationships("", *rels)) {
      if (TypeIs(rel.type, "officeDocument")) continue;
      if (!rel.external && written.count(host::AsciiLower(rel.target)) == 0) continue;
      if (rel.id == "rId1") rel.id = "rIdKept1";
      package_rels.push_back(std::move(rel));
    }
  }
  out[1].second = RelationshipsXml(package_rels);

  std::vector<std::string> names;
  for (const auto& [name, data] : out) names.push_back(name);
  out[0].second = types_.Xml(names);
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> WriteParts(const BookData& book, bool macro) {
  return Writer(book, macro).Build();
}

bool HasMacros(const BookData& book) {
  ContentTypes types;
  for (const auto& [name, data] : book.kept_parts) {
    if (host::AsciiLower(name) == "[content_types].xml") types.Read(data);
  }
  for (const auto& [name, data] : book.kept_parts) {
    if (types.TypeOf(name) == kTypeVba) return true;
  }
  return false;
}

}  // namespace tallyweave::store::detail
