/*
 * Answers where a row ends up after a batch of insertions or deletions, with the rows given as
 * numbered before the batch. Insertion and Deletion bring their input into ascending, disjoint
 * steps, then call Total, which has to follow the last change to the steps because lookups pair
 * both lists by index. InsertedUpTo and DeletedBefore find a row's shift by binary search, and
 * NewRow and NewRun turn it into new positions.
 */
#include "host/embedded/row_map.h"

#include <algorithm>

namespace tallyweave::embedded {

RowMap RowMap::Insertion(std::vector<std::pair<int, int>> at_count, int first_column,
                         int last_column) {
  RowMap map;
  map.first_column_ = first_column;
  map.last_column_ = last_column;
  // Sorting brings equal points together: (5,2), (3,1), (5,1) become the steps (3,1) and (5,3).
  std::sort(at_count.begin(), at_count.end());
  for (const auto& [at, count] : at_count) {
    if (count <= 0) continue;
    if (!map.steps_.empty() && map.steps_.back().first == at) {
      map.steps_.back().second += count;
    } else {
      map.steps_.emplace_back(at, count);
    }
  }
  map.Total();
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
    // The + 1 also joins runs that merely touch, so 3-4 and 5-6 become 3-6. The larger end is kept
    // because a later run can lie inside an earlier one.
    if (!map.steps_.empty() && first <= map.steps_.back().second + 1) {
      map.steps_.back().second = std::max(map.steps_.back().second, last);
    } else {
      map.steps_.emplace_back(first, last);
    }
  }
  map.Total();
  return map;
}

void RowMap::Total() {
  totals_.clear();
  totals_.reserve(steps_.size());
  long long total = 0;
  for (const auto& [first, second] : steps_) {
    total += deletion_ ? second - first + 1 : second;
    totals_.push_back(total);
  }
}

long long RowMap::InsertedUpTo(int row) const {
  auto end =
      std::upper_bound(steps_.begin(), steps_.end(), row,
                       [](int r, const std::pair<int, int>& step) { return r < step.first; });
  // A step at the row itself counts, as its rows go in above it: with steps (3,1) and (5,3), row 4
  // moves by 1 and row 5 by 4.
  return end == steps_.begin() ? 0 : totals_[static_cast<size_t>(end - steps_.begin()) - 1];
}

std::pair<long long, bool> RowMap::DeletedBefore(int row) const {
  // The last run starting at or before the row.
  auto end =
      std::upper_bound(steps_.begin(), steps_.end(), row,
                       [](int r, const std::pair<int, int>& step) { return r < step.first; });
  if (end == steps_.begin()) return {0, false};
  const size_t at = static_cast<size_t>(end - steps_.begin()) - 1;
  const long long before = at == 0 ? 0 : totals_[at - 1];
  const auto& [first, last] = steps_[at];
  if (last >= row) return {before + (row - first), true};
  return {totals_[at], false};
}

namespace {

std::optional<int> Within(long long row) {
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return static_cast<int>(row);
}

}  // namespace

std::optional<int> RowMap::NewRow(int row) const {
  if (!deletion_) return Within(row + InsertedUpTo(row));
  auto [removed, deleted] = DeletedBefore(row);
  if (deleted) return std::nullopt;
  return Within(row - removed);
}

std::optional<std::pair<int, int>> RowMap::NewRun(int first, int last) const {
  if (!deletion_) {
    auto new_first = Within(first + InsertedUpTo(first));
    if (!new_first) return std::nullopt;
    long long new_last = last + InsertedUpTo(last);
    // An end pushed off the sheet is cut to the last row, while a start pushed off leaves no run.
    return std::make_pair(*new_first, static_cast<int>(std::min<long long>(new_last, kMaxRows)));
  }
  // A run keeps the rows that survive between its ends.
  auto [removed_first, first_deleted] = DeletedBefore(first);
  auto [removed_last, last_deleted] = DeletedBefore(last);
  long long new_first = first - removed_first;  // the first survivor lands here
  // A deleted end steps back to the survivor above it. With 4 to 6 deleted, the run 5 to 8 becomes
  // 4 to 5, and 5 to 6 gives 4 to 3, which is empty.
  long long new_last = last - removed_last - (last_deleted ? 1 : 0);
  (void)first_deleted;
  if (new_last < new_first) return std::nullopt;
  return std::make_pair(static_cast<int>(new_first), static_cast<int>(new_last));
}

}  // namespace tallyweave::embedded
