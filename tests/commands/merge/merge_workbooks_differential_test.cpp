// 多薄合并 against its cell-by-cell yardstick: the same folder on two embedded
// hosts, one merged by the command and one by the yardstick, must end the
// same in every file, in every open workbook's sheets, cells, formats and row
// heights, in what stays open, and in the prompts and yields.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/model.h"
#include "tests/commands/merge/folder_fixture.h"
#include "tests/commands/merge/literal_merge_workbooks.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/commands/merge/random_tables.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::Value;

using MergeProcedure = std::function<void(host::Application&, host::Platform&)>;

// Checks the merge command by running one Scenario twice, each time on a fresh bench: once with
// the literal procedure and once with the command. RunScenario stores the files, opens and edits
// some of them, scripts the prompts, runs the merge and copies the end state into an Outcome.
// SameOutcome compares the two, counts before contents, and its message names the first
// difference. Scenarios are drawn from a seed by Generator or written out by hand.
const std::string kFolder = "/账目/";

// What is active when the command starts; the two values without a saved active workbook lead to
// the folder picker.
enum class Start { kActiveTemplate, kNeverSaved, kNoWorkbook, kMergeActive };

struct File {
  std::string name;
  std::vector<SheetSetup> sheets;
  std::vector<int> charts;  // sheet positions (from 0) that are chart sheets
  bool damaged = false;
  bool open_changed = false;  // open before the command, holding what its file does not
};

// Plain data with no host in it, so the same scenario can be run more than once from the same
// beginning.
struct Scenario {
  std::vector<File> files;
  Start start = Start::kActiveTemplate;
  std::vector<double> answers;  // negatives first, then the header count
  std::string version = "16.0";
};

struct Outcome {
  std::map<std::string, embedded::BookData> files;
  std::map<std::string, embedded::BookData> open;  // by name
  std::uint64_t yields = 0;
  std::size_t prompts = 0;
  bool screen_updating = false;
};

Outcome RunScenario(const Scenario& scenario, const MergeProcedure& merge) {
  FolderBench bench(scenario.version);
  for (const File& file : scenario.files) {
    const std::string path = kFolder + file.name;
    if (file.damaged) {
      bench.PutDamaged(path);
      continue;
    }
    embedded::BookData book = BookOf(file.sheets);
    // Positions must lie within the file's sheets. A chart sheet keeps its place in the order but
    // loses its rows, since it has no cells.
    for (int chart : file.charts) {
      book.sheets[static_cast<std::size_t>(chart)].kind = embedded::SheetKind::kChart;
      book.sheets[static_cast<std::size_t>(chart)].rows.clear();
    }
    bench.store().Put(path, std::move(book));
  }
  // Opened in a second pass, ahead of the start workbook, so that the start workbook is the active
  // one. The last row is cleared in the open workbook alone, so reading the stored file instead
  // can show up as a different result.
  for (const File& file : scenario.files) {
    if (!file.open_changed) continue;
    const auto workbook = bench.OpenFile(kFolder + file.name);
    bench.host().Edit(*workbook, [](embedded::BookData& book) {
      for (auto& sheet : book.sheets) {
        if (sheet.kind == embedded::SheetKind::kWorksheet && !sheet.rows.empty()) {
          sheet.rows.back().cells.clear();
        }
      }
    });
  }
  switch (scenario.start) {
    case Start::kActiveTemplate:
      bench.OpenFile(kFolder + scenario.files.front().name);
      break;
    case Start::kMergeActive:
      bench.OpenFile(kFolder + "合并表.xlsx");
      break;
    case Start::kNeverSaved:
      bench.host().NewWorkbook();
      // A never-saved workbook has no folder to work in, so both starts need the picker's answer.
      [[fallthrough]];
    case Start::kNoWorkbook:
      bench.ui().ExpectFolderPicker(Answer::Folder("/账目"));
      break;
  }
  bool first = true;
  // With answers {-1, 2} the first box asks kHeaderPrompt and gets -1, and the second asks
  // kRepeatedHeaderPrompt and gets 2.
  for (double answer : scenario.answers) {
    bench.ui().ExpectInputBox(first ? kHeaderPrompt : kRepeatedHeaderPrompt, kHeaderTitle, Value(1),
                              1, Answer::Number(answer));
    first = false;
  }
  std::uint64_t yields = 0;
  // Hooked in after the setup, so that yields while preparing the bench are left out of the count.
  bench.host().SetYieldHook([&yields] { ++yields; });
  merge(bench.app(), bench.platform());

  Outcome outcome;
  outcome.files = bench.store().files();
  const auto workbooks = bench.app().Workbooks();
  for (int i = 1; i <= workbooks->Count(); ++i) {
    const auto workbook = workbooks->Item(i);
    outcome.open[workbook->Name()] = bench.host().data(*workbook);
  }
  outcome.yields = yields;
  outcome.prompts = bench.ui().asked().size();
  outcome.screen_updating = bench.host().screen_updating();
  return outcome;
}

::testing::AssertionResult SameBooks(const std::map<std::string, embedded::BookData>& expected,
                                     const std::map<std::string, embedded::BookData>& actual,
                                     const char* what) {
  // With equal sizes, finding every expected name among the actual ones proves that neither side
  // has an extra.
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << what << ": expected " << expected.size() << " workbooks, got " << actual.size();
  }
  for (const auto& [name, book] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) return ::testing::AssertionFailure() << what << ": no " << name;
    if (auto same = BooksEqual(book, found->second); !same) {
      return ::testing::AssertionFailure() << what << " " << name << ": " << same.message();
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameOutcome(const Scenario& scenario) {
  const Outcome expected = RunScenario(scenario, LiteralMergeWorkbooks);
  const Outcome actual = RunScenario(scenario, commands::MergeWorkbooks);
  if (expected.prompts != actual.prompts) {
    return ::testing::AssertionFailure()
           << "prompts: expected " << expected.prompts << ", got " << actual.prompts;
  }
  if (expected.yields != actual.yields) {
    return ::testing::AssertionFailure()
           << "yields: expected " << expected.yields << ", got " << actual.yields;
  }
  // Checked for the command alone: it must end with updating on, whatever the yardstick leaves.
  if (!actual.screen_updating) return ::testing::AssertionFailure() << "screen updating off";
  if (auto same = SameBooks(expected.files, actual.files, "file"); !same) return same;
  return SameBooks(expected.open, actual.open, "open");
}

// --- Random folders ---------------------------------------------------------------

class Generator : public RandomTables {
 public:
  using RandomTables::RandomTables;

  // The order of the draws fixes what a seed yields; adding or moving one changes the later parts
  // of the scenario.
  Scenario Make() {
    Scenario scenario;
    const int file_count = 1 + Below(4);
    for (int f = 1; f <= file_count; ++f) {
      File file;
      file.name = "0" + std::to_string(f) + ".xlsx";
      const int sheets = 1 + Below(3);
      for (int s = 1; s <= sheets; ++s) file.sheets.push_back(MakeSheet("S" + std::to_string(s)));
      if (Below(6) == 0) file.charts.push_back(Below(sheets));
      // The first file serves as the template, so it is neither damaged nor changed: a changed
      // template brings a save question that RunScenario does not script.
      if (f > 1 && Below(8) == 0) file.damaged = true;
      if (f > 1 && !file.damaged && Below(6) == 0) file.open_changed = true;
      scenario.files.push_back(std::move(file));
    }
    // The template is a plain workbook: its sheets' cells must open.
    scenario.files.front().charts.clear();
    // Draws 3 to 5 fall to the default, so about half the folders start from an active template.
    switch (Below(6)) {
      case 0:
        scenario.start = Start::kNeverSaved;
        break;
      case 1:
        scenario.start = Start::kNoWorkbook;
        // An open source would itself be a workbook, and this start needs none.
        for (File& file : scenario.files) file.open_changed = false;
        break;
      case 2: {
        scenario.start = Start::kMergeActive;
        File merge;
        merge.name = "合并表.xlsx";
        for (int s = 1; s <= 1 + Below(3); ++s) {
          merge.sheets.push_back(MakeSheet("M" + std::to_string(s)));
        }
        scenario.files.push_back(std::move(merge));
        break;
      }
      default:
        scenario.start = Start::kActiveTemplate;
        break;
    }
    if (Below(8) == 0) scenario.answers.push_back(-1);
    // 0 and 1 stand twice to come up more often, and 1.5 tries a count that is not whole. Below's
    // argument must match the number of entries.
    static const double kHeaderCounts[] = {0, 0, 1, 1, 2, 3, 1.5};
    scenario.answers.push_back(kHeaderCounts[Below(7)]);
    return scenario;
  }
};

TEST(MergeWorkbooksDifferential, RandomFoldersEndAsCellByCell) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    // A new generator for each seed lets a failing folder be rebuilt from the seed in the message.
    const Scenario scenario = Generator(seed).Make();
    EXPECT_TRUE(SameOutcome(scenario)) << "seed " << seed;
  }
}

TEST(MergeWorkbooksDifferential, AnOldHostsFolderEndsAsCellByCell) {
  Scenario scenario;
  scenario.version = "11.0";
  // Row y is in two files, so a repeat crosses workbooks. Row w is in the .xlsx file alone, so the
  // outcomes differ if just one procedure takes that file on an old host.
  for (const auto& [name, rows] :
       std::vector<std::pair<std::string, host::Grid>>{{"a.xls", GridOf({{"h"}, {"x"}, {"y"}})},
                                                       {"b.xls", GridOf({{"h"}, {"y"}, {"z"}})},
                                                       {"c.xlsx", GridOf({{"h"}, {"w"}})}}) {
    File file;
    file.name = name;
    file.sheets = {{"S", rows}};
    scenario.files.push_back(std::move(file));
  }
  scenario.answers = {1};
  EXPECT_TRUE(SameOutcome(scenario));
}

}  // namespace
}  // namespace tallyweave::testing
