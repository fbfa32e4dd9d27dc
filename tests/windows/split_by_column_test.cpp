// 拆分表格 by its ribbon button on the fake host: the whole run through the
// add-in DLL and the Excel host over IDispatch (the prompt for a range, the
// current region read whole, sheets looked up by name and added after the
// one added before, renamed, the title rows copied and pasted at the new
// sheet's selection, each row written as values and bordered), compared cell
// by cell, formats included, with the same command on the embedded host.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
using host::Grid;
using host::Value;
using testing::GridOf;
using testing::GridsEqual;
using testing::SheetSetup;

constexpr const char* kPrompt =
    "请选择：拆分条件（列标题）\r\n\r\n将所选列标题以下各行按内容拆分为多个工作表。\r\n\r\n"
    "注意：表格左边和上边不能有空行或空列";
constexpr const char* kTitle = "拆分条件";

constexpr const char* kIdNumber = "110101199202021234";

// Split by the region in column B, under a two-row title. Among the values:
// a number, the same name in another case, the empty value, one with a
// character no sheet name may hold, and the name of a sheet already there.
// The ID numbers and codes are texts that typing would turn into numbers.
const std::vector<SheetSetup>& SplitInput() {
  static const std::vector<SheetSetup> sheets = {
      {"数据", GridOf({{"2024 年名单", Value(), Value(), Value()},
                       {"姓名", "地区", "身份证号", "编号"},
                       {"张三", "北京", kIdNumber, "007"},
                       {"李四", "上海", "110101199202021235", "008"},
                       {"王五", 2023, "110101199202021236", "009"},
                       {"赵六", "North", "110101199202021237", "010"},
                       {"钱七", "NORTH", "110101199202021238", "011"},
                       {"孙八", Value(), "110101199202021239", "012"},
                       {"周九", "华东/华南", "110101199202021240", "013"},
                       {"吴十", "汇总", "110101199202021241", "014"},
                       {"郑一", "北京", "110101199202021242", "015"}})},
      {"汇总", GridOf({{"旧", "表"}, {"旧行", 1}})},
  };
  return sheets;
}

struct SplitResult {
  embedded::BookData book;
  std::string active;
};

// The workbook set up on `engine`, as a file holds it, the title rows bold;
// `command` then runs with the prompt answered $B$2.
SplitResult RunSplit(embedded::EmbeddedHost& engine, const std::function<void()>& command) {
  host::WorkbookPtr book = OpenWorkbook(engine, SplitInput());
  const Grid& cells = SplitInput()[0].cells;
  PutAsIs(*book, cells);
  engine.Edit(*book, [](embedded::BookData& data) {
    embedded::Format bold;
    bold.font.bold = true;
    data.formats.push_back(bold);
    const auto index = static_cast<std::uint32_t>(data.formats.size() - 1);
    for (int r = 0; r < 2; ++r) {
      for (auto& cell : data.sheets[0].rows[r].cells) cell.format = index;
    }
  });
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, embedded::Answer::Range("$B$2"));
  engine.SetUi(ui);
  command();
  EXPECT_TRUE(ui->Done()) << ui->Report();
  return {engine.data(*book), engine.application()->ActiveSheet()->Name()};
}

TEST(Ribbon, SplitSheets) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  const int objects = host.live_objects();
  host.ResetCalls();
  std::string message;
  const SplitResult through_com = RunSplit(host.engine(), [&] {
    EXPECT_HR(addin.Press(host, L"SplitSheets", &message), S_OK) << message;
  });
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);
  Print("    " + std::to_string(host.calls()) + " host calls for the split\n");
  EXPECT_HR(addin.Disconnect(), S_OK);

  embedded::EmbeddedHost engine;
  const SplitResult directly =
      RunSplit(engine, [&] { commands::SplitByColumn(*engine.application(), engine.platform()); });
  CheckSameBook(through_com.book, directly.book);
  EXPECT_EQ(through_com.active, directly.active);

  // What both must show.
  EXPECT_EQ(Names(through_com.book),
            std::string("数据, 北京, 上海, 2023, North, 空白, 华东_华南, 汇总"));
  EXPECT_EQ(through_com.active, std::string("华东_华南"));
  const auto& beijing = testing::SheetNamed(through_com.book, "北京");
  EXPECT_TRUE(GridsEqual(GridOf({{"2024 年名单", Value(), Value(), Value()},
                                 {"姓名", "地区", "身份证号", "编号"},
                                 {"张三", "北京", kIdNumber, "007"},
                                 {"郑一", "北京", "110101199202021242", "015"}}),
                         testing::Values(beijing)));
  EXPECT_TRUE(testing::FormatAt(through_com.book, beijing, 2, 3).font.bold) << "the title's font";
  EXPECT_FALSE(testing::FormatAt(through_com.book, beijing, 3, 3).font.bold);
  EXPECT_TRUE(GridsEqual(GridOf({{"2024 年名单", Value(), Value(), Value()},
                                 {"姓名", "地区", "身份证号", "编号"},
                                 {"赵六", "North", "110101199202021237", "010"},
                                 {"钱七", "NORTH", "110101199202021238", "011"}}),
                         testing::Values(testing::SheetNamed(through_com.book, "North"))))
      << "names without regard to case";
  EXPECT_TRUE(GridsEqual(GridOf({{"旧", "表", Value(), Value()},
                                 {"旧行", 1, Value(), Value()},
                                 {"吴十", "汇总", "110101199202021241", "014"}}),
                         testing::Values(testing::SheetNamed(through_com.book, "汇总"))))
      << "below the table of the sheet already there";
  EXPECT_TRUE(GridsEqual(SplitInput()[0].cells,
                         testing::Values(testing::SheetNamed(through_com.book, "数据"))))
      << "the source sheet is only read";
}

// For each host call k of the split, call k fails: the command skips that
// step and goes on, so the callback still succeeds; it lets go of every host
// object, breaks no rule of the host's and never writes the source sheet.
TEST(Ribbon, SplitSheetsWithEachHostCallFailing) {
  std::uint64_t total = 0;
  std::uint64_t prompt_call = 0;
  {
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host.ResetCalls();
    RunSplit(host.engine(), [&] { EXPECT_HR(addin.Press(host, L"SplitSheets"), S_OK); });
    total = host.calls();
    const auto& log = host.call_log();
    prompt_call = static_cast<std::uint64_t>(
        std::find(log.begin(), log.end(), "Application.InputBox") - log.begin() + 1);
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 100 && prompt_call <= total) << "the split makes host calls and prompts";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    const int objects = host.live_objects();
    auto ui = std::make_shared<embedded::ScriptedUi>();
    host::WorkbookPtr book = OpenWorkbook(host.engine(), SplitInput());
    const Grid& cells = SplitInput()[0].cells;
    PutAsIs(*book, cells);
    const embedded::SheetData source = host.engine().data(*book).sheets[0];
    ui->ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, embedded::Answer::Range("$B$2"));
    host.engine().SetUi(ui);
    host.ResetCalls();
    host.FailCall(k, k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);
    std::string message;
    const HRESULT hr = addin.Press(host, L"SplitSheets", &message);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    // A failure up to the prompt skips the prompt, and with it the run.
    if (k > prompt_call) {
      EXPECT_TRUE(ui->Done()) << where + ": " + ui->Report();
    }
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    for (const auto& violation : host.violations()) ADD_FAILURE() << where + ": " + violation;
    host.ClearViolations();
    EXPECT_TRUE(host.engine().data(*book).sheets[0].rows == source.rows)
        << where + ": the source sheet changed";
    EXPECT_HR(addin.Disconnect(), S_OK);
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls of the split failed one at a time\n");
}

}  // namespace
}  // namespace tallyweave::wintest
