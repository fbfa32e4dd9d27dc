// 确 定: the print run, through the dialog on scripted forms and the
// embedded host's print log.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/print/print_bench.h"

namespace tallyweave::testing {
namespace {

using Lines = std::vector<std::string>;

// The folder D:\账目 of three workbooks, and the user's own never-saved
// workbook with Sheet1 and Sheet3 selected in its window.
void PutLedger(PrintBench& bench) {
  bench.Put(InFolder("1月.xls"), {"Sheet1", "Sheet2", "Sheet3"});
  bench.Put(InFolder("2月.xlsx"), {"Sheet3", "汇总"});
  bench.Put(InFolder("3月.xlsm"), {"汇总"});
  bench.NewActive({"Sheet1", "Sheet2", "Sheet3"}, {"Sheet1", "Sheet3"});
}

const std::vector<std::string> kChosen = {InFolder("3月.xlsm"), InFolder("1月.xls")};

// What the user sets in the dialog for one mode, before 确 定 or 预 览. The
// chosen range takes its files from the open-file dialog.
void ChooseMode(PrintBench& bench, print::BookRange range, print::Content content,
                const std::string& button) {
  if (range == print::BookRange::kChosenBooks) {
    bench.ChooseFiles(kChosen);
    bench.Showing([](User& u) { u.Click("选择工作薄"); });
  }
  bench.Showing([content, button](User& u) {
    if (content == print::Content::kWholeBook) u.Click("整个工作薄");
    if (content == print::Content::kSpecifiedSheets) {
      u.Click("指定工作表");
      u.Type("FirstSht", "2");
      u.Type("EndSht", "3");
    }
    u.Click(button);
  });
}

// The six modes. The folder is picked at the start of the folder range,
// since the active workbook was never saved.
TEST(PrintRun, EachModePrintsItsContentAfterItsConfirmation) {
  using print::BookRange;
  using print::Content;
  struct Case {
    BookRange range;
    Content content;
    std::string mode;                    // the mode text, as the user reads it
    std::vector<std::string> confirmed;  // the workbooks confirmed, in order
    Lines printed;
    std::uint64_t opens_without_link_updates;
    std::uint64_t visibility_changes;
  };
  const std::vector<Case> cases = {
      {BookRange::kAllBooks,
       Content::kWholeBook,
       "所有工作薄---整个工作薄  ",
       {"1月.xls", "2月.xlsx", "3月.xlsm"},
       {"print 1月.xls [Sheet1, Sheet2, Sheet3] copies=1 collate=yes",
        "print 2月.xlsx [Sheet3, 汇总] copies=1 collate=yes",
        "print 3月.xlsm [汇总] copies=1 collate=yes"},
       0,
       3},
      {BookRange::kAllBooks,
       Content::kSelectedSheets,
       "所有工作薄--选定工作表   ",
       {"1月.xls", "2月.xlsx"},
       {"print 1月.xls [Sheet1, Sheet3] copies=1 collate=yes",
        "print 2月.xlsx [Sheet3] copies=1 collate=yes"},
       3,
       6},
      {BookRange::kAllBooks,
       Content::kSpecifiedSheets,
       "所有工作薄---指定工作表  ",
       {"1月.xls", "2月.xlsx"},
       {"print 1月.xls [Sheet2, Sheet3] copies=1 collate=yes",
        "print 2月.xlsx [汇总] copies=1 collate=yes"},
       3,
       6},
      {BookRange::kChosenBooks,
       Content::kWholeBook,
       "指定工作薄---整个工作薄  ",
       {"3月.xlsm", "1月.xls"},
       {"print 3月.xlsm [汇总] copies=1 collate=yes",
        "print 1月.xls [Sheet1, Sheet2, Sheet3] copies=1 collate=yes"},
       0,
       2},
      {BookRange::kChosenBooks,
       Content::kSelectedSheets,
       "指定工作薄--选定工作表 ",
       {"1月.xls"},
       {"print 1月.xls [Sheet1, Sheet3] copies=1 collate=yes"},
       0,
       4},
      {BookRange::kChosenBooks,
       Content::kSpecifiedSheets,
       "指定工作薄--指定工作表 ",
       {"1月.xls"},
       {"print 1月.xls [Sheet2, Sheet3] copies=1 collate=yes"},
       0,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PrintBench bench;
    PutLedger(bench);
    ChooseMode(bench, c.range, c.content, "CommandButton2");
    if (c.range == BookRange::kAllBooks) bench.PickFolder(kFolder);
    for (const std::string& name : c.confirmed) bench.Confirm(name, c.mode);
    bench.Run();
    EXPECT_EQ(bench.printed(), c.printed);
    EXPECT_EQ(bench.OpenNames(), Lines{"Book1"}) << "every workbook opened is closed";
    EXPECT_EQ(bench.Calls("Workbooks.Open UpdateLinks=0"), c.opens_without_link_updates);
    EXPECT_EQ(bench.Calls("Application.SetVisible"), c.visibility_changes);
    EXPECT_TRUE(bench.host().visible());
    EXPECT_EQ(bench.dialog(), nullptr) << "the run unloads the dialog";
    EXPECT_EQ(bench.forms().log().back(), "unload 打印");
  }
}

TEST(PrintRun, TheConfirmationNamesTheModeAndTheWorkbook) {
  PrintBench bench;
  bench.Put(InFolder("1月.xls"), {"Sheet1"});
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.PickFolder(kFolder);
  bench.ui().ExpectMessageBox("正在打印：\r\n\r\n所有工作薄---整个工作薄  1月.xls",
                              "批量打印：1月.xls", 1, 1);
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Click("CommandButton2");
  });
  bench.Run();
  EXPECT_EQ(bench.printed(), Lines{"print 1月.xls [Sheet1] copies=1 collate=yes"});
}

TEST(PrintRun, CancelPassesOneWorkbookOverAndTheRunGoesOn) {
  PrintBench bench;
  PutLedger(bench);
  bench.PickFolder(kFolder);
  bench.Confirm("1月.xls", "所有工作薄---整个工作薄  ");
  bench.Confirm("2月.xlsx", "所有工作薄---整个工作薄  ", host::kAnswerCancel);
  bench.Confirm("3月.xlsm", "所有工作薄---整个工作薄  ");
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Type("份数", "3");
    u.Click("CommandButton2");
  });
  bench.Run();
  EXPECT_EQ(bench.printed(), (Lines{"print 1月.xls [Sheet1, Sheet2, Sheet3] copies=3 collate=yes",
                                    "print 3月.xlsm [汇总] copies=3 collate=yes"}));
  EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
  // Closed without saving, and without a question about it.
  EXPECT_EQ(bench.dialog(), nullptr);
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("份数"), "1");
    EXPECT_TRUE(u.Value("选定工作表"));
    u.Click("CommandButton3");
  });
  bench.Run();
}

// Copies and collation reach every print call, the whole workbook's and the
// sheet group's alike.
TEST(PrintRun, CopiesAndCollationGoToEveryPrint) {
  struct Case {
    std::string copies;
    bool collate;
    std::string suffix;
  };
  const std::vector<Case> cases = {
      {"2", true, " copies=2 collate=yes"},
      {"2", false, " copies=2 collate=no"},
      {" 12 ", true, " copies=12 collate=yes"},
      {"3.0", true, " copies=3 collate=yes"},
  };
  for (const Case& c : cases) {
    for (bool whole : {true, false}) {
      PrintBench bench;
      bench.Put(InFolder("1月.xls"), {"Sheet1", "Sheet3"});
      bench.NewActive({"Sheet1", "Sheet3"}, {"Sheet3"});
      bench.PickFolder(kFolder);
      bench.Confirm("1月.xls", whole ? "所有工作薄---整个工作薄  " : "所有工作薄--选定工作表   ");
      bench.Showing([&](User& u) {
        if (whole) u.Click("整个工作薄");
        u.Type("份数", c.copies);
        if (!c.collate) u.Click("逐份打印");
        u.Click("CommandButton2");
      });
      bench.Run();
      EXPECT_EQ(
          bench.printed(),
          Lines{(whole ? "print 1月.xls [Sheet1, Sheet3]" : "print 1月.xls [Sheet3]") + c.suffix})
          << "copies \"" << c.copies << "\"";
    }
  }
}

// Copies that are not a whole number of at least 1 would print nothing after
// every confirmation: they are refused before anything is asked or opened,
// with a beep, and the dialog comes back as it was with the focus in 份数.
TEST(PrintRun, CopiesThatCannotBePrintedBringTheDialogBack) {
  for (const std::string copies : {"", "0", "-1", "1.5", "abc", "2份", "40000"}) {
    SCOPED_TRACE("copies \"" + copies + "\"");
    PrintBench bench;
    PutLedger(bench);
    bench.Showing([&](User& u) {
      u.Click("整个工作薄");
      u.Type("份数", copies);
      u.Click("CommandButton2");
    });
    bench.Showing([&](User& u) {
      EXPECT_EQ(u.Focus(), "份数");
      EXPECT_EQ(u.Text("份数"), copies);
      EXPECT_TRUE(u.Value("整个工作薄"));
      u.Click("CommandButton3");
    });
    bench.Run();
    EXPECT_EQ(bench.Calls("Platform.Beep"), 1u);
    EXPECT_EQ(bench.Calls("Workbooks.Open"), 0u);
    EXPECT_EQ(bench.Calls("Application.PickFolder"), 0u);
    EXPECT_TRUE(bench.printed().empty());
  }
}

TEST(PrintRun, AnEmptyChoiceAsksForWorkbooksAndBringsTheDialogBack) {
  PrintBench bench;
  PutLedger(bench);
  bench.CancelFileChoice();
  bench.PleaseChooseBooks();
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) {
    u.Type("份数", "2");
    u.Click("CommandButton2");
  });
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Focus(), "被选择的工作薄");
    EXPECT_TRUE(u.Value("选择工作薄"));
    EXPECT_EQ(u.Text("份数"), "2");
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 0u);
  const Lines& log = bench.forms().log();
  const Lines tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (Lines{"click CommandButton2", "hide 打印", "focus 被选择的工作薄", "show 打印",
                         "click CommandButton3", "unload 打印"}));
}

// The chosen-file text is split at every ",": nothing is trimmed, and the
// empty pieces are opened too, and fail.
TEST(PrintRun, ChosenFilesAreOpenedInTheOrderOfTheText) {
  PrintBench bench;
  PutLedger(bench);
  bench.CancelFileChoice();
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Type("被选择的工作薄",
           InFolder("2月.xlsx") + ",," + InFolder("1月.xls") + ", " + InFolder("3月.xlsm") + ",");
    u.Click("CommandButton2");
  });
  bench.Confirm("2月.xlsx", "指定工作薄---整个工作薄  ");
  bench.Confirm("1月.xls", "指定工作薄---整个工作薄  ");
  bench.Run();
  EXPECT_EQ(bench.printed(),
            (Lines{"print 2月.xlsx [Sheet3, 汇总] copies=1 collate=yes",
                   "print 1月.xls [Sheet1, Sheet2, Sheet3] copies=1 collate=yes"}));
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 5u);
  EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
}

TEST(PrintRun, AFileThatCannotBeOpenedIsPassedOverWithoutAConfirmation) {
  for (bool whole : {true, false}) {
    PrintBench bench;
    bench.Put(InFolder("1月.xls"), {"Sheet1"});
    bench.PutDamaged(InFolder("2月.xls"));
    bench.Put(InFolder("3月.xls"), {"Sheet1"});
    bench.NewActive({"Sheet1"}, {"Sheet1"});
    bench.PickFolder(kFolder);
    const std::string mode = whole ? "所有工作薄---整个工作薄  " : "所有工作薄--选定工作表   ";
    bench.Confirm("1月.xls", mode).Confirm("3月.xls", mode);
    bench.Showing([&](User& u) {
      if (whole) u.Click("整个工作薄");
      u.Click("CommandButton2");
    });
    bench.Run();
    const std::string sheets = " [Sheet1] copies=1 collate=yes";
    EXPECT_EQ(bench.printed(), (Lines{"print 1月.xls" + sheets, "print 3月.xls" + sheets}));
    EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
  }
}

// The folder range takes every "*.xls*" file and nothing else.
TEST(PrintRun, TheFolderRangeTakesEveryWorkbookFileOfTheFolder) {
  PrintBench bench;
  for (const char* name : {"a.xls", "b.XLSX", "c.xlsm", "d.xlsb", "e.csv", "f.xlt"}) {
    bench.Put(InFolder(name), {"Sheet1"});
  }
  bench.Put(InFolder("子\\g.xls"), {"Sheet1"});
  bench.Put("D:\\别处\\h.xls", {"Sheet1"});
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.PickFolder(kFolder);
  const std::string mode = "所有工作薄---整个工作薄  ";
  for (const char* name : {"a.xls", "b.XLSX", "c.xlsm", "d.xlsb"}) bench.Confirm(name, mode, 2);
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Click("CommandButton2");
  });
  bench.Run();
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 4u);
}

TEST(PrintRun, ACancelledFolderPickerOrAnEmptyFolderClosesTheDialog) {
  for (bool cancel : {true, false}) {
    PrintBench bench;
    bench.Put("D:\\别处\\1.xls", {"Sheet1"});
    bench.NewActive({"Sheet1"}, {"Sheet1"});
    if (cancel) {
      bench.CancelFolderPicker();
    } else {
      bench.PickFolder(kFolder);
    }
    bench.Showing([](User& u) { u.Click("CommandButton2"); });
    bench.Run();
    EXPECT_EQ(bench.Calls("Workbooks.Open"), 0u);
    EXPECT_EQ(bench.dialog(), nullptr);
  }
}

// A saved active workbook gives its folder; it is one of the folder's files,
// and open already: it is printed as it is open, with what changed since it
// was saved, and left open.
TEST(PrintRun, TheActiveWorkbooksFolderIncludingTheOpenWorkbookItself) {
  PrintBench bench;
  bench.Put(InFolder("a.xls"), {"Sheet1", "Sheet2"});
  bench.Put(InFolder("b.xls"), {"Sheet1"});
  host::WorkbookPtr mine = bench.Open(InFolder("a.xls"));
  mine->Sheets()->Item(1)->SetName("改过的");
  const std::string mode = "所有工作薄---整个工作薄  ";
  bench.Confirm("a.xls", mode).Confirm("b.xls", mode);
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.Click("CommandButton2");
  });
  bench.Run();
  EXPECT_EQ(bench.printed(), (Lines{"print a.xls [改过的, Sheet2] copies=1 collate=yes",
                                    "print b.xls [Sheet1] copies=1 collate=yes"}));
  EXPECT_EQ(bench.OpenNames(), Lines{"a.xls"});
  EXPECT_TRUE(bench.host().changed(*mine)) << "its changes are kept, unsaved";
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 2u) << "a.xls by the test, b.xls by the run";
}

// A chosen path names an open workbook also when its letters differ in case,
// as the file system compares them.
TEST(PrintRun, AChosenPathOfAnOpenWorkbookInAnotherCase) {
  PrintBench bench;
  bench.Put("D:\\Books\\a.xls", {"Sheet1"});
  bench.Put("D:\\Books\\b.xls", {"Sheet1"});
  host::WorkbookPtr mine = bench.Open("D:\\Books\\a.xls");
  bench.Open("D:\\Books\\b.xls");  // active now
  bench.ChooseFiles({"d:\\books\\A.XLS"});
  bench.Confirm("a.xls", "指定工作薄--选定工作表 ");
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) { u.Click("CommandButton2"); });
  bench.Run();
  EXPECT_EQ(bench.printed(), Lines{"print a.xls [Sheet1] copies=1 collate=yes"});
  EXPECT_EQ(bench.OpenNames(), (Lines{"a.xls", "b.xls"}));
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 2u);
}

TEST(PrintRun, AnOpenWorkbookPrintedByItsSheetsStaysOpenToo) {
  PrintBench bench;
  bench.Put(InFolder("a.xls"), {"Sheet1", "Sheet2"});
  bench.Put(InFolder("b.xls"), {"Sheet2"});
  host::WorkbookPtr mine = bench.Open(InFolder("a.xls"));
  mine->SheetGroup({std::string("Sheet2")})->Select();
  const std::string mode = "所有工作薄--选定工作表   ";
  bench.Confirm("a.xls", mode).Confirm("b.xls", mode);
  bench.Showing([](User& u) { u.Click("CommandButton2"); });
  bench.Run();
  EXPECT_EQ(bench.printed(), (Lines{"print a.xls [Sheet2] copies=1 collate=yes",
                                    "print b.xls [Sheet2] copies=1 collate=yes"}));
  EXPECT_EQ(bench.OpenNames(), Lines{"a.xls"});
}

// Sheets selected in the active window, matched by name, exactly and
// case-sensitively; a workbook holding none of them is closed without a
// confirmation, and the host is visible afterwards.
TEST(PrintRun, SelectedSheetsAreMatchedByTheirExactNames) {
  PrintBench bench;
  bench.Put(InFolder("1.xls"), {"汇总", "其他", "Sheet1"});
  bench.Put(InFolder("2.xls"), {"sheet1", "其他"});
  bench.Put(InFolder("3.xls"), {"Sheet3"});
  bench.NewActive({"Sheet1", "Sheet2", "汇总"}, {"Sheet1", "汇总"});
  bench.PickFolder(kFolder);
  bench.Confirm("1.xls", "所有工作薄--选定工作表   ");
  bench.Showing([](User& u) { u.Click("CommandButton2"); });
  bench.Run();
  EXPECT_EQ(bench.printed(), Lines{"print 1.xls [汇总, Sheet1] copies=1 collate=yes"});
  EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
  EXPECT_TRUE(bench.host().visible());
}

// With no workbook open there is no window to take sheet names from: no
// workbook is printed in the selected-sheets content. The never-saved test
// fails too, and counts as never saved: the folder picker comes.
TEST(PrintRun, WithNoWorkbookOpenSelectedSheetsPrintNothing) {
  PrintBench bench;
  bench.Put(InFolder("1.xls"), {"Sheet1"});
  bench.PickFolder(kFolder);
  bench.Showing([](User& u) { u.Click("CommandButton2"); });
  bench.Run();
  EXPECT_TRUE(bench.printed().empty());
  EXPECT_EQ(bench.Calls("Workbooks.Open"), 1u);
  EXPECT_TRUE(bench.OpenNames().empty());
}

// Positions FirstSht to EndSht, converted as the host converts to a whole
// number (halves to the even neighbour), cut at the sheet count. Positions
// below 1 are passed over.
TEST(PrintRun, SpecifiedSheetsAreTheExistingPositionsOfTheRange) {
  struct Case {
    std::string first;
    std::string end;
    std::string sheets;  // empty: passed over without a confirmation
  };
  const std::vector<Case> cases = {
      {"2", "10", "[S2, S3, S4, S5]"},
      {"1", "1", "[S1]"},
      {"6", "10", ""},
      {"3", "1", ""},
      {"2.5", "3", "[S2, S3]"},
      {"3.5", "4", "[S4]"},
      {"2", "2.5", "[S2]"},
      {"", "2", ""},
      {"2", "", ""},
      {"二", "3", ""},
      {"0", "2", "[S1, S2]"},
      {"-3", "1", "[S1]"},
      {"-3", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from \"" + c.first + "\" to \"" + c.end + "\"");
    PrintBench bench;
    bench.Put(InFolder("1.xls"), {"S1", "S2", "S3", "S4", "S5"});
    bench.NewActive({"Sheet1"}, {"Sheet1"});
    bench.ChooseFiles({InFolder("1.xls")});
    if (!c.sheets.empty()) bench.Confirm("1.xls", "指定工作薄--指定工作表 ");
    bench.Showing([](User& u) { u.Click("选择工作薄"); });
    bench.Showing([&](User& u) {
      u.Click("指定工作表");
      u.Type("FirstSht", c.first);
      u.Type("EndSht", c.end);
      u.Click("CommandButton2");
    });
    bench.Run();
    EXPECT_EQ(bench.printed(), c.sheets.empty()
                                   ? Lines{}
                                   : Lines{"print 1.xls " + c.sheets + " copies=1 collate=yes"});
    EXPECT_EQ(bench.OpenNames(), Lines{"Book1"});
  }
}

}  // namespace
}  // namespace tallyweave::testing
