/*
 * Translates between the styles part of a workbook file and the host's cell formats. Reading
 * parses the part into tables of number formats, fonts, fills and borders, then resolves the
 * cellXfs records against them into Formats whose store_style is their record number. Writing
 * starts from the kept part, or from a skeleton when that cannot be used, reads it through the
 * same tables, and adds records only for formats that no existing record matches. XML lists and
 * tables grow in step, since a position in a table is written to the file as the id of the
 * element.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <unordered_map>

#include "host/embedded/formats.h"
#include "host/utf8.h"

#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

using embedded::BorderEdge;
using embedded::Borders;
using embedded::Fill;
using embedded::Font;
using embedded::Format;

constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

struct Builtin {
  int id;
  std::string_view code;
};
constexpr std::array<Builtin, 28> kBuiltins{{
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/??"},
    {14, "mm-dd-yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "#,##0 ;(#,##0)"},
    {38, "#,##0 ;[Red](#,##0)"},
    {39, "#,##0.00;(#,##0.00)"},
    {40, "#,##0.00;[Red](#,##0.00)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mmss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
}};

// The host's line styles and weights for each border style of the format.
struct EdgeStyle {
  std::string_view name;
  int line_style;
  int weight;
};
// Each pair of line style and weight occurs once, so AppendEdge can find the name that ReadEdge
// started from. A new row must keep the pairs distinct, or its name would turn into the earlier
// one on saving.
constexpr std::array<EdgeStyle, 13> kEdgeStyles{{
    {"thin", 1, 2},
    {"hair", 1, 1},
    {"medium", 1, -4138},
    {"thick", 1, 4},
    {"dashed", -4115, 2},
    {"mediumDashed", -4115, -4138},
    {"dotted", -4118, 2},
    {"dashDot", 4, 2},
    {"mediumDashDot", 4, -4138},
    {"dashDotDot", 5, 2},
    {"mediumDashDotDot", 5, -4138},
    {"slantDashDot", 13, -4138},
    {"double", -4119, 4},
}};

bool Is(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && LocalName(node.name()) == name;
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (Is(child, name)) return child;
  }
  return {};
}

// Falls back when the attribute is missing, does not start with a number or does not fit an int.
// Trailing characters are ignored: "12x" gives 12.
int IntAttr(const pugi::xml_node& node, const char* name, int fallback) {
  pugi::xml_attribute attr = node.attribute(name);
  if (!attr) return fallback;
  std::string_view text = attr.value();
  int value = fallback;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : fallback;
}

// A flag element such as <b/> or <b val="0"/>.
bool Flag(const pugi::xml_node& node) {
  if (!node) return false;
  pugi::xml_attribute val = node.attribute("val");
  if (!val) return true;
  std::string_view text = val.value();
  // "none" matters for underlines, where it is a value of its own. Other underline kinds, such as
  // double, all read as plain underlined.
  return !(text == "0" || text == "false" || text == "none");
}

// Packs a colour into one string that WriteColor can unpack: upper-case digits for rgb,
// "theme:4:-0.25" for a theme colour with a tint, "indexed:10" for a palette entry. Empty stands
// for automatic or no colour. If several attributes are present, rgb wins over theme and theme
// over indexed.
std::string ReadColor(const pugi::xml_node& node) {
  if (!node) return {};
  if (pugi::xml_attribute rgb = node.attribute("rgb")) {
    return host::AsciiUpper(rgb.value());
  }
  if (pugi::xml_attribute theme = node.attribute("theme")) {
    std::string text = std::string("theme:") + theme.value();
    if (pugi::xml_attribute tint = node.attribute("tint")) text += std::string(":") + tint.value();
    return text;
  }
  if (pugi::xml_attribute indexed = node.attribute("indexed")) {
    // 64 is the system foreground: automatic.
    if (std::string_view(indexed.value()) == "64") return {};
    return std::string("indexed:") + indexed.value();
  }
  return {};
}

// Callers leave out empty colours, since one would end up here as an empty rgb. "theme:4:-0.25" is
// split at the first colon after the prefix into theme 4 and tint -0.25; without that colon no
// tint is written.
void WriteColor(pugi::xml_node node, const std::string& color) {
  if (color.rfind("theme:", 0) == 0) {
    std::string rest = color.substr(6);
    std::size_t colon = rest.find(':');
    node.append_attribute("theme") = rest.substr(0, colon).c_str();
    if (colon != std::string::npos) node.append_attribute("tint") = rest.substr(colon + 1).c_str();
  } else if (color.rfind("indexed:", 0) == 0) {
    node.append_attribute("indexed") = color.substr(8).c_str();
  } else {
    node.append_attribute("rgb") = color.c_str();
  }
}

Font ReadFont(const pugi::xml_node& node) {
  Font font;
  if (pugi::xml_node name = Child(node, "name")) font.name = name.attribute("val").value();
  if (pugi::xml_node size = Child(node, "sz")) {
    // The host's sizes run from 1 to 409 points; anything else (not a
    // number, infinite) is left to the default rather than written back.
    double points = size.attribute("val").as_double();
    if (points >= 1 && points <= 409) font.size = points;
  }
  font.bold = Flag(Child(node, "b"));
  font.italic = Flag(Child(node, "i"));
  font.underline = Flag(Child(node, "u"));
  font.color = ReadColor(Child(node, "color"));
  return font;
}

// A missing pattern and the pattern "none" both give no fill, so the two compare equal. The colour
// is dropped along with the pattern for the same reason. A gradient has no patternFill and reads
// as no fill too.
Fill ReadFill(const pugi::xml_node& node) {
  Fill fill;
  pugi::xml_node pattern = Child(node, "patternFill");
  if (!pattern) return fill;
  std::string type = pattern.attribute("patternType").value();
  if (type == "none") type.clear();
  fill.pattern = type;
  if (!type.empty()) fill.color = ReadColor(Child(pattern, "fgColor"));
  return fill;
}

// A missing side, or a style not in kEdgeStyles such as "none", leaves the edge at its defaults,
// and its colour is not read either.
BorderEdge ReadEdge(const pugi::xml_node& node) {
  BorderEdge edge;
  if (!node) return edge;
  std::string_view style = node.attribute("style").value();
  for (const EdgeStyle& known : kEdgeStyles) {
    if (known.name == style) {
      edge.line_style = known.line_style;
      edge.weight = known.weight;
      edge.color = ReadColor(Child(node, "color"));
    }
  }
  return edge;
}

Borders ReadBorder(const pugi::xml_node& node) {
  Borders borders;
  borders.left = ReadEdge(Child(node, "left"));
  borders.right = ReadEdge(Child(node, "right"));
  borders.top = ReadEdge(Child(node, "top"));
  borders.bottom = ReadEdge(Child(node, "bottom"));
  return borders;
}

// The records of a styles part as the model sees them.
struct Tables {
  std::map<int, std::string> custom_formats;
  std::vector<Font> fonts;
  std::vector<Fill> fills;
  std::vector<Borders> borders;
  // Indexed by the position of the xf in cellXfs; is_date runs parallel to it.
  std::vector<Format> formats;
  std::vector<bool> is_date;
};

// A code declared in the file wins over the built-in one of the same id, and an id known to
// neither reads as General. Id 5, for one, is General unless the file declares it.
std::string FormatCode(const Tables& tables, int id) {
  if (auto found = tables.custom_formats.find(id); found != tables.custom_formats.end()) {
    return found->second;
  }
  std::string_view builtin = BuiltinFormatCode(id);
  return builtin.empty() ? "General" : std::string(builtin);
}

// The four lists that an xf refers to are read before cellXfs. They are found by name, so their
// order in the file does not matter, and a missing list reads as empty because pugixml lets a null
// node be walked. Every font, fill and border element adds an entry, even a blank one: leaving one
// out would shift the positions after it.
Tables ReadTables(const pugi::xml_node& root) {
  Tables tables;
  for (pugi::xml_node node : Child(root, "numFmts").children()) {
    if (Is(node, "numFmt")) {
      tables.custom_formats[IntAttr(node, "numFmtId", -1)] = node.attribute("formatCode").value();
    }
  }
  for (pugi::xml_node node : Child(root, "fonts").children()) {
    if (Is(node, "font")) tables.fonts.push_back(ReadFont(node));
  }
  for (pugi::xml_node node : Child(root, "fills").children()) {
    if (Is(node, "fill")) tables.fills.push_back(ReadFill(node));
  }
  for (pugi::xml_node node : Child(root, "borders").children()) {
    if (Is(node, "border")) tables.borders.push_back(ReadBorder(node));
  }
  for (pugi::xml_node node : Child(root, "cellXfs").children()) {
    if (!Is(node, "xf")) continue;
    Format format;
    int number_format = IntAttr(node, "numFmtId", 0);
    format.number_format = FormatCode(tables, number_format);
    auto pick = [](const auto& list, int index) {
      using Item = typename std::decay_t<decltype(list)>::value_type;
      // A record may name an entry that is not there; it then gets a default one instead of
      // reading past the list. With 3 fonts, fontId 3 is already out of range.
      return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[index] : Item{};
    };
    format.font = pick(tables.fonts, IntAttr(node, "fontId", 0));
    format.fill = pick(tables.fills, IntAttr(node, "fillId", 0));
    format.borders = pick(tables.borders, IntAttr(node, "borderId", 0));
    if (pugi::xml_node alignment = Child(node, "alignment")) {
      format.alignment.horizontal = alignment.attribute("horizontal").value();
      format.alignment.vertical = alignment.attribute("vertical").value();
      format.alignment.wrap = alignment.attribute("wrapText").as_bool();
    }
    // Taken before the push, so it equals the position this format is about to get, 0 for the
    // first.
    format.store_style = static_cast<int>(tables.formats.size());
    tables.is_date.push_back(IsDateFormat(number_format, format.number_format));
    tables.formats.push_back(std::move(format));
  }
  return tables;
}

// The format reserves the first two fills for none and gray125, so the first other fill added to
// this skeleton gets id 2. There is no numFmts list here; Ensure makes it on writing.
constexpr const char* kSkeleton =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// The order in which the schema wants the children of styleSheet. Programs may refuse a file that
// breaks it, so Ensure places new lists by it.
constexpr std::array<std::string_view, 11> kStyleOrder{
    "numFmts",    "fonts", "fills",       "borders", "cellStyleXfs", "cellXfs",
    "cellStyles", "dxfs",  "tableStyles", "colors",  "extLst"};

// A name not in the list ranks 11, behind all known ones, so Ensure puts a new list ahead of it.
int StyleRank(std::string_view name) {
  auto found = std::find(kStyleOrder.begin(), kStyleOrder.end(), name);
  return static_cast<int>(found - kStyleOrder.begin());
}

// The list element `name` of the style sheet, made in its place if missing.
pugi::xml_node Ensure(pugi::xml_node root, std::string_view name) {
  if (pugi::xml_node found = Child(root, name)) return found;
  int rank = StyleRank(name);
  // Where a sheet has fonts, fills and cellXfs, a missing borders list (rank 3) goes before
  // cellXfs (rank 5), the first child that ranks higher.
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_element && StyleRank(LocalName(child.name())) > rank) {
      return root.insert_child_before(std::string(name).c_str(), child);
    }
  }
  return root.append_child(std::string(name).c_str());
}

// Counts the elements afresh, so a count that the file left out or had wrong comes out right.
void SetCount(pugi::xml_node list, std::string_view item) {
  int count = 0;
  for (pugi::xml_node child : list.children()) count += Is(child, item) ? 1 : 0;
  pugi::xml_attribute attr = list.attribute("count");
  if (!attr) attr = list.prepend_attribute("count");
  attr = count;
}

// The font is taken by value: a name or size filled in here goes to the XML only, while the
// caller's table keeps the font as the format states it, and a later equal format still finds it.
// With nothing in the base either, the result is Calibri 11.
void AppendFont(pugi::xml_node fonts, Font font, const Font& base) {
  if (font.name.empty()) font.name = base.name.empty() ? "Calibri" : base.name;
  if (font.size <= 0) font.size = base.size > 0 ? base.size : 11;
  pugi::xml_node node = fonts.append_child("font");
  if (font.bold) node.append_child("b");
  if (font.italic) node.append_child("i");
  if (font.underline) node.append_child("u");
  node.append_child("sz").append_attribute("val") = font.size;
  if (!font.color.empty()) WriteColor(node.append_child("color"), font.color);
  node.append_child("name").append_attribute("val") = font.name.c_str();
}

void AppendFill(pugi::xml_node fills, const Fill& fill) {
  pugi::xml_node pattern = fills.append_child("fill").append_child("patternFill");
  pattern.append_attribute("patternType") = fill.pattern.empty() ? "none" : fill.pattern.c_str();
  if (!fill.pattern.empty() && !fill.color.empty()) {
    WriteColor(pattern.append_child("fgColor"), fill.color);
    pattern.append_child("bgColor").append_attribute("indexed") = 64;
  }
}

// The element is written even for a side without a line. A pair of style and weight that the table
// lacks, such as -4115 with 4, is written as thin: the line stays, its look does not.
void AppendEdge(pugi::xml_node border, const char* name, const BorderEdge& edge) {
  pugi::xml_node node = border.append_child(name);
  if (edge.line_style == 0) return;
  std::string_view style = "thin";
  for (const EdgeStyle& known : kEdgeStyles) {
    if (known.line_style == edge.line_style && known.weight == edge.weight) {
      style = known.name;
      break;
    }
  }
  node.append_attribute("style") = std::string(style).c_str();
  pugi::xml_node color = node.append_child("color");
  if (edge.color.empty()) {
    color.append_attribute("indexed") = 64;
  } else {
    WriteColor(color, edge.color);
  }
}

void AppendBorder(pugi::xml_node borders, const Borders& edges) {
  pugi::xml_node node = borders.append_child("border");
  AppendEdge(node, "left", edges.left);
  AppendEdge(node, "right", edges.right);
  AppendEdge(node, "top", edges.top);
  AppendEdge(node, "bottom", edges.bottom);
  node.append_child("diagonal");
}

// Returns the position of the first equal entry, or adds one. append must write exactly one XML
// element, to match the one push_back; only then is the index also the element's position in its
// list, as the file's ids require.
template <typename T>
int FindOrAdd(std::vector<T>& list, const T& item, const auto& append) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) return static_cast<int>(found - list.begin());
  append();
  list.push_back(item);
  return static_cast<int>(list.size() - 1);
}

}  // namespace

std::string_view BuiltinFormatCode(int id) {
  for (const Builtin& builtin : kBuiltins) {
    if (builtin.id == id) return builtin.code;
  }
  return {};
}

// Not found is -1, as 0 is a real answer (General); callers test for less than zero.
int BuiltinFormatId(std::string_view code) {
  for (const Builtin& builtin : kBuiltins) {
    if (builtin.code == code) return builtin.id;
  }
  return -1;
}

// Looks for a d, m, y, h or s that stands for a date or time part. In 0.00" days" the quoted text
// is jumped over and in [Red]0.0 the colour is, so both are numbers, while [h]:mm and yyyy are
// dates. The built-in date ids are answered first, whatever code comes with them.
bool IsDateFormat(int id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {
        std::size_t close = code.find('"', i + 1);
        if (close == std::string_view::npos) return false;
        // Stops on the closing quote; the loop's own step moves past it.
        i = close;
        break;
      }
      case '\\':
      case '_':
      case '*':
        ++i;  // the next character is literal text, padding or fill
        break;
      case '[': {
        std::size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        std::string_view inside = code.substr(i + 1, close - i - 1);
        // [h], [mm], [ss]: elapsed time; colours, conditions, locales are not.
        if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
          return true;
        }
        i = close;
        break;
      }
      default:
        // A byte of UTF-8 text can be negative as a plain char, and tolower is undefined for that,
        // hence the cast.
        switch (std::tolower(static_cast<unsigned char>(c))) {
          case 'd':
          case 'm':
          case 'y':
          case 'h':
          case 's':
            return true;
          default:
            break;
        }
    }
  }
  return false;
}

ReadStyles ReadStylesPart(const std::string& xml, const std::string& file,
                          const std::string& part) {
  pugi::xml_document doc;
  // parse_doctype makes pugixml keep a DTD as a node. Without it the declaration would be skipped
  // silently and the check below would find nothing.
  pugi::xml_parse_result result =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!result) {
    Fail(file, part,
         "XML 格式错误，位于第 " + std::to_string(result.offset) + " 字节（" +
             result.description() + "）");
  }
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_doctype) Fail(file, part, "部件声明了 DTD，不予读取");
  }
  if (NestsTooDeep(doc)) {
    Fail(file, part, "XML 元素嵌套超过 " + std::to_string(kMaxXmlDepth) + " 层，不予读取");
  }
  Tables tables = ReadTables(doc.document_element());
  // Entry n of both lists belongs to cellXfs record n, the number that a cell's style attribute
  // gives.
  return {std::move(tables.formats), std::move(tables.is_date)};
}

// The result holds one record number per entry of formats, in the same order, so every path
// through the main loop pushes exactly once. Records already in the part are neither changed nor
// removed, and new ones go at the end, so existing record numbers keep their meaning.
WrittenStyles WriteStylesPart(const embedded::BookData& book,
                              const std::vector<embedded::Format>& formats) {
  pugi::xml_document doc;
  auto kept = book.kept_parts.find("xl/styles.xml");
  // The root is compared by its full name, so one with a namespace prefix gives way to the
  // skeleton; the elements added below carry no prefix.
  bool ok = kept != book.kept_parts.end() &&
            doc.load_buffer(kept->second.data(), kept->second.size()) &&
            std::string_view(doc.document_element().name()) == "styleSheet";
  if (!ok) doc.load_string(kSkeleton);
  pugi::xml_node root = doc.document_element();
  Tables tables = ReadTables(root);

  pugi::xml_node number_formats = Ensure(root, "numFmts");
  pugi::xml_node fonts = Ensure(root, "fonts");
  pugi::xml_node fills = Ensure(root, "fills");
  pugi::xml_node borders = Ensure(root, "borders");
  pugi::xml_node records = Ensure(root, "cellXfs");
  // Records added below may point at font, fill and border 0, and the first format at record 0, so
  // none of these lists may stay empty. The tables for fonts, fills and borders get their matching
  // entry further down.
  if (tables.fonts.empty()) AppendFont(fonts, Font{}, Font{});
  if (tables.fills.empty()) AppendFill(fills, Fill{});
  if (tables.borders.empty()) AppendBorder(borders, Borders{});
  if (tables.formats.empty()) {
    pugi::xml_node xf = records.append_child("xf");
    for (const char* name : {"numFmtId", "fontId", "fillId", "borderId", "xfId"}) {
      xf.append_attribute(name) = 0;
    }
    tables.formats.push_back(Format{});
  }
  // A copy, not a reference: tables.fonts grows in the loop and may move its elements.
  Font base_font = tables.fonts.empty() ? Font{} : tables.fonts[0];
  if (tables.fonts.empty()) tables.fonts.push_back(Font{});
  if (tables.fills.empty()) tables.fills.push_back(Fill{});
  if (tables.borders.empty()) tables.borders.push_back(Borders{});
  // Formats added take the ids from 164 on that the file leaves free, found
  // in one pass over the sorted ids: a file's id may be as large as an int
  // goes, so one past the largest would overflow.
  int next_custom = 164;
  // If the file uses 164 and 166, new formats get 165 and then 167. Inserting into a map leaves
  // its iterators valid, and the ids inserted lie before next_used, so it need not step back.
  auto next_used = tables.custom_formats.lower_bound(next_custom);
  auto skip_used = [&] {
    while (next_used != tables.custom_formats.end() && next_used->first == next_custom) {
      ++next_custom;
      ++next_used;
    }
  };

  WrittenStyles out;
  out.record_of_format.reserve(formats.size());
  // The number of the next record to add. tables.formats is not extended in the loop, so a
  // store_style is checked against the part's own records only; record_of covers the added ones
  // too.
  auto record_count = static_cast<std::uint32_t>(tables.formats.size());
  std::unordered_map<Format, std::uint32_t, embedded::FormatHash> record_of;
  // Goes from the last record to the first so that the lowest number among equal records is the
  // one left in the map. store_style is blanked because it differs even between records that are
  // otherwise equal.
  for (std::size_t i = tables.formats.size(); i-- > 0;) {
    Format unstyled = tables.formats[i];
    unstyled.store_style = -1;
    record_of[std::move(unstyled)] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const Format& format = formats[i];
    // Cells without a style attribute use record 0, so the first format is tied to it without a
    // comparison.
    if (i == 0) {
      out.record_of_format.push_back(0);
      continue;
    }
    // A format keeps its own record only while it is still what the record
    // says: a format brought in from another workbook names a record of that
    // workbook's file.
    if (format.store_style >= 0 &&
        static_cast<std::size_t>(format.store_style) < tables.formats.size() &&
        tables.formats[format.store_style] == format) {
      out.record_of_format.push_back(static_cast<std::uint32_t>(format.store_style));
      continue;
    }
    // Any other format takes the first record that reads as it, the file's
    // own or one written for an earlier format: saving the same formats
    // again adds nothing.
    Format unstyled = format;
    unstyled.store_style = -1;
    if (auto found = record_of.find(unstyled); found != record_of.end()) {
      out.record_of_format.push_back(found->second);
      continue;
    }
    int number_format = 0;
    if (format.number_format != "General") {
      number_format = BuiltinFormatId(format.number_format);
      if (number_format < 0) {
        // Codes added earlier in this loop are in the map as well, so formats that share a new
        // code share its id. If several ids have the same code, the highest is taken.
        for (const auto& [id, code] : tables.custom_formats) {
          if (code == format.number_format) number_format = id;
        }
      }
      if (number_format < 0) {
        skip_used();
        number_format = next_custom++;
        tables.custom_formats[number_format] = format.number_format;
        pugi::xml_node node = number_formats.append_child("numFmt");
        node.append_attribute("numFmtId") = number_format;
        node.append_attribute("formatCode") = format.number_format.c_str();
      }
    }
    // A default font, fill or border takes entry 0 of the file and so adds no element and sets no
    // apply flag below.
    int font = format.font == Font{} ? 0 : FindOrAdd(tables.fonts, format.font, [&] {
      AppendFont(fonts, format.font, base_font);
    });
    int fill = format.fill == Fill{}
                   ? 0
                   : FindOrAdd(tables.fills, format.fill, [&] { AppendFill(fills, format.fill); });
    int border = format.borders == Borders{} ? 0 : FindOrAdd(tables.borders, format.borders, [&] {
      AppendBorder(borders, format.borders);
    });
    pugi::xml_node xf = records.append_child("xf");
    xf.append_attribute("numFmtId") = number_format;
    xf.append_attribute("fontId") = font;
    xf.append_attribute("fillId") = fill;
    xf.append_attribute("borderId") = border;
    xf.append_attribute("xfId") = 0;
    if (number_format != 0) xf.append_attribute("applyNumberFormat") = 1;
    if (font != 0) xf.append_attribute("applyFont") = 1;
    if (fill != 0) xf.append_attribute("applyFill") = 1;
    if (border != 0) xf.append_attribute("applyBorder") = 1;
    const embedded::Alignment& alignment = format.alignment;
    if (alignment != embedded::Alignment{}) {
      xf.append_attribute("applyAlignment") = 1;
      pugi::xml_node node = xf.append_child("alignment");
      if (!alignment.horizontal.empty()) {
        node.append_attribute("horizontal") = alignment.horizontal.c_str();
      }
      if (!alignment.vertical.empty()) {
        node.append_attribute("vertical") = alignment.vertical.c_str();
      }
      if (alignment.wrap) node.append_attribute("wrapText") = 1;
    }
    // Later formats that equal this one find its record here. record_count goes up once per xf
    // appended, which keeps it equal to the length of cellXfs.
    record_of.emplace(std::move(unstyled), record_count);
    out.record_of_format.push_back(record_count++);
  }
  // The schema does not allow an empty numFmts, so a list that Ensure made and nothing filled is
  // taken out again.
  if (tables.custom_formats.empty()) {
    RemoveNode(number_formats);
  } else {
    SetCount(number_formats, "numFmt");
  }
  SetCount(fonts, "font");
  SetCount(fills, "fill");
  SetCount(borders, "border");
  SetCount(records, "xf");
  // Only a kept part can get here without the namespace; the skeleton declares it.
  if (!root.attribute("xmlns"))
    root.prepend_attribute("xmlns") = std::string(kMainNamespace).c_str();

  out.xml = DocumentXml(doc);
  return out;
}

}  // namespace tallyweave::store::detail
