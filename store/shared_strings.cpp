/*
 * Builds the workbook's shared string table and writes it out as one sst element. Add counts a use
 * and returns an index, keeping rich runs that agree with the text and otherwise handing over to
 * AddPlain, an open-addressed hash table enlarged by Grow. Both paths append to items_, so an
 * index is a position there and Xml lists the items in that order. Runs and the characters of
 * plain texts are held by pointer, so the caller keeps them alive and unmoved until Xml has run.
 */
#include <pugixml.hpp>

#include <functional>

#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

bool NeedsPreserve(std::string_view text) {
  if (text.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return blank(text.front()) || blank(text.back()) || text.find('\n') != std::string_view::npos;
}

void AppendCount(std::string& out, const char* name, std::size_t count) {
  out += ' ';
  out += name;
  out += "=\"";
  out += std::to_string(count);
  out += '"';
}

}  // namespace

// Takes only t elements directly inside r elements, so phonetic text beside the runs stays out.
// parse_fragment is needed because runs are a list without a single root.
std::string TextOfRuns(std::string_view runs) {
  pugi::xml_document doc;
  std::string text;
  if (!doc.load_buffer(runs.data(), runs.size(), pugi::parse_default | pugi::parse_fragment)) {
    return text;
  }
  for (pugi::xml_node run : doc.children()) {
    if (run.type() != pugi::node_element || LocalName(run.name()) != "r") continue;
    for (pugi::xml_node t : run.children()) {
      if (t.type() == pugi::node_element && LocalName(t.name()) == "t") text += t.child_value();
    }
  }
  DecodeEscapes(text);
  return text;
}

std::uint32_t SharedStrings::Add(std::string_view text, const std::string* runs) {
  ++uses_;
  auto next = static_cast<std::uint32_t>(items_.size());
  if (runs != nullptr && !runs->empty()) {
    auto found = rich_.find(*runs);
    if (found != rich_.end() && items_[found->second].text == text) return found->second;
    // Runs that do not spell out the text fall through to a plain entry.
    if (found == rich_.end() && TextOfRuns(*runs) == text) {
      rich_.emplace(*runs, next);
      items_.push_back({text, runs});
      return next;
    }
  }
  return AddPlain(text);
}

std::uint32_t SharedStrings::AddPlain(std::string_view text) {
  // Slots stay at most half full, so the probe below is sure to meet a free one. With 1024 slots,
  // the 513th text doubles the table first.
  if (2 * (plain_count_ + 1) > plain_.size()) Grow();
  const std::uint64_t hash = std::hash<std::string_view>{}(text);
  const std::size_t mask = plain_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    Slot& slot = plain_[at];
    if (slot.text == nullptr) {
      const auto next = static_cast<std::uint32_t>(items_.size());
      // The empty text has no characters to point at; any address but null
      // marks the slot taken.
      slot = {hash, text.empty() ? kDeclaration : text.data(),
              static_cast<std::uint32_t>(text.size()), next};
      ++plain_count_;
      items_.push_back({text, nullptr});
      return next;
    }
    if (slot.hash == hash && slot.length == text.size() &&
        std::string_view(slot.text, slot.length) == text) {
      return slot.index;
    }
  }
}

void SharedStrings::Grow() {
  std::vector<Slot> old = std::move(plain_);
  plain_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
  const std::size_t mask = plain_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.text == nullptr) continue;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (plain_[at].text != nullptr) at = (at + 1) & mask;
    // A slot's place depends on the mask, so it is found anew from the stored hash.
    plain_[at] = slot;
  }
}

std::string SharedStrings::Xml() const {
  std::string out = kDeclaration;
  out += "<sst xmlns=\"";
  out += kMainNs;
  out += '"';
  // Adding "a", "a" and "b" gives count 3 and uniqueCount 2.
  AppendCount(out, "count", uses_);
  AppendCount(out, "uniqueCount", items_.size());
  out += '>';
  for (const Item& item : items_) {
    if (item.runs != nullptr) {
      out += "<si>";
      out += *item.runs;
      out += "</si>";
      continue;
    }
    out += NeedsPreserve(item.text) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    AppendEscaped(out, item.text);
    out += "</t></si>";
  }
  out += "</sst>";
  return out;
}

}  // namespace tallyweave::store::detail
