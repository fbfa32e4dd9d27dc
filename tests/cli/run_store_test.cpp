// The run's store: held-back writes, and the sources it never writes.

#include "cli/run_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

TEST(RunStore, WritesWaitForFlushAndReadBackAsWritten) {
  auto files = std::make_shared<embedded::MemoryStore>();
  files->Put("/data/一月.xlsx", ThreeMonths());
  cli::RunStore store(files);

  // A command copies a workbook to a new file and opens the copy, as a
  // folder-wide merge does; then it saves the copy again.
  embedded::BookData template_book = store.Load("/data/一月.xlsx");
  store.Save(template_book, "/data/合并表.xlsx");
  EXPECT_FALSE(files->Has("/data/合并表.xlsx"));
  EXPECT_TRUE(store.Created("/data/./合并表.xlsx"));
  embedded::BookData copy = store.Load("/data/合并表.xlsx");
  EXPECT_EQ(copy, template_book);
  copy.sheets.pop_back();
  store.Save(copy, "/data/合并表.xlsx");

  std::vector<std::string> written;
  store.Flush(written);
  EXPECT_EQ(written, std::vector<std::string>{"/data/合并表.xlsx"});
  EXPECT_EQ(files->Get("/data/合并表.xlsx"), copy);
  EXPECT_EQ(files->Get("/data/一月.xlsx"), ThreeMonths());
}

TEST(RunStore, ABookWrittenAsItStandsIsWrittenAsItIsWhenTheFilesAreWritten) {
  auto files = std::make_shared<embedded::MemoryStore>();
  cli::RunStore store(files);
  embedded::BookData saved = ThreeMonths();
  store.Save(saved, "/data/合并表.xlsx");
  // The open workbook, written over the save the command made, then changed
  // before the files are written: no copy of it was taken.
  embedded::BookData open = ThreeMonths();
  store.WriteAsItStands(open, "/data/合并表.xlsx");
  open.sheets.pop_back();
  EXPECT_EQ(store.Load("/data/合并表.xlsx"), open);

  std::vector<std::string> written;
  store.Flush(written);
  EXPECT_EQ(written, std::vector<std::string>{"/data/合并表.xlsx"});
  EXPECT_EQ(files->Get("/data/合并表.xlsx"), open);
}

TEST(RunStore, AFileTheRunReadIsWrittenOnlyWhenAllowed) {
  auto files = std::make_shared<embedded::MemoryStore>();
  files->Put("/data/一月.xlsx", ThreeMonths());
  files->Put("/data/二月.xlsx", ThreeMonths());
  cli::RunStore store(files);
  embedded::BookData changed = store.Load("/data/一月.xlsx");
  changed.sheets.pop_back();
  EXPECT_HOST_ERROR(store.Save(changed, "/data/../data/一月.xlsx"), host::ErrorKind::kFile,
                    "“/data/../data/一月.xlsx”是本次运行读取的源文件，不会被写入")
      << "a source was written";

  store.Allow("/data/二月.xlsx");
  store.Load("/data/二月.xlsx");
  store.Save(changed, "/data/二月.xlsx");
  std::vector<std::string> written;
  store.Flush(written);
  EXPECT_EQ(files->Get("/data/一月.xlsx"), ThreeMonths());
  EXPECT_EQ(files->Get("/data/二月.xlsx"), changed);
}

TEST(RunStore, TheFirstXlsWorkbookOfARunIsNoticedOnce) {
  auto files = std::make_shared<embedded::MemoryStore>();
  for (const char* path : {"/d/a.xlsx", "/d/b.XLS", "/d/c.xls"}) files->Put(path, ThreeMonths());
  cli::RunStore store(files);
  std::vector<std::string> notices;
  store.OnValuesOnly([&](const std::string& path) { notices.push_back(path); });
  store.Load("/d/a.xlsx");
  EXPECT_TRUE(notices.empty());
  store.Load("/d/b.XLS");
  store.Load("/d/c.xls");
  EXPECT_EQ(notices, std::vector<std::string>{"/d/b.XLS"});
}

}  // namespace
}  // namespace tallyweave::testing
