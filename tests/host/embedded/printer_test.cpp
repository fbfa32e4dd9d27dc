// What the embedded host hands its printer: one job per print or preview,
// with the workbook of the printed sheets and the job's copies and
// collation; a job the printer refuses fails the call and is not logged.

#include "host/embedded/printer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"

namespace tallyweave::embedded {
namespace {

using host::ErrorKind;
using host::HostError;
using testing::BookOf;
using testing::GridOf;
using testing::SheetNames;

class RecordingPrinter : public Printer {
 public:
  void Print(const PrintJob& job) override {
    if (refuse) throw HostError(ErrorKind::kHost, "打印服务没有接受");
    jobs.push_back(job);
  }
  std::vector<PrintJob> jobs;
  bool refuse = false;
};

class PrinterTest : public ::testing::Test {
 protected:
  static EmbeddedOptions Options(std::shared_ptr<Store> files, std::shared_ptr<Printer> to) {
    EmbeddedOptions options;
    options.store = std::move(files);
    options.printer = std::move(to);
    return options;
  }

  PrinterTest() {
    BookData book = BookOf({{"一月", GridOf({{"一月的账", 98.0}})},
                            {"二月", GridOf({{"二月的账", 1.0}})},
                            {"三月", GridOf({{"三月的账", 99.0}})},
                            {"备注", GridOf({{"备注", 2.0}})}});
    book.sheets[1].visibility = Visibility::kHidden;
    book.sheets[2].rows[0].formulas.push_back({2, "=一月!B1+1"});
    book.defined_names.push_back({"_xlnm.Print_Area", "'三月'!$A$1:$B$1", 2});
    book.defined_names.push_back({"_xlnm.Print_Area", "'二月'!$A$1", 1});
    book.defined_names.push_back({"合计", "'一月'!$B$1", std::nullopt});
    store->Put("/账目/一季度.xlsx", book);
    workbook = host.application()->Workbooks()->Open("/账目/一季度.xlsx");
  }

  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<RecordingPrinter> printer = std::make_shared<RecordingPrinter>();
  EmbeddedHost host{Options(store, printer)};
  host::WorkbookPtr workbook;
};

TEST_F(PrinterTest, AWholeWorkbookPrintsItsVisibleSheetsWithItsCopiesAndCollation) {
  workbook->PrintOut({.copies = 3, .collate = false, .preview = std::nullopt});
  ASSERT_EQ(printer->jobs.size(), 1u);
  const PrintJob& job = printer->jobs[0];
  EXPECT_EQ(job.workbook, "一季度.xlsx");
  EXPECT_EQ(SheetNames(job.printed), (std::vector<std::string>{"一月", "三月", "备注"}));
  EXPECT_EQ(job.copies, 3);
  EXPECT_FALSE(job.collate);
  EXPECT_FALSE(job.preview);
}

TEST_F(PrinterTest, AGroupPrintsInTabOrderWithItsOwnNamesAndTheValuesOfItsFormulas) {
  workbook->SheetGroup({std::string("三月"), 1})->PrintOut(2, true);
  ASSERT_EQ(printer->jobs.size(), 1u);
  const BookData& printed = printer->jobs[0].printed;
  EXPECT_EQ(SheetNames(printed), (std::vector<std::string>{"一月", "三月"}));
  // The formula's value stays as the host has it; the formula itself, which
  // a renderer would compute again, goes.
  EXPECT_EQ(testing::CellValue(printed.sheets[1], 1, 2), host::Value(99.0));
  EXPECT_TRUE(printed.sheets[1].rows[0].formulas.empty());
  // 三月's print area follows it to its place in the copy; the hidden
  // sheet's and the workbook's own names stay behind.
  ASSERT_EQ(printed.defined_names.size(), 1u);
  EXPECT_EQ(printed.defined_names[0].refers_to, "'三月'!$A$1:$B$1");
  EXPECT_EQ(printed.defined_names[0].local_sheet, 1);
  EXPECT_EQ(printed.active_sheet, 0);
  EXPECT_TRUE(printed.selected_sheets.empty());
  // The open workbook keeps its formula.
  EXPECT_EQ(host.data(*workbook).sheets[2].rows[0].formulas.size(), 1u);
}

TEST_F(PrinterTest, PreviewsAreJobsMarkedAsPreviews) {
  workbook->PrintOut({.copies = 2, .collate = true, .preview = true});
  workbook->Sheets()->Item(1)->Select();
  host.application()->ActiveWindow()->SelectedSheets()->PrintPreview();
  ASSERT_EQ(printer->jobs.size(), 2u);
  EXPECT_TRUE(printer->jobs[0].preview);
  EXPECT_EQ(printer->jobs[0].copies, 2);
  EXPECT_TRUE(printer->jobs[1].preview);
  EXPECT_EQ(SheetNames(printer->jobs[1].printed), (std::vector<std::string>{"一月"}));
  EXPECT_EQ(host.print_log(),
            (std::vector<std::string>{"preview 一季度.xlsx [一月, 三月, 备注] copies=2 collate=yes",
                                      "preview 一季度.xlsx [一月]"}));
}

TEST_F(PrinterTest, AJobThePrinterRefusesFailsTheCallAndIsNotLogged) {
  printer->refuse = true;
  EXPECT_HOST_ERROR(workbook->PrintOut({}), ErrorKind::kHost, "打印服务没有接受");
  EXPECT_TRUE(host.print_log().empty());
  // Copies the host refuses never reach the printer.
  printer->refuse = false;
  EXPECT_HOST_ERROR(workbook->PrintOut({.copies = 0, .collate = true, .preview = std::nullopt}),
                    ErrorKind::kInvalidArgument, "");
  EXPECT_TRUE(printer->jobs.empty());
}

}  // namespace
}  // namespace tallyweave::embedded
