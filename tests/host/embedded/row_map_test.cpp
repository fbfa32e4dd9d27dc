/*
 * Checks how RowMap renumbers single rows and runs of rows, counted from 1, after batches of
 * insertions or deletions. Insertions are compared with a plain one-at-a-time model, deletions
 * with written-out results. A row or run with no place left gives nullopt.
 */
#include "host/embedded/row_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace tallyweave::embedded {
namespace {

// A batch must land every row where inserting the points one at a time from
// the bottom up would.
int OneAtATime(std::vector<std::pair<int, int>> points, int row) {
  // Highest point first, so each point still means its original row. With {3, 2} and {7, 2}, going
  // upwards would take row 6 to 8 and then wrongly past 7.
  std::sort(points.rbegin(), points.rend());
  for (const auto& [at, count] : points) {
    if (row >= at) row += count;
  }
  return row;
}

TEST(RowMapTest, InsertionMovesRowsAtAndBelowEachPoint) {
  // Unsorted on purpose, and the repeated point counts twice: row 3 goes to 5.
  std::vector<std::pair<int, int>> points{{7, 2}, {3, 1}, {3, 1}, {10, 3}};
  RowMap map = RowMap::Insertion(points);
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(map.NewRow(row), OneAtATime(points, row)) << row;
  EXPECT_EQ(map.NewRow(kMaxRows), std::nullopt);
}

TEST(RowMapTest, DeletionDropsDeletedRowsAndCloses) {
  // The overlapping 5-6 and 6-8 merge into 5-8. With row 2 that makes five rows gone, so row 9
  // becomes 4.
  RowMap map = RowMap::Deletion({{5, 6}, {2, 2}, {6, 8}});
  const std::optional<int> expected[] = {
      1, std::nullopt, 2, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 4, 5};
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(map.NewRow(row), expected[row - 1]) << row;
  EXPECT_EQ(map.Steps(), (std::vector<std::pair<int, int>>{{2, 2}, {5, 8}}));
}

TEST(RowMapTest, RunsWidenAndShrinkAsRangeReferencesDo) {
  using Run = std::optional<std::pair<int, int>>;
  RowMap insert = RowMap::Insertion({{5, 2}, {2, 1}, {11, 1}});
  EXPECT_EQ(insert.NewRun(2, 10), Run({3, 13}));  // above its first row: moves; inside: widens
  EXPECT_EQ(insert.NewRun(12, 12), Run({16, 16}));
  RowMap remove = RowMap::Deletion({{2, 3}, {8, 10}});
  EXPECT_EQ(remove.NewRun(1, 9), Run({1, 5}));
  // Row 3 is deleted, so the run starts at the next row left, 4, now 2; row 12 loses five and ends
  // at 7.
  EXPECT_EQ(remove.NewRun(3, 12), Run({2, 7}));
  EXPECT_EQ(remove.NewRun(8, 10), std::nullopt);
}

}  // namespace
}  // namespace tallyweave::embedded
