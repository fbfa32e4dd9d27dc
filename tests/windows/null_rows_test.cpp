// 插入空行 and 删除空行 through their ribbon callbacks on the fake host: each
// command end to end, the workbook after it compared cell by cell with the
// same command run on the embedded host directly; the message boxes as the
// user sees them; and what a long table costs in host calls, the rows moved
// in unions of rows against one row per call.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/com/excel_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/row_unions.h"
#include "tests/commands/rows/literal_null_rows.h"
#include "tests/support/grid_compare.h"
#include "tests/windows/addin_driver.h"

namespace tallyweave::wintest {
namespace {

using fake_excel::FakeExcel;
using host::CellError;
using host::Grid;
using host::Value;
using testing::GridOf;
using testing::GridsEqual;

constexpr const char* kQuestion = "是否删除该单元格以下的所有空行或0值行！";
constexpr const char* kQuestionTitle = "删除所有空行或0值行";
constexpr const char* kNotInTable = "请将鼠标放在表格中某个单元格内";

const Value kEmpty;

// A table whose amount column B holds what the two commands tell apart
// (numbers, zero among them, texts that read as zero, the empty text, truth
// values, an error, empty cells beside filled ones) and a second table
// further down; the rows carry formats and heights, a formula, a merged
// area and a defined name, which must move as the host moves them.
struct Table {
  host::WorkbookPtr book;

  Table(embedded::EmbeddedHost& engine, int active_row) {
    book = engine.NewWorkbook({"台账"});
    const Grid cells = GridOf({{"名称", "金额", "备注"},
                               {"甲", 5, "a"},
                               {"乙", kEmpty, "b"},
                               {"丙", 0, "c"},
                               {"丁", "0.00", "d"},
                               {"戊", "", "e"},
                               {"己", "n/a", "f"},
                               {"庚", false, "g"},
                               {"辛", true, "h"},
                               {"壬", CellError::kNA, "i"},
                               {"癸", 7, "j"},
                               {kEmpty, kEmpty, kEmpty},
                               {"合计", 12, kEmpty},
                               {kEmpty, kEmpty, kEmpty},
                               {"附表", kEmpty, "k"},
                               {"子", 3, "l"}});
    PutAsIs(*book, cells);
    engine.Edit(*book, [](embedded::BookData& data) {
      embedded::SheetData& sheet = data.sheets[0];
      data.formats.push_back(embedded::Format{});
      data.formats.back().number_format = "0.00";
      sheet.rows[1].cells[1].format = 1;
      sheet.rows[3].height = 30;
      sheet.rows[12].formulas.push_back({2, "=SUM(B2:B11)"});
      sheet.merged.push_back({15, 1, 16, 1});
      data.defined_names.push_back({"金额列", "台账!$B$2:$B$11", std::nullopt});
    });
    book->Worksheets()->Item(1)->Cells(active_row, 2)->Select();
  }
};

// The first column of a sheet's values, its names, down to row `rows` (all when 0).
Grid NamesOf(const embedded::SheetData& sheet, int rows = 0) {
  const Grid values = testing::Values(sheet);
  Grid names(rows > 0 ? rows : values.rows(), 1);
  for (int r = 1; r <= names.rows() && r <= values.rows(); ++r) names(r, 1) = values(r, 1);
  return names;
}

// The workbook as the command on the embedded host leaves it, the message
// box answered with OK as on the fake.
embedded::BookData Directly(int active_row,
                            const std::function<void(host::Application&, host::Platform&)>& command,
                            bool confirm) {
  embedded::EmbeddedHost engine;
  Table table(engine, active_row);
  auto ui = std::make_shared<embedded::ScriptedUi>();
  if (confirm) ui->ExpectMessageBox(kQuestion, kQuestionTitle, 17, host::kAnswerOk);
  engine.SetUi(ui);
  command(*engine.application(), engine.platform());
  EXPECT_TRUE(ui->Done()) << ui->Report();
  return engine.data(*table.book);
}

// What CheckSameBook leaves out: merged areas and defined names.
void CheckSameAnchors(const embedded::BookData& got, const embedded::BookData& want) {
  ASSERT_EQ(got.sheets.size(), want.sheets.size());
  EXPECT_EQ(got.sheets[0].merged, want.sheets[0].merged) << "merged areas";
  EXPECT_EQ(got.defined_names, want.defined_names) << "defined names";
}

TEST(NullRows, InsertByTheRibbonAsOnTheEmbeddedHost) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  Table table(host.engine(), 1);
  const int objects = host.live_objects();
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"insertNulRow", &message), S_OK) << message;
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  EXPECT_TRUE(host.engine().screen_updating()) << "screen updating back on";
  CheckNoViolations(host);

  const embedded::BookData got = host.engine().data(*table.book);
  // Below the title, a blank row above each of the 10 rows whose amount
  // holds a value, the empty text not counting: 16 rows become 26.
  EXPECT_EQ(NamesOf(got.sheets[0]).rows(), 26);
  EXPECT_TRUE(GridsEqual(GridOf({{"名称"}, {kEmpty}, {"甲"}, {"乙"}, {kEmpty}, {"丙"}}),
                         NamesOf(got.sheets[0], 6)));
  const embedded::BookData want = Directly(1, commands::InsertNullRows, false);
  CheckSameBook(got, want);
  CheckSameAnchors(got, want);
  Print("    " + std::to_string(host.calls()) + " host calls for 插入空行 on 16 rows\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
}

TEST(NullRows, DeleteByTheRibbonAsOnTheEmbeddedHost) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  Table table(host.engine(), 2);
  const int objects = host.live_objects();
  host.ResetCalls();

  ShownBox box;
  box.title = L"删除所有空行或0值行";
  box.press = IDOK;
  std::string message;
  EXPECT_HR(PressAnswering(addin, host, L"delNulRow", box, &message), S_OK) << message;
  EXPECT_TRUE(box.found) << "no confirmation was shown";
  EXPECT_EQ(box.text, kQuestion);
  EXPECT_TRUE(box.has_ok && box.has_cancel) << "the buttons are OK and Cancel";
  EXPECT_EQ(box.default_button, IDOK);
  EXPECT_EQ(box.icon, "stop");
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  EXPECT_TRUE(host.engine().screen_updating()) << "screen updating back on";
  CheckNoViolations(host);

  const embedded::BookData got = host.engine().data(*table.book);
  EXPECT_TRUE(
      GridsEqual(GridOf({{"名称"}, {"甲"}, {"己"}, {"辛"}, {"壬"}, {"癸"}, {"合计"}, {"子"}}),
                 NamesOf(got.sheets[0])))
      << "the rows whose amount is blank, zero or FALSE are gone";
  const embedded::BookData want = Directly(2, commands::DeleteNullRows, true);
  CheckSameBook(got, want);
  CheckSameAnchors(got, want);
  Print("    " + std::to_string(host.calls()) + " host calls for 删除空行 on 16 rows\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
}

TEST(NullRows, InsertOutsideAnyTableTellsSoAndChangesNothing) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  Table table(host.engine(), 1);
  table.book->Worksheets()->Item(1)->Cells(40, 10)->Select();
  const embedded::BookData before = host.engine().data(*table.book);

  ShownBox box;
  box.title = L"选择：单元格";
  box.press = IDOK;
  std::string message;
  EXPECT_HR(PressAnswering(addin, host, L"insertNulRow", box, &message), S_OK) << message;
  EXPECT_TRUE(box.found) << "no message was shown";
  EXPECT_EQ(box.text, kNotInTable);
  EXPECT_TRUE(box.has_ok && !box.has_cancel) << "an OK button only";
  EXPECT_EQ(box.icon, "none");
  EXPECT_TRUE(host.engine().screen_updating()) << "screen updating back on";
  CheckNoViolations(host);
  CheckSameBook(host.engine().data(*table.book), before);

  EXPECT_HR(addin.Disconnect(), S_OK);
}

// --- Host calls on a long table --------------------------------------------------------------

constexpr int kLongRows = 10'000;

// 10,000 data rows below a title: two rows of three hold an amount, the
// third is blank or zero.
host::WorkbookPtr OpenLongTable(embedded::EmbeddedHost& engine, bool from_title,
                                std::vector<int>& moved, bool deletion) {
  host::WorkbookPtr book = engine.NewWorkbook({"流水"});
  Grid grid(kLongRows + 1, 3);
  grid(1, 1) = Value("金额");
  for (int r = 2; r <= kLongRows + 1; ++r) {
    const bool blank_or_zero = r % 3 == 0;
    grid(r, 1) = blank_or_zero ? (r % 2 == 0 ? kEmpty : Value(0)) : Value(r);
    grid(r, 2) = Value("备注" + std::to_string(r));
    grid(r, 3) = Value(r * 2);
    if (deletion ? blank_or_zero : !grid(r, 1).is_empty()) moved.push_back(r);
  }
  book->Worksheets()
      ->Item(1)
      ->Cells(1, 1)
      ->Resize(grid.rows(), grid.columns())
      ->SetValuesAsIs(grid);
  book->Worksheets()->Item(1)->Cells(from_title ? 1 : 2, 1)->Select();
  return book;
}

struct Cost {
  std::uint64_t calls = 0;
  embedded::BookData result;
};

// The command through its ribbon callback.
Cost Batched(bool deletion, std::vector<int>& moved) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host::WorkbookPtr book = OpenLongTable(host.engine(), !deletion, moved, deletion);
  host.ResetCalls();
  std::string message;
  if (deletion) {
    ShownBox box;
    box.title = L"删除所有空行或0值行";
    EXPECT_HR(PressAnswering(addin, host, L"delNulRow", box, &message), S_OK) << message;
  } else {
    EXPECT_HR(addin.Press(host, L"insertNulRow", &message), S_OK) << message;
  }
  Cost cost{host.calls(), host.engine().data(*book)};
  CheckNoViolations(host);
  EXPECT_HR(addin.Disconnect(), S_OK);
  return cost;
}

// The step-by-step rendering, one cell read and one row moved per call,
// through the Excel host on the same fake.
Cost OneRowAtATime(bool deletion) {
  FakeExcel host("16.0");
  std::vector<int> moved;
  host::WorkbookPtr book = OpenLongTable(host.engine(), !deletion, moved, deletion);
  auto ui = std::make_shared<embedded::ScriptedUi>();
  if (deletion) ui->ExpectMessageBox(kQuestion, kQuestionTitle, 17, host::kAnswerOk);
  host.engine().SetUi(ui);
  const auto app = com::MakeExcelApplication(host.application());
  host.ResetCalls();
  if (deletion) {
    testing::LiteralDeleteNullRows(*app, host.engine().platform());
  } else {
    testing::LiteralInsertNullRows(*app, host.engine().platform());
  }
  Cost cost{host.calls(), host.engine().data(*book)};
  EXPECT_TRUE(ui->Done()) << ui->Report();
  CheckNoViolations(host);
  return cost;
}

// Every row moves in unions of at most 255 characters, two host calls each
// (Range and Insert or Delete), beside a fixed number for the rest of the
// run; one row per call costs three calls for every row read (Cells, Item,
// Value) and three more for every row moved (Rows, Item, Insert or Delete).
TEST(NullRows, ALongTableCostsTwoHostCallsPerUnionOfRows) {
  for (const bool deletion : {false, true}) {
    const char* what = deletion ? "删除空行" : "插入空行";
    SCOPED_TRACE(what);
    std::vector<int> moved;
    const Cost batched = Batched(deletion, moved);
    const Cost literal = OneRowAtATime(deletion);
    const auto unions = host::WholeRowUnions(moved, deletion).size();
    CheckSameBook(batched.result, literal.result);
    EXPECT_GE(batched.calls, 2 * unions);
    EXPECT_LE(batched.calls, 2 * unions + 30) << "no host call for any single row";
    EXPECT_GE(literal.calls, 3 * (kLongRows + moved.size()));
    Print("    " + std::string(what) + " on " + std::to_string(kLongRows) + " rows, " +
          std::to_string(moved.size()) + " rows moved: " + std::to_string(batched.calls) +
          " host calls in " + std::to_string(unions) + " unions, " + std::to_string(literal.calls) +
          " one row at a time\n");
  }
}

}  // namespace
}  // namespace tallyweave::wintest
