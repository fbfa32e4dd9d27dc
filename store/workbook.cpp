/*
 * Lays the model's view of a workbook over the kept xl/workbook.xml and returns the result as
 * text. The kept part is parsed when it can be, so elements the model knows nothing of stay in
 * place; otherwise an empty root is started. WorkbookXml then replaces or updates what the model
 * owns, from date system and views to sheets, names and calculation. Ensure finds or creates each
 * of those elements, and Rank tells it where a new one belongs.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <array>

#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

// The children of a workbook in the order the format requires: an element
// the model adds goes before the first that must follow it.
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

// An unknown name gets -1, so Ensure passes over it when looking for an element that must follow.
int Rank(std::string_view name) {
  auto found = std::find(kWorkbookOrder.begin(), kWorkbookOrder.end(), name);
  return found == kWorkbookOrder.end() ? -1 : static_cast<int>(found - kWorkbookOrder.begin());
}

// An existing child is returned as it is, with its attributes. A new "sheets" (rank 5) among
// "bookViews" (4) and "definedNames" (8) goes before "definedNames"; with nothing of higher rank
// it goes last.
pugi::xml_node Ensure(pugi::xml_node root, const char* name) {
  if (pugi::xml_node found = root.child(name)) return found;
  int rank = Rank(name);
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_element && Rank(child.name()) > rank) {
      return root.insert_child_before(name, child);
    }
  }
  return root.append_child(name);
}

}  // namespace

// The caller gives one relationship id per sheet in sheet order; ids is indexed without a check.
std::string WorkbookXml(const embedded::BookData& book, const std::vector<std::string>& ids) {
  pugi::xml_document doc;
  auto kept = book.kept_parts.find("xl/workbook.xml");
  bool ok = kept != book.kept_parts.end() &&
            doc.load_buffer(kept->second.data(), kept->second.size()) &&
            std::string_view(doc.document_element().name()) == "workbook";
  // A failed parse or a different root name may leave content in the document, so it is cleared
  // before a new root is added.
  if (!ok) {
    doc.reset();
    pugi::xml_node root = doc.append_child("workbook");
    root.append_attribute("xmlns") = kMainNs;
  }
  pugi::xml_node root = doc.document_element();
  // The sheet elements below use the r: prefix, which must be declared.
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kRelNs;

  pugi::xml_node pr = Ensure(root, "workbookPr");
  pr.remove_attribute("date1904");
  if (book.date1904) pr.append_attribute("date1904") = 1;

  pugi::xml_node views = Ensure(root, "bookViews");
  pugi::xml_node view = views.child("workbookView");
  if (!view) view = views.append_child("workbookView");
  int count = static_cast<int>(book.sheets.size());
  // With no sheets the upper bound is still 0, which keeps the clamp's range valid. An active
  // sheet of 5 among 3 sheets becomes 2.
  int active = std::clamp(book.active_sheet, 0, std::max(count - 1, 0));
  // Appending does not replace an attribute of the same name, so the old one goes first.
  view.remove_attribute("activeTab");
  view.append_attribute("activeTab") = active;
  // Keeps the active tab from lying left of the first tab shown. A missing firstSheet reads as 0
  // and is left out.
  if (view.attribute("firstSheet").as_int() > active) view.attribute("firstSheet") = active;

  // The old list goes first, so that Ensure makes an empty one in the right place.
  RemoveNode(root.child("sheets"));
  pugi::xml_node sheets = Ensure(root, "sheets");
  for (int i = 0; i < count; ++i) {
    const embedded::SheetData& sheet = book.sheets[i];
    pugi::xml_node node = sheets.append_child("sheet");
    node.append_attribute("name") = sheet.name.c_str();
    // Numbered by position, so ids are unique but change when sheets are reordered.
    node.append_attribute("sheetId") = i + 1;
    if (sheet.visibility == embedded::Visibility::kHidden)
      node.append_attribute("state") = "hidden";
    if (sheet.visibility == embedded::Visibility::kVeryHidden) {
      node.append_attribute("state") = "veryHidden";
    }
    node.append_attribute("r:id") = ids[i].c_str();
  }

  RemoveNode(root.child("definedNames"));
  if (!book.defined_names.empty()) {
    pugi::xml_node names = Ensure(root, "definedNames");
    for (const embedded::DefinedName& name : book.defined_names) {
      // A name local to a sheet outside 0 to count - 1 is left out, as its localSheetId would
      // point at no sheet.
      if (name.local_sheet && (*name.local_sheet < 0 || *name.local_sheet >= count)) continue;
      pugi::xml_node node = names.append_child("definedName");
      node.append_attribute("name") = name.name.c_str();
      if (name.local_sheet) node.append_attribute("localSheetId") = *name.local_sheet;
      for (const auto& [key, value] : name.attributes) {
        node.append_attribute(key.c_str()) = value.c_str();
      }
      if (name.name == "_xlnm._FilterDatabase" && !node.attribute("hidden")) {
        node.append_attribute("hidden") = 1;
      }
      std::string_view refers = name.refers_to;
      // The file holds formulas without the equals sign: "=Data!$A$1" is written as "Data!$A$1".
      if (!refers.empty() && refers.front() == '=') refers.remove_prefix(1);
      node.append_child(pugi::node_pcdata).set_value(std::string(refers).c_str());
    }
    // Each name may have been skipped, and an empty list is not valid.
    if (!names.first_child()) RemoveNode(names);
  }
  // Cached results may be stale after a command's changes.
  pugi::xml_node calc = Ensure(root, "calcPr");
  calc.remove_attribute("fullCalcOnLoad");
  calc.append_attribute("fullCalcOnLoad") = 1;
  return DocumentXml(doc);
}

}  // namespace tallyweave::store::detail
