// 清除数据 reached through Connect on the embedded host, by each of its roads.

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include "addin/connect.h"
#include "fakes.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"

namespace tallyweave::addin {
namespace {

using embedded::Answer;
using fakes::Show;

// Expects a single-cell value: std::get throws if the range's Value holds another alternative.
host::Value CellOf(host::Sheet& sheet, int row, int column) {
  return std::get<host::Value>(sheet.Cells(row, column)->Value());
}

// Each road gets its own new workbook, so data cleared by one road cannot make the next one pass.
// Both sheets are filled alike, and the active one is the first.
TEST(ClearDataDispatch, EveryRoadToCommand3ClearsTheActiveSheet) {
  auto ui = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedHost host(embedded::EmbeddedOptions{nullptr, ui});
  Connect connect(host.platform());
  ASSERT_TRUE(connect.OnConnection(host.application()).ok());

  // Shared by all the roads, but only the toolbar click receives it, so its being true after the
  // loop is that click's doing.
  bool cancel_default = false;
  const std::vector<fakes::Road> roads = fakes::RoadsTo(
      connect, "DelData", [&] { return connect.DelData(); }, "deldata", 3, cancel_default);
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    host::WorkbookPtr book = host.NewWorkbook({"一", "二"});
    for (int i = 1; i <= 2; ++i) {
      host::SheetPtr sheet = book->Worksheets()->Item(i);
      sheet->Cells(1, 1)->SetValue(host::Value("名称"));
      sheet->Cells(2, 1)->SetValue(host::Value("甲"));
    }
    // The script must be queued before the call. The header count is answered with 1, and the
    // question about clearing all sheets with Cancel, which limits the clearing to one sheet.
    ui->ExpectInputBox("请输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", host::Value(1), 1,
                       Answer::Number(1))
        .ExpectMessageBox("清除所有工作表数据？", "清除表格数据", 305, host::kAnswerCancel);

    const CallResult result = road.call();

    EXPECT_TRUE(result.ok()) << Show(result);
    EXPECT_TRUE(ui->Done()) << ui->Report();
    host::SheetPtr first = book->Worksheets()->Item(1);
    host::SheetPtr second = book->Worksheets()->Item(2);
    // With one header row, row 1 stays and row 2 becomes empty; the second sheet keeps its row 2.
    EXPECT_EQ(CellOf(*first, 1, 1), host::Value("名称"));
    EXPECT_EQ(CellOf(*first, 2, 1), host::Value());
    EXPECT_EQ(CellOf(*second, 2, 1), host::Value("甲"));
  }
  EXPECT_TRUE(cancel_default);
}

}  // namespace
}  // namespace tallyweave::addin
