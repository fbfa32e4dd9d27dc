#include "host/embedded/row_map.h"

#include <algorithm>

namespace tallyweave::embedded {

RowMap RowMap::Insertion(std::vector<std::pair<int, int>> at_count, int first_column,
                         int last_column) {
  RowMap map;
  map.first_column_ = first_column;
  map.last_column_ = last_column;
  std::sort(at_count.begin(), at_count.end());
  for (const auto& [at, count] : at_count) {
    if (count <= 0) continue;
    if (!map.steps_.empty() && map.steps_.back().first == at) {
      map.steps_.back().second += count;
    } else {
      map.steps_.emplace_back(at, count);
    }
  }
  return map;
}

RowMap RowMap::Deletion(std::vector<std::pair<int, int>> first_last, int first_column,
                        int last_column) {
  RowMap map;
  map.deletion_ = true;
  map.first_column_ = first_column;
  map.last_column_ = last_column;
  std::sort(first_last.begin(), first_last.end());
  for (const auto& [first, last] : first_last) {
    if (last < first) continue;
    if (!map.steps_.empty() && first <= map.steps_.back().second + 1) {
      map.steps_.back().second = std::max(map.steps_.back().second, last);
    } else {
      map.steps_.emplace_back(first, last);
    }
  }
  return map;
}

namespace {

// Rows inserted above points at or before `row`.
long long InsertedUpTo(const std::vector<std::pair<int, int>>& steps, int row) {
  long long added = 0;
  auto end = std::upper_bound(steps.begin(), steps.end(), std::make_pair(row, kMaxRows + 1));
  for (auto it = steps.begin(); it != end; ++it) added += it->second;
  return added;
}

// Deleted rows strictly before `row`, and whether `row` itself is deleted.
std::pair<long long, bool> DeletedBefore(const std::vector<std::pair<int, int>>& steps, int row) {
  long long removed = 0;
  for (const auto& [first, last] : steps) {
    if (first > row) break;
    if (last >= row) return {removed + (row - first), true};
    removed += last - first + 1;
  }
  return {removed, false};
}

std::optional<int> Within(long long row) {
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return static_cast<int>(row);
}

}  // namespace

std::optional<int> RowMap::NewRow(int row) const {
  if (!deletion_) return Within(row + InsertedUpTo(steps_, row));
  auto [removed, deleted] = DeletedBefore(steps_, row);
  if (deleted) return std::nullopt;
  return Within(row - removed);
}

std::optional<std::pair<int, int>> RowMap::NewRun(int first, int last) const {
  if (!deletion_) {
    auto new_first = Within(first + InsertedUpTo(steps_, first));
    if (!new_first) return std::nullopt;
    long long new_last = last + InsertedUpTo(steps_, last);
    return std::make_pair(*new_first, static_cast<int>(std::min<long long>(new_last, kMaxRows)));
  }
  // A run keeps the rows that survive between its ends.
  auto [removed_first, first_deleted] = DeletedBefore(steps_, first);
  auto [removed_last, last_deleted] = DeletedBefore(steps_, last);
  long long new_first = first - removed_first;  // the first survivor lands here
  long long new_last = last - removed_last - (last_deleted ? 1 : 0);
  (void)first_deleted;
  if (new_last < new_first) return std::nullopt;
  return std::make_pair(static_cast<int>(new_first), static_cast<int>(new_last));
}

}  // namespace tallyweave::embedded
