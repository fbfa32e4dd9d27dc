/*
 * Estimates a workbook's memory by walking its sheets, rows and cells, adding object sizes and the
 * text held outside them.
 */
#include "host/embedded/model.h"

namespace tallyweave::embedded {

namespace {

// A capacity of 31 counts as 32, with the terminating zero.
std::uint64_t TextBytes(const std::string& text) {
  // Short texts live inside the string object itself.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

}  // namespace

std::uint64_t ApproximateBytes(const BookData& book) {
  std::uint64_t bytes = sizeof(BookData) + book.formats.size() * sizeof(Format);
  for (const auto& [name, content] : book.kept_parts) bytes += name.size() + content.size() + 64;
  for (const SheetData& sheet : book.sheets) {
    // Reserved capacity is counted, not just the rows in use, since the vector holds that memory
    // either way.
    bytes += sizeof(SheetData) + sheet.kept_xml.size() + sheet.rows.capacity() * sizeof(RowData);
    for (const RowData& row : sheet.rows) {
      bytes += row.cells.capacity() * sizeof(CellData);
      for (const CellData& cell : row.cells) {
        // The cell itself is already in the row's capacity, so only its text's outside storage is
        // added.
        if (cell.value.is_text()) bytes += TextBytes(cell.value.text());
      }
      for (const FormulaCell& formula : row.formulas) {
        bytes += sizeof(FormulaCell) + TextBytes(formula.text);
      }
      for (const RichText& rich : row.rich) bytes += sizeof(RichText) + TextBytes(rich.runs);
    }
  }
  return bytes;
}

}  // namespace tallyweave::embedded
