#pragma once

// The benchmark folder: monthly sales workbooks of the same layout, as users
// merge and sum them. Every workbook has the same sheets (one per region),
// the same header row and rows of ten columns: an order number kept as text
// (leading zeros), a date, a customer's name, a department, a product, a
// quantity, a unit price, an amount, a payment state and a remark that some
// rows leave empty.
//
// A fifth of the data rows repeat an earlier row: half of them a row of the
// same sheet, half a row of the same sheet of the previous workbook (of the
// same sheet for the first). Every other row is distinct, so a merge of the
// folder keeps exactly four fifths of the data rows of each sheet position,
// in the order they come.
//
// Everything is a function of the shape and the positions: the same shape
// gives the same files, on any machine.

#include <cstddef>
#include <string>

#include "host/embedded/model.h"

namespace tallyweave::bench {

struct FolderShape {
  int workbooks = 40;
  int sheets = 3;
  int rows = 10'000;  // data rows of each sheet, below its header row
};

inline constexpr int kFolderColumns = 10;

// The file name of workbook `index` (0 first), in the folder's sorted order.
std::string WorkbookName(int index);

// Workbook `index` of the folder.
embedded::BookData FolderWorkbook(const FolderShape& shape, int index);

// What a merge of the whole folder holds: each sheet position's header row,
// then every distinct data row of that position across the workbooks, in the
// folder's order.
embedded::BookData MergedWorkbook(const FolderShape& shape);

// Writes the folder's workbooks into `folder` (made if missing) with the
// project's store, `threads` at a time.
void WriteFolder(const FolderShape& shape, const std::string& folder, int threads);

// The count and the text bytes of a workbook's non-empty cells, and the
// bytes of its distinct texts, each counted once.
struct CellCensus {
  std::size_t cells = 0;
  std::size_t distinct_text_bytes = 0;
};
CellCensus CountCells(const embedded::BookData& book);

}  // namespace tallyweave::bench
