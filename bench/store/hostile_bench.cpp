// The reader on files made to cost it time out of proportion to their size:
// the time per item should stay flat as the count grows (the complexity
// line says O(N)).
//   hostile_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "store/internal.h"
#include "store/xlsx_store.h"
#include "tests/store/zip_parts.h"

namespace {

using namespace tallyweave;
using Parts = std::vector<std::pair<std::string, std::string>>;
using tallyweave::testing::Zip;

constexpr const char* kMain =
    R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kRelType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A package of sheets given by their bodies, named S1, S2 ...
std::string Package(const std::vector<std::string>& bodies) {
  Parts parts;
  parts.emplace_back(
      "[Content_Types].xml",
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>)");
  parts.emplace_back(
      "_rels/.rels",
      std::string(
          R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
          kRelType + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  std::string workbook = std::string("<workbook") + kMain + "><sheets>";
  std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelType +
            "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       std::string("<worksheet") + kMain + ">" + bodies[i] + "</worksheet>");
  }
  parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  return Zip(parts);
}

// N column records, each over every column.
void BM_ColumnRecords(benchmark::State& state) {
  std::string cols = "<cols>";
  for (int i = 0; i < state.range(0); ++i) {
    cols += "<col min=\"1\" max=\"16384\" width=\"" + std::to_string(1 + i % 200) + "\"/>";
  }
  std::string bytes = Package({cols + "</cols><sheetData/>"});
  for (auto _ : state) benchmark::DoNotOptimize(store::ReadWorkbook(bytes, "columns.xlsx"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ColumnRecords)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();

// A row of N formulas, then its last cell N times over.
void BM_RepeatedCells(benchmark::State& state) {
  std::string row = "<sheetData><row r=\"1\">";
  for (int i = 0; i < state.range(0); ++i) row += "<c><f>" + std::to_string(i) + "</f></c>";
  for (int i = 0; i < state.range(0); ++i) row += "<c r=\"XFD1\"><f>1</f></c>";
  std::string bytes = Package({row + "</row></sheetData>"});
  for (auto _ : state) benchmark::DoNotOptimize(store::ReadWorkbook(bytes, "row.xlsx"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RepeatedCells)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity();

// N empty sheets, read and written again as new sheets.
void BM_ManySheets(benchmark::State& state) {
  std::string bytes =
      Package(std::vector<std::string>(static_cast<std::size_t>(state.range(0)), "<sheetData/>"));
  for (auto _ : state) {
    embedded::BookData book = store::ReadWorkbook(bytes, "sheets.xlsx");
    for (embedded::SheetData& sheet : book.sheets) sheet.store_book = 0;
    benchmark::DoNotOptimize(store::detail::WriteParts(book, false));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManySheets)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
