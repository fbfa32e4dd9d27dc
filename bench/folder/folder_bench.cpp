// The folder commands on the benchmark folder (bench_folder.h), side by side
// in one run with the floors and the peer they are held against:
//
//   folder_bench --folder DIR --tallyweave PATH [--pandas SCRIPT] [--scratch DIR]
//                [--workbooks N] [--rows N] [--seam-rows N] [benchmark flags]
//
// DIR holds the folder as make_bench_folder wrote it for N workbooks of N rows.
// Results go to --scratch (a temporary folder if none), never into DIR,
// whose merge and summary workbooks are removed after each run.
//
// - floor/open: the store loading the folder's workbooks one after another,
//   as the command opens them; floor/open_save_merged adds saving one
//   workbook of the merged size, every distinct row.
// - merge_books/tallyweave, sum_books/tallyweave: the tallyweave binary on
//   the folder, as a user runs it; peak_rss is the child's. The same with
//   _no_read_ahead: without the host reading the next workbooks on other
//   cores, the commands alone on one.
// - merge_books/pandas: SCRIPT, the same merge in pandas.
// - class_sum/N_rows: 分类汇总 in-process on the embedded host of N rows into
//   N / 100 groups (class_sum_table.h), at 100,000 and 1,000,000 rows, to
//   show its time per row does not grow with the table.
// - seam_calls/...: the commands and their literal cell-by-cell renderings
//   in-process on the embedded host, counting every call through the seam, on
//   a folder of two workbooks of --seam-rows rows. The literal merge's calls
//   grow with the square of the rows: it is counted at a few hundred rows,
//   and the quadratic through three counts, checked against a fourth, gives
//   its calls at --seam-rows.
//
// After the benchmarks, a table of the times and ratios.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/class_sum_table.h"
#include "bench/folder/bench_folder.h"
#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "store/xlsx_store.h"
#include "tests/commands/merge/literal_merge_workbooks.h"
#include "tests/commands/sum/literal_class_sum.h"
#include "tests/commands/sum/literal_sum_books.h"

extern char** environ;

namespace {

using namespace tallyweave;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using embedded::Answer;

constexpr const char* kMergeName = "合并表.xlsx";
constexpr const char* kSummaryName = "汇总表.xlsx";
constexpr const char* kHeaderPrompt = "请输入表头行数\r\n\r\n即：列标题所在行号";

struct Options {
  fs::path folder;
  std::string tallyweave;
  std::string pandas;
  fs::path scratch;
  bench::FolderShape shape;
  int seam_rows = 10'000;
};
Options options;
double load_before = 0;  // the one-minute load average as the run starts

// What the table at the end shows: the fastest run of each benchmark, and
// the counts measured beside it.
std::map<std::string, double> best_seconds;
std::map<std::string, double> figures;

void Record(const std::string& name, double seconds) {
  const auto found = best_seconds.find(name);
  if (found == best_seconds.end() || seconds < found->second) best_seconds[name] = seconds;
}

// The cores a program kept busy on average in its fastest run: its CPU time
// over its wall time.
std::map<std::string, double> cores_used;

void RecordChild(const std::string& name, double seconds, double cpu_seconds) {
  const auto found = best_seconds.find(name);
  if (found == best_seconds.end() || seconds < found->second) {
    cores_used[name] = seconds > 0 ? cpu_seconds / seconds : 0;
  }
  Record(name, seconds);
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> FolderPaths() {
  std::vector<std::string> paths;
  for (int i = 0; i < options.shape.workbooks; ++i) {
    paths.push_back((options.folder / bench::WorkbookName(i)).string());
  }
  return paths;
}

std::string Tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 400 ? text.substr(text.size() - 400) : text;
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  double peak_rss_bytes = 0;
  double cpu_seconds = 0;  // user and system time of the program and its threads
};

// Starts a program with its output in `log` and waits for its end. A child's
// peak RSS counts its parent's pages up to its exec, so the program's own is
// only the peak of a child of a process that was small when it started it.
ChildRun SpawnAndWait(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ChildRun run;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = Since(start);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peak_rss_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
  const auto seconds_of = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  run.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return run;
}

constexpr const char* kMeasureFlag = "--measure-child";

// This program started afresh, small, as the parent of `args`:
//   folder_bench --measure-child RESULT LOG PROGRAM ARGS...
// writes "ok seconds peak_rss_bytes cpu_seconds" of the program's run to RESULT.
int MeasureChild(int argc, char** argv) {
  if (argc < 5) return 2;
  const ChildRun run = SpawnAndWait(std::vector<std::string>(argv + 4, argv + argc), argv[3]);
  std::ofstream out(argv[2]);
  out.precision(17);
  out << run.ok << ' ' << run.seconds << ' ' << run.peak_rss_bytes << ' ' << run.cpu_seconds
      << '\n';
  return 0;
}

// Runs a program to its end with its output in `log`, through a fresh copy
// of this program that measures it.
ChildRun RunChild(const std::vector<std::string>& args, const fs::path& log) {
  const fs::path result = options.scratch / "child_run.txt";
  fs::remove(result);
  std::vector<std::string> measured{fs::read_symlink("/proc/self/exe").string(), kMeasureFlag,
                                    result.string(), log.string()};
  measured.insert(measured.end(), args.begin(), args.end());
  ChildRun run;
  if (!SpawnAndWait(measured, (options.scratch / "measure.log").string()).ok) return run;
  std::ifstream(result) >> run.ok >> run.seconds >> run.peak_rss_bytes >> run.cpu_seconds;
  return run;
}

// The values of a sheet's cells, row by row, a missing cell read as empty.
bool SameValues(const embedded::SheetData& a, const embedded::SheetData& b) {
  if (a.rows.size() != b.rows.size()) return false;
  for (std::size_t r = 0; r < a.rows.size(); ++r) {
    const auto& x = a.rows[r].cells;
    const auto& y = b.rows[r].cells;
    for (std::size_t c = 0; c < std::max(x.size(), y.size()); ++c) {
      const host::Value empty;
      const host::Value& u = c < x.size() ? x[c].value : empty;
      const host::Value& v = c < y.size() ? y[c].value : empty;
      if (!(u == v)) return false;
    }
  }
  return true;
}

// What the merge must have written: every distinct row, in order, with its
// value and type.
std::optional<std::string> WrongMerge(const fs::path& path, const embedded::BookData& expected) {
  const embedded::BookData merged = store::XlsxStore().Load(path.string());
  if (merged.sheets.size() != expected.sheets.size()) return "the merge has another sheet count";
  for (std::size_t s = 0; s < merged.sheets.size(); ++s) {
    if (!SameValues(merged.sheets[s], expected.sheets[s])) {
      return "sheet " + merged.sheets[s].name + " differs from the folder's distinct rows (" +
             std::to_string(merged.sheets[s].rows.size()) + " rows, " +
             std::to_string(expected.sheets[s].rows.size()) + " expected)";
    }
  }
  return std::nullopt;
}

const embedded::BookData& Merged() {
  static const embedded::BookData merged = bench::MergedWorkbook(options.shape);
  return merged;
}

void RemoveResults() {
  fs::remove(options.folder / kMergeName);
  fs::remove(options.folder / kSummaryName);
}

// --- the floors -----------------------------------------------------------

void BM_OpenFloor(benchmark::State& state, bool save_merged) {
  const std::vector<std::string> paths = FolderPaths();
  const std::string name = save_merged ? "floor/open_save_merged" : "floor/open";
  if (save_merged) Merged();
  store::XlsxStore store;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const std::string& path : paths) benchmark::DoNotOptimize(store.Load(path));
    const double open = Since(start);
    if (save_merged) store.Save(Merged(), (options.scratch / "floor.xlsx").string());
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    Record(name, seconds);
    if (save_merged) Record("floor/save_merged", seconds - open);
  }
  fs::remove(options.scratch / "floor.xlsx");
}

// --- the command line and pandas ------------------------------------------

std::string TallyweaveName(bool merge, bool read_ahead) {
  return std::string(merge ? "merge_books/tallyweave" : "sum_books/tallyweave") +
         (read_ahead ? "" : "_no_read_ahead");
}

void BM_Tallyweave(benchmark::State& state, const std::string& command, bool read_ahead) {
  const bool merge = command == "多薄合并";
  std::vector<std::string> args{options.tallyweave, command, "--folder", options.folder.string()};
  if (merge) args.insert(args.end(), {"--header-rows", "1"});
  if (!read_ahead) args.emplace_back("--no-read-ahead");
  const std::string name = TallyweaveName(merge, read_ahead);
  const fs::path log = options.scratch / (merge ? "merge_books.log" : "sum_books.log");
  bool checked = false;
  double peak = 0;
  for (auto _ : state) {
    RemoveResults();
    const ChildRun run = RunChild(args, log);
    if (!run.ok) {
      state.SkipWithError((command + " failed: " + Tail(log)).c_str());
      break;
    }
    state.SetIterationTime(run.seconds);
    RecordChild(name, run.seconds, run.cpu_seconds);
    peak = std::max(peak, run.peak_rss_bytes);
    if (merge && !checked) {
      checked = true;
      if (const auto wrong = WrongMerge(options.folder / kMergeName, Merged())) {
        state.SkipWithError(wrong->c_str());
        break;
      }
    }
  }
  RemoveResults();
  state.counters["peak_rss_MB"] = peak / 1e6;
  figures[name + " peak_rss"] = peak;
}

void BM_Pandas(benchmark::State& state) {
  const fs::path output = options.scratch / "pandas_merge.xlsx";
  const fs::path log = options.scratch / "pandas_merge.log";
  double peak = 0;
  for (auto _ : state) {
    const ChildRun run = RunChild(
        {"/usr/bin/python3", options.pandas, options.folder.string(), output.string()}, log);
    if (!run.ok) {
      state.SkipWithError(("pandas failed: " + Tail(log)).c_str());
      break;
    }
    state.SetIterationTime(run.seconds);
    RecordChild("merge_books/pandas", run.seconds, run.cpu_seconds);
    peak = std::max(peak, run.peak_rss_bytes);
  }
  // The same rows kept, sheet by sheet, or the figure says nothing.
  if (fs::exists(output)) {
    const embedded::BookData written = store::XlsxStore().Load(output.string());
    for (std::size_t s = 0; s < Merged().sheets.size(); ++s) {
      if (s >= written.sheets.size() ||
          written.sheets[s].rows.size() != Merged().sheets[s].rows.size()) {
        state.SkipWithError("pandas kept other rows than the command");
      }
    }
    fs::remove(output);
  }
  state.counters["peak_rss_MB"] = peak / 1e6;
}

// --- 分类汇总 of a large table -------------------------------------------

constexpr int kClassSumRowsPerGroup = 100;
constexpr int kClassSumSmall = 100'000;
constexpr int kClassSumLarge = 1'000'000;

std::string ClassSumName(int rows) { return "class_sum/" + std::to_string(rows) + "_rows"; }

void BM_ClassSumTime(benchmark::State& state, int rows) {
  for (auto _ : state) {
    bench::ClassSumTable table(rows, rows / kClassSumRowsPerGroup);
    const auto app = table.host->application();
    const auto start = Clock::now();
    commands::ClassSum(*app, table.host->platform());
    const double seconds = Since(start);
    if (!table.ui->Done()) {
      state.SkipWithError(table.ui->Report().c_str());
      break;
    }
    state.SetIterationTime(seconds);
    Record(ClassSumName(rows), seconds);
  }
}

// --- seam calls -----------------------------------------------------------

using Command = void (*)(host::Application&, host::Platform&);

// Every call through the seam, and the yields among them: the yields are the
// host's chance to keep its window alive, one per data row where the steps
// put one.
struct Calls {
  double total = 0;
  double yields = 0;
};

Calls CountedCalls(embedded::EmbeddedHost& host) {
  return {static_cast<double>(host.calls().Total()),
          static_cast<double>(host.calls().Of("Platform.Yield"))};
}

struct SeamFolder {
  fs::path path;
  bench::FolderShape shape;
};

const SeamFolder& SeamFolderOf(int rows) {
  static std::map<int, SeamFolder> made;
  auto found = made.find(rows);
  if (found != made.end()) return found->second;
  SeamFolder folder{options.scratch / ("seam_" + std::to_string(rows)), {2, 3, rows}};
  bench::WriteFolder(folder.shape, folder.path.string(), 2);
  return made.emplace(rows, folder).first->second;
}

std::unique_ptr<embedded::EmbeddedHost> FileHost(std::shared_ptr<embedded::ScriptedUi> ui) {
  embedded::EmbeddedOptions host_options;
  host_options.store = std::make_shared<store::XlsxStore>();
  host_options.ui = std::move(ui);
  return std::make_unique<embedded::EmbeddedHost>(host_options);
}

// One run of a folder command on the embedded host, its seam calls counted
// from the first prompt on. The merge starts from the folder picker, the sum
// from the folder's first workbook, active and saved.
Calls FolderCalls(benchmark::State& state, Command command, bool merge, int rows) {
  const SeamFolder& folder = SeamFolderOf(rows);
  fs::remove(folder.path / kMergeName);
  fs::remove(folder.path / kSummaryName);
  const auto ui = std::make_shared<embedded::ScriptedUi>();
  const auto host = FileHost(ui);
  const auto app = host->application();
  if (merge) {
    ui->ExpectFolderPicker(Answer::Folder(folder.path.string()))
        .ExpectInputBox(kHeaderPrompt, "表头行数", host::Value(1), 1, Answer::Number(1));
  } else {
    app->Workbooks()->Open((folder.path / bench::WorkbookName(0)).string());
  }
  host->calls().Reset();
  command(*app, host->platform());
  const Calls calls = CountedCalls(*host);
  if (!ui->Done()) state.SkipWithError(ui->Report().c_str());
  fs::remove(folder.path / kMergeName);
  fs::remove(folder.path / kSummaryName);
  return calls;
}

// 分类汇总 of the first sheet of a workbook of the folder: the department as
// the key, then the product, the quantity, the unit price and the amount.
Calls ClassSumCalls(benchmark::State& state, Command command, int rows) {
  auto files = std::make_shared<embedded::MemoryStore>();
  embedded::BookData book = bench::FolderWorkbook({1, 1, rows}, 0);
  embedded::SheetData result;
  result.name = "结果";
  book.sheets.push_back(result);
  files->Put("/bench/class_sum.xlsx", std::move(book));
  const auto ui = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedOptions host_options;
  host_options.store = files;
  host_options.ui = ui;
  embedded::EmbeddedHost host(host_options);
  const auto app = host.application();
  app->Workbooks()->Open("/bench/class_sum.xlsx");
  const std::string last = std::to_string(rows + 1);
  ui->ExpectInputBox("请选择：分类汇总的区域", "汇总区域", host::Value("$A$1:$J$" + last), 8,
                     Answer::Range("$D$1:$H$" + last))
      .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                      Answer::Range("结果!$A$1"));
  host.calls().Reset();
  command(*app, host.platform());
  const Calls calls = CountedCalls(host);
  if (!ui->Done()) state.SkipWithError(ui->Report().c_str());
  return calls;
}

void BM_SeamCalls(benchmark::State& state, const std::string& name,
                  const std::function<Calls(benchmark::State&)>& count) {
  Calls calls;
  for (auto _ : state) {
    const auto start = Clock::now();
    calls = count(state);
    state.SetIterationTime(Since(start));
  }
  state.counters["seam_calls"] = calls.total;
  state.counters["yields"] = calls.yields;
  figures["calls " + name] = calls.total;
  figures["yields " + name] = calls.yields;
}

// The literal merge's calls at `rows`, from its counts at three smaller
// sizes: a quadratic in the rows while the rows are a whole number of the
// folder's ten-row period of repeats. The fourth count checks it.
void BM_LiteralMergeCalls(benchmark::State& state) {
  constexpr std::array<double, 4> kSizes{100, 200, 300, 400};
  std::array<double, 4> counts{};
  std::array<double, 4> yields{};
  for (auto _ : state) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
      const Calls calls = FolderCalls(state, tallyweave::testing::LiteralMergeWorkbooks, true,
                                      static_cast<int>(kSizes[i]));
      counts[i] = calls.total;
      yields[i] = calls.yields;
    }
    state.SetIterationTime(Since(start));
  }
  const auto through_three = [&](const std::array<double, 4>& at, double x) {
    double sum = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      double term = at[i];
      for (std::size_t j = 0; j < 3; ++j) {
        if (j != i) term *= (x - kSizes[j]) / (kSizes[i] - kSizes[j]);
      }
      sum += term;
    }
    return sum;
  };
  const bool exact = std::fabs(through_three(counts, kSizes[3]) - counts[3]) < 0.5 &&
                     std::fabs(through_three(yields, kSizes[3]) - yields[3]) < 0.5;
  if (!exact) state.SkipWithError("the literal merge's calls are not quadratic in the rows");
  const double calls = std::round(through_three(counts, options.seam_rows));
  figures["yields merge_books_literal"] = std::round(through_three(yields, options.seam_rows));
  state.counters["seam_calls_at_seam_rows"] = calls;
  state.counters["seam_calls_at_400"] = counts[3];
  figures["calls merge_books_literal"] = calls;
}

// --- the table ------------------------------------------------------------

void PrintTable() {
  const auto seconds = [](const std::string& name) -> std::optional<double> {
    const auto found = best_seconds.find(name);
    if (found == best_seconds.end()) return std::nullopt;
    return found->second;
  };
  const auto figure = [](const std::string& name) -> std::optional<double> {
    const auto found = figures.find(name);
    if (found == figures.end()) return std::nullopt;
    return found->second;
  };
  std::printf("\n%d workbooks x %d sheets x %d rows x %d columns; fastest run of each\n",
              options.shape.workbooks, options.shape.sheets, options.shape.rows,
              bench::kFolderColumns);
  std::printf("(%u cores here; the load average before the run was %.1f)\n",
              std::thread::hardware_concurrency(), load_before);
  for (const auto& [name, value] : best_seconds) {
    std::printf("  %-38s %9.2f s", name.c_str(), value);
    if (const auto cores = cores_used.find(name); cores != cores_used.end()) {
      std::printf("   %5.2f cores busy", cores->second);
    }
    std::printf("\n");
  }

  const auto ratio = [](const char* what, std::optional<double> a, std::optional<double> b) {
    if (a && b && *b > 0) std::printf("  %-50s %9.2f\n", what, *a / *b);
  };
  std::printf("ratios\n");
  ratio("多薄合并 / floor (open + save merged)", seconds("merge_books/tallyweave"),
        seconds("floor/open_save_merged"));
  ratio("pandas / 多薄合并", seconds("merge_books/pandas"), seconds("merge_books/tallyweave"));
  ratio("多薄汇总 / floor (open)", seconds("sum_books/tallyweave"), seconds("floor/open"));
  ratio("多薄合并 --no-read-ahead / floor (open + save)",
        seconds("merge_books/tallyweave_no_read_ahead"), seconds("floor/open_save_merged"));
  ratio("多薄汇总 --no-read-ahead / floor (open)", seconds("sum_books/tallyweave_no_read_ahead"),
        seconds("floor/open"));
  const auto small = seconds(ClassSumName(kClassSumSmall));
  const auto large = seconds(ClassSumName(kClassSumLarge));
  if (small && large) {
    ratio("分类汇总 time per row, 1,000,000 / 100,000 rows",
          *large / static_cast<double>(kClassSumLarge),
          *small / static_cast<double>(kClassSumSmall));
  }

  for (const bool read_ahead : {true, false}) {
    const auto peak = figure(TallyweaveName(true, read_ahead) + " peak_rss");
    if (!peak) continue;
    const bench::CellCensus census = bench::CountCells(Merged());
    std::printf(
        "多薄合并%s peak RSS %.0f MB: %.1f bytes per merged cell beyond %.1f MB of distinct "
        "texts (%zu cells)\n",
        read_ahead ? "" : " --no-read-ahead", *peak / 1e6,
        (*peak - static_cast<double>(census.distinct_text_bytes)) /
            static_cast<double>(census.cells),
        static_cast<double>(census.distinct_text_bytes) / 1e6, census.cells);
  }
  std::printf("seam calls at %d rows, 2 workbooks x 3 sheets (分类汇总: one sheet)\n",
              options.seam_rows);
  for (const char* command : {"merge_books", "sum_books", "class_sum"}) {
    const auto fast = figure(std::string("calls ") + command);
    const auto fast_yields = figure(std::string("yields ") + command);
    const auto literal = figure(std::string("calls ") + command + "_literal");
    const auto literal_yields = figure(std::string("yields ") + command + "_literal");
    if (!fast || !fast_yields) continue;
    std::printf("  %-12s %8.0f (%6.0f yields)", command, *fast, *fast_yields);
    if (literal && literal_yields) {
      std::printf("   literal %12.0f (%6.0f yields)   %.0fx, %.0fx without yields", *literal,
                  *literal_yields, *literal / *fast,
                  (*literal - *literal_yields) / std::max(1.0, *fast - *fast_yields));
    }
    std::printf("\n");
  }
}

int ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", flag.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (flag == "--folder") {
      options.folder = value;
    } else if (flag == "--tallyweave") {
      options.tallyweave = value;
    } else if (flag == "--pandas") {
      options.pandas = value;
    } else if (flag == "--scratch") {
      options.scratch = value;
    } else if (flag == "--workbooks") {
      options.shape.workbooks = std::atoi(value.c_str());
    } else if (flag == "--rows") {
      options.shape.rows = std::atoi(value.c_str());
    } else if (flag == "--seam-rows") {
      options.seam_rows = std::atoi(value.c_str());
    } else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      return 2;
    }
  }
  if (options.folder.empty() || options.tallyweave.empty()) {
    std::fprintf(stderr,
                 "usage: folder_bench --folder DIR --tallyweave PATH [--pandas SCRIPT] "
                 "[--scratch DIR] [--workbooks N] [--rows N] [--seam-rows N]\n");
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == kMeasureFlag) return MeasureChild(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (const int bad = ParseOptions(argc, argv)) return bad;
  std::optional<fs::path> made_scratch;
  if (options.scratch.empty()) {
    char pattern[] = "/tmp/folder_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    options.scratch = pattern;
    made_scratch = options.scratch;
  }
  fs::create_directories(options.scratch);
  std::array<double, 1> load{};
  if (getloadavg(load.data(), 1) == 1) load_before = load[0];

  const auto timed = [](benchmark::internal::Benchmark* bench, int iterations) {
    bench->UseManualTime()->Unit(benchmark::kSecond)->Iterations(iterations);
  };
  timed(benchmark::RegisterBenchmark("floor/open", BM_OpenFloor, false), 3);
  timed(benchmark::RegisterBenchmark("floor/open_save_merged", BM_OpenFloor, true), 3);
  for (const bool read_ahead : {true, false}) {
    for (const char* command : {"多薄合并", "多薄汇总"}) {
      const std::string name = TallyweaveName(std::string(command) == "多薄合并", read_ahead);
      timed(benchmark::RegisterBenchmark(name.c_str(), BM_Tallyweave, command, read_ahead), 3);
    }
  }
  if (!options.pandas.empty())
    timed(benchmark::RegisterBenchmark("merge_books/pandas", BM_Pandas), 1);

  for (const int rows : {kClassSumSmall, kClassSumLarge}) {
    timed(benchmark::RegisterBenchmark(ClassSumName(rows).c_str(), BM_ClassSumTime, rows), 3);
  }

  const int rows = options.seam_rows;
  const auto seam = [&](const std::string& name, std::function<Calls(benchmark::State&)> count) {
    timed(benchmark::RegisterBenchmark(("seam_calls/" + name).c_str(), BM_SeamCalls, name,
                                       std::move(count)),
          1);
  };
  seam("merge_books", [rows](benchmark::State& s) {
    return FolderCalls(s, commands::MergeWorkbooks, true, rows);
  });
  timed(benchmark::RegisterBenchmark("seam_calls/merge_books_literal", BM_LiteralMergeCalls), 1);
  seam("sum_books", [rows](benchmark::State& s) {
    return FolderCalls(s, commands::SumBooksCells, false, rows);
  });
  seam("sum_books_literal", [rows](benchmark::State& s) {
    return FolderCalls(s, tallyweave::testing::LiteralSumBooks, false, rows);
  });
  seam("class_sum",
       [rows](benchmark::State& s) { return ClassSumCalls(s, commands::ClassSum, rows); });
  seam("class_sum_literal", [rows](benchmark::State& s) {
    return ClassSumCalls(s, tallyweave::testing::LiteralClassSum, rows);
  });

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  if (made_scratch) fs::remove_all(*made_scratch);
  RemoveResults();
  return 0;
}
