// 多薄合并 on small folders that each show one behaviour: where the merge
// workbook comes from, the prompts, which rows go in and where, the
// formatting, and the steps that fail and are passed over.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "tests/commands/merge/folder_fixture.h"
#include "tests/commands/merge/merge_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using embedded::Answer;
using host::CellError;
using host::Value;

// Runs the merge command on small hand-made folders and checks the merged sheets cell by cell. A
// test stores the files in a FolderBench, opens the workbook that is to be active last, queues the
// prompt answers and calls Merge, which runs the command and checks that the script is used up.
// MergedValues then reads the merge workbook as it stands open, while the store gives the file as
// last written; the two can differ, because merged rows are not saved.
const std::string kFolder = "/账目/";
const std::string kMergePath = "/账目/合并表.xlsx";

void Merge(FolderBench& bench) {
  commands::MergeWorkbooks(bench.app(), bench.platform());
  EXPECT_TRUE(bench.ui().Done()) << bench.ui().Report();
  EXPECT_TRUE(bench.host().screen_updating());
}

// The reference points into the bench's host, so it must not outlive the bench. The name has the
// .xlsx ending, so a test on an old host looks its merge workbook up itself.
const embedded::BookData& MergedBook(FolderBench& bench) {
  const auto merge = bench.OpenWorkbook("合并表.xlsx");
  if (!merge) throw std::runtime_error("合并表.xlsx is not open");
  return bench.host().data(*merge);
}

// Sheets count from 0 here, unlike Worksheets()->Item, and at() throws if the merge workbook has
// fewer.
host::Grid MergedValues(FolderBench& bench, int sheet = 0) {
  return Values(MergedBook(bench).sheets.at(static_cast<size_t>(sheet)));
}

// Two months with one title row; 二月 repeats a row of 一月 and one of its own.
void PutTwoMonths(FolderBench& bench) {
  // Of the five data rows three remain after a merge: 螺丝 200, 螺母 100 and 垫圈 500.
  bench.Put(kFolder + "一月.xlsx",
            {{"Sheet1", GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}})}});
  bench.Put(kFolder + "二月.xlsx",
            {{"Sheet1", GridOf({{"名称", "数量"}, {"螺母", 100}, {"垫圈", 500}, {"垫圈", 500}})}});
}

// --- Where M comes from ---------------------------------------------------------

TEST(MergeWorkbooksFolder, TheActiveWorkbooksCopyBecomesTheMergeWorkbookAndEveryFileIsMerged) {
  FolderBench bench;
  PutTwoMonths(bench);
  bench.OpenFile(kFolder + "一月.xlsx");
  bench.AnswerHeaderCount(1);
  Merge(bench);

  // The file written is the template's copy; the merged rows stay unsaved.
  ASSERT_TRUE(bench.store().Has(kMergePath));
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}}),
                         Values(bench.store().Get(kMergePath).sheets[0])));
  EXPECT_EQ(bench.OpenWorkbook("一月.xlsx"), nullptr) << "the template is closed";
  EXPECT_EQ(bench.OpenWorkbook("二月.xlsx"), nullptr) << "a source is closed after it";
  // The folder search gives 一月 before 二月; 合并表 is never merged into itself.
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}, {"垫圈", 500}}),
                         MergedValues(bench)));
  EXPECT_TRUE(bench.host().changed(*bench.OpenWorkbook("合并表.xlsx")));

  const auto& book = MergedBook(bench);
  // The map reaches one row and one column past the table, so it also shows that borders stop at
  // row 4 and column 2.
  EXPECT_EQ(BorderMap(book, book.sheets[0], 5, 3),
            (std::vector<std::string>{"xx.", "xx.", "xx.", "xx.", "..."}));
  // Row 1 is missing from the map because the header is not given the new height.
  EXPECT_EQ(RowHeights(book.sheets[0]), (std::map<int, double>{{2, 27}, {3, 27}, {4, 27}}));
}

TEST(MergeWorkbooksFolder, AChangedTemplateIsCopiedAsItStandsAndTheHostAsksToSaveIt) {
  FolderBench bench;
  PutTwoMonths(bench);
  const auto active = bench.OpenFile(kFolder + "一月.xlsx");
  active->Worksheets()->Item(1)->Cells(1, 1)->SetValue(Value("品名"));
  // 一月.xlsx holds an unsaved change when it is closed, so the host's own question has to be
  // scripted; No lets it close with 品名 surviving in the copy.
  bench.ui().ExpectMessageBox("是否保存对“一月.xlsx”的更改？", "保存", host::kYesNoCancel,
                              host::kAnswerNo);
  bench.AnswerHeaderCount(1);
  Merge(bench);
  // The header comes from the copy; the data rows from the file as saved.
  EXPECT_TRUE(GridsEqual(GridOf({{"品名", "数量"}, {"螺丝", 200}, {"螺母", 100}, {"垫圈", 500}}),
                         MergedValues(bench)));
}

TEST(MergeWorkbooksFolder, RunWithTheMergeWorkbookActiveEmptiesItAndMergesAgainWithoutACopy) {
  FolderBench bench;
  PutTwoMonths(bench);
  // 旧行 is in neither source, so its absence from the result shows that the sheet was emptied below
  // its header first.
  bench.store().Put(kMergePath, BookOf({{"Sheet1", GridOf({{"名称", "数量"}, {"旧行", 1}})}}));
  bench.OpenFile(kMergePath);
  bench.AnswerHeaderCount(1);
  Merge(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}, {"垫圈", 500}}),
                         MergedValues(bench)));
  // The stored file still has 旧行: it was not overwritten by a template's copy, nor was the result
  // saved.
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"旧行", 1}}),
                         Values(bench.store().Get(kMergePath).sheets[0])));
}

TEST(MergeWorkbooksFolder, WithoutASavedActiveWorkbookTheFolderPickerChoosesTheFolder) {
  struct Case {
    const char* what;
    bool never_saved_workbook;  // else none is open
    Answer picked;
    // False means that no header prompt is expected and no file is written.
    bool merged;
  };
  const std::vector<Case> cases = {
      {"never saved, picked", true, Answer::Folder("/账目"), true},
      {"none open, picked with its separator", false, Answer::Folder("/账目/"), true},
      {"never saved, cancelled", true, Answer::Cancelled(), false},
      {"none open, a folder without workbooks", false, Answer::Folder("/空/"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderBench bench;
    PutTwoMonths(bench);
    if (c.never_saved_workbook) bench.host().NewWorkbook();
    bench.ui().ExpectFolderPicker(c.picked);
    // Scripted just for the merging cases, since an unused answer would fail the Done check in
    // Merge.
    if (c.merged) bench.AnswerHeaderCount(1);
    Merge(bench);
    // The two months plus the merge workbook's copy make three; two means nothing was written.
    EXPECT_EQ(bench.store().files().size(), c.merged ? 3u : 2u);
    if (!c.merged) continue;
    // The first file found is the template, opened and closed again.
    EXPECT_EQ(bench.OpenWorkbook("一月.xlsx"), nullptr);
    EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}, {"垫圈", 500}}),
                           MergedValues(bench)));
  }
}

TEST(MergeWorkbooksFolder, AnOldHostMergesTheOldFormatsFilesIntoAnOldFormatName) {
  FolderBench bench("11.0");
  bench.Put(kFolder + "一月.xls", {{"Sheet1", GridOf({{"名称"}, {"a"}})}});
  bench.Put(kFolder + "二月.xls", {{"Sheet1", GridOf({{"名称"}, {"b"}})}});
  bench.OpenFile(kFolder + "一月.xls");
  bench.AnswerHeaderCount(1);
  Merge(bench);
  ASSERT_TRUE(bench.store().Has(kFolder + "合并表.xls"));
  const auto merge = bench.OpenWorkbook("合并表.xls");
  ASSERT_NE(merge, nullptr);
  EXPECT_TRUE(
      GridsEqual(GridOf({{"名称"}, {"a"}, {"b"}}), Values(bench.host().data(*merge).sheets[0])));
}

// --- Prompts -------------------------------------------------------------------

TEST(MergeWorkbooksPrompts, CancelLeavesTheMergeWorkbookAsTheTemplatesCopy) {
  for (int negatives : {0, 1, 2}) {
    SCOPED_TRACE(negatives);
    FolderBench bench;
    PutTwoMonths(bench);
    bench.OpenFile(kFolder + "一月.xlsx");
    // Runs negatives + 1 times: with negatives = 2 the answers are -1, -1 and Cancel, the first to
    // kHeaderPrompt and the others to the repeated prompt.
    for (int i = 0; i <= negatives; ++i) {
      const Answer answer = i < negatives ? Answer::Number(-1) : Answer::Cancelled();
      bench.ui().ExpectInputBox(i == 0 ? kHeaderPrompt : kRepeatedHeaderPrompt, kHeaderTitle,
                                Value(1), 1, answer);
    }
    Merge(bench);
    EXPECT_TRUE(
        GridsEqual(GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}}), MergedValues(bench)));
    // Unchanged since its save, so cancelling leaves no edit in the copy.
    EXPECT_FALSE(bench.host().changed(*bench.OpenWorkbook("合并表.xlsx")));
  }
}

// --- Rows ------------------------------------------------------------------------

// Without header rows the emptied merge sheet holds nothing: rows go in from
// row 1 over each source's own width, and no borders are drawn.
TEST(MergeWorkbooksRows, ZeroHeaderRowsMergesEveryRowFromRowOneOverTheSourcesWidth) {
  FolderBench bench;
  bench.Put(kFolder + "一月.xlsx", {{"Sheet1", GridOf({{"名称", "数量"}, {Value(), 5}})}});
  // With no header rows the second title row is data like any other and is dropped as a repeat, so
  // four rows become three. The empty first cells check that a row counts as used even when column
  // 1 is blank.
  bench.Put(kFolder + "二月.xlsx", {{"Sheet1", GridOf({{"名称", "数量"}, {Value(), 7}})}});
  bench.OpenFile(kFolder + "一月.xlsx");
  bench.ui()
      .ExpectInputBox(kHeaderPrompt, kHeaderTitle, Value(1), 1, Answer::Number(-1))
      .ExpectInputBox(kRepeatedHeaderPrompt, kHeaderTitle, Value(1), 1, Answer::Number(0));
  Merge(bench);
  EXPECT_TRUE(
      GridsEqual(GridOf({{"名称", "数量"}, {Value(), 5}, {Value(), 7}}), MergedValues(bench)));
  const auto& book = MergedBook(bench);
  EXPECT_EQ(BorderMap(book, book.sheets[0], 3, 2), (std::vector<std::string>{"..", "..", ".."}));
  EXPECT_EQ(RowHeights(book.sheets[0]), (std::map<int, double>{{1, 27}, {2, 27}, {3, 27}}));
}

TEST(MergeWorkbooksRows, RowsReadTheSameByTheirJoinedTextsAndKeepTheirTypes) {
  FolderBench bench;
  bench.Put(kFolder + "a.xlsx", {{"Sheet1", GridOf({{"h1", "h2", "h3"}, {"ab", "c", "x"}})}});
  // The merge sheet's header is three columns wide, so h4 and the cell "dropped" lie outside what
  // is compared and copied. Of the seven data rows four go in.
  bench.Put(kFolder + "b.xlsx", {{"Sheet1", GridOf({{"h1", "h2", "h3", "h4"},
                                                    {"a", "bc", "x"},         // reads as ab c x
                                                    {" ab", "c", "x "},       // spaces around
                                                    {"AB", "c", "x"},         // case differs
                                                    {"001", "2.50", "TRUE"},  // texts stay texts
                                                    {"#N/A", "110101199202021234", 1.5, "dropped"},
                                                    {CellError::kNA, "k", 1},  // error reads as ""
                                                    {"", "k", 1}})}});
  bench.OpenFile(kFolder + "a.xlsx");
  bench.AnswerHeaderCount(1);
  Merge(bench);
  // The text "#N/A" stays a text beside the real error, and the 18-digit text keeps digits that a
  // number would round off.
  EXPECT_TRUE(GridsEqual(GridOf({{"h1", "h2", "h3"},
                                 {"ab", "c", "x"},
                                 {"AB", "c", "x"},
                                 {"001", "2.50", "TRUE"},
                                 {"#N/A", "110101199202021234", 1.5},
                                 {CellError::kNA, "k", 1}}),
                         MergedValues(bench)));
}

TEST(MergeWorkbooksRows, SheetsArePairedByPositionAndMissingOrFailingOnesAddNothing) {
  FolderBench bench;
  bench.Put(kFolder + "1.xlsx", {{"甲", GridOf({{"h"}, {"a1"}})}, {"乙", GridOf({{"h"}, {"b1"}})}});
  bench.Put(kFolder + "2.xlsx", {{"X", GridOf({{"h"}, {"a2"}})}});  // fewer sheets
  // It lies between good files, so 4.xlsx shows that the merge goes on after a failed open.
  bench.PutDamaged(kFolder + "3.xlsx");
  bench.Put(kFolder + "4.xlsx", {{"Y", GridOf({{"h"}, {"a4"}})},
                                 {"Z", GridOf({{"h"}, {"b4"}})},
                                 {"extra", GridOf({{"h"}, {"c4"}})}});
  bench.OpenFile(kFolder + "1.xlsx");
  bench.AnswerHeaderCount(1);
  Merge(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}, {"a1"}, {"a2"}, {"a4"}}), MergedValues(bench, 0)));
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}, {"b1"}, {"b4"}}), MergedValues(bench, 1)));
  // The third sheet of 4.xlsx has no partner, and no sheet is added for it.
  EXPECT_EQ(MergedBook(bench).sheets.size(), 2u);
}

TEST(MergeWorkbooksRows, MoreHeaderRowsThanTheMergeSheetHasLeavesTheRowsBetweenEmpty) {
  FolderBench bench;
  bench.Put(kFolder + "1.xlsx", {{"Sheet1", GridOf({{"h"}})}});
  bench.Put(kFolder + "2.xlsx", {{"Sheet1", GridOf({{"h"}, {"x"}, {"y"}, {"z"}})}});
  bench.OpenFile(kFolder + "1.xlsx");
  // Three header rows are skipped in 2.xlsx as well, which leaves z alone, and it goes to row 4
  // because rows 1 to 3 are kept for the header.
  bench.AnswerHeaderCount(3);
  Merge(bench);
  EXPECT_TRUE(GridsEqual(GridOf({{"h"}, {Value()}, {Value()}, {"z"}}), MergedValues(bench)));
}

TEST(MergeWorkbooksRows, AWorkbookOpenBeforeIsReadAsItStandsAndStaysOpen) {
  FolderBench bench;
  PutTwoMonths(bench);
  // Opened first, so that 一月.xlsx is the active workbook and this one a mere source.
  const auto second = bench.OpenFile(kFolder + "二月.xlsx");
  // Turns the row 螺母 100 into 弹簧 100. The stored row would be dropped as a repeat of one in
  // 一月.xlsx, so 弹簧 in the result proves that the open workbook was read.
  second->Worksheets()->Item(1)->Cells(2, 1)->SetValue(Value("弹簧"));
  bench.OpenFile(kFolder + "一月.xlsx");
  bench.AnswerHeaderCount(1);
  Merge(bench);
  EXPECT_TRUE(GridsEqual(
      GridOf({{"名称", "数量"}, {"螺丝", 200}, {"螺母", 100}, {"弹簧", 100}, {"垫圈", 500}}),
      MergedValues(bench)));
  ASSERT_NE(bench.OpenWorkbook("二月.xlsx"), nullptr);
  // Still carrying its unsaved edit, so the merge did not save it on the way.
  EXPECT_TRUE(bench.host().changed(*second));
}

}  // namespace
}  // namespace tallyweave::testing
