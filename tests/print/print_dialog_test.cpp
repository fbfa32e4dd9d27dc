// The dialog 打印: its start values, its small handlers and its lifetime,
// through the dialog's code on scripted forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "addin/command_table.h"
#include "tests/print/print_bench.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::testing {
namespace {

// What the user finds at a first showing, and after every unload.
void ExpectStartValues(User& u) {
  EXPECT_TRUE(u.Value("所有工作薄"));
  EXPECT_FALSE(u.Value("选择工作薄"));
  EXPECT_FALSE(u.Value("整个工作薄"));
  EXPECT_TRUE(u.Value("选定工作表"));
  EXPECT_FALSE(u.Value("指定工作表"));
  EXPECT_EQ(u.Text("份数"), "1");
  EXPECT_TRUE(u.Value("逐份打印"));
  EXPECT_EQ(u.Text("被选择的工作薄"), "");
  EXPECT_EQ(u.Text("FirstSht"), "");
  EXPECT_EQ(u.Text("EndSht"), "");
  for (const char* spin : {"SpinButton1", "SpinButton2", "SpinButton5"}) {
    EXPECT_EQ(u.Position(spin), 0) << spin;
  }
  EXPECT_EQ(u.Tip("浏览"), "浏览--选择工作薄");
  EXPECT_EQ(u.Tip("被选择的工作薄"), "");
}

TEST(PrintDialog, FirstShowingHasTheStartValuesAndCancelUnloadsIt) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    ExpectStartValues(u);
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(bench.forms().log(), (std::vector<std::string>{"load 打印", "show 打印",
                                                           "click CommandButton3", "unload 打印"}));
  EXPECT_EQ(bench.dialog(), nullptr);
  EXPECT_TRUE(bench.printed().empty());
}

TEST(PrintDialog, ShownAgainAfterCancelEverythingIsBackAtItsStartValue) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    u.Type("份数", "3");
    u.Click("逐份打印");
    u.Click("整个工作薄");
    u.SpinUp("SpinButton1");
    u.Type("被选择的工作薄", "D:\\a\\1.xls");
    u.Click("CommandButton3");
  });
  bench.Run();
  bench.Showing([](User& u) {
    ExpectStartValues(u);
    u.Click("CommandButton3");
  });
  bench.Run();
}

TEST(PrintDialog, ClosingTheWindowUnloadsItToo) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    u.Type("份数", "3");
    u.Close();
  });
  bench.Run();
  EXPECT_EQ(bench.dialog(), nullptr);
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("份数"), "1");
    u.Click("CommandButton3");
  });
  bench.Run();
}

// Arrows of SpinButton5, from position 0; the platform moves the position
// (0 to 100) before the handler reads it.
TEST(PrintDialog, SpinButton5StepsTheCopies) {
  struct Case {
    int ups;
    int downs;
    std::string copies;
  };
  const std::vector<Case> cases = {
      {1, 0, "2"},      // up from 0: position 1
      {0, 1, "1"},      // down at 0 stays at position 0
      {1, 1, "1"},      // down to position 0
      {2, 1, "1"},      // down to position 1
      {3, 1, "1"},      // down to position 2: position - 1
      {4, 1, "2"},      // down to position 3
      {6, 1, "4"},      // down to position 5
      {101, 0, "101"},  // the position stops at 100
  };
  for (const Case& c : cases) {
    PrintBench bench;
    bench.NewActive({"Sheet1"}, {"Sheet1"});
    bench.Showing([&](User& u) {
      for (int i = 0; i < c.ups; ++i) u.SpinUp("SpinButton5");
      for (int i = 0; i < c.downs; ++i) u.SpinDown("SpinButton5");
      EXPECT_EQ(u.Text("份数"), c.copies) << c.ups << " up, " << c.downs << " down";
      EXPECT_TRUE(u.Value("选定工作表")) << "the copies arrows leave the content alone";
      u.Click("CommandButton3");
    });
    bench.Run();
  }
}

TEST(PrintDialog, SpinButton1SelectsSpecifiedSheetsThenStepsFirstSht) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.SpinUp("SpinButton1");
    EXPECT_TRUE(u.Value("指定工作表"));
    EXPECT_FALSE(u.Value("整个工作薄"));
    EXPECT_EQ(u.Text("FirstSht"), "2");  // position 1, plus 1
    EXPECT_EQ(u.Text("EndSht"), "1");    // from 指定工作表_Click, inside the first step
    u.SpinUp("SpinButton1");
    u.SpinUp("SpinButton1");
    EXPECT_EQ(u.Text("FirstSht"), "4");
    EXPECT_EQ(u.Text("EndSht"), "1") << "once selected, 指定工作表 is not clicked again";
    u.SpinDown("SpinButton1");  // position 2
    EXPECT_EQ(u.Text("FirstSht"), "1");
    u.SpinDown("SpinButton1");  // position 1
    EXPECT_EQ(u.Text("FirstSht"), "1");
    u.SpinDown("SpinButton1");  // position 0
    EXPECT_EQ(u.Text("FirstSht"), "1");
    u.Click("CommandButton3");
  });
  bench.Run();
  const auto& log = bench.forms().log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "click 指定工作表"), 1);
}

TEST(PrintDialog, SpinButton1DownFromAHigherPositionGivesPositionMinusOne) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    for (int i = 0; i < 6; ++i) u.SpinUp("SpinButton1");
    u.SpinDown("SpinButton1");  // position 5
    EXPECT_EQ(u.Text("FirstSht"), "4");
    u.Click("CommandButton3");
  });
  bench.Run();
}

// EndSht never goes below a numeric FirstSht of 1 or more; a FirstSht that is
// not a number makes the comparison fail and ends the handler there.
TEST(PrintDialog, SpinButton2KeepsEndShtFromGoingBelowFirstSht) {
  struct Case {
    std::string first;
    int from;  // the position before the arrow
    bool up;
    std::string end;  // EndSht after it; "7" before it
  };
  const std::vector<Case> cases = {
      {"5", 1, true, "5"},       // position 2 < 5: FirstSht
      {"5", 3, false, "5"},      // position 2, not above 5: FirstSht
      {"2", 4, true, "6"},       // position 5: position + 1
      {"3", 2, true, "4"},       // position 3, not below 3: position + 1
      {"4", 2, true, "4"},       // position 3 < 4: FirstSht
      {"2", 6, false, "4"},      // position 5: position - 1
      {"2", 3, false, "2"},      // position 2, not above 2: FirstSht
      {"3", 0, false, "3"},      // position 0: FirstSht
      {"3", 2, false, "3"},      // position 1: FirstSht
      {"abc", 0, true, "7"},     // the comparison fails: EndSht as it was
      {"", 0, true, "7"},        // the empty text is no number either
      {"abc", 5, false, "3"},    // position 4: position - 1 stays
      {"abc", 2, false, "abc"},  // position 1: FirstSht, with no comparison
  };
  for (const Case& c : cases) {
    PrintBench bench;
    bench.NewActive({"Sheet1"}, {"Sheet1"});
    bench.Showing([&](User& u) {
      u.Click("指定工作表");
      for (int i = 0; i < c.from; ++i) u.SpinUp("SpinButton2");
      u.Type("FirstSht", c.first);
      u.Type("EndSht", "7");
      if (c.up) {
        u.SpinUp("SpinButton2");
      } else {
        u.SpinDown("SpinButton2");
      }
      EXPECT_EQ(u.Text("EndSht"), c.end)
          << "FirstSht \"" << c.first << "\", " << (c.up ? "up" : "down") << " from " << c.from;
      EXPECT_EQ(u.Text("FirstSht"), c.first);
      u.Click("CommandButton3");
    });
    bench.Run();
  }
}

TEST(PrintDialog, SpinButton2SelectsSpecifiedSheetsFirst) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    u.Click("整个工作薄");
    u.SpinUp("SpinButton2");  // position 1, FirstSht 1 from 指定工作表_Click
    EXPECT_TRUE(u.Value("指定工作表"));
    EXPECT_EQ(u.Text("FirstSht"), "1");
    EXPECT_EQ(u.Text("EndSht"), "2");
    u.Click("CommandButton3");
  });
  bench.Run();
}

// Selecting 指定工作表 fills both boxes with 1; selecting another content
// leaves them, since an option is notified only when it becomes selected.
TEST(PrintDialog, SpecifiedSheetsFillsBothPositions) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.Showing([](User& u) {
    u.Type("FirstSht", "4");
    u.Type("EndSht", "9");
    u.Click("指定工作表");
    EXPECT_EQ(u.Text("FirstSht"), "1");
    EXPECT_EQ(u.Text("EndSht"), "1");
    u.Type("EndSht", "3");
    u.Click("指定工作表");  // already selected: no notification
    EXPECT_EQ(u.Text("EndSht"), "3");
    u.Click("整个工作薄");
    EXPECT_FALSE(u.Value("指定工作表"));
    EXPECT_EQ(u.Text("FirstSht"), "1");
    EXPECT_EQ(u.Text("EndSht"), "3");
    u.Click("CommandButton3");
  });
  bench.Run();
}

TEST(PrintDialog, HoveringOverTheChosenFilesShowsThemAsTheTooltip) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  const std::string files = "D:\\账目\\一月份的收支明细.xls,D:\\账目\\二月份的收支明细.xls";
  bench.Showing([&](User& u) {
    u.Hover("被选择的工作薄");
    EXPECT_EQ(u.Tip("被选择的工作薄"), "");
    u.Type("被选择的工作薄", files);
    EXPECT_EQ(u.Tip("被选择的工作薄"), "") << "the tooltip follows on the next move only";
    u.Hover("被选择的工作薄");
    EXPECT_EQ(u.Tip("被选择的工作薄"), files);
    u.Type("被选择的工作薄", "");
    u.Hover("被选择的工作薄");
    EXPECT_EQ(u.Tip("被选择的工作薄"), "");
    u.Click("CommandButton3");
  });
  bench.Run();
}

// --- The workbook choice ---------------------------------------------------------

TEST(PrintDialog, BrowseSelectsChosenBooksAndRunsTheWorkbookChoice) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.ChooseFiles({"D:\\a\\1.xls", "D:\\a\\2.xls"});
  bench.Showing([](User& u) { u.Click("浏览"); });
  bench.Showing([](User& u) {
    EXPECT_TRUE(u.Value("选择工作薄"));
    EXPECT_FALSE(u.Value("所有工作薄"));
    EXPECT_EQ(u.Text("被选择的工作薄"), "D:\\a\\1.xls,D:\\a\\2.xls");
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(
      bench.forms().log(),
      (std::vector<std::string>{"load 打印", "show 打印", "click 浏览", "click 选择工作薄",
                                "hide 打印", "show 打印", "click CommandButton3", "unload 打印"}));
}

TEST(PrintDialog, BrowseWhileChosenBooksIsSelectedAsksNothing) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.ChooseFiles({"D:\\a\\1.xls"});
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) {
    u.Click("浏览");  // the selection does not change: no workbook choice
    EXPECT_EQ(u.Text("被选择的工作薄"), "D:\\a\\1.xls");
    u.Click("CommandButton3");
  });
  bench.Run();
}

TEST(PrintDialog, ACancelledFileChoiceLeavesTheBoxAsItWas) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.CancelFileChoice();
  bench.Showing([](User& u) {
    u.Type("被选择的工作薄", "D:\\a\\typed.xls");
    u.Click("选择工作薄");
  });
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("被选择的工作薄"), "D:\\a\\typed.xls");
    u.Click("CommandButton3");
  });
  bench.Run();
}

TEST(PrintDialog, AChoiceReplacesWhatTheBoxHeld) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.ChooseFiles({"D:\\b\\3.xls"});
  bench.Showing([](User& u) {
    u.Type("被选择的工作薄", "D:\\a\\typed.xls");
    u.Click("选择工作薄");
  });
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("被选择的工作薄"), "D:\\b\\3.xls");
    u.Click("CommandButton3");
  });
  bench.Run();
}

// A failing step ends the handler; the platform drops the failure. Here the
// open-file dialog fails after the dialog was hidden: the showing ends with
// the dialog hidden, not unloaded, and the next 批量打印 shows the same
// instance with what the user had entered.
TEST(PrintDialog, AHiddenDialogIsShownAgainByTheNextCommandWithItsValues) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.ui().ExpectOpenFile("Excel Files (*.xls), *.xls", "选择文件", true,
                            embedded::Answer::Number(3));
  bench.Showing([](User& u) {
    u.Type("份数", "4");
    u.Click("选择工作薄");
  });
  bench.Run();
  ASSERT_NE(bench.dialog(), nullptr);
  EXPECT_EQ(bench.forms().log().back().rfind("failed click 选择工作薄", 0), 0u)
      << bench.forms().log().back();
  bench.Showing([](User& u) {
    EXPECT_EQ(u.Text("份数"), "4");
    EXPECT_TRUE(u.Value("选择工作薄"));
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(bench.dialog(), nullptr);
}

// --- The folder choice -------------------------------------------------------------

// Selecting 所有工作薄 asks for a folder only when the active workbook was never
// saved; a saved one's folder is taken when a run starts.
TEST(PrintDialog, AllBooksAsksForAFolderOnlyForANeverSavedWorkbook) {
  struct Case {
    bool saved;
    std::string picked;  // empty: the picker does not come
    std::string book_path;
  };
  const std::vector<Case> cases = {
      {false, "D:\\a", "D:\\a\\"},
      {false, "D:\\", "D:\\"},  // a root keeps its one separator
      {true, "", ""},
  };
  for (const Case& c : cases) {
    PrintBench bench;
    if (c.saved) {
      bench.Put(InFolder("a.xls"), {"Sheet1"});
      bench.Open(InFolder("a.xls"));
    } else {
      bench.NewActive({"Sheet1"}, {"Sheet1"});
    }
    bench.CancelFileChoice();
    if (!c.picked.empty()) bench.PickFolder(c.picked);
    bench.Showing([](User& u) { u.Click("选择工作薄"); });
    std::string book_path = "(none)";
    bench.Showing([&](User& u) {
      u.Click("所有工作薄");
      book_path = bench.dialog()->BookPath();
      u.Click("CommandButton3");
    });
    bench.Run();
    EXPECT_EQ(book_path, c.book_path) << "picked " << c.picked;
  }
}

TEST(PrintDialog, ACancelledFolderPickerLeavesBookPathAsItWas) {
  PrintBench bench;
  bench.NewActive({"Sheet1"}, {"Sheet1"});
  bench.CancelFileChoice().PickFolder("D:\\a").CancelFileChoice().CancelFolderPicker();
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) {
    u.Click("所有工作薄");
    u.Click("选择工作薄");
  });
  std::string book_path;
  bench.Showing([&](User& u) {
    u.Click("所有工作薄");
    book_path = bench.dialog()->BookPath();
    u.Click("CommandButton3");
  });
  bench.Run();
  EXPECT_EQ(book_path, "D:\\a\\");
}

TEST(PrintDialog, WithNoWorkbookOpenTheFolderChoiceDoesNothing) {
  PrintBench bench;
  bench.CancelFileChoice();
  bench.Showing([](User& u) { u.Click("选择工作薄"); });
  bench.Showing([](User& u) {
    u.Click("所有工作薄");
    EXPECT_TRUE(u.Value("所有工作薄"));
    u.Click("CommandButton3");
  });
  bench.Run();
  const auto& log = bench.forms().log();
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           return line.rfind("failed click 所有工作薄", 0) == 0;
                         }),
            log.end());
  EXPECT_EQ(bench.Calls("Application.PickFolder"), 0u);
}

// --- 批量打印 from the command table -------------------------------------------------

TEST(PrintDialog, TheTwelfthCommandShowsTheDialog) {
  const addin::Command& command = *addin::FindByHandler(12);
  EXPECT_EQ(command.callback, "printAllBooks");
  EXPECT_EQ(command.label, "批量打印");
  EXPECT_EQ(command.procedure, &print::ShowPrintDialog);
  EXPECT_EQ(addin::FindByCallback("printAllBooks"), &command);
}

TEST(PrintDialog, WithoutFormsThePlatformRefusesTheCommand) {
  embedded::EmbeddedHost host;
  EXPECT_HOST_ERROR(print::ShowPrintDialog(*host.application(), host.platform()),
                    host::ErrorKind::kNotAvailable, "");
}

}  // namespace
}  // namespace tallyweave::testing
