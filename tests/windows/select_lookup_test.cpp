// 选择查询 through the add-in DLL on the fake Excel. The DLL is loaded as the
// host's COM runtime loads an in-process server, Connect is made by its class
// factory and connected to the fake host's Application, and the ribbon
// callback SelctLookup is invoked by name with a ribbon control, as the host
// invokes it. What the run leaves is held cell by cell against the same
// command on the embedded host; then each host call of the run fails in turn.
//
//   select_lookup_test.exe <path of the DLL> [GoogleTest flags]

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "addin/com/office_interfaces.h"
#include "commands/merge_main.h"
#include "host/embedded/scripted_ui.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"
#include "tests/windows/addin_driver.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {
namespace {

using fake_excel::FakeExcel;
using host::CellError;
using host::Grid;
using host::Value;
using testing::GridOf;
using testing::SheetSetup;

// DllGetClassObject of the DLL under test, found by wmain.
AddIn::GetClassObjectFn g_get_class_object = nullptr;

// --- The workbook ------------------------------------------------------------------------

// A list whose first column holds texts that match 张* and texts, a number,
// an empty cell, an error value and a truth value that do not; its other
// columns hold a text that typing would take for a number, a number kept as
// text, an error value, a date and a truth value, which the copies keep as
// they are. The result sheet holds earlier results that are not cleared.
const std::vector<SheetSetup>& Sheets() {
  static const std::vector<SheetSetup> sheets = {
      {"名单", GridOf({{"姓名", "编号", "金额"},
                       {"张三", "007", 10.5},
                       {"李四", 2, "12"},
                       {"张三丰", 3, Value(CellError::kNA)},
                       {Value(), 4, 4},
                       {123, 5, Value(host::Date{45296})},
                       {"张", 6, true},
                       {Value(CellError::kDiv0), 7, 7},
                       {true, 8, 8}})},
      {"结果", GridOf({{"旧"}, {"旧", "旧"}, {"旧"}, {"旧"}, {"旧"}})},
  };
  return sheets;
}

// The matches of 张* on 名单, from B2 of 结果 on, as wide as the list.
const Grid& Expected() {
  static const Grid grid = GridOf({{"旧"},
                                   {"旧", "张三", "007", 10.5},
                                   {"旧", "张三丰", 3, Value(CellError::kNA)},
                                   {"旧", "张", 6, true},
                                   {"旧"}});
  return grid;
}

// The workbook on `engine`, its cells as a file holds them, 名单 active with
// A1 selected, and the three prompts scripted: all of 名单's columns, 张*, and
// a block on 结果 of which only the top-left cell counts.
std::pair<host::WorkbookPtr, std::shared_ptr<embedded::ScriptedUi>> Open(
    embedded::EmbeddedHost& engine) {
  std::vector<std::string> names;
  for (const SheetSetup& sheet : Sheets()) names.push_back(sheet.name);
  host::WorkbookPtr book = engine.NewWorkbook(names);
  const embedded::BookData file = testing::BookOf(Sheets());
  engine.Edit(*book, [&](embedded::BookData& data) {
    for (size_t i = 0; i < file.sheets.size(); ++i) data.sheets[i].rows = file.sheets[i].rows;
  });
  book->Worksheets()->Item(1)->Activate();
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox("请选择：查询区域", "查询区域", Value("$A$1"), 8,
                     embedded::Answer::Range("$A:$C"))
      .ExpectInputBox("请选择或输入：查询目标", "查询", std::nullopt, std::nullopt,
                      embedded::Answer::Text("张*"))
      .ExpectInputBox("请选择：放置查询结果的区域", "查询结果", std::nullopt, 8,
                      embedded::Answer::Range("结果!$B$2:$C$3"));
  engine.SetUi(ui);
  return {book, ui};
}

void CheckNoViolations(FakeExcel& host) {
  for (const std::string& violation : host.violations()) {
    ADD_FAILURE() << "host rule broken: " + violation;
  }
  host.ClearViolations();
}

// Row r of a sheet's values, `columns` wide; empty beyond what the sheet holds.
std::vector<Value> RowValues(const Grid& grid, int r, int columns) {
  std::vector<Value> row(static_cast<size_t>(columns));
  if (r > grid.rows()) return row;
  for (int c = 1; c <= columns && c <= grid.columns(); ++c) {
    row[static_cast<size_t>(c - 1)] = grid(r, c);
  }
  return row;
}

struct Run {
  embedded::BookData book;
  std::string active;
};

// The command on the embedded host itself: the result the run through the
// DLL must leave.
const Run& Direct() {
  static const Run run = [] {
    embedded::EmbeddedHost engine;
    const auto [book, ui] = Open(engine);
    commands::SelectLookup(*engine.application(), engine.platform());
    EXPECT_TRUE(ui->Done()) << ui->Report();
    return Run{engine.data(*book), engine.application()->ActiveSheet()->Name()};
  }();
  return run;
}

// --- Cases -------------------------------------------------------------------------------

// The button's callback runs the command to its end with success: the three
// prompts as scripted, the matches written one under another from the
// target's top-left cell as the values they are, the target sheet active,
// every host object let go, no host rule broken; and the workbook equals, in
// every cell, value and format, the one the command leaves on the embedded
// host.
TEST(SelectLookupThroughTheAddIn, TheRibbonCallbackLeavesWhatTheCommandLeavesOnTheEmbeddedHost) {
  FakeExcel host("16.0");
  AddIn addin(g_get_class_object, com::kClsidConnect);
  EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
  const int objects = host.live_objects();
  const auto [book, ui] = Open(host.engine());
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"SelctLookup", &message), S_OK) << message;

  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);
  const embedded::BookData through_com = host.engine().data(*book);
  EXPECT_EQ(host.engine().application()->ActiveSheet()->Name(), std::string("结果"));
  EXPECT_EQ(Direct().active, std::string("结果"));
  EXPECT_TRUE(testing::GridsEqual(Expected(), testing::Values(through_com.sheets[1])));
  EXPECT_TRUE(testing::BooksEqual(Direct().book, through_com));
  EXPECT_TRUE(through_com.sheets[0].rows == testing::BookOf(Sheets()).sheets[0].rows)
      << "名单 was written";
  Print("    " + std::to_string(host.calls()) + " host calls for three matches\n");
  EXPECT_HR(addin.Disconnect(), S_OK);
}

// A search range picked on another sheet than the active one shares no cell
// with the active sheet's used range: the host's Intersect fails, and the
// command ends there with success, nothing written, the active sheet kept,
// as it ends on the embedded host, where Intersect gives no range.
TEST(SelectLookupThroughTheAddIn, ARangeOnAnotherSheetEndsTheCommandWithoutChange) {
  FakeExcel host("16.0");
  AddIn addin(g_get_class_object, com::kClsidConnect);
  EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
  host::WorkbookPtr book = host.engine().NewWorkbook({"名单", "结果"});
  const embedded::BookData file = testing::BookOf(Sheets());
  host.engine().Edit(*book, [&](embedded::BookData& data) {
    for (size_t i = 0; i < file.sheets.size(); ++i) data.sheets[i].rows = file.sheets[i].rows;
  });
  const embedded::BookData input = host.engine().data(*book);
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox("请选择：查询区域", "查询区域", Value("$A$1"), 8,
                     embedded::Answer::Range("结果!$A:$C"));
  host.engine().SetUi(ui);
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"SelctLookup", &message), S_OK) << message;

  EXPECT_TRUE(ui->Done()) << ui->Report();
  bool intersected = false;
  for (const std::string& call : host.call_log()) intersected |= call == "Application.Intersect";
  EXPECT_TRUE(intersected) << "the ranges were intersected";
  CheckNoViolations(host);
  EXPECT_TRUE(testing::BooksEqual(input, host.engine().data(*book)));
  EXPECT_EQ(host.engine().application()->ActiveSheet()->Name(), std::string("名单"));
  addin.Disconnect();
}

// Each host call of the run failing in turn, with either failure the host
// gives: the step is passed over and the callback still succeeds, every host
// object is let go, 名单 keeps its cells, and each row of 结果 is either as
// it was or as the clean run leaves it: a failed call never writes a row
// elsewhere or with other values. A failure before the writes leaves all
// of 结果 or none of it as the clean run does; one during the writes costs
// one match at most, the others land where the clean run puts them.
TEST(SelectLookupThroughTheAddIn, EachHostCallFailingInTurnIsPassedOver) {
  std::uint64_t total = 0;
  // The first call of the writes: the clean run's first Application.Worksheets.
  std::uint64_t first_write_call = 0;
  {
    FakeExcel host("16.0");
    AddIn addin(g_get_class_object, com::kClsidConnect);
    EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
    const auto [book, ui] = Open(host.engine());
    host.ResetCalls();
    std::string message;
    EXPECT_HR(addin.Press(host, L"SelctLookup", &message), S_OK) << message;
    total = host.calls();
    const std::vector<std::string>& log = host.call_log();
    const auto at = std::find(log.begin(), log.end(), "Application.Worksheets");
    if (at != log.end()) first_write_call = static_cast<std::uint64_t>(at - log.begin()) + 1;
    addin.Disconnect();
  }
  ASSERT_GT(total, 10u) << "the lookup makes host calls";
  ASSERT_GT(first_write_call, 0u) << "the lookup writes through the target's worksheet";

  const Grid before = testing::Values(testing::BookOf(Sheets()).sheets[1]);
  const Grid clean = testing::Values(Direct().book.sheets[1]);
  const int rows = std::max(before.rows(), clean.rows());
  const int columns = std::max(before.columns(), clean.columns());
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int failures = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin(g_get_class_object, com::kClsidConnect);
    EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
    const int objects = host.live_objects();
    const auto [book, ui] = Open(host.engine());
    const embedded::BookData input = host.engine().data(*book);
    host.ResetCalls();
    host.FailCall(k, k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);

    std::string message;
    const HRESULT hr = addin.Press(host, L"SelctLookup", &message);

    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    CheckNoViolations(host);
    const embedded::BookData after = host.engine().data(*book);
    EXPECT_TRUE(after.sheets[0].rows == input.sheets[0].rows) << where + ": 名单 was written";
    const Grid result = testing::Values(after.sheets[1]);
    EXPECT_LE(result.rows(), rows) << where;
    int missing = 0;
    bool untouched = true;
    for (int r = 1; r <= rows; ++r) {
      const std::vector<Value> got = RowValues(result, r, columns);
      const bool as_before = got == RowValues(before, r, columns);
      const bool as_clean = got == RowValues(clean, r, columns);
      EXPECT_TRUE(as_before || as_clean)
          << where + ": row " + std::to_string(r) + " of 结果 is neither as it was nor a match";
      if (!as_clean) ++missing;
      untouched = untouched && as_before;
    }
    if (k < first_write_call) {
      EXPECT_TRUE(untouched || missing == 0) << where + ": a failure before the writes";
    } else {
      EXPECT_LE(missing, 1) << where + ": one failed call skips one match at most";
    }
    EXPECT_HR(addin.Disconnect(), S_OK) << where;
    if (FailuresSoFar() != failures) ++bad;
  }
}

}  // namespace
}  // namespace tallyweave::wintest

int wmain(int argc, wchar_t** argv) {
  using namespace tallyweave::wintest;
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    Print("usage: select_lookup_test <add-in DLL> [GoogleTest flags]\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  HMODULE dll = LoadLibraryW(argv[1]);
  if (dll == nullptr) {
    Print("cannot load the DLL\n");
    return 4;
  }
  g_get_class_object = reinterpret_cast<AddIn::GetClassObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  if (g_get_class_object == nullptr) {
    Print("the DLL has no DllGetClassObject\n");
    return 4;
  }
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
