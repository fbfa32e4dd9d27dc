// What Excel passes and takes that a plain number, text or #VALUE! would
// lose, through the Excel host against the fake host: currency amounts
// (VT_CY) copied as amounts, every error value by its own code, and every
// call in the locale en-US. A program of its own, run under Wine.

#include "tests/windows/windows_first.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/excel_host.h"
#include "host/embedded/formats.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {

namespace {

using host::CellError;
using host::Currency;
using host::Grid;
using host::Value;
using testing::GridOf;
using testing::GridsEqual;

struct Bench {
  fake_excel::FakeExcel excel{"16.0"};
  host::WorkbookPtr book = excel.engine().NewWorkbook();
  std::shared_ptr<host::Application> app = com::MakeExcelApplication(excel.application());
  host::SheetPtr sheet = app->ActiveWorkbook()->Worksheets()->Item(1);

  Grid Read(const char* address) { return std::get<Grid>(sheet->RangeAt(address)->Value()); }
  // The number format of a cell as the host keeps it.
  std::string NumberFormatAt(int row, int column) {
    const embedded::BookData& data = excel.engine().data(*book);
    return testing::FormatAt(data, data.sheets[0], row, column).number_format;
  }
  void ExpectNoViolations() {
    for (const std::string& violation : excel.violations()) ADD_FAILURE() << violation;
    excel.ClearViolations();
  }
};

TEST(Currency, ACopiedAmountStaysAnAmount) {
  Bench bench;
  // A table as a file holds it: amounts in a yuan format, counts in General.
  bench.excel.engine().Edit(*bench.book, [](embedded::BookData& data) {
    embedded::Format yuan;
    yuan.number_format = "\"¥\"#,##0.00";
    data.formats.push_back(yuan);
    data.sheets[0].rows.resize(2);
    for (auto& row : data.sheets[0].rows) row.cells.resize(2);
    data.sheets[0].rows[0].cells[0] = {Value(1234.5), 1};
    data.sheets[0].rows[0].cells[1] = {Value(3), 0};
    data.sheets[0].rows[1].cells[0] = {Value(-0.0001), 1};
    data.sheets[0].rows[1].cells[1] = {Value(98765432.1234), 1};
  });

  // Read as the currency amounts they are, and numbers to every rule.
  const Grid read = bench.Read("A1:B2");
  EXPECT_TRUE(GridsEqual(
      GridOf({{Currency{1234.5}, 3}, {Currency{-0.0001}, Currency{98765432.1234}}}), read));
  EXPECT_EQ(host::TextOf(read(1, 1)), "1234.5");
  EXPECT_TRUE(bench.app->IsNumber(read(1, 1))) << "the host's ISNUMBER of an amount";
  EXPECT_EQ(std::get<Value>(bench.sheet->RangeAt("A1")->Value()), Value(Currency{1234.5}))
      << "one cell alone";

  // Copied into cells of the General format: written as VT_CY, which gives
  // them the currency format, so they read back as amounts.
  bench.sheet->RangeAt("D1:E2")->SetValuesAsIs(read);
  EXPECT_TRUE(GridsEqual(read, bench.Read("D1:E2")));
  EXPECT_EQ(bench.NumberFormatAt(1, 4), embedded::kCurrencyNumberFormat);
  EXPECT_EQ(bench.NumberFormatAt(1, 5), "General") << "a plain number gives no format";
  bench.sheet->RangeAt("G1")->SetValue(Value(Currency{5}));
  EXPECT_EQ(std::get<Value>(bench.sheet->RangeAt("G1")->Value()), Value(Currency{5}));
  bench.ExpectNoViolations();
}

TEST(Currency, AnAmountBeyondTheCurrencyTypeIsAnOverflow) {
  Bench bench;
  EXPECT_HOST_ERROR(bench.sheet->RangeAt("A1")->SetValue(Value(Currency{1e16})),
                    host::ErrorKind::kOverflow, "");
  EXPECT_TRUE(std::get<Value>(bench.sheet->RangeAt("A1")->Value()).is_empty())
      << "nothing was written";
}

TEST(ErrorValues, EachKeepsItsOwnCodeBothWays) {
  const CellError errors[] = {
      CellError::kNull,    CellError::kDiv0, CellError::kValue,   CellError::kRef,
      CellError::kName,    CellError::kNum,  CellError::kNA,      CellError::kGettingData,
      CellError::kSpill,   CellError::kCalc, CellError::kField,   CellError::kBlocked,
      CellError::kUnknown, CellError::kBusy, CellError::kConnect,
  };
  Bench bench;
  const int count = static_cast<int>(std::size(errors));
  Grid row(1, count);
  for (int c = 1; c <= count; ++c) row(1, c) = errors[c - 1];
  // Written by the Excel host's codes and stored by the fake's own table,
  // then read back the same way: a code either side had wrong or missing
  // arrives as another error or as #VALUE!.
  bench.sheet->Cells(1, 1)->Resize(1, count)->SetValuesAsIs(row);
  const embedded::BookData& data = bench.excel.engine().data(*bench.book);
  for (int c = 1; c <= count; ++c) {
    EXPECT_EQ(data.sheets[0].rows[0].cells[c - 1].value, row(1, c))
        << "stored " << host::CellErrorText(errors[c - 1]);
  }
  EXPECT_TRUE(GridsEqual(row, std::get<Grid>(bench.sheet->Cells(1, 1)->Resize(1, count)->Value())));
  bench.ExpectNoViolations();
}

TEST(ErrorValues, ACodeTheHostDoesNotHaveReadsAsValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = static_cast<SCODE>(0x800A0FFF);
  EXPECT_EQ(com::ToValue(v), Value(CellError::kValue));
}

TEST(Locale, EveryCallIsInEnUs) {
  Bench bench;
  // A command's usual calls: reads, writes, objects, a worksheet function.
  bench.sheet->RangeAt("A1:B1")->SetValue(GridOf({{"1.5", 2}}));
  bench.sheet->UsedRange()->Address();
  bench.app->IsNumber(Value("1.5"));
  bench.app->ActiveCell()->Offset(1, 1)->Select();
  bench.ExpectNoViolations();

  // The fake tells a call in another locale, so the check above can fail.
  VARIANT result;
  VariantInit(&result);
  DISPID id = DISPID_UNKNOWN;
  wchar_t name[] = L"Version";
  LPOLESTR names[] = {name};
  IDispatch* application = bench.excel.application();
  EXPECT_HR(application->GetIDsOfNames(IID_NULL, names, 1, fake_excel::kAddInLocale, &id), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  application->Invoke(id, IID_NULL, MAKELCID(0x0804, SORT_DEFAULT), DISPATCH_PROPERTYGET, &none,
                      &result, nullptr, nullptr);
  VariantClear(&result);
  EXPECT_FALSE(bench.excel.violations().empty()) << "a call in zh-CN";
  bench.excel.ClearViolations();
}

}  // namespace
}  // namespace tallyweave::wintest
