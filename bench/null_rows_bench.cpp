// 插入空行 and 删除空行 on the embedded host: a table of six columns whose test
// column holds a value in two rows of three and blank or zero in the third.
// The commands (one grid read, one batch of whole rows) at 10,000, 50,000 and
// 200,000 data rows; the one-row-per-call rendering of the tests beside them
// at 10,000 and 50,000. With formulas: every data row also holds a formula
// on its own row and the sheet a total over the column, all of which follow
// the batch once.
//
// Counters: seam_calls is every call through the host seam, moved_rows the
// rows inserted or deleted, and unions the union addresses (of at most 255
// characters) the Excel host would send, two host calls each.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/scripted_host.h"
#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/row_unions.h"
#include "tests/commands/rows/literal_null_rows.h"

namespace {

using tallyweave::host::Grid;
using tallyweave::host::Value;

constexpr int kColumns = 6;

struct Workbook : tallyweave::bench::ScriptedHost {
  std::vector<int> moved;  // the rows a run inserts above or deletes

  Workbook(int rows, bool deletion, bool formulas) {
    const auto workbook = host->NewWorkbook({"工资"});
    Grid grid(rows + 1, kColumns);
    for (int c = 1; c <= kColumns; ++c) grid(1, c) = Value("列" + std::to_string(c));
    for (int r = 2; r <= rows + 1; ++r) {
      const bool blank_or_zero = r % 3 == 0;
      grid(r, 1) = blank_or_zero ? (r % 2 == 0 ? Value() : Value(0)) : Value(r);
      for (int c = 2; c <= kColumns; ++c) grid(r, c) = Value("备注" + std::to_string(r * c));
      if (deletion ? blank_or_zero : !grid(r, 1).is_empty()) moved.push_back(r);
    }
    const auto sheet = workbook->Worksheets()->Item(1);
    sheet->Cells(1, 1)->Resize(grid.rows(), grid.columns())->SetValue(grid);
    if (formulas) {
      host->Edit(*workbook, [rows](tallyweave::embedded::BookData& data) {
        auto& sheet_rows = data.sheets[0].rows;
        for (int r = 2; r <= rows + 1; ++r) {
          sheet_rows[r - 1].formulas.push_back({kColumns + 1, "=A" + std::to_string(r) + "*2+B$1"});
        }
        sheet_rows[0].formulas.push_back(
            {kColumns + 2, "=SUM(A2:A" + std::to_string(rows + 1) + ")"});
      });
    }
    sheet->Cells(deletion ? 2 : 1, 1)->Select();
    if (deletion) {
      ui->ExpectMessageBox("是否删除该单元格以下的所有空行或0值行！", "删除所有空行或0值行", 17,
                           tallyweave::host::kAnswerOk);
    }
    host->calls().Reset();
  }
};

using Command = std::function<void(tallyweave::host::Application&, tallyweave::host::Platform&)>;

void Run(benchmark::State& state, const Command& command, bool deletion, bool formulas = false) {
  const int rows = static_cast<int>(state.range(0));
  double seam_calls = 0, moved_rows = 0, unions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Workbook book(rows, deletion, formulas);
    const auto app = book.host->application();
    state.ResumeTiming();

    command(*app, book.host->platform());

    state.PauseTiming();
    seam_calls = static_cast<double>(book.host->calls().Total());
    moved_rows = static_cast<double>(book.moved.size());
    unions = static_cast<double>(tallyweave::host::WholeRowUnions(book.moved, deletion).size());
    if (!book.ui->Done()) state.SkipWithError(book.ui->Report().c_str());
    book.host.reset();
    state.ResumeTiming();
  }
  state.counters["seam_calls"] = seam_calls;
  state.counters["moved_rows"] = moved_rows;
  state.counters["unions"] = unions;
}

void BM_InsertNullRows(benchmark::State& state) {
  Run(state, tallyweave::commands::InsertNullRows, false);
}
void BM_InsertNullRowsOneByOne(benchmark::State& state) {
  Run(state, tallyweave::testing::LiteralInsertNullRows, false);
}
void BM_DeleteNullRows(benchmark::State& state) {
  Run(state, tallyweave::commands::DeleteNullRows, true);
}
void BM_DeleteNullRowsOneByOne(benchmark::State& state) {
  Run(state, tallyweave::testing::LiteralDeleteNullRows, true);
}

void BM_InsertNullRowsWithFormulas(benchmark::State& state) {
  Run(state, tallyweave::commands::InsertNullRows, false, true);
}
void BM_DeleteNullRowsWithFormulas(benchmark::State& state) {
  Run(state, tallyweave::commands::DeleteNullRows, true, true);
}

BENCHMARK(BM_InsertNullRows)->Arg(10'000)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertNullRowsOneByOne)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_DeleteNullRows)->Arg(10'000)->Arg(50'000)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteNullRowsOneByOne)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_InsertNullRowsWithFormulas)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteNullRowsWithFormulas)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace
