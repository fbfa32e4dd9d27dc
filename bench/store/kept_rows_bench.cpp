// What a save spends moving a sheet's kept elements and its notes with the
// rows inserted one at a time, as blank rows go in above every row of a
// table from the bottom up: a map per insertion, applied in turn.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <memory>
#include <string>

#include "store/internal.h"

namespace {

using namespace tallyweave;
using store::detail::KeptRowMoves;

// One blank row above each of rows 2 to rows + 1, inserted bottom up.
KeptRowMoves BlankRows(int rows) {
  KeptRowMoves moves;
  for (int row = rows + 1; row >= 2; --row) {
    moves.push_back(
        std::make_shared<const embedded::RowMap>(embedded::RowMap::Insertion({{row, 1}})));
  }
  return moves;
}

// A note, a link and a validation on every tenth row, a format per column.
std::string Worksheet(int rows) {
  std::string links, validations;
  for (int row = 2; row <= rows + 1; row += 10) {
    links += "<hyperlink ref=\"B" + std::to_string(row) + "\" location=\"A1\"/>";
    validations += "<dataValidation type=\"whole\" sqref=\"C" + std::to_string(row) +
                   "\"><formula1>0</formula1></dataValidation>";
  }
  std::string formats;
  for (char column = 'A'; column <= 'J'; ++column) {
    const std::string area = std::string(1, column) + "2:" + column + std::to_string(rows + 1);
    formats += "<conditionalFormatting sqref=\"" + area + "\"><cfRule type=\"expression\">" +
               "<formula>" + column + "2&gt;$K$1</formula></cfRule></conditionalFormatting>";
  }
  return "<worksheet xmlns=\"" + std::string(store::detail::kMainNs) + "\"><autoFilter ref=\"A1:J" +
         std::to_string(rows + 1) + "\"/>" + formats + "<dataValidations>" + validations +
         "</dataValidations><hyperlinks>" + links + "</hyperlinks></worksheet>";
}

std::string Comments(int rows) {
  std::string out = "<comments><commentList>";
  for (int row = 2; row <= rows + 1; row += 10) {
    out += "<comment ref=\"A" + std::to_string(row) + "\"/>";
  }
  return out + "</commentList></comments>";
}

void BM_KeptElementsAfterBlankRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const KeptRowMoves moves = BlankRows(rows);
  const std::string xml = Worksheet(rows);
  for (auto _ : state) {
    pugi::xml_document doc;
    doc.load_buffer(xml.data(), xml.size());
    store::detail::MoveKeptRows(doc.document_element(), "明细", true, moves);
    benchmark::DoNotOptimize(doc.document_element().first_child());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_KeptElementsAfterBlankRows)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_NotesAfterBlankRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const KeptRowMoves moves = BlankRows(rows);
  const std::string comments = Comments(rows);
  const std::string type =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::detail::MovedLinkedPart(type, comments, moves));
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_NotesAfterBlankRows)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
