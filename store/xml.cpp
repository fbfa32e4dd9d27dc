/*
 * Escapes text for XML and undoes part of that, writes pugixml trees into strings, and checks and
 * removes deep trees. AppendEscaped and DecodeEscapes work as a pair: the second turns the _xHHHH_
 * forms of the first back into characters, while entities are left to the XML parser. NestsTooDeep
 * and RemoveNode follow parent links instead of recursing, so nesting costs no call stack.
 */
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>

#include "store/internal.h"

namespace tallyweave::store::detail {

void AppendEscaped(std::string& out, std::string_view text) {
  // First byte not yet copied. For a<b, i = 1 flushes "a" and the entity, start becomes 2, and the
  // last append adds "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const char* replacement = nullptr;
    char escape[8];
    switch (c) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '\r':
        // A parser turns a bare carriage return into a line feed; a character reference survives.
        replacement = "&#13;";
        break;
      case '\t':
      case '\n':
        break;
      case '_':
        // A literal "_x0041_" would read back as "A": its underscore is escaped.
        if (i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_' &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                        text.begin() + static_cast<std::ptrdiff_t>(i) + 6,
                        [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
          replacement = "_x005F_";
        }
        break;
      default:
        // XML 1.0 does not allow these characters even as references, so 0x0B goes out as _x000B_.
        if (c < 0x20) {
          static const char kHex[] = "0123456789ABCDEF";
          escape[0] = '_';
          escape[1] = 'x';
          escape[2] = '0';
          escape[3] = '0';
          escape[4] = kHex[c >> 4];
          escape[5] = kHex[c & 15];
          escape[6] = '_';
          escape[7] = 0;
          replacement = escape;
        }
    }
    if (replacement != nullptr) {
      out.append(text.data() + start, i - start);
      out.append(replacement);
      start = i + 1;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

void DecodeEscapes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (; at != std::string::npos; at = text.find("_x", at)) {
    // Later matches would have even fewer characters after them, so the search can end.
    if (at + 6 >= text.size()) break;
    if (text[at + 6] != '_') {
      ++at;
      continue;
    }
    unsigned code = 0;
    bool hex = true;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
      auto h = static_cast<unsigned char>(text[k]);
      if (!std::isxdigit(h)) {
        hex = false;
        break;
      }
      code =
          code * 16 + static_cast<unsigned>(std::isdigit(h) ? h - '0' : std::tolower(h) - 'a' + 10);
    }
    if (!hex) {
      ++at;
      continue;
    }
    out.append(text, start, at - start);
    // The code is one UTF-16 unit; surrogates cannot stand alone in UTF-8.
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      // Four hex digits reach at most 0xFFFF, so three bytes are enough: 4E00 becomes E4 B8 80.
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    // Continues behind the escape, so decoded text is not decoded again: _x005F_x0041_ yields the
    // literal _x0041_, not A.
    at += 7;
    start = at;
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

std::string_view LocalName(const char* name) {
  std::string_view view(name);
  std::size_t colon = view.find(':');
  return colon == std::string_view::npos ? view : view.substr(colon + 1);
}

void StringWriter::write(const void* data, size_t size) {
  out.append(static_cast<const char*>(data), size);
}

void AppendXml(std::string& out, const pugi::xml_node& node) {
  StringWriter writer(out);
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
}

std::string DocumentXml(const pugi::xml_document& doc) {
  std::string out = kDeclaration;
  StringWriter writer(out);
  // The output already starts with kDeclaration, so pugixml must not add its own.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out;
}

bool NestsTooDeep(const pugi::xml_node& node) {
  std::size_t depth = 0;  // of `node`: the elements from the root down to it
  for (pugi::xml_node at = node; at.type() == pugi::node_element; at = at.parent()) ++depth;
  if (depth > kMaxXmlDepth) return true;
  pugi::xml_node at = node.first_child();
  ++depth;
  while (at) {
    // Only elements have children: a deeper node is inside an element this deep.
    if (depth > kMaxXmlDepth && at.type() == pugi::node_element) return true;
    if (pugi::xml_node first = at.first_child()) {
      at = first;
      ++depth;
      continue;
    }
    // Climbs until a sibling is found, one level less per step; arriving back at the starting node
    // means the whole subtree was seen.
    while (!at.next_sibling()) {
      at = at.parent();
      if (at == node) return false;
      --depth;
    }
    at = at.next_sibling();
  }
  return false;
}

// Frees the subtree leaf by leaf because pugixml's own removal recurses into children. Handles to
// the node or its descendants are invalid afterwards.
void RemoveNode(pugi::xml_node node) {
  pugi::xml_node at = node;
  for (;;) {
    while (pugi::xml_node first = at.first_child()) at = first;
    // The descent stops only at a childless node, so on reaching the start everything below it is
    // gone.
    if (at == node) break;
    pugi::xml_node parent = at.parent();
    parent.remove_child(at);  // a leaf: nothing below it to free
    at = parent;
  }
  node.parent().remove_child(node);
}

}  // namespace tallyweave::store::detail
