// The print dialog 打印 as a Win32 dialog on a display, driven as a user
// drives it: its start values, layout, fonts, tab order and owner; clicks on
// its spin buttons, options and buttons, typed copies, the confirmations of
// the print run answered in their message boxes; and what the host was asked
// to print, as the fake host records it. Run under Wine on a virtual display
// by run_dialog_tests.sh.

#include <gtest/gtest.h>

#include "tests/windows/windows_first.h"

#include <commctrl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/excel_host.h"
#include "host/com/platform.h"
#include "host/com/win32_forms.h"
#include "host/embedded/scripted_ui.h"
#include "print/print_dialog.h"
#include "tests/support/workbook.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/ui_robot.h"
#include "tests/windows/win_test.h"

namespace tallyweave {
namespace {

using fake_excel::FakeExcel;
using testing::BookOf;
using wintest::Checked;
using wintest::Click;
using wintest::ClickSpin;
using wintest::Control;
using wintest::FindPrintDialog;
using wintest::TypeOver;
using wintest::UiRobot;
using wintest::WindowText;

const std::string kFolder = "C:\\账目\\";
const std::string kJanuary = kFolder + "1月.xlsx";   // three sheets
const std::string kFebruary = kFolder + "2月.xlsx";  // one sheet
const std::string kMarch = kFolder + "3月.xlsx";     // two sheets
const std::string kChosen = kJanuary + "," + kFebruary + "," + kMarch;

// The host with three workbook files and an open, never saved workbook of
// its own, the print dialog's host and the Win32 platform owned by the
// host's main window.
struct Screen {
  FakeExcel excel{"16.0"};
  std::shared_ptr<host::Application> app;
  std::unique_ptr<host::Platform> platform;
  std::shared_ptr<embedded::ScriptedUi> ui = std::make_shared<embedded::ScriptedUi>();

  Screen() {
    excel.store().Put(kJanuary, BookOf({{"Sheet1"}, {"Sheet2"}, {"Sheet3"}}));
    excel.store().Put(kFebruary, BookOf({{"Sheet1"}}));
    excel.store().Put(kMarch, BookOf({{"Sheet1"}, {"Sheet2"}}));
    excel.engine().NewWorkbook({"Sheet1"});
    excel.engine().SetUi(ui);
    app = com::MakeExcelApplication(excel.application());
    platform = com::MakeWin32Platform(excel.main_window());
  }

  void ShowDialog() { print::ShowPrintDialog(*app, *platform); }
};

int Pixels(double points, bool vertical) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, vertical ? LOGPIXELSY : LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return static_cast<int>(std::lround(points * dpi / 72.0));
}

// A control's rectangle within the dialog's client area.
RECT PlaceOf(HWND dialog, HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

std::string ClassName(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return com::WideToUtf8(name);
}

// The text of the tooltip that the dialog shows for a control.
std::string TipOf(HWND dialog, HWND control) {
  std::string found = "(no tooltip window)";
  for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window != nullptr;
       window = GetWindow(window, GW_HWNDNEXT)) {
    if (ClassName(window) != "tooltips_class32" || GetWindow(window, GW_OWNER) != dialog) continue;
    wchar_t text[512] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    SendMessageW(window, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
    found = com::WideToUtf8(text);
  }
  return found;
}

// The start values, the caption, the owner, the places and fonts of the
// controls and the tab order; 取 消 then unloads the dialog and gives the
// host's window back.
TEST(PrintDialogWindow, StartValuesLayoutFontsTabOrderAndOwner) {
  Screen screen;
  bool looked = false;
  UiRobot robot;
  robot.OnDialog("the dialog at its start values", [&](HWND dialog) {
    looked = true;
    EXPECT_EQ(WindowText(dialog), "") << "no caption";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), screen.excel.main_window())
        << "owned by Application.Hwnd";
    EXPECT_FALSE(IsWindowEnabled(screen.excel.main_window())) << "modal over the host";

    for (const char* on : {"所有工作薄", "选定工作表", "逐份打印"}) {
      EXPECT_TRUE(Checked(Control(dialog, on))) << on;
    }
    for (const char* off : {"选择工作薄", "整个工作薄", "指定工作表"}) {
      EXPECT_FALSE(Checked(Control(dialog, off))) << off;
    }
    EXPECT_EQ(WindowText(Control(dialog, "份数")), "1");
    for (const char* empty : {"被选择的工作薄", "FirstSht", "EndSht"}) {
      EXPECT_EQ(WindowText(Control(dialog, empty)), "") << empty;
    }
    const std::vector<std::pair<const char*, const char*>> captions = {
        {"Frame6", "打印范围"},
        {"Frame5", "打印内容"},
        {"Frame4", "份数"},
        {"所有工作薄", "所有工作薄"},
        {"Label8", "（某文件夹下的）"},
        {"浏览", "﹕"},
        {"Label9", "(表名)"},
        {"Label6", "从:"},
        {"Label7", "到"},
        {"Label10", "(位置)"},
        {"Label1", "打印份数："},
        {"CommandButton1", "预 览"},
        {"CommandButton2", "确 定"},
        {"CommandButton3", "取 消"}};
    for (const auto& [name, caption] : captions) {
      EXPECT_EQ(WindowText(Control(dialog, name)), caption) << name;
    }

    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, Pixels(326.25, false));
    EXPECT_EQ(client.bottom, Pixels(226.5, true));
    // The dialog's own controls, in points: left, top, width, height.
    const std::vector<std::pair<const char*, std::vector<double>>> places = {
        {"Frame6", {10, 8, 210, 78}},           {"Frame5", {10, 98, 210, 84}},
        {"Frame4", {228, 8, 89, 174}},          {"CommandButton1", {12, 192, 48, 24}},
        {"CommandButton2", {198, 192, 48, 24}}, {"CommandButton3", {268.5, 192, 48, 24}}};
    for (const auto& [name, box] : places) {
      const RECT place = PlaceOf(dialog, Control(dialog, name));
      EXPECT_EQ(place.left, Pixels(box[0], false)) << name;
      EXPECT_EQ(place.top, Pixels(box[1], true)) << name;
      EXPECT_EQ(place.right - place.left, Pixels(box[2], false)) << name;
      EXPECT_EQ(place.bottom - place.top, Pixels(box[3], true)) << name;
    }
    // Within a frame the places keep their distances: each spin button lies
    // over the right end of its box, and 浏览 over the end of the file box.
    for (const auto& [box, over] :
         std::vector<std::pair<const char*, const char*>>{{"份数", "SpinButton5"},
                                                          {"FirstSht", "SpinButton1"},
                                                          {"EndSht", "SpinButton2"},
                                                          {"被选择的工作薄", "浏览"}}) {
      const RECT under = PlaceOf(dialog, Control(dialog, box));
      const RECT above = PlaceOf(dialog, Control(dialog, over));
      EXPECT_TRUE(above.left > under.left && above.left < under.right &&
                  above.right >= under.right - 1)
          << over << " over the right end of " << box;
    }
    EXPECT_EQ(PlaceOf(dialog, Control(dialog, "Frame6")).left + Pixels(78, false),
              PlaceOf(dialog, Control(dialog, "被选择的工作薄")).left);

    // Fonts: 宋体 in GB2312, 10.5 pt for the buttons, 9 pt inside 打印内容,
    // the bold 5.25 pt of 浏览 and the italic of 预 览.
    struct FontCase {
      const char* name;
      double points;
      bool bold;
      bool italic;
    };
    for (const FontCase& c :
         {FontCase{"CommandButton1", 10.5, false, true},
          FontCase{"CommandButton2", 10.5, false, false}, FontCase{"浏览", 5.25, true, false},
          FontCase{"Frame5", 10.5, false, false}, FontCase{"整个工作薄", 9, false, false},
          FontCase{"所有工作薄", 10.5, false, false}}) {
      HFONT font = reinterpret_cast<HFONT>(SendMessageW(Control(dialog, c.name), WM_GETFONT, 0, 0));
      LOGFONTW face{};
      ASSERT_NE(GetObjectW(font, sizeof face, &face), 0) << c.name;
      EXPECT_EQ(com::WideToUtf8(face.lfFaceName), "宋体") << c.name;
      EXPECT_EQ(face.lfCharSet, 134) << c.name;
      EXPECT_EQ(face.lfHeight, -Pixels(c.points, true)) << c.name;
      EXPECT_EQ(face.lfWeight >= FW_BOLD, c.bold) << c.name;
      EXPECT_EQ(face.lfItalic != 0, c.italic) << c.name;
    }
    EXPECT_EQ(TipOf(dialog, Control(dialog, "浏览")), "浏览--选择工作薄");

    // The tab order is the order of the dialog's child windows.
    const std::vector<std::string> tab_order = {
        "Frame4",         "Label1",         "份数",        "逐份打印",       "SpinButton5",
        "CommandButton2", "CommandButton3", "Frame6",      "选择工作薄",     "所有工作薄",
        "被选择的工作薄", "浏览",           "Label8",      "CommandButton1", "Frame5",
        "整个工作薄",     "指定工作表",     "FirstSht",    "SpinButton1",    "Label6",
        "Label7",         "EndSht",         "SpinButton2", "选定工作表",     "Label9",
        "Label10"};
    std::vector<HWND> expected;
    for (const std::string& name : tab_order) expected.push_back(Control(dialog, name.c_str()));
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetParent(child) == dialog && GetWindowLongPtrW(child, GWLP_ID) != 0)
        children.push_back(child);
    }
    EXPECT_EQ(children, expected) << "the tab order";
    EXPECT_EQ(GetFocus(), Control(dialog, "份数")) << "the first control that takes the focus";
  });
  robot.OnDialog("取 消", [](HWND dialog) { Click(Control(dialog, "CommandButton3")); });
  robot.Run([&] { screen.ShowDialog(); });
  EXPECT_TRUE(looked);
  EXPECT_EQ(FindPrintDialog(), nullptr) << "unloaded";
  EXPECT_TRUE(IsWindowEnabled(screen.excel.main_window())) << "the host's window is given back";
  EXPECT_TRUE(screen.excel.print_calls().empty());
}

// 浏览 chooses the files through the host's open-file dialog; the spin
// buttons step the sheet positions and the copies; copies typed over; the
// collation cleared; 确 定 runs the print: every chosen file is opened and
// closed unsaved, the host hidden and shown around the sheet list, a
// confirmation for each workbook with sheets at those positions, OK printing
// them as one job and Cancel passing the workbook over. The dialog is gone
// afterwards.
TEST(PrintDialogWindow, SpinButtonsTypedCopiesAndOkPrintTheChosenSheets) {
  Screen screen;
  screen.ui->ExpectOpenFile("Excel Files (*.xls), *.xls", "选择文件", true,
                            embedded::Answer::Files({kJanuary, kFebruary, kMarch}));
  UiRobot robot;
  robot.OnDialog("浏览", [](HWND dialog) { Click(Control(dialog, "浏览")); })
      .OnDialog("the chosen files in the box",
                [](HWND dialog) {
                  EXPECT_TRUE(Checked(Control(dialog, "选择工作薄")));
                  EXPECT_FALSE(Checked(Control(dialog, "所有工作薄")));
                  EXPECT_EQ(WindowText(Control(dialog, "被选择的工作薄")), kChosen);
                  wintest::Hover(Control(dialog, "被选择的工作薄"));
                })
      .OnDialog("the file box's tooltip",
                [](HWND dialog) {
                  EXPECT_EQ(TipOf(dialog, Control(dialog, "被选择的工作薄")), kChosen);
                  ClickSpin(Control(dialog, "SpinButton1"), true);
                })
      .OnDialog("SpinButton1 up",
                [](HWND dialog) {
                  EXPECT_TRUE(Checked(Control(dialog, "指定工作表")));
                  EXPECT_FALSE(Checked(Control(dialog, "选定工作表")));
                  EXPECT_EQ(WindowText(Control(dialog, "FirstSht")), "2");
                  EXPECT_EQ(WindowText(Control(dialog, "EndSht")), "1");
                  ClickSpin(Control(dialog, "SpinButton2"), true);
                })
      .OnDialog("SpinButton2 up at position 1, below FirstSht",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "EndSht")), "2");
                  ClickSpin(Control(dialog, "SpinButton2"), true);
                })
      .OnDialog("SpinButton2 up at position 2",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "EndSht")), "3");
                  ClickSpin(Control(dialog, "SpinButton5"), false);
                })
      .OnDialog("SpinButton5 down at position 0",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "份数")), "1");
                  ClickSpin(Control(dialog, "SpinButton5"), true);
                })
      .OnDialog("SpinButton5 up",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "份数")), "2");
                  ClickSpin(Control(dialog, "SpinButton5"), true);
                })
      .OnDialog("SpinButton5 up again",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "份数")), "3");
                  TypeOver(Control(dialog, "份数"), "2");
                  Click(Control(dialog, "逐份打印"));
                })
      .OnDialog("copies typed, collation cleared",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "份数")), "2");
                  EXPECT_FALSE(Checked(Control(dialog, "逐份打印")));
                  Click(Control(dialog, "CommandButton2"));
                })
      .AnswerMessageBox("正在打印：\r\n\r\n指定工作薄--指定工作表 1月.xlsx", "批量打印：1月.xlsx",
                        IDOK)
      .AnswerMessageBox("正在打印：\r\n\r\n指定工作薄--指定工作表 3月.xlsx", "批量打印：3月.xlsx",
                        IDCANCEL);
  robot.Run([&] { screen.ShowDialog(); });

  EXPECT_TRUE(screen.ui->Done()) << screen.ui->Report();
  EXPECT_EQ(FindPrintDialog(), nullptr) << "unloaded at the end of the run";
  const std::vector<std::string> calls = {
      "Workbooks.Open " + kJanuary,
      "Application.Visible=False",
      "Application.Visible=True",
      "Sheets.Select [Sheet2, Sheet3]",
      "Workbook.Activate 1月.xlsx",
      "Sheets.PrintOut [Sheet2, Sheet3] Copies=2 Collate=False",
      "Workbook.Close 1月.xlsx SaveChanges=False",
      "Workbooks.Open " + kFebruary,
      "Application.Visible=False",
      "Application.Visible=True",
      "Workbook.Close 2月.xlsx SaveChanges=False",
      "Workbooks.Open " + kMarch,
      "Application.Visible=False",
      "Application.Visible=True",
      "Sheets.Select [Sheet2]",
      "Workbook.Close 3月.xlsx SaveChanges=False",
  };
  EXPECT_EQ(screen.excel.print_calls(), calls);
  EXPECT_EQ(screen.excel.engine().print_log(),
            std::vector<std::string>{"print 1月.xlsx [Sheet2, Sheet3] copies=2 collate=no"});
}

// Copies that are not a whole number of at least 1 are refused before
// anything is opened: the dialog comes back as it was, with the focus in 份数.
TEST(PrintDialogWindow, CopiesNotAWholeNumberBringTheDialogBackWithTheFocusInCopies) {
  Screen screen;
  UiRobot robot;
  robot
      .OnDialog("copies 1.5, then 确 定",
                [](HWND dialog) {
                  TypeOver(Control(dialog, "份数"), "1.5");
                  SetFocus(Control(dialog, "CommandButton2"));
                  Click(Control(dialog, "CommandButton2"));
                })
      .Then("the dialog back",
            [] {
              HWND dialog = FindPrintDialog();
              return dialog != nullptr && GetFocus() == Control(dialog, "份数");
            })
      .OnDialog("as it was", [](HWND dialog) {
        EXPECT_EQ(WindowText(Control(dialog, "份数")), "1.5");
        EXPECT_TRUE(Checked(Control(dialog, "所有工作薄")));
        Click(Control(dialog, "CommandButton3"));
      });
  robot.Run([&] { screen.ShowDialog(); });
  EXPECT_TRUE(screen.excel.print_calls().empty()) << "nothing opened";
  EXPECT_TRUE(screen.excel.engine().print_log().empty());
}

// 预 览 of whole workbooks: each chosen file previewed with the copies and
// collation, no confirmation, and the dialog back with every entry kept;
// closing its window then unloads it, and the next showing starts afresh.
TEST(PrintDialogWindow, PreviewComesBackAsLeftAndTheCloseBoxUnloads) {
  Screen screen;
  // The files typed in; the open-file dialog that 选择工作薄 brings is cancelled.
  screen.ui->ExpectOpenFile("Excel Files (*.xls), *.xls", "选择文件", true,
                            embedded::Answer::Cancelled());
  UiRobot robot;
  robot
      .OnDialog("two files typed, 选择工作薄",
                [](HWND dialog) {
                  TypeOver(Control(dialog, "被选择的工作薄"), kFebruary + "," + kMarch);
                  Click(Control(dialog, "选择工作薄"));
                })
      .OnDialog("整个工作薄, 预 览",
                [](HWND dialog) {
                  EXPECT_EQ(WindowText(Control(dialog, "被选择的工作薄")), kFebruary + "," + kMarch)
                      << "a cancelled choice leaves the box";
                  Click(Control(dialog, "整个工作薄"));
                  Click(Control(dialog, "CommandButton1"));
                })
      .Then("the dialog back after the previews",
            [&] { return screen.excel.print_calls().size() == 8 && FindPrintDialog() != nullptr; })
      .OnDialog("as it was left", [](HWND dialog) {
        EXPECT_TRUE(Checked(Control(dialog, "整个工作薄")));
        EXPECT_TRUE(Checked(Control(dialog, "选择工作薄")));
        EXPECT_EQ(WindowText(Control(dialog, "被选择的工作薄")), kFebruary + "," + kMarch);
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      });
  robot.Run([&] { screen.ShowDialog(); });
  EXPECT_TRUE(screen.ui->Done()) << screen.ui->Report();
  const std::vector<std::string> calls = {
      "Workbooks.Open " + kFebruary,
      "Application.Visible=True",
      "Workbook.PrintOut 2月.xlsx Copies=1 Collate=True Preview=True",
      "Workbook.Close 2月.xlsx SaveChanges=False",
      "Workbooks.Open " + kMarch,
      "Application.Visible=True",
      "Workbook.PrintOut 3月.xlsx Copies=1 Collate=True Preview=True",
      "Workbook.Close 3月.xlsx SaveChanges=False",
  };
  EXPECT_EQ(screen.excel.print_calls(), calls);
  EXPECT_EQ(screen.excel.engine().print_log(),
            (std::vector<std::string>{"preview 2月.xlsx [Sheet1] copies=1 collate=yes",
                                      "preview 3月.xlsx [Sheet1, Sheet2] copies=1 collate=yes"}));
  EXPECT_EQ(FindPrintDialog(), nullptr) << "the close box unloads";

  UiRobot again;
  again.OnDialog("the next showing", [](HWND dialog) {
    EXPECT_TRUE(Checked(Control(dialog, "所有工作薄")));
    EXPECT_TRUE(Checked(Control(dialog, "选定工作表")));
    EXPECT_EQ(WindowText(Control(dialog, "被选择的工作薄")), "");
    Click(Control(dialog, "CommandButton3"));
  });
  again.Run([&] { screen.ShowDialog(); });
}

}  // namespace
}  // namespace tallyweave
