// A loop over a workbook's sheets through the seam, as commands walk them:
// Count, then each sheet by its position, at 1,024 to 65,536 sheets. Each
// step is one lookup, so the loop is linear in the sheets.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/scripted_host.h"
#include "host/host.h"

namespace {

void BM_SheetsByPosition(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  tallyweave::bench::ScriptedHost scripted;
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("S" + std::to_string(i));
  const auto sheets = scripted.host->NewWorkbook(names)->Worksheets();
  for (auto _ : state) {
    std::size_t letters = 0;
    for (int i = 1; i <= sheets->Count(); ++i) letters += sheets->Item(i)->Name().size();
    benchmark::DoNotOptimize(letters);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SheetsByPosition)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
