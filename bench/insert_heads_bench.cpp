// 插入表头 on the embedded host: a table of six columns under a one-row
// header that holds a bold title cell and a formula; every data row has a
// formula of its own. The command at 50,000 data rows, with the header
// picked as whole rows and as the table's first three columns; at 2,000
// rows, next to the one-insertion-a-row yardstick of the tests.
//
// Counters: seam_calls is every call through the host seam (on Windows each
// is a call into the host), inserts the insertions among them.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "bench/scripted_host.h"
#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/model.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/rows/literal_insert_heads.h"

namespace {

using tallyweave::embedded::Answer;
using tallyweave::embedded::BookData;
using tallyweave::host::Grid;
using tallyweave::host::Value;

constexpr int kColumns = 6;

// A fresh host with the table, ready for one run.
struct Table : tallyweave::bench::ScriptedHost {
  Table(int rows, const std::string& picked) {
    const auto workbook = host->NewWorkbook({"工资"});
    Grid grid(rows + 1, kColumns);
    for (int c = 1; c <= kColumns; ++c) grid(1, c) = Value("列" + std::to_string(c));
    for (int r = 2; r <= rows + 1; ++r) {
      grid(r, 1) = Value("员工" + std::to_string(r));
      grid(r, 2) = Value("00" + std::to_string(r));
      for (int c = 3; c < kColumns; ++c) grid(r, c) = Value(static_cast<double>(r * c));
    }
    workbook->Worksheets()
        ->Item(1)
        ->Cells(1, 1)
        ->Resize(grid.rows(), grid.columns())
        ->SetValue(grid);
    host->Edit(*workbook, [&](BookData& book) {
      tallyweave::embedded::Format bold;
      bold.font.bold = true;
      book.formats.push_back(bold);
      auto& sheet = book.sheets[0];
      sheet.rows[0].cells[0].format = static_cast<std::uint32_t>(book.formats.size() - 1);
      sheet.rows[0].formulas.push_back({kColumns, "=C2+$C$2"});
      for (int r = 2; r <= rows + 1; ++r) {
        sheet.rows[static_cast<size_t>(r - 1)].formulas.push_back(
            {kColumns, "=C" + std::to_string(r) + "*2"});
      }
    });
    ui->ExpectInputBox("请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。", "表头区域",
                       Value("$A$1"), 8, Answer::Range(picked));
    host->calls().Reset();
  }
};

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void Run(benchmark::State& state, const Command& command, const std::string& picked) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0, inserts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Table table(rows, picked);
    const auto app = table.host->application();
    state.ResumeTiming();

    command(*app, table.host->platform());

    state.PauseTiming();
    const auto& calls = table.host->calls();
    seam_calls = static_cast<double>(calls.Total());
    inserts = static_cast<double>(calls.Of("Range.Insert") + calls.Of("Range.InsertCopiesAbove"));
    if (!table.ui->Done()) state.SkipWithError(table.ui->Report().c_str());
    table.host.reset();  // not part of the run
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["inserts"] = inserts;
  state.counters["data_rows"] = rows;
}

void BM_InsertHeadsWholeRows(benchmark::State& state) {
  Run(state, tallyweave::commands::InsertHeads, "$1:$1");
}
void BM_InsertHeadsBlock(benchmark::State& state) {
  Run(state, tallyweave::commands::InsertHeads, "$A$1:$C$1");
}
void BM_InsertHeadsOneRowAtATime(benchmark::State& state) {
  Run(state, tallyweave::testing::LiteralInsertHeads, "$1:$1");
}

BENCHMARK(BM_InsertHeadsWholeRows)->Arg(2'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertHeadsOneRowAtATime)->Arg(2'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertHeadsWholeRows)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertHeadsBlock)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
