// 选择查询 on the embedded host: *abc* over the first column of 100,000 to
// 1,000,000 rows of four columns, one row in a hundred matching, next to the
// step-by-step yardstick of the tests at 100,000 rows; and the wildcard
// comparison alone on texts whose stars would make a backtracking matcher
// explode.
//
// Counters: seam_calls is every call through the host seam (on Windows each
// is a call into the host); matches the rows written.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/scripted_host.h"
#include "commands/merge_main.h"
#include "commands/shared/wildcard.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/rows/literal_select_lookup.h"

namespace {

using tallyweave::embedded::Answer;
using tallyweave::host::Grid;
using tallyweave::host::Value;

constexpr int kRowsPerMatch = 100;

struct Sheet : tallyweave::bench::ScriptedHost {
  explicit Sheet(int rows) {
    const auto workbook = host->NewWorkbook({"数据", "结果"});
    Grid grid(rows, 4);
    for (int r = 1; r <= rows; ++r) {
      // Texts of some length with the letters of the pattern spread over them,
      // and numbers, which are compared by their text.
      const std::string n = std::to_string(r);
      grid(r, 1) = r % kRowsPerMatch == 0 ? Value("客户" + n + "-abc-" + n)
                   : r % 3 == 0           ? Value(r)
                                          : Value("客户ab" + n + "-bc-a" + n);
      grid(r, 2) = Value(r % 100);
      grid(r, 3) = Value(static_cast<double>(r % 997) * 1.25);
      grid(r, 4) = Value("备注");
    }
    workbook->Worksheets()->Item(1)->Cells(1, 1)->Resize(rows, 4)->SetValuesAsIs(grid);
    ui->ExpectInputBox("请选择：查询区域", "查询区域", Value("$A$1"), 8, Answer::Range("$A:$D"))
        .ExpectInputBox("请选择或输入：查询目标", "查询", std::nullopt, std::nullopt,
                        Answer::Text("*abc*"))
        .ExpectInputBox("请选择：放置查询结果的区域", "查询结果", std::nullopt, 8,
                        Answer::Range("结果!$A$1"));
    host->calls().Reset();
  }
};

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void RunLookup(benchmark::State& state, const Command& command) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Sheet sheet(rows);
    const auto app = sheet.host->application();
    state.ResumeTiming();

    command(*app, sheet.host->platform());

    state.PauseTiming();
    seam_calls = static_cast<double>(sheet.host->calls().Total());
    if (!sheet.ui->Done()) state.SkipWithError(sheet.ui->Report().c_str());
    sheet.host.reset();  // not part of the run
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["matches"] = static_cast<double>(rows / kRowsPerMatch);
  state.counters["source_rows"] = static_cast<double>(rows);
}

void BM_SelectLookup(benchmark::State& state) {
  RunLookup(state, tallyweave::commands::SelectLookup);
}
void BM_SelectLookupStepByStep(benchmark::State& state) {
  RunLookup(state, tallyweave::testing::LiteralSelectLookup);
}

BENCHMARK(BM_SelectLookup)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_SelectLookupStepByStep)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// *a*a*a*a*a*b against a text of a's alone: no match, found in one pass.
void BM_WildcardStars(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  const tallyweave::commands::shared::WildcardPattern pattern("*a*a*a*a*a*b");
  for (auto _ : state) benchmark::DoNotOptimize(pattern.Matches(std::string_view(text)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WildcardStars)->RangeMultiplier(10)->Range(1'000, 1'000'000)->Complexity();

}  // namespace
