// 预 览: the preview, the print run's twin, through the dialog on scripted
// forms and the embedded host's print log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/print/print_bench.h"

namespace tallyweave::testing {
namespace {

using Lines = std::vector<std::string>;

// The three files differ in their sheets so that each content matches differently: of the selected
// Sheet1 and Sheet3, the first file has both, the second only Sheet3 and the third neither. The
// active workbook is never saved, so a run over all workbooks has to ask for a folder.
void PutLedger(PrintBench& bench) {
  bench.Put(InFolder("1月.xls"), {"Sheet1", "Sheet2", "Sheet3"});
  bench.Put(InFolder("2月.xlsx"), {"Sheet3", "汇总"});
  bench.Put(InFolder("3月.xlsm"), {"汇总"});
  bench.NewActive({"Sheet1", "Sheet2", "Sheet3"}, {"Sheet1", "Sheet3"});
}

// The six modes: no confirmation, and the dialog back afterwards with
// everything as the user left it.
TEST(PrintPreview, EachModePreviewsItsContentAndBringsTheDialogBack) {
  using print::BookRange;
  using print::Content;
  struct Case {
    BookRange range;
    Content content;
    Lines previewed;
    // Counts opened files, not previews: 3月.xlsm is opened in the all-books sheet modes although
    // it has nothing to preview, hence 3 beside two preview lines.
    std::uint64_t opens_without_link_updates;
  };
  // Positions 2 to 3 give Sheet2 and Sheet3 in the first file, only 汇总 in the second, which ends
  // at 2, and nothing in the third. Chosen books come in the order they were chosen, so 3月.xlsm
  // precedes 1月.xls. Only whole-workbook lines carry the copies and collate settings.
  const std::vector<Case> cases = {
      {BookRange::kAllBooks,
       Content::kWholeBook,
       {"preview 1月.xls [Sheet1, Sheet2, Sheet3] copies=2 collate=no",
        "preview 2月.xlsx [Sheet3, 汇总] copies=2 collate=no",
        "preview 3月.xlsm [汇总] copies=2 collate=no"},
       0},
      {BookRange::kAllBooks,
       Content::kSelectedSheets,
       {"preview 1月.xls [Sheet1, Sheet3]", "preview 2月.xlsx [Sheet3]"},
       3},
      {BookRange::kAllBooks,
       Content::kSpecifiedSheets,
       {"preview 1月.xls [Sheet2, Sheet3]", "preview 2月.xlsx [汇总]"},
       3},
      {BookRange::kChosenBooks,
       Content::kWholeBook,
       {"preview 3月.xlsm [汇总] copies=2 collate=no",
        "preview 1月.xls [Sheet1, Sheet2, Sheet3] copies=2 collate=no"},
       0},
      {BookRange::kChosenBooks, Content::kSelectedSheets, {"preview 1月.xls [Sheet1, Sheet3]"}, 0},
      {BookRange::kChosenBooks, Content::kSpecifiedSheets, {"preview 1月.xls [Sheet2, Sheet3]"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(print::ModeText(c.range, c.content)));
    PrintBench bench;
    PutLedger(bench);
    const bool chosen = c.range == BookRange::kChosenBooks;
    if (chosen) {
      bench.ChooseFiles({InFolder("3月.xlsm"), InFolder("1月.xls")});
      // Choosing files hides the dialog and shows it again, so these cases need one showing more
      // than the all-books cases.
      bench.Showing([](User& u) { u.Click("选择工作薄"); });
    } else {
      // 所有工作薄 is selected from the start and is not clicked, so the picker comes only when the
      // preview starts.
      bench.PickFolder(kFolder);
    }
    bench.Showing([&](User& u) {
      // 选定工作表 is the start value, so that content needs no click.
      if (c.content == Content::kWholeBook) u.Click("整个工作薄");
      if (c.content == Content::kSpecifiedSheets) {
        // The click must come before the typing, because selecting this option fills both boxes
        // with 1.
        u.Click("指定工作表");
        u.Type("FirstSht", "2");
        u.Type("EndSht", "3");
      }
      u.Type("份数", "2");
      // The box starts ticked, so one click turns collating off.
      u.Click("逐份打印");
      u.Click("CommandButton1");
    });
    bench.Showing([&](User& u) {
      EXPECT_EQ(u.Value("所有工作薄"), !chosen);
      EXPECT_EQ(u.Value("整个工作薄"), c.content == Content::kWholeBook);
      EXPECT_EQ(u.Value("指定工作表"), c.content == Content::kSpecifiedSheets);
      EXPECT_EQ(u.Text("FirstSht"), c.content == Content::kSpecifiedSheets ? "2" : "");
      EXPECT_EQ(u.Text("份数"), "2");
      EXPECT_FALSE(u.Value("逐份打印"));
      // The folder is kept with its closing separator; chosen books carry full paths and leave it
      // empty.
      EXPECT_EQ(bench.dialog()->BookPath(), chosen ? "" : "D:\\账目\\");
      EXPECT_TRUE(bench.dialog()->ShtList().empty());
      EXPECT_TRUE(bench.dialog()->SpecialShtList().empty());
      EXPECT_EQ(bench.dialog()->CurBook(), nullptr);
      u.Click("CommandButton3");
    });
    bench.Run();
    EXPECT_EQ(bench.printed(), c.previewed);
    // Book1 is the never-saved workbook from PutLedger; the files opened for the preview are
    // closed again.
    EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
    EXPECT_EQ(bench.Calls("Workbooks.Open UpdateLinks=0"), c.opens_without_link_updates);
    // Only made visible, once for every workbook opened.
    EXPECT_EQ(bench.Calls("Application.SetVisible"), chosen ? 2u : 3u);
    EXPECT_EQ(bench.Calls("Platform.MessageBox"), 0u);
  }
}

// The folder a preview resolved stays for the print run of the same showing.
TEST(PrintPreview, ThenPrintUsesTheSameFolderWithoutAskingAgain) {
  PrintBench bench;
  PutLedger(bench);
  bench.PickFolder(kFolder);
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Click("CommandButton1");
  });
  bench.Showing([](User& u) { u.Click("CommandButton2"); });
  // The two spaces at the end count, since Confirm joins this text directly to the file name.
  const std::string mode = "所有工作薄---整个工作薄  ";
  bench.Confirm("1月.xls", mode).Confirm("2月.xlsx", mode).Confirm("3月.xlsm", mode);
  bench.Run();
  EXPECT_EQ(bench.Calls("Application.PickFolder"), 1u);
  // Three previews come first, at indexes 0 to 2, so index 3 is the first printed workbook.
  EXPECT_EQ(bench.printed().size(), 6u);
  EXPECT_EQ(bench.printed()[3], "print 1月.xls [Sheet1, Sheet2, Sheet3] copies=1 collate=yes");
  EXPECT_EQ(bench.dialog(), nullptr);
}

// Copies that are not a number: the host refuses the whole-workbook preview,
// which passes them; the sheet-group preview does not use them.
TEST(PrintPreview, CopiesThatAreNoNumberStopOnlyTheWholeWorkbookPreviews) {
  // The second round keeps 选定工作表, whose previews succeed with the same empty copies text.
  for (bool whole : {true, false}) {
    PrintBench bench;
    PutLedger(bench);
    bench.PickFolder(kFolder);
    bench.Showing([&](User& u) {
      if (whole) u.Click("整个工作薄");
      u.Type("份数", "");
      u.Click("CommandButton1");
    });
    bench.Showing([](User& u) { u.Click("CommandButton3"); });
    bench.Run();
    EXPECT_EQ(
        bench.printed(),
        whole ? Lines{} : (Lines{"preview 1月.xls [Sheet1, Sheet3]", "preview 2月.xlsx [Sheet3]"}));
    // All three files are opened in both rounds, so a refused preview does not end the run, and
    // each file is closed again.
    EXPECT_EQ(bench.Calls("Workbooks.Open"), 3u);
    EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
    EXPECT_EQ(bench.Calls("Platform.Beep"), 0u);
  }
}

// The start content looks for the selected Sheet1, while the file holds only 其他.
TEST(PrintPreview, AWorkbookWithoutAMatchingSheetIsOpenedAndClosedWithoutAPreview) {
  PrintBench bench;
  bench.Put(InFolder("1.xls"), {"其他"});
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.PickFolder(kFolder);
  bench.Showing([](User& u) { u.Click("CommandButton1"); });
  bench.Showing([](User& u) { u.Click("CommandButton3"); });
  bench.Run();
  EXPECT_TRUE(bench.printed().empty());
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 1u);
  EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
}

// Three showings are needed: one for the cancelled choice, one for the preview that finds the box
// empty, and one after the message, with the focus on the box to be filled.
TEST(PrintPreview, AnEmptyChoiceAsksForWorkbooksAndBringsTheDialogBack) {
  PrintBench bench;
  PutLedger(bench);
  bench.CancelFileChoice();
  bench.PleaseChooseBooks();
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) { u.Click("CommandButton1"); });
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Focus(), "被选择的工作薄");
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 0u);
}

// The typed 5 is still there because the dialog was only hidden; it is unloaded by the final
// cancel.
TEST(PrintPreview, ACancelledFolderPickerBringsTheDialogBackAtOnce) {
  PrintBench bench;
  PutLedger(bench);
  bench.CancelFolderPicker();
  bench.Showing([](User& u) {
    u.Type("份数", "5");
    u.Click("CommandButton1");
  });
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("份数"), "5");
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 0u);
  EXPECT_EQ(bench.dialog(), nullptr);
}

// The mends hold for the preview too: positions below 1 are passed over, and
// a workbook open already is previewed as it is and left open.
TEST(PrintPreview, PositionsBelowOneAndOpenWorkbooks) {
  // The active a.xls is a saved file, so its folder is used and no picker is queued. Positions 0
  // to 2 give S1 and S2 in a.xls and S1 in b.xls, which has a single sheet.
  PrintBench bench;
  bench.Put(InFolder("a.xls"), {"S1", "S2", "S3"});
  bench.Put(InFolder("b.xls"), {"S1"});
  bench.Open(InFolder("a.xls"));
  bench.Showing([](User& u) {
    u.Click("指定工作表");
    u.Type("FirstSht", "0");
    u.Type("EndSht", "2");
    u.Click("CommandButton1");
  });
  bench.Showing([](User& u) { u.Click("CommandButton3"); });
  bench.Run();
  EXPECT_EQ(bench.printed(), (Lines{"preview a.xls [S1, S2]", "preview b.xls [S1]"}));
  // b.xls was opened by the preview and is closed; a.xls was open before it and stays.
  EXPECT_EQ(bench.OpenNames(), Lines{"a.xls"});
}

}  // namespace
}  // namespace tallyweave::testing
