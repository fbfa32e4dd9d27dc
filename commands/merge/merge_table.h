#pragma once

// A merge table while the rows of its sources go in: the duplicate skip of
// the merge commands. A source row goes in below the table unless a data row
// of the table (header count + 1 to its last used row) reads the same over
// the source's width (merge/row_text.h); a row that goes in arrives with its
// values as they are (Range::SetValuesAsIs), so it reads afterwards exactly
// as it read in its source.
//
// It behaves as if every source row were compared with every data row of the
// table and written cell by cell; it keeps the table's rows as compared
// texts in a hash set instead, and writes the rows that go in as one block.

#include <string>
#include <vector>

#include "commands/merge/text_set.h"
#include "host/host.h"

namespace tallyweave::commands::merge {

// Whether a sheet holds nothing at all: its used range is one empty cell,
// which is what the host gives for a sheet without values or formats.
bool HoldsNothing(host::Sheet& sheet);

// How a table that holds nothing is measured. kAsTheHostSays takes the
// host's used range, A1, as the table's last row, so that rows go in from row
// 2; kNoRows takes it as no rows, so that without header rows the first row
// goes in at row 1.
enum class EmptyTable { kAsTheHostSays, kNoRows };

class MergeTable {
 public:
  MergeTable(host::Sheet& sheet, int header_count, EmptyTable empty = EmptyTable::kAsTheHostSays)
      : sheet_(sheet), header_count_(header_count), empty_(empty) {}

  // Before the rows of a source: `rows` are its data rows, compared and
  // copied over `columns` columns. The table is measured again, so formats
  // written since the last source count; the values of the rows that go in
  // are moved out of `rows`, which must stay until Flush.
  void BeginSource(host::Grid& rows, int columns);

  // Row `row` of the source goes in below the table unless a data row reads
  // the same. A row of only empty cells and empty texts would change nothing
  // below the table, so it takes no place there and no later row finds it.
  void Offer(int row);

  // Writes the rows gathered since the last Flush; before anything else
  // looks at the sheet, and at the end of each source.
  void Flush();

 private:
  void ReadTexts();
  int NextRow() const;
  int DataEnd() const;

  host::Sheet& sheet_;
  const int header_count_;
  const EmptyTable empty_;
  int sheet_rows_ = 0;  // how many rows the host's sheets have

  host::Grid* source_ = nullptr;
  int columns_ = 0;
  int last_row_ = 0;  // the table's last used row, as the host would give it now

  TextSet texts_;
  int texts_columns_ = 0;  // the width the texts were built over; 0: none built
  int texts_end_ = 0;      // the last row they cover
  std::string text_;       // the row text being compared, kept for its buffer

  std::vector<int> block_;  // source rows waiting to be written, in order
  int block_start_ = 0;     // the table row the first of them goes to
};

}  // namespace tallyweave::commands::merge
