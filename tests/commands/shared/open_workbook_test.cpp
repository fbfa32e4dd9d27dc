/*
 * Checks how OpenWorkbook ties an open workbook to a scope. One that it opened itself is closed
 * when the scope ends or Close is called, and its edits are dropped; one that was open before is
 * left open with its unsaved edits. The tests tell the two apart by opened_here(), the number of
 * open workbooks and the stored file.
 */
#include "commands/shared/open_workbook.h"

#include <gtest/gtest.h>

#include "tests/host/embedded/engine_fixture.h"

namespace tallyweave::commands::shared {
namespace {

using testing::GridOf;

using OpenWorkbookTest = embedded::EngineTest;

constexpr const char* kPath = "/账目/一月.xlsx";

TEST_F(OpenWorkbookTest, AWorkbookOpenedHereIsClosedAgainWithoutSaving) {
  store->Put(kPath, testing::BookOf({{"Sheet1", GridOf({{"file"}})}}));
  // Another workbook is open besides the one under test, so the count goes from 1 to 2 and back to
  // 1.
  NewSheet();
  {
    OpenWorkbook workbook(*app, kPath);
    EXPECT_TRUE(workbook.opened_here());
    EXPECT_EQ(workbook->Name(), "一月.xlsx");
    EXPECT_EQ(app->Workbooks()->Count(), 2);
    // This edit is there to be lost: the stored cell must still read "file" after the scope ends.
    workbook->Worksheets()->Item(1)->Cells(1, 1)->SetValue(host::Value("changed"));
  }
  EXPECT_EQ(app->Workbooks()->Count(), 1);
  EXPECT_EQ(store->Get(kPath).sheets[0].rows[0].cells[0].value, host::Value("file"));

  OpenWorkbook again(*app, kPath);
  // The destructor still runs at the end of the test, on a workbook that is already closed.
  again.Close();
  EXPECT_EQ(app->Workbooks()->Count(), 1) << "closed at once by Close";
}

TEST_F(OpenWorkbookTest, AWorkbookTheUserHasOpenStaysOpenWithItsChanges) {
  store->Put(kPath, testing::BookOf({{"Sheet1", GridOf({{"file"}})}}));
  const auto users = app->Workbooks()->Open(kPath);
  users->Worksheets()->Item(1)->Cells(1, 1)->SetValue(host::Value("unsaved"));
  {
    OpenWorkbook workbook(*app, users->FullName());
    EXPECT_FALSE(workbook.opened_here());
    EXPECT_EQ(std::get<host::Value>(workbook->Worksheets()->Item(1)->Cells(1, 1)->Value()),
              host::Value("unsaved"));
    // Has no effect on a workbook that was open before, as the count of 1 and the changed flag
    // below show.
    workbook.Close();
  }
  {
    // Spelt otherwise, the host still finds it open.
    OpenWorkbook workbook(*app, "/账目/一月.XLSX");
    EXPECT_FALSE(workbook.opened_here());
  }
  EXPECT_EQ(app->Workbooks()->Count(), 1);
  EXPECT_EQ(users->Name(), "一月.xlsx");
  EXPECT_TRUE(host.changed(*users));
}

}  // namespace
}  // namespace tallyweave::commands::shared
