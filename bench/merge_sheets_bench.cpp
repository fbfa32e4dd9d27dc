// 多表合并 on the embedded host: three sheets of ten columns, a fifth of whose
// rows are rows that another sheet (or the same one) has already. The
// command at 20,000 and 200,000 rows a sheet; at 500 rows, next to the
// cell-by-cell yardstick of the tests.
//
// Counters: seam_calls is every call through the host seam (on Windows each
// is a call into the host), cell_calls those that read or write cell values,
// yields the yields among them.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/scripted_host.h"
#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/merge/literal_merge_sheets.h"

namespace {

using tallyweave::embedded::Answer;
using tallyweave::host::Date;
using tallyweave::host::Grid;
using tallyweave::host::Value;

constexpr int kSheets = 3;
constexpr int kColumns = 10;

// One data row, told by its key.
void FillRow(Grid& grid, int row, long key) {
  const std::string id = std::to_string(key);
  grid(row, 1) = Value("客户" + id);
  grid(row, 2) = Value(static_cast<double>(key));
  grid(row, 3) = Value(Date{40000.0 + static_cast<double>(key % 3650)});
  grid(row, 4) = Value(static_cast<double>(key % 997) * 1.25);
  grid(row, 5) = Value(key % 2 == 0);
  for (int c = 6; c <= kColumns; ++c) grid(row, c) = Value("备注" + id + "-" + std::to_string(c));
}

// A fresh host with the workbook, ready for one run.
struct Workbook : tallyweave::bench::ScriptedHost {
  explicit Workbook(int rows) {
    const auto workbook = host->NewWorkbook({"一月", "二月", "三月"});
    for (int s = 1; s <= kSheets; ++s) {
      Grid grid(rows + 1, kColumns);
      for (int c = 1; c <= kColumns; ++c) grid(1, c) = Value("列" + std::to_string(c));
      for (int r = 2; r <= rows + 1; ++r) {
        // Every fifth row repeats a row of the first sheet.
        const long key =
            static_cast<long>(r % 5 == 0 ? 1 : s) * 10'000'000L + (r % 5 == 0 ? r / 5 * 5 + 1 : r);
        FillRow(grid, r, key);
      }
      workbook->Worksheets()
          ->Item(s)
          ->Cells(1, 1)
          ->Resize(grid.rows(), grid.columns())
          ->SetValue(grid);
    }
    ui->ExpectInputBox("请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", Value(1), 1,
                       Answer::Number(1));
    host->calls().Reset();
  }
};

using Merge = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void RunMerge(benchmark::State& state, const Merge& merge) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0, cell_calls = 0, yields = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Workbook book(rows);
    const auto app = book.host->application();
    state.ResumeTiming();

    merge(*app, book.host->platform());

    state.PauseTiming();
    const auto& calls = book.host->calls();
    seam_calls = static_cast<double>(calls.Total());
    cell_calls = static_cast<double>(calls.Of("Range.Value") + calls.Of("Range.SetValue"));
    yields = static_cast<double>(calls.Of("Platform.Yield"));
    if (!book.ui->Done()) state.SkipWithError(book.ui->Report().c_str());
    book.host.reset();  // not part of the run
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["cell_calls"] = cell_calls;
  state.counters["yields"] = yields;
  state.counters["source_rows"] = static_cast<double>(kSheets * rows);
}

void BM_MergeSheets(benchmark::State& state) { RunMerge(state, tallyweave::commands::MergeSheets); }
void BM_MergeSheetsCellByCell(benchmark::State& state) {
  RunMerge(state, tallyweave::testing::LiteralMergeSheets);
}

BENCHMARK(BM_MergeSheets)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSheetsCellByCell)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSheets)->Arg(20'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeSheets)->Arg(200'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
