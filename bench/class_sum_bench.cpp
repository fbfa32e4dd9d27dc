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

#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/sum/literal_class_sum.h"

namespace {

using tallyweave::embedded::Answer;
using tallyweave::embedded::EmbeddedHost;
using tallyweave::embedded::EmbeddedOptions;
using tallyweave::embedded::ScriptedUi;
using tallyweave::host::Grid;
using tallyweave::host::Value;

constexpr int kRowsPerGroup = 100;

struct Table {
  std::shared_ptr<ScriptedUi> ui = std::make_shared<ScriptedUi>();
  std::unique_ptr<EmbeddedHost> host;

  Table(int rows, int groups) {
    EmbeddedOptions options;
    options.ui = ui;
    host = std::make_unique<EmbeddedHost>(options);
    const auto workbook = host->NewWorkbook({"数据", "结果"});
    Grid grid(rows, 4);
    for (int r = 1; r <= rows; ++r) {
      // Keys spread over the table, texts and numbers alike.
      const int key = static_cast<int>((static_cast<long>(r) * 7919) % groups);
      grid(r, 1) = key % 2 == 0 ? Value("客户" + std::to_string(key)) : Value(key);
      grid(r, 2) = Value(r % 100);
      grid(r, 3) = Value(static_cast<double>(r % 997) * 1.25);
      grid(r, 4) = Value("备注");
    }
    workbook->Worksheets()->Item(1)->Cells(1, 1)->Resize(rows, 4)->SetValuesAsIs(grid);
    const std::string address = "$A$1:$D$" + std::to_string(rows);
    ui->ExpectInputBox("请选择：分类汇总的区域", "汇总区域", Value(address), 8,
                       Answer::Range(address))
        .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                        Answer::Range("结果!$A$1"));
    host->calls().Reset();
  }
};

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void RunClassSum(benchmark::State& state, const Command& command) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Table table(rows, rows / kRowsPerGroup);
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
