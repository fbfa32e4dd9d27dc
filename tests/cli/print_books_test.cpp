// 批量打印 on the command line: the flags set the dialog's controls and press
// its button, each workbook is confirmed by --yes/--no or on the terminal
// with the dialog's own texts, and the pages go through LibreOffice into PDF
// files (the printer's own tests cover lp). The workbooks' files are only
// read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "spool/process.h"
#include "spool/system_printer.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kJanuary = "/账目/1月.xlsx";
constexpr const char* kFebruary = "/账目/2月.xlsx";

// The terminal's confirmation of one workbook, as the dialog words it.
std::string Confirmation(const std::string& mode, const std::string& book) {
  return "\n【批量打印：" + book + "】\n正在打印：\n\n" + mode + book +
         "\n（也可用 --yes/--no 回答；Ctrl-D 或 Esc 取消命令）\n[确定 y / 取消 n] > ";
}

// Which month's sheet each page shows, by the sheet's first cell.
std::vector<std::string> SheetsOfPages(const fs::path& pdf) {
  std::vector<std::string> sheets;
  int pages = spool::PageCount(pdf);
  for (int page = 1; page <= pages; ++page) {
    std::optional<spool::Finished> text = spool::Run(
        {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), pdf.string(), "-"});
    std::string found = "?";
    for (const char* name : {"一月", "二月", "三月"}) {
      if (text && text->out.find(std::string(name) + "的表") != std::string::npos) found = name;
    }
    sheets.push_back(found);
  }
  return sheets;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

embedded::BookData Months() {
  return BookOf({{"一月", GridOf({{"一月的表", 1}})},
                 {"二月", GridOf({{"二月的表", 2}})},
                 {"三月", GridOf({{"三月的表", 3}})}});
}

class PrintBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    out = fs::temp_directory_path() / ("tallyweave-print-books-" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    bench.files().Put(kJanuary, Months());
    bench.files().Put(kFebruary, Months());
  }
  void TearDown() override {
    // The run only read the workbooks.
    EXPECT_EQ(bench.files().files().size(), 2u);
    EXPECT_EQ(bench.files().Get(kJanuary), Months());
    EXPECT_EQ(bench.files().Get(kFebruary), Months());
    fs::remove_all(out);
  }

  // 批量打印 on both workbooks, chosen in the open-file dialog, into PDFs.
  CliResult Print(std::vector<std::string> flags, const std::string& typed = "",
                  bool interactive = false) {
    std::vector<std::string> arguments{
        "批量打印", "--files", std::string(kJanuary) + "," + kFebruary, "--pdf", out.string()};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return bench.Run(arguments, typed, interactive);
  }

  fs::path out;
  CliBench bench;
};

TEST_F(PrintBooks, EachWorkbookIsConfirmedOnTheTerminalWithTheDialogsTexts) {
  CliResult result = Print({"--whole"}, "y\nn\n", true);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, Confirmation("指定工作薄---整个工作薄  ", "1月.xlsx") +
                            Confirmation("指定工作薄---整个工作薄  ", "2月.xlsx"));
  EXPECT_EQ(result.out, "批量打印：完成\n  已打印 1月.xlsx（一月、二月、三月，3 页，1 份）：" +
                            (out / "1月.pdf").string() + "\n");
  EXPECT_EQ(Entries(out), std::vector<std::string>{"1月.pdf"});
  EXPECT_EQ(SheetsOfPages(out / "1月.pdf"), (std::vector<std::string>{"一月", "二月", "三月"}));
}

TEST_F(PrintBooks, TheSheetsOfTheContentFlagsPrintWithTheirCopiesAndCollation) {
  // 选定工作表: the sheets named like those selected, in tab order; --no
  // passes every workbook over but the confirmation comes first.
  CliResult selected = Print({"--selected-sheets", "三月,一月", "--copies", "2", "--yes"});
  EXPECT_EQ(selected.status, 0) << selected.err;
  EXPECT_EQ(SheetsOfPages(out / "1月.pdf"),
            (std::vector<std::string>{"一月", "三月", "一月", "三月"}));
  EXPECT_THAT(selected.out, HasSubstr("已打印 2月.xlsx（一月、三月，2 页，2 份，逐份）："));

  // 指定工作表 from position 0: the position below 1 is passed over.
  fs::remove_all(out);
  fs::create_directories(out);
  CliResult positions = Print({"--positions", "0-2", "--copies", "2", "--no-collate", "--yes"});
  EXPECT_EQ(positions.status, 0) << positions.err;
  EXPECT_EQ(SheetsOfPages(out / "2月.pdf"),
            (std::vector<std::string>{"一月", "一月", "二月", "二月"}));
  EXPECT_THAT(positions.out, HasSubstr("已打印 1月.xlsx（一月、二月，2 页，2 份，不逐份）："));
}

TEST_F(PrintBooks, APreviewWritesItsPagesAndNamesItsFolder) {
  CliResult result = Print({"--positions", "3-3", "--preview"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // a preview asks nothing
  EXPECT_EQ(result.out,
            "批量打印：完成\n  预览 1月.xlsx（三月，1 页）：" + (out / "1月.pdf").string() +
                " 及 1 张页面图片\n  预览 2月.xlsx（三月，1 页）：" + (out / "2月.pdf").string() +
                " 及 1 张页面图片\n  预览文件夹：" + out.string() + "\n");
  EXPECT_EQ(Entries(out),
            (std::vector<std::string>{"1月-1.png", "1月.pdf", "2月-1.png", "2月.pdf"}));
}

TEST_F(PrintBooks, EndOfInputAtAConfirmationEndsTheRunAndTellsWhatWasPrinted) {
  CliResult result = Print({"--positions", "1-1"}, "y\n", true);
  EXPECT_EQ(result.status, 3);
  EXPECT_THAT(result.err, HasSubstr(Confirmation("指定工作薄--指定工作表 ", "2月.xlsx")));
  EXPECT_THAT(result.err, HasSubstr("批量打印 已取消（“批量打印：2月.xlsx”）"));
  EXPECT_EQ(result.out, "批量打印：已取消\n  已打印 1月.xlsx（一月，1 页，1 份）：" +
                            (out / "1月.pdf").string() + "\n");
  EXPECT_EQ(Entries(out), std::vector<std::string>{"1月.pdf"});
}

TEST_F(PrintBooks, WhatCannotPrintEndsTheRunBeforeAnyWorkbookIsPrinted) {
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"--whole", "--positions", "1-2"},
       2,
       "tallyweave: 用法错误：--whole、--selected-sheets 和 --positions 只能用一个\n"},
      {{"--positions", "12"},
       2,
       "tallyweave: 用法错误：--positions 写作 FROM-TO，如 2-3，而不是 12\n"},
      {{"--collate", "--no-collate"},
       2,
       "tallyweave: 用法错误：--collate 不能与 --no-collate 同用\n"},
      {{"--folder", "/账目"},
       2,
       "tallyweave: 用法错误：--folder（所有工作薄）不能与 --files（选择工作薄）同用\n"},
      // The dialog refuses copies it cannot print before it opens anything.
      {{"--whole", "--copies", "1.5", "--yes"},
       2,
       "tallyweave: 批量打印：--copies 1.5 不被接受（对话框回到了“份数”）："
       "份数须是 1 或更大的整数。\n未打印任何工作簿。\n"},
      {{"--whole", "--copies", "0", "--yes"},
       2,
       "tallyweave: 批量打印：--copies 0 不被接受（对话框回到了“份数”）："
       "份数须是 1 或更大的整数。\n未打印任何工作簿。\n"},
      // No workbook holds a sheet of the selected names: none is confirmed.
      {{"--selected-sheets", "四月", "--yes"}, 0, ""},
      {{"--selected-sheets", "一月", "--sheets", "二月"},
       2,
       "tallyweave: --selected-sheets 不能与 --sheets 同用\n"},
      // Off a terminal the confirmation needs its flag.
      {{"--whole"},
       2,
       "tallyweave: 批量打印：缺少回答：“批量打印：1月.xlsx”（正在打印： "
       "指定工作薄---整个工作薄  1月.xlsx）。标准输入不是终端，无法提问；请用 --yes/--no "
       "给出回答\n未写入任何文件。\n"},
  };
  for (const Case& c : cases) {
    CliResult result = Print(c.flags);
    EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.flags);
    EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.flags);
    EXPECT_EQ(Entries(out), std::vector<std::string>{}) << ::testing::PrintToString(c.flags);
  }
  // Cancel at every confirmation passes every workbook over.
  CliResult passed = Print({"--whole", "--no"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_EQ(passed.out, "批量打印：完成\n  没有打印任何工作簿\n");
  EXPECT_EQ(Entries(out), std::vector<std::string>{});

  CliResult no_folder = bench.Run({"批量打印", "--whole", "--yes", "--pdf", "/没有这个文件夹"});
  EXPECT_EQ(no_folder.status, 2);
  EXPECT_EQ(no_folder.err, "tallyweave: --pdf /没有这个文件夹 不是已有的文件夹\n");
}

TEST_F(PrintBooks, AMissingLibreOfficeIsNamedWithWhatToInstallBeforeAnythingIsOpened) {
  std::string path = getenv("PATH");
  // A PATH without LibreOffice.
  fs::create_directories(out / "bin");
  setenv("PATH", (out / "bin").c_str(), 1);
  CliResult result = Print({"--whole", "--yes"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(
      result.err,
      HasSubstr("tallyweave: 找不到 LibreOffice（soffice）：打印和预览要用它把工作表排成页面。"
                "请安装 libreoffice-calc-nogui"));
  EXPECT_THAT(result.err, HasSubstr("请安装 poppler-utils"));
  EXPECT_THAT(result.err, HasSubstr("批量打印：未打开、未打印任何工作簿。\n"));
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace tallyweave::testing
