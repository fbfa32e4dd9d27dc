// 多薄汇总 on small folders in memory: where the summary comes from, which
// numbers reach it and how they add, what the command leaves open and
// written, and the steps it passes over when the host refuses them.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Value;

constexpr const char* kFolder = "/账目";
constexpr const char* kSummaryPath = "/账目/汇总表.xlsx";

// A memory store in which some files fail to open, as a damaged file does.
class FolderStore : public embedded::MemoryStore {
 public:
  // Fails for the listed paths only. A damaged file stays in the store, so the search can still
  // name it and the command has to get past the failed open.
  embedded::BookData Load(const std::string& path) override {
    if (damaged.count(path) != 0) {
      throw host::HostError(host::ErrorKind::kFile, "“" + path + "”已损坏");
    }
    return MemoryStore::Load(path);
  }
  // Full paths, compared exactly with the path that is being loaded.
  std::set<std::string> damaged;
};

// One host over a store and a scripted user of its own, so tests share nothing. A test puts files,
// opens or creates the active workbook, scripts the answers it expects to be asked for, calls Run,
// and then looks at the open workbooks and the store.
class SumBench {
 public:
  explicit SumBench(std::string version = "16.0")
      : host_(embedded::EmbeddedOptions{store_, ui_, std::move(version)}),
        app_(host_.application()) {
    // The flag only ever goes from true to false: a single yield with screen updating on fails the
    // run, even if it is off again at later yields. A run without yields leaves it true.
    host_.SetYieldHook([this] { screen_off_at_yields_ &= !host_.screen_updating(); });
  }

  void Put(const std::string& path, const std::vector<SheetSetup>& sheets) {
    store_->Put(path, BookOf(sheets));
  }
  host::WorkbookPtr OpenFile(const std::string& path) { return app_->Workbooks()->Open(path); }
  // Looks among the workbooks already open and returns null when none has the name; OpenFile is
  // the one that loads from a path.
  host::WorkbookPtr Open(const std::string& name) {
    const auto books = app_->Workbooks();
    for (int i = 1; i <= books->Count(); ++i) {
      if (books->Item(i)->Name() == name) return books->Item(i);
    }
    return nullptr;
  }
  std::vector<std::string> OpenNames() {
    std::vector<std::string> names;
    const auto books = app_->Workbooks();
    for (int i = 1; i <= books->Count(); ++i) names.push_back(books->Item(i)->Name());
    return names;
  }
  // The workbook must be open, since the result of Open is dereferenced unchecked. The values are
  // those held in the host, which can differ from the file in the store. Sheets count from 1 here
  // and from 0 in the data.
  host::Grid SheetValues(const std::string& book, int sheet) {
    return Values(host_.data(*Open(book)).sheets[static_cast<size_t>(sheet - 1)]);
  }

  // Counts are reset first, so a test's own opening of files is not part of the numbers it checks
  // afterwards. The checks below hold for every test, whatever it sums.
  void Run() {
    host_.calls().Reset();
    commands::SumBooksCells(*app_, host_.platform());
    EXPECT_TRUE(ui_->Done()) << ui_->Report();
    EXPECT_TRUE(host_.screen_updating());
    EXPECT_TRUE(screen_off_at_yields_) << "screen updating was on while summing";
  }

  embedded::EmbeddedHost& host() { return host_; }
  embedded::ScriptedUi& ui() { return *ui_; }
  FolderStore& store() { return *store_; }

 private:
  // The interface and the store stand before host_ because members are initialized in this order
  // and host_ is built from both.
  std::shared_ptr<embedded::ScriptedUi> ui_ = std::make_shared<embedded::ScriptedUi>();
  std::shared_ptr<FolderStore> store_ = std::make_shared<FolderStore>();
  embedded::EmbeddedHost host_;
  std::shared_ptr<host::Application> app_;
  bool screen_off_at_yields_ = true;
};

const Value kEmpty;

// A two by two sheet whose only number is at row 2, column 2, so a test needs to follow just one
// sum.
host::Grid Month(double amount) { return GridOf({{"项目", "金额"}, {"房租", amount}}); }

// --- Where the summary comes from ---------------------------------------------

TEST(SumBooksStart, WithoutAFolderOrAWorkbookNothingChanges) {
  struct Case {
    const char* what;
    Answer folder;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"picker cancelled", Answer::Cancelled(), {"/账目/一月.xlsx"}},
      {"no workbook in the folder", Answer::Folder(kFolder), {"/其他/一月.xlsx"}},
      {"only a summary in the folder", Answer::Folder("/账目/"), {kSummaryPath}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SumBench bench;
    for (const auto& file : c.files) bench.Put(file, {{"Sheet1", Month(1)}});
    const auto before = bench.store().files();
    // The active workbook is new and has no folder yet, which is why the command asks for one.
    bench.host().NewWorkbook();
    bench.ui().ExpectFolderPicker(c.folder);
    bench.Run();
    EXPECT_EQ(bench.OpenNames(), std::vector<std::string>{"Book1"});
    EXPECT_EQ(bench.store().files().size(), before.size());
    EXPECT_EQ(bench.host().calls().Of("Workbooks.Open"), 0u);
  }
}

TEST(SumBooksStart, APickedFolderSumsEveryWorkbookIntoACopyOfItsFirst) {
  SumBench bench;
  for (const char* path : {"/账目/一月.xlsx", "/账目/三月.xlsx", "/账目/二月.xlsx"}) {
    bench.Put(path, {{"Sheet1", Month(10)}});
  }
  // Holds a readable workbook with 100 in it, so taking in a file of the wrong extension would
  // show as 130 instead of 30.
  bench.Put("/账目/说明.txt", {{"Sheet1", Month(100)}});
  const auto sources = bench.store().files();
  const auto book1 = bench.host().NewWorkbook();
  bench.ui().ExpectFolderPicker(Answer::Folder(kFolder));
  bench.Run();

  // The template is the first name the search gives; its own file adds back.
  EXPECT_EQ(bench.OpenNames(), (std::vector<std::string>{"Book1", "汇总表.xlsx"}));
  EXPECT_TRUE(
      GridsEqual(GridOf({{"项目", "金额"}, {"房租", 30}}), bench.SheetValues("汇总表.xlsx", 1)));
  // The copy on disk is the template as it was; the sums are only open.
  EXPECT_TRUE(BooksEqual(sources.at("/账目/一月.xlsx"), bench.store().Get(kSummaryPath)));
  EXPECT_TRUE(bench.host().changed(*bench.Open("汇总表.xlsx")));
  for (const auto& [path, book] : sources) {
    EXPECT_TRUE(BooksEqual(book, bench.store().Get(path))) << path;
  }
  EXPECT_FALSE(bench.host().changed(*book1));
}

TEST(SumBooksStart, ASummaryLeftByAnEarlierRunIsNeverTheTemplate) {
  SumBench bench;
  // The search gives 汇总表 first, before the months.
  bench.Put(kSummaryPath, {{"旧", GridOf({{"旧表", 999}})}});
  bench.Put("/账目/账1.xlsx", {{"Sheet1", Month(4)}});
  bench.Put("/账目/账2.xlsx", {{"Sheet1", Month(5)}});
  bench.host().NewWorkbook();
  bench.ui().ExpectFolderPicker(Answer::Folder(kFolder));
  bench.Run();
  // 4 + 5 = 9: the old summary's 999 takes no part, neither as template nor as source.
  EXPECT_TRUE(
      GridsEqual(GridOf({{"项目", "金额"}, {"房租", 9}}), bench.SheetValues("汇总表.xlsx", 1)));
  // The old file held a sheet named 旧; finding Sheet1 shows that the copy of the template has
  // replaced it on disk.
  EXPECT_EQ(SheetNames(bench.store().Get(kSummaryPath)), std::vector<std::string>{"Sheet1"});
}

TEST(SumBooksStart, ASavedActiveWorkbookIsCopiedWithItsChangesAndSummedAsOnDisk) {
  struct Case {
    int button;
    double on_disk_after;  // the template's file after the save question
    double sum;
  };
  // Yes saves 50 first, so the sum reads it; No keeps the file's 1.
  for (const Case& c : {Case{host::kAnswerYes, 50, 52}, Case{host::kAnswerNo, 1, 3}}) {
    SCOPED_TRACE(c.button);
    SumBench bench;
    bench.Put("/账目/一月.xlsx", {{"Sheet1", Month(1)}});
    bench.Put("/账目/二月.xlsx", {{"Sheet1", Month(2)}});
    const auto active = bench.OpenFile("/账目/一月.xlsx");
    // Changed in the open workbook only; the file still holds 1 until the save question is
    // answered.
    active->Worksheets()->Item(1)->RangeAt("A1:B2")->SetValue(
        GridOf({{"改过的项目", "金额"}, {"房租", 50}}));
    bench.ui().ExpectMessageBox("是否保存对“一月.xlsx”的更改？", "保存", host::kYesNoCancel,
                                c.button);
    bench.Run();
    EXPECT_EQ(bench.OpenNames(), std::vector<std::string>{"汇总表.xlsx"});
    // The changed label arrives with either answer, because the copy is taken from the open
    // workbook. The number comes from the file: 50 + 2 = 52 after Yes, 1 + 2 = 3 after No.
    EXPECT_TRUE(GridsEqual(GridOf({{"改过的项目", "金额"}, {"房租", c.sum}}),
                           bench.SheetValues("汇总表.xlsx", 1)));
    EXPECT_EQ(CellValue(bench.store().Get("/账目/一月.xlsx").sheets[0], 2, 2),
              Value(c.on_disk_after));
  }
}

TEST(SumBooksStart, TheActiveSummaryIsRebuiltFromTheOtherWorkbooksWithoutACopy) {
  SumBench bench;
  bench.Put(kSummaryPath, {{"Sheet1", Month(777)}});
  bench.Put("/账目/一月.xlsx", {{"Sheet1", Month(1)}});
  bench.Put("/账目/二月.xlsx", {{"Sheet1", Month(2)}});
  bench.OpenFile(kSummaryPath);
  bench.Run();
  EXPECT_EQ(bench.OpenNames(), std::vector<std::string>{"汇总表.xlsx"});
  // The summary's own 777 is emptied and, as its file is no source, does not come back: 1 + 2 = 3.
  EXPECT_TRUE(
      GridsEqual(GridOf({{"项目", "金额"}, {"房租", 3}}), bench.SheetValues("汇总表.xlsx", 1)));
  EXPECT_EQ(bench.host().calls().Of("Workbook.SaveCopyAs"), 0u);
  // The file keeps 777, since the new sums are left unsaved in the open workbook.
  EXPECT_EQ(CellValue(bench.store().Get(kSummaryPath).sheets[0], 2, 2), Value(777));
}

TEST(SumBooksStart, TheVersionChoosesTheSummaryFileButNotTheSearchedPattern) {
  struct Case {
    const char* version;
    const char* summary;
    double sum;  // .xls and .xlsx sources alike are summed
  };
  // Both versions must reach 1 + 2 = 3 from one .xls and one .xlsx source; only the extension of
  // the summary differs.
  for (const Case& c : {Case{"16.0", "汇总表.xlsx", 3}, Case{"11.0", "汇总表.xls", 3}}) {
    SCOPED_TRACE(c.version);
    SumBench bench(c.version);
    bench.Put("/账目/一月.xls", {{"Sheet1", Month(1)}});
    bench.Put("/账目/二月.xlsx", {{"Sheet1", Month(2)}});
    bench.host().NewWorkbook();
    bench.ui().ExpectFolderPicker(Answer::Folder(kFolder));
    bench.Run();
    EXPECT_TRUE(bench.store().Has(std::string("/账目/") + c.summary));
    EXPECT_TRUE(
        GridsEqual(GridOf({{"项目", "金额"}, {"房租", c.sum}}), bench.SheetValues(c.summary, 1)));
  }
}

// --- What is summed, and how ----------------------------------------------------

// `summary` stands in the template, and so in its file, which is summed too:
// a number there is emptied and then adds back.
TEST(SumBooksAdding, EachSummaryCellAddsTheSourcesNumbersByTheAdditionRule) {
  // The template's file is a source as well, but only real numbers add from a source. So 5 comes
  // back once, 0 + 5 + 10 = 15, while true and " 2.5 " count just as the starting value: -1 + 10 =
  // 9 and 2.5 + 10 = 12.5.
  struct Case {
    const char* what;
    Value summary;
    Value source;
    Value expected;
  };
  const std::vector<Case> cases = {
      {"number emptied, then summed", 5, 10, 15},
      {"empty cell counts as 0", kEmpty, 10, 10},
      {"text that reads as a number", " 2.5 ", 10, 12.5},
      {"truth value true is -1", true, 10, 9},
      {"truth value false is 0", false, 10, 10},
      {"label keeps its value", "合计", 10, "合计"},
      {"error value keeps its value", CellError::kNA, 10, CellError::kNA},
      {"text number in a source adds nothing", kEmpty, "10", kEmpty},
      {"truth value in a source adds nothing", kEmpty, true, kEmpty},
      {"date in a source adds its serial", kEmpty, host::Date{45000}, 45000},
      {"currency in a source adds its amount", kEmpty, host::Currency{2.5}, 2.5},
      {"text that looks like a number stays a text", "007", "x", "007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SumBench bench;
    // The labels on both sides keep the used range three columns wide, so the cell under test
    // stays at column 2 even when it is empty.
    bench.Put("/账目/一月.xlsx", {{"Sheet1", GridOf({{"列", c.summary, "尾"}})}});
    bench.Put("/账目/二月.xlsx", {{"Sheet1", GridOf({{"列", c.source, "尾"}})}});
    bench.OpenFile("/账目/一月.xlsx");
    bench.Run();
    const host::Grid summed = bench.SheetValues("汇总表.xlsx", 1);
    EXPECT_EQ(summed(1, 2), c.expected);
  }
}

TEST(SumBooksAdding, CellsMatchByTheirPlaceInsideEachUsedRange) {
  SumBench bench;
  // The summary's grid is three rows by two columns, and that size decides which cells of the
  // other workbooks count.
  bench.Put("/账目/一月.xlsx", {{"Sheet1", GridOf({{"项目", "金额"}, {"房租", 1}, {"水电", 2}})}});
  // One row lower: its numbers land one row higher than on its sheet.
  bench.Put("/账目/二月.xlsx", {{"Sheet1", GridOf({{"项目", "金额"}, {"房租", 10}}), 2, 1}});
  // A wider and taller grid: what lies beyond the summary's grid is dropped.
  bench.Put("/账目/三月.xlsx",
            {{"Sheet1", GridOf({{"行", 100, 5}, {"行", 100, 5}, {"行", 100, 5}, {"行", 100, 5}})}});
  bench.OpenFile("/账目/一月.xlsx");
  bench.Run();
  // 房租 gets 1 + 10 + 100 = 111 and 水电 gets 2 + 100 = 102. The 100 that falls on the heading 金额 is
  // lost, as a label takes no sum.
  EXPECT_TRUE(GridsEqual(GridOf({{"项目", "金额"}, {"房租", 111}, {"水电", 102}}),
                         bench.SheetValues("汇总表.xlsx", 1)));
}

TEST(SumBooksAdding, SheetsMatchByPositionAndEachWorkbookOpensOnce) {
  SumBench bench;
  const auto three = [](double a, double b, double c) {
    return std::vector<SheetSetup>{
        {"甲", GridOf({{"x", a}})}, {"乙", GridOf({{"y", b}})}, {"丙", GridOf({{"z", c}})}};
  };
  bench.Put("/账目/一月.xlsx", three(1, 2, 3));
  bench.Put("/账目/二月.xlsx", three(10, 20, 30));
  // Fewer sheets, named otherwise: its one sheet adds to the first position.
  bench.Put("/账目/三月.xlsx", {{"别名", GridOf({{"x", 100}})}});
  // The file put below still appears in the search, so its open is tried, counted and passed over;
  // none of its 1000s may reach a sum.
  bench.store().damaged.insert("/账目/四月.xlsx");
  bench.Put("/账目/四月.xlsx", three(1000, 1000, 1000));
  bench.OpenFile("/账目/一月.xlsx");
  bench.Run();
  EXPECT_TRUE(GridsEqual(GridOf({{"x", 111}}), bench.SheetValues("汇总表.xlsx", 1)));
  EXPECT_TRUE(GridsEqual(GridOf({{"y", 22}}), bench.SheetValues("汇总表.xlsx", 2)));
  EXPECT_TRUE(GridsEqual(GridOf({{"z", 33}}), bench.SheetValues("汇总表.xlsx", 3)));
  // The copy, then each of the four names the search gives once (not once
  // per sheet position), the summary's own name passed over.
  EXPECT_EQ(bench.host().calls().Of("Workbooks.Open"), 5u);
  // One yield for each name found: the four months and the summary itself, which is not opened
  // again.
  EXPECT_EQ(bench.host().calls().Of("Platform.Yield"), 5u);
  EXPECT_EQ(bench.OpenNames(), std::vector<std::string>{"汇总表.xlsx"});
}

TEST(SumBooksAdding, AOneCellSheetIsSummedAsAOneByOneGrid) {
  SumBench bench;
  bench.Put("/账目/一月.xlsx", {{"数", GridOf({{4}})}, {"空", host::Grid()}});
  bench.Put("/账目/二月.xlsx", {{"数", GridOf({{6}})}, {"空", GridOf({{7, 8}})}});
  bench.OpenFile("/账目/一月.xlsx");
  bench.Run();
  EXPECT_TRUE(GridsEqual(GridOf({{10}}), bench.SheetValues("汇总表.xlsx", 1)));
  // The empty sheet still gives a grid of one cell, which takes the 7; the 8 lies in column 2,
  // outside it.
  EXPECT_TRUE(GridsEqual(GridOf({{7}}), bench.SheetValues("汇总表.xlsx", 2)));
}

TEST(SumBooksAdding, NumbersAtTheEdgeOfTheUsedRangeStillGetTheirSums) {
  // Once the 1 is emptied, only the title in the first cell is left, and a used range taken then
  // could shrink to that cell. The sum 1 + 2 = 3 must still land at row 2, column 2.
  SumBench bench;
  // Nothing but numbers in the last row and column.
  bench.Put("/账目/一月.xlsx", {{"Sheet1", GridOf({{"标题", kEmpty}, {kEmpty, 1}})}});
  bench.Put("/账目/二月.xlsx", {{"Sheet1", GridOf({{"标题", kEmpty}, {kEmpty, 2}})}});
  bench.OpenFile("/账目/一月.xlsx");
  bench.Run();
  EXPECT_TRUE(
      GridsEqual(GridOf({{"标题", kEmpty}, {kEmpty, 3}}), bench.SheetValues("汇总表.xlsx", 1)));
}

// --- The user's workbooks --------------------------------------------------------

TEST(SumBooksOpenWorkbooks, AWorkbookOpenBeforeIsSummedAsOpenAndStaysOpenWithItsChanges) {
  SumBench bench;
  bench.Put("/账目/一月.xlsx", {{"Sheet1", Month(1)}});
  bench.Put("/账目/二月.xlsx", {{"Sheet1", Month(2)}});
  const auto users = bench.OpenFile("/账目/二月.xlsx");
  // Not saved, so the open workbook has 20 and its file 2; the expected 21 is 1 + 20.
  users->Worksheets()->Item(1)->Cells(2, 2)->SetValue(Value(20));
  // Makes a new workbook the active one, so 二月 is an open source here and not the template.
  bench.host().NewWorkbook();
  bench.ui().ExpectFolderPicker(Answer::Folder(kFolder));
  bench.Run();
  EXPECT_TRUE(
      GridsEqual(GridOf({{"项目", "金额"}, {"房租", 21}}), bench.SheetValues("汇总表.xlsx", 1)));
  EXPECT_EQ(bench.OpenNames(), (std::vector<std::string>{"二月.xlsx", "Book1", "汇总表.xlsx"}));
  // Still marked as changed: the run has neither saved nor dropped the user's edit.
  EXPECT_TRUE(bench.host().changed(*users));
}

}  // namespace
}  // namespace tallyweave::testing
