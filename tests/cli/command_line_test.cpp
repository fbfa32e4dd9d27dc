// The command line end to end on a memory store: the subcommands, the
// answers, what is saved where, and the exit statuses.

#include "cli/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin/ribbon.h"
#include "cli/command_info.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kBook = "/books/三个月.xlsx";
constexpr const char* kOut = "/out/合并结果.xlsx";

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { bench.files().Put(kBook, ThreeMonths()); }

  // Nothing written: the store holds the source alone, as it was.
  void ExpectNothingWritten() {
    EXPECT_EQ(bench.files().files().size(), 1u);
    EXPECT_EQ(bench.files().Get(kBook), ThreeMonths());
  }

  void ExpectMerged(const std::string& path) {
    ASSERT_TRUE(bench.files().Has(path));
    const embedded::BookData& book = bench.files().Get(path);
    EXPECT_EQ(SheetNames(book), (std::vector<std::string>{"一月", "二月", "三月", "合并表"}));
    EXPECT_TRUE(GridsEqual(ThreeMonthsMerged(), Values(SheetNamed(book, "合并表"))));
  }

  CliBench bench;
};

TEST_F(CommandLine, MergeSheetsByLabelOrAliasSavesTheResultToOutputAlone) {
  for (const char* name : {"多表合并", "merge-sheets"}) {
    SCOPED_TRACE(name);
    CliBench fresh;
    fresh.files().Put(kBook, ThreeMonths());
    CliResult result = fresh.Run({name, kBook, "--header-rows", "1", "-o", kOut});
    EXPECT_EQ(result.status, 0) << result.err;
    bench = fresh;
    ExpectMerged(kOut);
    EXPECT_EQ(fresh.files().Get(kBook), ThreeMonths());
    EXPECT_EQ(fresh.files().files().size(), 2u);
    EXPECT_THAT(result.out, HasSubstr("三个月.xlsx：新建工作表“合并表”，5 行"));
    EXPECT_THAT(result.out, HasSubstr(std::string("已写入 ") + kOut));
    // Off a terminal nothing but errors goes to standard error: no progress.
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(CommandLine, TheSummaryCountsTheRowsASheetGained) {
  // Merged before: the last sheet is 合并表 already, and 二月 has a new row.
  bench.files().Put(kBook, BookOf({{"一月", GridOf({{"名称", "数量"}, {"a", 1}})},
                                   {"二月", GridOf({{"名称", "数量"}, {"a", 1}, {"e", 5}})},
                                   {"合并表", GridOf({{"名称", "数量"}, {"a", 1}})}}));
  CliResult result = bench.Run({"多表合并", kBook, "--header-rows", "1", "-o", kOut});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("三个月.xlsx：工作表“合并表”增加 1 行"));
  EXPECT_THAT(result.out, Not(HasSubstr("新建工作表")));
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"a", 1}, {"e", 5}}),
                         Values(SheetNamed(bench.files().Get(kOut), "合并表"))));
}

TEST_F(CommandLine, AChangedWorkbookIsSavedOnlyToOutputOrInPlace) {
  CliResult kept = bench.Run({"多表合并", kBook, "--header-rows", "1"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  ExpectNothingWritten();
  EXPECT_THAT(kept.err, HasSubstr("-o"));
  EXPECT_THAT(kept.err, HasSubstr("--in-place"));

  CliResult in_place = bench.Run({"多表合并", kBook, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_EQ(bench.files().files().size(), 1u);
  ExpectMerged(kBook);
}

TEST_F(CommandLine, UsageErrorsEndWithStatusTwoAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"no command", {}, "用法错误：没有给出命令"},
      {"no workbook for a command that works on one",
       {"多表合并", "--header-rows", "1", "-o", kOut},
       "多表合并 需要一个工作簿：请在命令后给出要打开的工作簿文件，如 tallyweave 多表合并 "
       "一季度.xlsx"},
      {"unknown flag",
       {"多表合并", kBook, "--header-rows", "1", "--bogus", "-o", kOut},
       "用法错误：此命令不认识这些参数（The following argument was not expected: --bogus）"},
      {"a flag of another command", {"多表合并", kBook, "--range", "A1:B2", "-o", kOut}, "--range"},
      {"negative header count", {"多表合并", kBook, "--header-rows", "-1", "-o", kOut}, "用法错误"},
      {"output over a source",
       {"多表合并", kBook, "--header-rows", "1", "-o", kBook},
       "--in-place"},
      {"output and in place",
       {"多表合并", kBook, "--header-rows", "1", "-o", kOut, "--in-place"},
       "--in-place"},
      {"a workbook that is not there",
       {"多表合并", "/books/四月.xlsx", "--header-rows", "1", "-o", kOut},
       "无法打开工作簿“/books/四月.xlsx”：找不到“/books/四月.xlsx”"},
      {"the same workbook twice",
       {"多表合并", kBook, kBook, "--header-rows", "1", "-o", kOut},
       "两次"},
      {"active not among the workbooks",
       {"多表合并", kBook, "--active", "/books/四月.xlsx", "--header-rows", "1", "-o", kOut},
       "--active"},
      {"a sheet the workbook lacks",
       {"多表合并", kBook, "--sheet", "四月", "--header-rows", "1", "-o", kOut},
       "--sheet 四月：没有名为“四月”的工作表"},
      {"a selection that is no range",
       {"多表合并", kBook, "--select", "一月!B2:", "--header-rows", "1", "-o", kOut},
       "--select"},
      {"a selection on another sheet than --sheet",
       {"多表合并", kBook, "--sheet", "二月", "--select", "一月!B2", "--header-rows", "1", "-o",
        kOut},
       "--select"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliResult result = bench.Run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr(c.says));
    ExpectNothingWritten();
  }
}

TEST_F(CommandLine, APromptWithoutAnswerOffATerminalNamesItsFlag) {
  CliResult result = bench.Run({"多表合并", kBook, "--in-place"});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, HasSubstr("--header-rows"));
  EXPECT_THAT(result.err, HasSubstr("“表头行数”"));
  EXPECT_THAT(result.err, HasSubstr("未写入任何文件"));
  ExpectNothingWritten();
}

TEST_F(CommandLine, APromptWithoutAnswerIsAskedOnTheTerminal) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"the default taken",
       "\n",
       {"【表头行数】\n请输入表头行数\n\n即：列标题所在行号\n", "默认 1", "--header-rows"}},
      {"a negative count asked again",
       "-1\n1\n",
       {"输入错误：\n\n请重新输入表头行数！\n\n即：列标题所在行号\n", "默认 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CliBench fresh;
    fresh.files().Put(kBook, ThreeMonths());
    CliResult result = fresh.Run({"多表合并", kBook, "-o", kOut}, c.typed, true);
    EXPECT_EQ(result.status, 0) << result.err;
    for (const std::string& text : c.shown) EXPECT_THAT(result.err, HasSubstr(text));
    bench = fresh;
    ExpectMerged(kOut);
  }
}

TEST_F(CommandLine, ACancelledPromptEndsTheRunWithStatusThreeAndWritesNothing) {
  struct Case {
    const char* what;
    std::string typed;
    const char* saving;
  };
  const std::vector<Case> cases = {
      {"end of input, to an output", "", "-o"},
      {"end of input, in place", "", "--in-place"},
      {"Esc", "\x1b\n", "--in-place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"多表合并", kBook, c.saving};
    if (std::string(c.saving) == "-o") arguments.push_back(kOut);
    CliResult result = bench.Run(arguments, c.typed, true);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::EndsWith(
                                "\ntallyweave: 多表合并 已取消（“表头行数”），未写入任何文件。\n"));
    ExpectNothingWritten();
  }
}

TEST_F(CommandLine, ARerunThatChangesNothingWritesNothingAndSaysSo) {
  ASSERT_EQ(bench.Run({"多表合并", kBook, "--header-rows", "1", "--in-place"}).status, 0);
  const embedded::BookData merged = bench.files().Get(kBook);
  for (const char* saving : {"--in-place", "-o"}) {
    SCOPED_TRACE(saving);
    std::vector<std::string> arguments = {"多表合并", kBook, "--header-rows", "1", saving};
    if (std::string(saving) == "-o") arguments.push_back(kOut);
    CliResult again = bench.Run(arguments);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "多表合并：完成\n  没有更改，未写入文件\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(bench.files().files().size(), 1u);
    EXPECT_EQ(bench.files().Get(kBook), merged);
  }
}

TEST(CommandLineUsage, AnUnknownCommandIsNamedWithTheNearestOnes) {
  struct Case {
    std::vector<std::string> typed;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"多表和并", "一季度.xlsx"}, "没有命令“多表和并”。是不是要用“多表合并”？"},
      {{"merge-sheet", "一季度.xlsx"}, "没有命令“merge-sheet”。是不是要用“merge-sheets”？"},
      {{"合并", "一季度.xlsx"}, "没有命令“合并”。是不是要用“多薄合并”或“多表合并”？"},
      {{"ribbon", "一季度.xlsx"}, "没有命令“ribbon”"},
      {{"addin", "ribon"}, "没有命令“addin ribon”。是不是要用“addin ribbon”？"},
      {{"addin", "toolbar"}, "没有命令“addin toolbar”"},
      {{"--version"}, "不认识选项“--version”：先写命令，选项写在命令之后"},
      {{"-o", "合并.xlsx", "多表合并", "一季度.xlsx"},
       "不认识选项“-o”：先写命令，选项写在命令之后"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed[0]);
    CliBench bench;
    CliResult result = bench.Run(c.typed);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tallyweave: 用法错误：" + c.says + "\n（tallyweave --help 列出命令）\n");
  }
}

TEST_F(CommandLine, ACommandThatFailsEndsWithStatusOneAndWritesNothing) {
  // A sheet 合并表 that is not the last: the copy cannot take its name.
  bench.files().Put(
      kBook, BookOf({{"合并表", GridOf({{"名称"}, {"a"}})}, {"一月", GridOf({{"名称"}, {"b"}})}}));
  const embedded::BookData before = bench.files().Get(kBook);
  CliResult result = bench.Run({"多表合并", kBook, "--header-rows", "1", "--in-place"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "tallyweave: 多表合并 失败：工作表名“合并表”已被本工作簿的另一个工作表使用\n"
            "未写入任何文件。\n");
  EXPECT_EQ(bench.files().files().size(), 1u);
  EXPECT_EQ(bench.files().Get(kBook), before);
}

TEST_F(CommandLine, HelpListsEveryCommandWithItsAliasAndItsAnswers) {
  CliResult top = bench.Run({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const cli::CommandInfo& info : cli::CommandInfos()) {
    EXPECT_THAT(top.out,
                HasSubstr(std::string(info.command->label) + ", " + std::string(info.alias)));
  }
  EXPECT_THAT(top.out, HasSubstr("用法"));

  CliResult merge = bench.Run({"merge-sheets", "--help"});
  EXPECT_EQ(merge.status, 0);
  EXPECT_THAT(merge.out, HasSubstr("--header-rows"));
  EXPECT_THAT(merge.out, HasSubstr("--in-place"));
  EXPECT_THAT(merge.out, Not(HasSubstr("--range")));

  CliResult clear = bench.Run({"清除数据", "--help"});
  EXPECT_THAT(clear.out, HasSubstr("--all-sheets"));
  EXPECT_THAT(clear.out, HasSubstr("--yes"));
}

TEST(CommandLineAddin, RibbonPrintsTheDocumentTheHostGets) {
  CliBench bench;
  CliResult result = bench.Run({"addin", "ribbon"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, addin::RibbonXml() + "\n");
}

TEST(DisplayWidth, ChineseCharactersTakeTwoColumns) {
  EXPECT_EQ(cli::DisplayWidth("merge-sheets"), 12u);
  EXPECT_EQ(cli::DisplayWidth("多表合并, merge-sheets"), 8u + 14u);
  // Curly quotes are narrow on terminals that follow the Unicode widths.
  EXPECT_EQ(cli::DisplayWidth("“合并表”"), 1u + 6u + 1u);
}

}  // namespace
}  // namespace tallyweave::testing
