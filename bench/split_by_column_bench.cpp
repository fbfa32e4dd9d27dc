// 拆分表格 on the embedded host: a table of five columns split by its first,
// at a hundred rows a sheet (100,000 rows into 1,000 sheets, and a quarter
// and a half of that to show the growth), with the rows of each sheet spread
// over the table; and 100,000 rows into 10 sheets, where each row's measure
// of its sheet's table covers 10,000 rows, to show what that measure costs.
// At 10,000 rows the step-by-step yardstick of the tests runs beside it.
//
// Counters: seam_calls is every call through the host seam (on Windows each
// is a call into the host); per_row is that over the rows split.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/scripted_host.h"
#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/rows/literal_split_by_column.h"

namespace {

using tallyweave::embedded::Answer;
using tallyweave::host::Grid;
using tallyweave::host::Value;

struct Table : tallyweave::bench::ScriptedHost {
  Table(int rows, int sheets) {
    const auto workbook = host->NewWorkbook({"数据"});
    Grid grid(rows + 1, 5);
    for (int c = 1; c <= 5; ++c) grid(1, c) = Value("列" + std::to_string(c));
    for (int r = 1; r <= rows; ++r) {
      const int key = static_cast<int>((static_cast<long>(r) * 7919) % sheets);
      grid(r + 1, 1) = key % 2 == 0 ? Value("地区" + std::to_string(key)) : Value(key);
      grid(r + 1, 2) = Value("110101199202021234");
      grid(r + 1, 3) = Value(r);
      grid(r + 1, 4) = Value(static_cast<double>(r % 997) * 1.25);
      grid(r + 1, 5) = Value("备注");
    }
    workbook->Worksheets()->Item(1)->Cells(1, 1)->Resize(rows + 1, 5)->SetValuesAsIs(grid);
    ui->ExpectInputBox(
        "请选择：拆分条件（列标题）\r\n\r\n将所选列标题以下各行按内容拆分为多个工作表。\r\n\r\n"
        "注意：表格左边和上边不能有空行或空列",
        "拆分条件", Value("$A$1"), 8, Answer::Range("$A$1"));
    host->calls().Reset();
  }
};

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void RunSplit(benchmark::State& state, const Command& command) {
  const int rows = static_cast<int>(state.range(0));
  const int sheets = static_cast<int>(state.range(1));
  double seam_calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Table table(rows, sheets);
    const auto app = table.host->application();
    state.ResumeTiming();

    command(*app, table.host->platform());

    state.PauseTiming();
    seam_calls = static_cast<double>(table.host->calls().Total());
    if (!table.ui->Done()) state.SkipWithError(table.ui->Report().c_str());
    if (app->ActiveWorkbook()->Worksheets()->Count() != sheets + 1) {
      state.SkipWithError("not every sheet was made");
    }
    table.host.reset();  // not part of the run
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["per_row"] = seam_calls / rows;
}

void BM_SplitByColumn(benchmark::State& state) {
  RunSplit(state, tallyweave::commands::SplitByColumn);
}
void BM_SplitByColumnStepByStep(benchmark::State& state) {
  RunSplit(state, tallyweave::testing::LiteralSplitByColumn);
}

BENCHMARK(BM_SplitByColumn)
    ->Args({10'000, 100})
    ->Args({25'000, 250})
    ->Args({50'000, 500})
    ->Args({100'000, 1'000})
    ->Args({100'000, 10})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SplitByColumnStepByStep)
    ->Args({10'000, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
