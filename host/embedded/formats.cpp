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

std::size_t HashOf(const Format& f) {
  std::size_t seed = std::hash<std::string>{}(f.number_format);
  Mix(seed, std::hash<std::string>{}(f.font.name));
  Mix(seed, std::hash<double>{}(f.font.size));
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

std::uint32_t FormatTable::Intern(std::vector<Format>& formats, const Format& format) {
  if (formats.empty()) formats.push_back(Format{});
  if (format == formats[0]) return 0;
  for (; indexed_ < formats.size(); ++indexed_) {
    index_.emplace(HashOf(formats[indexed_]), static_cast<std::uint32_t>(indexed_));
  }
  std::size_t hash = HashOf(format);
  auto [begin, end] = index_.equal_range(hash);
  for (auto it = begin; it != end; ++it) {
    if (formats[it->second] == format) return it->second;
  }
  formats.push_back(format);
  auto id = static_cast<std::uint32_t>(formats.size() - 1);
  index_.emplace(hash, id);
  indexed_ = formats.size();
  return id;
}

Format WithLineStyle(Format format, int line_style) {
  Borders borders = format.borders;
  for (BorderEdge* edge : {&borders.left, &borders.right, &borders.top, &borders.bottom}) {
    if (line_style == 0) {
      *edge = BorderEdge{};
    } else {
      edge->line_style = line_style;
    }
  }
  if (borders == format.borders) return format;
  format.borders = borders;
  // A changed format is no longer the style record a store read it from.
  format.store_style = -1;
  return format;
}

}  // namespace tallyweave::embedded
