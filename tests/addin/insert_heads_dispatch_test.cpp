// 插入表头 reached through Connect on the embedded host, by each of its roads.

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

#include "addin/connect.h"
#include "fakes.h"
#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::addin {
namespace {

using embedded::Answer;
using fakes::Show;
using testing::GridOf;

TEST(InsertHeadsDispatch, EveryRoadToCommand11PutsAHeaderAboveEachRow) {
  auto ui = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedHost host(embedded::EmbeddedOptions{nullptr, ui});
  Connect connect(host.platform());
  ASSERT_TRUE(connect.OnConnection(host.application()).ok());

  bool cancel_default = false;
  const std::vector<fakes::Road> roads = fakes::RoadsTo(
      connect, "InsertHead", [&] { return connect.InsertHead(); }, "insertHead", 11,
      cancel_default);
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    host::WorkbookPtr book = host.NewWorkbook({"工资"});
    host::SheetPtr sheet = book->Worksheets()->Item(1);
    sheet->Cells(1, 1)->Resize(3, 2)->SetValue(GridOf({{"姓名", "金额"}, {"甲", 1}, {"乙", 2}}));
    sheet->RangeAt("A1:B1")->Select();
    ui->ExpectInputBox("请选择：表头区域\r\n\r\n注意：要先选择表头区域，再点击该按钮。", "表头区域",
                       host::Value("$A$1:$B$1"), 8, Answer::Range("$A$1:$B$1"));

    const CallResult result = road.call();

    EXPECT_TRUE(result.ok()) << Show(result);
    EXPECT_TRUE(ui->Done()) << ui->Report();
    EXPECT_TRUE(
        testing::GridsEqual(GridOf({{"姓名", "金额"}, {"甲", 1}, {"姓名", "金额"}, {"乙", 2}}),
                            std::get<host::Grid>(sheet->RangeAt("A1:B4")->Value())));
  }
}

}  // namespace
}  // namespace tallyweave::addin
