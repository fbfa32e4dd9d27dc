/*
 * Gives equal formats one shared number in a workbook's format list and tells which number formats
 * show a currency symbol. FormatTable does not own the list; callers pass it in, and the table
 * catches up with entries appended since the last call. It must therefore be given the same list
 * each time, and that list may only grow: changing or removing an entry would leave the hash index
 * and the currency flags wrong.
 */
#include "host/embedded/formats.h"

#include <functional>
#include <string>

namespace tallyweave::embedded {

namespace {

void Mix(std::size_t& seed, std::size_t value) {
  // The golden-ratio constant, cut to the width of size_t on 32-bit targets.
  seed ^= value + static_cast<std::size_t>(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2);
}

void MixEdge(std::size_t& seed, const BorderEdge& edge) {
  Mix(seed, std::hash<int>{}(edge.line_style));
  Mix(seed, std::hash<int>{}(edge.weight));
  Mix(seed, std::hash<std::string>{}(edge.color));
}

// Equal formats must hash equally, so hash only fields that the equality test compares. A field
// left out merely causes more collisions.
std::size_t HashOf(const Format& f) {
  std::size_t seed = std::hash<std::string>{}(f.number_format);
  Mix(seed, std::hash<std::string>{}(f.font.name));
  Mix(seed, std::hash<double>{}(f.font.size));
  // The three flags share one number, a bit each: bold and underlined gives 1 + 4 = 5.
  Mix(seed, (f.font.bold ? 1u : 0u) | (f.font.italic ? 2u : 0u) | (f.font.underline ? 4u : 0u));
  Mix(seed, std::hash<std::string>{}(f.font.color));
  Mix(seed, std::hash<std::string>{}(f.fill.pattern));
  Mix(seed, std::hash<std::string>{}(f.fill.color));
  Mix(seed, std::hash<std::string>{}(f.alignment.horizontal));
  Mix(seed, std::hash<std::string>{}(f.alignment.vertical));
  Mix(seed, f.alignment.wrap ? 1u : 0u);
  MixEdge(seed, f.borders.left);
  MixEdge(seed, f.borders.right);
  MixEdge(seed, f.borders.top);
  MixEdge(seed, f.borders.bottom);
  Mix(seed, std::hash<int>{}(f.store_style));
  return seed;
}

}  // namespace

std::size_t FormatHash::operator()(const Format& format) const { return HashOf(format); }

// Returns the number of an equal entry, or appends the format and returns its new number. An empty
// list first gets the default format, so that a default format is number 0.
std::uint32_t FormatTable::Intern(std::vector<Format>& formats, const Format& format) {
  if (formats.empty()) formats.push_back(Format{});
  if (format == formats[0]) return 0;
  // Entries added to the list without Intern are indexed here first; otherwise an equal format
  // would be appended a second time.
  for (; indexed_ < formats.size(); ++indexed_) {
    index_.emplace(HashOf(formats[indexed_]), static_cast<std::uint32_t>(indexed_));
  }
  std::size_t hash = HashOf(format);
  auto [begin, end] = index_.equal_range(hash);
  for (auto it = begin; it != end; ++it) {
    // Different formats can share a hash, so a hit counts only after a full comparison.
    if (formats[it->second] == format) return it->second;
  }
  formats.push_back(format);
  auto id = static_cast<std::uint32_t>(formats.size() - 1);
  index_.emplace(hash, id);
  // The new entry was indexed just above; without this the next call would index it again.
  indexed_ = formats.size();
  return id;
}

bool FormatTable::IsCurrency(const std::vector<Format>& formats, std::uint32_t index) {
  Classify(formats);
  return index < currency_.size() && currency_[index];
}

bool FormatTable::AnyCurrency(const std::vector<Format>& formats) {
  Classify(formats);
  return any_currency_;
}

// Each entry is judged once, in list order, so currency_ lines up with formats. any_currency_ can
// only turn from false to true.
void FormatTable::Classify(const std::vector<Format>& formats) {
  while (currency_.size() < formats.size()) {
    const bool currency = IsCurrencyFormat(formats[currency_.size()].number_format);
    currency_.push_back(currency);
    any_currency_ = any_currency_ || currency;
  }
}

// Walks the format code byte by byte and looks for a symbol only where the code shows text.
// Symbols may take several UTF-8 bytes, hence the prefix comparison at each position.
bool IsCurrencyFormat(std::string_view code) {
  static constexpr std::string_view kSymbols[] = {"$", "¥", "￥", "€", "£"};
  auto symbol_at = [&](std::size_t i) {
    for (std::string_view symbol : kSymbols) {
      if (code.substr(i).starts_with(symbol)) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < code.size(); ++i) {
    switch (code[i]) {
      case '"': {
        // Without a closing quote, the rest of the code counts as quoted: substr cuts the
        // oversized length to what is left, and the scan ends after it.
        const std::size_t close = code.find('"', i + 1);
        const std::string_view quoted = code.substr(i + 1, close - i - 1);
        for (std::size_t j = 0; j < quoted.size(); ++j) {
          if (symbol_at(i + 1 + j)) return true;
        }
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      case '[': {
        const std::size_t close = code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        // [$symbol-locale]; colours, conditions and elapsed times are no symbol.
        const std::string_view tag = code.substr(i + 1, close - i - 1);
        // "[$€-407]" and "[$USD]" count as currency; "[$-409]" names only a locale, and "[Red]"
        // has no dollar sign in front.
        if (tag.starts_with('$') && tag.size() > 1 && tag[1] != '-') return true;
        i = close;
        break;
      }
      case '_':
      case '*':
        ++i;  // padding or fill: the next character is not shown as text
        break;
      case '\\':
        // The escaped character is shown as it is, so it can be a symbol. After a backslash at the
        // very end the rest is empty and matches nothing.
        if (symbol_at(i + 1)) return true;
        ++i;
        break;
      default:
        if (symbol_at(i)) return true;
    }
  }
  return false;
}

// Style 0 resets all four edges completely, weight and colour included; any other style replaces
// only the line style and keeps the rest.
Format WithLineStyle(Format format, int line_style) {
  Borders borders = format.borders;
  for (BorderEdge* edge : {&borders.left, &borders.right, &borders.top, &borders.bottom}) {
    if (line_style == 0) {
      *edge = BorderEdge{};
    } else {
      edge->line_style = line_style;
    }
  }
  // With no real change the format goes back untouched, so it keeps its store_style.
  if (borders == format.borders) return format;
  format.borders = borders;
  // A changed format is no longer the style record a store read it from.
  format.store_style = -1;
  return format;
}

}  // namespace tallyweave::embedded
