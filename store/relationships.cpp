/*
 * Converts a package's relationship parts and its content-type list between XML and in-memory
 * values. Internal part names are kept without a leading slash: reading takes it off and writing
 * puts it back. SourceOfRels gives the part a .rels file belongs to, and that name is the base
 * against which ParseRelationships resolves relative targets. ContentTypes keys its two maps in
 * lower case, so lookups ignore ASCII case, while Xml writes part names as its caller spells them.
 */
#include <pugixml.hpp>

#include "host/utf8.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

constexpr const char* kPackageRelNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Keeps the trailing slash, so callers can append a name directly; a part at the top level gives
// an empty folder.
std::string FolderOf(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string ExtensionOf(const std::string& part) {
  std::size_t dot = part.rfind('.');
  std::size_t slash = part.rfind('/');
  // A dot before the last slash belongs to a folder: "xl/my.dir/data" has no extension,
  // "xl/media/A.PNG" gives "png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return host::AsciiLower(part.substr(dot + 1));
}

void AppendAttribute(std::string& out, const char* name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscaped(out, value);
  out += '"';
}

}  // namespace

// An empty part stands for the package itself and gives "_rels/.rels".
std::string RelsNameOf(const std::string& part) {
  std::size_t slash = part.rfind('/');
  std::string base = slash == std::string::npos ? part : part.substr(slash + 1);
  return FolderOf(part) + "_rels/" + base + ".rels";
}

// Inverse of RelsNameOf: "xl/_rels/workbook.xml.rels" gives "xl/workbook.xml". "_rels/.rels" gives
// an empty string, which is a valid source and differs from nullopt.
std::optional<std::string> SourceOfRels(const std::string& rels) {
  std::string key = host::AsciiLower(rels);
  std::size_t at = key.rfind("_rels/");
  // 6 and 5 are the lengths of "_rels/" and ".rels"; checking their sum first keeps the two from
  // overlapping and the length below from wrapping around.
  if (at == std::string::npos || key.size() < at + 6 + 5 ||
      key.compare(key.size() - 5, 5, ".rels") != 0 || key.find('/', at + 6) != std::string::npos) {
    return std::nullopt;
  }
  return rels.substr(0, at) + rels.substr(at + 6, rels.size() - at - 6 - 5);
}

// From "xl/worksheets/sheet1.xml", "../media/a.png" becomes "xl/media/a.png". A leading slash
// makes the target start at the package root, whatever the source.
std::string ResolveTarget(const std::string& source, std::string_view target) {
  std::string path = !target.empty() && target.front() == '/'
                         ? std::string(target.substr(1))
                         : FolderOf(source) + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string segment = path.substr(start, slash - start);
    if (segment == "..") {
      // A ".." above the root is dropped, so the result never climbs out of the package.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& segment : segments) out += (out.empty() ? "" : "/") + segment;
  return out;
}

// Compares the whole last segment of the type, so "image" matches ".../image" but not
// ".../myimage". The strict size test guarantees a character before the suffix to look at.
bool TypeIs(std::string_view type, std::string_view suffix) {
  return type.size() > suffix.size() && type.substr(type.size() - suffix.size()) == suffix &&
         type[type.size() - suffix.size() - 1] == '/';
}

std::vector<Relationship> ParseRelationships(const std::string& source, std::string_view xml) {
  std::vector<Relationship> out;
  pugi::xml_document doc;
  // parse_fragment accepts several top-level elements, which a bare list has. Unparsable XML gives
  // the same empty result as a part with no relationships.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_fragment)) {
    return out;
  }
  // A whole part has a Relationships root; the reader's kept list is the bare
  // elements.
  pugi::xml_node list = doc.first_child();
  if (!list || LocalName(list.name()) != "Relationships") list = doc;
  for (pugi::xml_node node : list.children()) {
    if (node.type() != pugi::node_element || LocalName(node.name()) != "Relationship") continue;
    Relationship rel;
    rel.id = node.attribute("Id").value();
    rel.type = node.attribute("Type").value();
    rel.external = std::string_view(node.attribute("TargetMode").value()) == "External";
    // External targets stay verbatim: resolving would prefix the source's folder and collapse the
    // double slash of a URL.
    rel.target = rel.external ? node.attribute("Target").value()
                              : ResolveTarget(source, node.attribute("Target").value());
    out.push_back(std::move(rel));
  }
  return out;
}

std::string RelationshipsXml(const std::vector<Relationship>& relationships) {
  std::string out = kDeclaration;
  out += "<Relationships xmlns=\"";
  out += kPackageRelNs;
  out += "\">";
  for (const Relationship& rel : relationships) {
    out += "<Relationship";
    AppendAttribute(out, "Id", rel.id);
    AppendAttribute(out, "Type", rel.type);
    // Written from the root, an internal target means the same wherever the .rels part lies, and
    // ParseRelationships reads it back unchanged.
    AppendAttribute(out, "Target", rel.external ? rel.target : "/" + rel.target);
    if (rel.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

// Adds to the entries already held; a repeated key takes the later type, and unparsable XML
// changes nothing.
void ContentTypes::Read(std::string_view xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return;
  for (pugi::xml_node node : doc.document_element().children()) {
    std::string_view name = LocalName(node.name());
    if (name == "Default") {
      SetDefault(node.attribute("Extension").value(), node.attribute("ContentType").value());
    } else if (name == "Override") {
      std::string part = node.attribute("PartName").value();
      if (!part.empty() && part.front() == '/') part.erase(0, 1);
      SetOverride(part, node.attribute("ContentType").value());
    }
  }
}

void ContentTypes::SetDefault(const std::string& extension, const std::string& type) {
  defaults_[host::AsciiLower(extension)] = type;
}

void ContentTypes::SetOverride(const std::string& part, const std::string& type) {
  overrides_[host::AsciiLower(part)] = type;
}

std::string ContentTypes::OverrideOf(const std::string& part) const {
  auto found = overrides_.find(host::AsciiLower(part));
  return found == overrides_.end() ? std::string() : found->second;
}

// An override wins over the extension's default; one with an empty type counts as absent. Empty
// when neither is known.
std::string ContentTypes::TypeOf(const std::string& part) const {
  if (std::string type = OverrideOf(part); !type.empty()) return type;
  auto found = defaults_.find(ExtensionOf(part));
  return found == defaults_.end() ? std::string() : found->second;
}

// Overrides follow the order of `parts`, and those for parts not listed are left out, so a removed
// part leaves no entry behind.
std::string ContentTypes::Xml(const std::vector<std::string>& parts) const {
  std::string out = kDeclaration;
  out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [extension, type] : defaults_) {
    out += "<Default";
    AppendAttribute(out, "Extension", extension);
    AppendAttribute(out, "ContentType", type);
    out += "/>";
  }
  for (const std::string& part : parts) {
    std::string type = OverrideOf(part);
    if (type.empty()) continue;
    out += "<Override";
    AppendAttribute(out, "PartName", "/" + part);
    AppendAttribute(out, "ContentType", type);
    out += "/>";
  }
  out += "</Types>";
  return out;
}

}  // namespace tallyweave::store::detail
