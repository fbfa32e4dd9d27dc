// 分类汇总 on the embedded host: a hundred rows a group, 1,000,000 rows of four
// columns into 10,000 groups, and at 10,000 rows next to the step-by-step
// yardstick of the tests, whose slot scan and per-cell number test show in its
// time and seam calls.
//
// Counters: seam_calls is every call through the host seam (on Windows each
// is a call into the host); groups the result rows written.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/class_sum_table.h"
#include "commands/merge_main.h"
#include "tests/commands/sum/literal_class_sum.h"

namespace {

constexpr int kRowsPerGroup = 100;

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void RunClassSum(benchmark::State& state, const Command& command) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tallyweave::bench::ClassSumTable table(rows, rows / kRowsPerGroup);
    const auto app = table.host->application();
    state.ResumeTiming();

    command(*app, table.host->platform());

    state.PauseTiming();
    seam_calls = static_cast<double>(table.host->calls().Total());
    if (!table.ui->Done()) state.SkipWithError(table.ui->Report().c_str());
    table.host.reset();  // not part of the run
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["source_rows"] = static_cast<double>(rows);
}

void BM_ClassSum(benchmark::State& state) { RunClassSum(state, tallyweave::commands::ClassSum); }
void BM_ClassSumStepByStep(benchmark::State& state) {
  RunClassSum(state, tallyweave::testing::LiteralClassSum);
}

BENCHMARK(BM_ClassSum)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassSumStepByStep)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClassSum)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
