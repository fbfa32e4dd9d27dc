#pragma once

// Where a sheet's rows go when rows are inserted or deleted. One map stands
// for a whole batch (several insertion points, or several deleted runs), so
// that cells, formulas and every element anchored to rows move in one pass,
// with the same result as doing the batch one row at a time from the bottom
// up. Only the columns from first_column to last_column move (a block of
// cells shifted down or up); whole rows move every column.

#include <optional>
#include <utility>
#include <vector>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

class RowMap {
 public:
  // count rows inserted above each original row `at`; points in any order,
  // equal points add up.
  static RowMap Insertion(std::vector<std::pair<int, int>> at_count, int first_column = 1,
                          int last_column = kMaxColumns);
  // The original rows from first to last of each run deleted; runs in any
  // order, overlapping runs joined.
  static RowMap Deletion(std::vector<std::pair<int, int>> first_last, int first_column = 1,
                         int last_column = kMaxColumns);

  bool IsDeletion() const { return deletion_; }
  int FirstColumn() const { return first_column_; }
  int LastColumn() const { return last_column_; }
  bool WholeRows() const { return first_column_ == 1 && last_column_ == kMaxColumns; }
  bool Moves(int column) const { return column >= first_column_ && column <= last_column_; }

  // The new row of an original row, in a moving column; none when the row is
  // deleted. Rows pushed past the sheet's last row have no new row either.
  std::optional<int> NewRow(int row) const;
  // The rows an original run first..last covers afterwards, as a range
  // reference to it is adjusted: deleted rows at its ends drop off, inserted
  // rows inside it widen it. None when every row of it is deleted.
  std::optional<std::pair<int, int>> NewRun(int first, int last) const;

  // Of an insertion: the rows inserted at points at or above `row`, that is
  // how far the original row moves down (past the sheet's end or not).
  long long InsertedUpTo(int row) const;

  // Ascending, disjoint: (original row, rows inserted above it) or (first, last) deleted.
  const std::vector<std::pair<int, int>>& Steps() const { return steps_; }

 private:
  // Rows inserted or deleted by the steps up to each, for a binary search
  // instead of a walk over every step: a batch can hold a step per row.
  void Total();
  // Deleted rows strictly before `row`, and whether `row` itself is deleted.
  std::pair<long long, bool> DeletedBefore(int row) const;

  bool deletion_ = false;
  int first_column_ = 1;
  int last_column_ = kMaxColumns;
  std::vector<std::pair<int, int>> steps_;
  std::vector<long long> totals_;
};

}  // namespace tallyweave::embedded
