// The literal write of the Excel host against the fake host, which takes
// written texts as Excel takes them typed: a table of texts that Excel would
// read as something else arrives unchanged, and the same texts written as
// typed input are read (so a literal write that forgot the text prefix would
// fail here). A program of its own, run under Wine.

#include "tests/windows/windows_first.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "host/com/excel_host.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {

namespace {

const char* const kTexts[] = {"110101199202021234",
                              "007",
                              "1/2",
                              "50%",
                              "TRUE",
                              "#N/A",
                              "-0",
                              "=1+1",
                              "'abc",
                              " 12 ",
                              "1-2",
                              "10:30",
                              "Jan 5",
                              "1月5日",
                              "2024年1月",
                              "(12)",
                              "1,234",
                              "2024/1/10",
                              "false",
                              "#DIV/0!",
                              "+5",
                              "@x",
                              "'",
                              "张三",
                              "abc"};

struct Bench {
  fake_excel::FakeExcel excel{"16.0"};
  std::shared_ptr<host::Application> app;
  host::SheetPtr sheet;

  Bench() {
    excel.engine().NewWorkbook();
    app = com::MakeExcelApplication(excel.application());
    sheet = app->ActiveWorkbook()->Worksheets()->Item(1);
  }
  host::Value At(int row, int column) {
    return std::get<host::Value>(sheet->Cells(row, column)->Value());
  }
};

TEST(LiteralWrite, KeepsEveryTextThatExcelWouldReadAsSomethingElse) {
  Bench bench;
  const int count = static_cast<int>(std::size(kTexts));
  host::Grid grid(count, 2);
  for (int row = 1; row <= count; ++row) {
    grid(row, 1) = host::Value(kTexts[row - 1]);
    grid(row, 2) = host::Value(static_cast<double>(row));
  }
  // Values of the other kinds ride along in the same block.
  host::Grid others(1, 5);
  others(1, 1) = host::Value(-0.5);
  others(1, 2) = host::Value(host::Date{45301.25});
  others(1, 3) = host::Value(true);
  others(1, 4) = host::Value(host::CellError::kNA);
  others(1, 5) = host::Value("");
  const auto block = bench.sheet->Cells(1, 1)->Resize(count, 2);
  bench.excel.ResetCalls();
  block->SetValuesAsIs(grid);
  EXPECT_EQ(bench.excel.call_log(), std::vector<std::string>{"Range.Value"}) << "one block write";
  bench.sheet->Cells(count + 1, 1)->Resize(1, 5)->SetValuesAsIs(others);

  for (int row = 1; row <= count; ++row) {
    EXPECT_EQ(bench.At(row, 1), host::Value(kTexts[row - 1]));
    EXPECT_EQ(bench.At(row, 2), host::Value(static_cast<double>(row)));
  }
  for (int column = 1; column <= 4; ++column) {
    EXPECT_EQ(bench.At(count + 1, column), others(1, column));
  }
  EXPECT_TRUE(bench.At(count + 1, 5).is_empty()) << "an empty text leaves the cell empty";
  EXPECT_TRUE(bench.excel.violations().empty()) << bench.excel.violations().front();
}

TEST(LiteralWrite, TheFakeReadsTypedInputAsExcelDoes) {
  const struct {
    const char* text;
    host::Value stored;
  } exact[] = {
      {"110101199202021234", 110101199202021234.0},
      {"007", 7},
      {"-0", 0},
      {" 12 ", 12},
      {"50%", 0.5},
      {"(12)", -12},
      {"1,234", 1234},
      {"+5", 5},
      {"TRUE", true},
      {"false", false},
      {"#N/A", host::CellError::kNA},
      {"#DIV/0!", host::CellError::kDiv0},
      {"2024/1/10", host::Date{45301}},
      {"2024年1月", host::Date{45292}},
      {"10:30", host::Date{0.4375}},
      {"'abc", "abc"},
      {"张三", "张三"},
      {"abc", "abc"},
  };
  Bench bench;
  for (const auto& c : exact) {
    bench.sheet->Cells(1, 1)->SetValue(host::Value(c.text));
    EXPECT_EQ(bench.At(1, 1), c.stored) << c.text;
  }
  // Dates of the current year: a date, whatever its day count.
  for (const char* text : {"1/2", "1-2", "1月5日"}) {
    bench.sheet->Cells(1, 1)->SetValue(host::Value(text));
    EXPECT_TRUE(bench.At(1, 1).is_date()) << text;
  }
  // Formulas, which the fake cannot compute, are reported as such.
  for (const char* text : {"=1+1", "@x"}) {
    bench.excel.ClearViolations();
    bench.sheet->Cells(1, 1)->SetValue(host::Value(text));
    EXPECT_FALSE(bench.excel.violations().empty()) << text;
  }
}

}  // namespace
}  // namespace tallyweave::wintest
