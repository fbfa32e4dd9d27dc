// 插入表头 through the add-in DLL on the fake host: pressed by its ribbon
// callback, the command leaves the workbook cell by cell as it leaves it on
// the embedded host directly, formulas, formats, merged areas and row
// heights included. Then what the copies cost in host calls over IDispatch,
// against the one-insertion-a-row steps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/com/excel_host.h"
#include "host/embedded/model.h"
#include "host/embedded/scripted_ui.h"
#include "tests/commands/rows/literal_insert_heads.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"
#include "tests/windows/addin_driver.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {
namespace {

using fake_excel::FakeExcel;
using host::Value;
using testing::GridOf;

constexpr const char* kPrompt = "请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。";
constexpr const char* kTitle = "表头区域";

// A title row merged over the table, a header row with a bold cell, its own
// height and a formula reading the row below it, data rows with a text that
// typing would take for a number, an empty row, a formula of their own, and
// a second table further down.
host::WorkbookPtr OpenPayroll(embedded::EmbeddedHost& engine, int data_rows) {
  host::WorkbookPtr book = engine.NewWorkbook({"工资"});
  host::Grid cells(2 + data_rows + 3, 5);
  cells(1, 1) = "工资单";
  const char* heads[] = {"姓名", "工号", "金额", "备注", "合计"};
  for (int c = 1; c <= 5; ++c) cells(2, c) = heads[c - 1];
  for (int r = 3; r < 3 + data_rows; ++r) {
    if (r == 6) continue;  // an empty row inside the table
    cells(r, 1) = "员工" + std::to_string(r);
    cells(r, 2) = "00" + std::to_string(r);
    cells(r, 3) = r * 100;
    cells(r, 4) = "注" + std::to_string(r);
  }
  cells(cells.rows(), 1) = "另表";
  cells(cells.rows(), 3) = 1;
  PutAsIs(*book, cells);
  engine.Edit(*book, [&](embedded::BookData& data) {
    embedded::Format bold;
    bold.font.bold = true;
    data.formats.push_back(bold);
    embedded::SheetData& sheet = data.sheets[0];
    sheet.merged.push_back({1, 1, 1, 5});
    sheet.rows[1].cells[0].format = static_cast<std::uint32_t>(data.formats.size() - 1);
    sheet.rows[1].height = 28;
    sheet.rows[1].formulas.push_back({5, "=C3+$C$3"});
    for (int r = 3; r < 3 + data_rows; ++r) {
      sheet.rows[static_cast<size_t>(r - 1)].formulas.push_back(
          {5, "=C" + std::to_string(r) + "*2"});
    }
  });
  book->Worksheets()->Item(1)->Activate();
  return book;
}

struct Pick {
  const char* what;
  const char* selected;  // before the command, offered as the default
  const char* picked;
  const char* at_row_16;  // column A of row 16 afterwards
};

const Pick kPicks[] = {
    {"the title and header as whole rows", "$1:$2", "$1:$2", "工资单"},
    {"the header's first three columns", "$A$2:$C$2", "$A$2:$C$2", "姓名"},
};

// The workbook after the command, and the selection it left.
struct After {
  embedded::BookData book;
  std::string selection;
};

After RunOn(embedded::EmbeddedHost& engine, const Pick& pick,
            const std::function<void()>& command) {
  host::WorkbookPtr book = OpenPayroll(engine, 12);
  engine.application()->ActiveSheet()->RangeAt(pick.selected)->Select();
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox(kPrompt, kTitle, Value(pick.selected), 8,
                     embedded::Answer::Range(pick.picked));
  engine.SetUi(ui);
  command();
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_TRUE(engine.screen_updating()) << "the screen is updated again";
  return {engine.data(*book), engine.application()->Selection()->Address()};
}

TEST(InsertHeadsOverCom, TheRibbonCallbackLeavesWhatTheEmbeddedHostLeaves) {
  for (const Pick& pick : kPicks) {
    SCOPED_TRACE(pick.what);
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    const int objects = host.live_objects();
    std::string message;
    const After through_com = RunOn(host.engine(), pick, [&] {
      host.ResetCalls();
      EXPECT_HR(addin.Press(host, L"insertHead", &message), S_OK) << message;
    });
    EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
    for (const auto& violation : host.violations())
      ADD_FAILURE() << "host rule broken: " << violation;
    Print("    " + std::to_string(host.calls()) + " host calls for " + pick.what + "\n");
    EXPECT_HR(addin.Disconnect(), S_OK);

    embedded::EmbeddedHost engine;
    const After directly = RunOn(
        engine, pick, [&] { commands::InsertHeads(*engine.application(), engine.platform()); });
    EXPECT_TRUE(testing::BooksEqual(directly.book, through_com.book));
    EXPECT_EQ(through_com.selection, directly.selection);
    EXPECT_EQ(through_com.selection, std::string(pick.picked)) << "the header stays selected";
    // Twelve data rows and the second table: every row below the first data
    // row has a header above it.
    EXPECT_EQ(testing::Values(through_com.book.sheets[0])(16, 1), Value(pick.at_row_16));
  }
}

// The rows of column A that are not a header's, in order.
std::vector<Value> DataColumn(const embedded::SheetData& sheet) {
  const host::Grid values = testing::Values(sheet);
  std::vector<Value> data;
  for (int r = 1; r <= values.rows(); ++r) {
    const Value& v = values(r, 1);
    if (v.is_empty() || v == Value("工资单") || v == Value("姓名")) continue;
    data.push_back(v);
  }
  return data;
}

// Skip-on-error with each host call of a run failing in turn: the callback
// still succeeds, the screen is updated again unless that very call failed,
// every host object is let go, and whatever got a header or not, the data
// rows are all there in their order and the header block where it was.
TEST(InsertHeadsOverCom, EachHostCallFailingInTurnIsPassedOver) {
  const Pick& pick = kPicks[0];
  const auto open = [&](FakeExcel& host) {
    OpenPayroll(host.engine(), 5);
    host.engine().application()->ActiveSheet()->RangeAt(pick.selected)->Select();
    auto ui = std::make_shared<embedded::ScriptedUi>();
    ui->ExpectInputBox(kPrompt, kTitle, Value(pick.selected), 8,
                       embedded::Answer::Range(pick.picked));
    host.engine().SetUi(ui);
    return ui;
  };
  std::uint64_t total = 0;
  std::vector<Value> data;
  {
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    open(host);
    data = DataColumn(host.engine().data(*host.engine().application()->ActiveWorkbook()).sheets[0]);
    host.ResetCalls();
    EXPECT_HR(addin.Press(host, L"insertHead"), S_OK);
    total = host.calls();
    EXPECT_HR(addin.Disconnect(), S_OK);
  }
  EXPECT_TRUE(total > 20) << "the command makes host calls";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    open(host);
    const host::WorkbookPtr book = host.engine().application()->ActiveWorkbook();
    const int objects = host.live_objects();
    host.ResetCalls();
    host.FailCall(k, k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);
    std::string message;
    const HRESULT hr = addin.Press(host, L"insertHead", &message);
    const std::string failed = FailedCall(host, k);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    if (k != total) {  // the last call switches the screen on again
      EXPECT_TRUE(host.engine().screen_updating()) << where;
    }
    const embedded::SheetData sheet = host.engine().data(*book).sheets[0];
    EXPECT_EQ(DataColumn(sheet), data) << where + ": the data rows";
    const host::Grid values = testing::Values(sheet);
    EXPECT_EQ(values(1, 1), Value("工资单")) << where;
    EXPECT_EQ(values(2, 1), Value("姓名")) << where;
    // Seven rows get a header. A failure before the copies leaves none; one
    // among them costs one row its header and no more. A failed read of the
    // header's row leaves it 0, as a skipped assignment does, so that the
    // first data row gets a header too.
    int copies = -1;
    for (int r = 1; r <= values.rows(); ++r) copies += values(r, 1) == Value("姓名") ? 1 : 0;
    EXPECT_TRUE(copies == 0 || copies == 6 || copies == 7 || (failed == "Range.Row" && copies == 8))
        << where << ": " << copies << " copies";
    EXPECT_HR(addin.Disconnect(), S_OK);
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls of 插入表头 failed one at a time\n");
}

// Host calls of one run through the Excel host on the fake host, with `rows`
// data rows under a whole-row header.
std::uint64_t CallsFor(int rows,
                       const std::function<void(host::Application&, host::Platform&)>& command) {
  FakeExcel host("16.0");
  OpenPayroll(host.engine(), rows);
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox(kPrompt, kTitle, Value("$A$1"), 8, embedded::Answer::Range("$2:$2"));
  host.engine().SetUi(ui);
  auto app = com::MakeExcelApplication(host.application());
  host.ResetCalls();
  command(*app, host.engine().platform());
  EXPECT_TRUE(ui->Done()) << ui->Report();
  return host.calls();
}

// Every copy costs the host a copy and an insertion either way; the steps
// one row at a time also fetch the selection and the sheet's rows again for
// each. Measured at two sizes, the difference is the cost of a row.
TEST(InsertHeadsOverCom, ThreeHostCallsARowAgainstFive) {
  const auto command = [](host::Application& app, host::Platform& platform) {
    commands::InsertHeads(app, platform);
  };
  const auto steps = [](host::Application& app, host::Platform& platform) {
    testing::LiteralInsertHeads(app, platform);
  };
  const std::uint64_t command_small = CallsFor(20, command), command_large = CallsFor(60, command);
  const std::uint64_t steps_small = CallsFor(20, steps), steps_large = CallsFor(60, steps);
  EXPECT_EQ(command_large - command_small, 3u * 40u);
  EXPECT_EQ(steps_large - steps_small, 5u * 40u);
  // At 10,000 data rows (the first gets no header, as here), from the cost at 20.
  const auto at_10000 = [](std::uint64_t at_20, std::uint64_t per_row) {
    return at_20 + per_row * (10'000 - 20);
  };
  Print("    at 10,000 data rows: " + std::to_string(at_10000(command_small, 3)) +
        " host calls for the command, " + std::to_string(at_10000(steps_small, 5)) +
        " for the steps one row at a time\n");
}

}  // namespace
}  // namespace tallyweave::wintest
