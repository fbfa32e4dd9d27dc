#include "host/row_unions.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace tallyweave::host {

std::vector<std::string> WholeRowUnions(std::vector<int> rows, bool join_adjacent) {
  std::sort(rows.begin(), rows.end(), std::greater<>());
  // Areas from the bottom up, as (first, last).
  std::vector<std::pair<int, int>> areas;
  for (int row : rows) {
    if (join_adjacent && !areas.empty() && areas.back().first == row + 1) {
      areas.back().first = row;
    } else {
      areas.emplace_back(row, row);
    }
  }
  std::vector<std::string> unions;
  std::vector<std::string> chunk;  // bottom area first
  size_t length = 0;
  auto flush = [&] {
    if (chunk.empty()) return;
    std::string address;
    for (auto it = chunk.rbegin(); it != chunk.rend(); ++it) {
      if (!address.empty()) address += ',';
      address += *it;
    }
    unions.push_back(std::move(address));
    chunk.clear();
    length = 0;
  };
  for (const auto& [first, last] : areas) {
    std::string area = std::to_string(first) + ":" + std::to_string(last);
    size_t added = area.size() + (chunk.empty() ? 0 : 1);
    if (length + added > kMaxAddressLength) flush();
    length += area.size() + (chunk.empty() ? 0 : 1);
    chunk.push_back(std::move(area));
  }
  flush();
  return unions;
}

}  // namespace tallyweave::host
