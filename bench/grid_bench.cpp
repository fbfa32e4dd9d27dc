// Whole-grid moves on the embedded host: the cheap path every command relies on.

#include <benchmark/benchmark.h>

#include <string>

#include "host/embedded/embedded_host.h"

namespace {

using tallyweave::host::Grid;
using tallyweave::host::Value;

Grid TextAndNumbers(int rows, int columns) {
  Grid grid(rows, columns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      grid(r, c) = c % 2 ? Value(r * 10.0 + c) : Value("t" + std::to_string(r));
    }
  }
  return grid;
}

void BM_GridWriteThenRead(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const Grid grid = TextAndNumbers(rows, 10);
  for (auto _ : state) {
    tallyweave::embedded::EmbeddedHost host;
    auto book = host.NewWorkbook();
    auto sheet = book->Worksheets()->Item(1);
    sheet->Cells(1, 1)->Resize(rows, 10)->SetValue(grid);
    benchmark::DoNotOptimize(sheet->UsedRange()->Value());
  }
  state.SetItemsProcessed(state.iterations() * rows * 10);
}
BENCHMARK(BM_GridWriteThenRead)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
