// The host as the flags set it up before a command starts: which workbook,
// sheets, cell and selection the command finds active.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

struct Expected {
  std::string workbook;
  std::string sheet;
  std::string cell;
  std::string selection;
  std::vector<std::string> selected_sheets;
};

struct Case {
  const char* what;
  cli::RunOptions options;
  Expected expected;
};

std::vector<std::string> Names(host::Sheets& sheets) {
  std::vector<std::string> names;
  for (int i = 1; i <= sheets.Count(); ++i) names.push_back(sheets.Item(i)->Name());
  return names;
}

TEST(HostSetup, FlagsPickTheActiveWorkbookSheetsCellAndSelection) {
  const std::vector<std::string> both = {"/books/甲.xlsx", "/books/乙.xlsx"};
  auto options = [&](auto&& change) {
    cli::RunOptions run;
    run.workbooks = both;
    change(run);
    return run;
  };
  const std::vector<Case> cases = {
      {"defaults: the first workbook as its file left it",
       options([](cli::RunOptions&) {}),
       {"甲.xlsx", "S1", "$A$1", "$A$1", {"S1"}}},
      {"--active by path",
       options([](cli::RunOptions& o) { o.active = "/books/乙.xlsx"; }),
       {"乙.xlsx", "T1", "$A$1", "$A$1", {"T1"}}},
      {"--active by file name",
       options([](cli::RunOptions& o) { o.active = "乙.xlsx"; }),
       {"乙.xlsx", "T1", "$A$1", "$A$1", {"T1"}}},
      {"--sheet",
       options([](cli::RunOptions& o) { o.sheet = "S2"; }),
       {"甲.xlsx", "S2", "$A$1", "$A$1", {"S2"}}},
      {"--select on another sheet, its corner the active cell",
       options([](cli::RunOptions& o) { o.select = "S3!D9:B2"; }),
       {"甲.xlsx", "S3", "$B$2", "$B$2:$D$9", {"S3"}}},
      {"--select on the active sheet",
       options([](cli::RunOptions& o) {
         o.sheet = "S2";
         o.select = "C3";
       }),
       {"甲.xlsx", "S2", "$C$3", "$C$3", {"S2"}}},
      {"--sheets: the group, its first sheet active",
       options([](cli::RunOptions& o) {
         o.sheets = {"S3", "S1"};
       }),
       {"甲.xlsx", "S3", "$A$1", "$A$1", {"S1", "S3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = std::make_shared<embedded::MemoryStore>();
    files->Put(both[0], BookOf({{"S1", GridOf({{1}})}, {"S2", GridOf({{2}})}, {"S3", {}}}));
    files->Put(both[1], BookOf({{"T1", GridOf({{3}})}}));
    auto store = std::make_shared<cli::RunStore>(files);
    embedded::EmbeddedOptions host_options;
    host_options.store = store;
    embedded::EmbeddedHost host(host_options);
    cli::HostSetup setup = cli::SetUpHost(c.options, host, *store);

    std::shared_ptr<host::Application> app = host.application();
    EXPECT_EQ(setup.workbooks.size(), 2u);
    EXPECT_EQ(app->ActiveWorkbook()->Name(), c.expected.workbook);
    EXPECT_EQ(setup.workbooks[setup.active]->Name(), c.expected.workbook);
    EXPECT_EQ(app->ActiveSheet()->Name(), c.expected.sheet);
    EXPECT_EQ(app->ActiveCell()->Address(), c.expected.cell);
    EXPECT_EQ(app->Selection()->Address(), c.expected.selection);
    EXPECT_EQ(Names(*app->ActiveWindow()->SelectedSheets()), c.expected.selected_sheets);
    EXPECT_EQ(app->Version(), "16.0");
    // Setting up changes no workbook.
    for (const host::WorkbookPtr& workbook : setup.workbooks) EXPECT_FALSE(host.changed(*workbook));
  }
}

TEST(HostSetup, TheHostVersionIsTheFlags) {
  cli::RunOptions options;
  options.host_version = "11.0";
  auto store = std::make_shared<cli::RunStore>(std::make_shared<embedded::MemoryStore>());
  embedded::EmbeddedOptions host_options;
  host_options.store = store;
  embedded::EmbeddedHost host(host_options);
  cli::SetUpHost(options, host, *store);
  EXPECT_EQ(host.application()->Version(), "11.0");
}

}  // namespace
}  // namespace tallyweave::testing
