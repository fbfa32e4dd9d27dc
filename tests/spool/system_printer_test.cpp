// The system's printing with real programs: LibreOffice lays out the printed
// sheets, poppler's pdftotext and pdfinfo read back what it made, and a
// stand-in lp on PATH records what the printing service would be given.

#include "spool/system_printer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "spool/process.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"

namespace tallyweave::spool {
namespace {

namespace fs = std::filesystem;
using embedded::BookData;
using embedded::EmbeddedHost;
using embedded::EmbeddedOptions;
using embedded::MemoryStore;
using host::ErrorKind;
using testing::BookOf;
using testing::GridOf;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of one page of a PDF, as pdftotext reads it.
std::string PageText(const fs::path& pdf, int page) {
  std::optional<Finished> text = Run({"pdftotext", "-f", std::to_string(page), "-l",
                                      std::to_string(page), "-layout", pdf.string(), "-"});
  if (!text || text->status != 0) return "(pdftotext failed)";
  return text->out;
}

// Which month's sheet each page of a PDF shows, by the text on it.
std::vector<std::string> MonthsOfPages(const fs::path& pdf) {
  std::vector<std::string> months;
  int pages = PageCount(pdf);
  for (int page = 1; page <= pages; ++page) {
    std::string text = PageText(pdf, page);
    std::string month;
    for (const char* name : {"一月", "二月", "三月"}) {
      if (text.find(std::string(name) + "的账") != std::string::npos) month += name;
    }
    months.push_back(month.empty() ? "?" : month);
  }
  return months;
}

std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A workbook of three monthly sheets, one page each, 二月 hidden; 三月's
// total is a formula over 一月 whose value the host holds.
BookData Quarter() {
  BookData book = BookOf({{"一月", GridOf({{"一月的账", "金额"}, {"张三", 1234.5}})},
                          {"二月", GridOf({{"二月的账", "金额"}, {"李四", 7.0}})},
                          {"三月", GridOf({{"三月的账", "合计"}, {"王五", 4321.0}})}});
  book.sheets[1].visibility = embedded::Visibility::kHidden;
  book.sheets[2].rows[1].formulas.push_back({2, "=一月!B2*3.5"});
  return book;
}

class SystemPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tallyweave-spool-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "out");
    fs::create_directories(root / "bin");
    // Every temporary file of the printer goes here, so that a test can see
    // that none is left.
    old_tmpdir = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    old_path = getenv("PATH");
    files->Put("/账目/一季度.xlsx", Quarter());
  }

  void TearDown() override {
    host.reset();
    printer.reset();
    // The printer gone, its LibreOffice profile goes too.
    EXPECT_EQ(Entries(root / "tmp"), std::vector<std::string>{});
    if (old_tmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", old_tmpdir.c_str(), 1);
    }
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(root);
  }

  host::WorkbookPtr Open(PrintingOptions options) {
    printer = std::make_shared<SystemPrinter>(std::move(options));
    EmbeddedOptions host_options;
    host_options.store = files;
    host_options.printer = printer;
    host = std::make_unique<EmbeddedHost>(std::move(host_options));
    return host->application()->Workbooks()->Open("/账目/一季度.xlsx");
  }

  // The temporary folder while the printer lives: its LibreOffice profile
  // and nothing of a job that is done.
  void ExpectOnlyTheProfileLeft() {
    std::vector<std::string> left = Entries(root / "tmp");
    ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
    EXPECT_EQ(left[0].rfind("tallyweave-office-", 0), 0u) << left[0];
  }

  // An lp on PATH that records its arguments, one a line, and keeps the file
  // it was given; it answers as CUPS's lp does, or fails as it does.
  void StandInLp(bool accept) {
    fs::path lp = root / "bin" / "lp";
    std::ofstream script(lp);
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$@\" > '" << (root / "lp-args").string() << "'\n"
           << "for last; do :; done\n"
           << "cp \"$last\" '" << (root / "lp-file.pdf").string() << "'\n";
    if (accept) {
      script << "echo 'request id is 办公室-7 (1 file(s))'\n";
    } else {
      script << "echo 'lp: Error - The printer or class does not exist.' >&2\nexit 1\n";
    }
    script.close();
    fs::permissions(lp, fs::perms::owner_all);
    setenv("PATH", ((root / "bin").string() + ":" + old_path).c_str(), 1);
  }

  fs::path root;
  std::string old_tmpdir, old_path;
  std::shared_ptr<MemoryStore> files = std::make_shared<MemoryStore>();
  std::shared_ptr<SystemPrinter> printer;
  std::unique_ptr<EmbeddedHost> host;
};

TEST_F(SystemPrinterTest, AWholeWorkbookPrintsItsVisibleSheetsIntoAPdfOfTheirPages) {
  host::WorkbookPtr book = Open({.pdf_folder = root / "out"});
  book->PrintOut({.copies = 1, .collate = true, .preview = std::nullopt});

  fs::path pdf = root / "out" / "一季度.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << ::testing::PrintToString(Entries(root / "out"));
  EXPECT_EQ(PageCount(pdf), 2);
  std::string first = PageText(pdf, 1), second = PageText(pdf, 2);
  EXPECT_NE(first.find("一月的账"), std::string::npos) << first;
  EXPECT_NE(first.find("张三"), std::string::npos) << first;
  EXPECT_NE(first.find("1234.5"), std::string::npos) << first;
  // The formula's value as the host has it, not computed again without 一月.
  EXPECT_NE(second.find("三月的账"), std::string::npos) << second;
  EXPECT_NE(second.find("4321"), std::string::npos) << second;
  EXPECT_EQ((first + second).find("二月"), std::string::npos);

  ASSERT_EQ(printer->printed().size(), 1u);
  const Printed& printed = printer->printed()[0];
  EXPECT_EQ(printed.workbook, "一季度.xlsx");
  EXPECT_EQ(printed.sheets, (std::vector<std::string>{"一月", "三月"}));
  EXPECT_EQ(printed.pages, 2);
  EXPECT_EQ(printed.files, std::vector<fs::path>{pdf});
  EXPECT_EQ(Entries(root / "out"), std::vector<std::string>{"一季度.pdf"});
  ExpectOnlyTheProfileLeft();
  EXPECT_EQ(host->print_log(),
            std::vector<std::string>{"print 一季度.xlsx [一月, 三月] copies=1 collate=yes"});
}

TEST_F(SystemPrinterTest, CopiesRepeatTheSetWhenCollatedAndEachPageWhenNot) {
  host::WorkbookPtr book = Open({.pdf_folder = root / "out"});
  host::SheetsPtr group = book->SheetGroup({std::string("三月"), std::string("一月")});
  group->PrintOut(2, true);
  group->PrintOut(2, false);

  // A second job of the same workbook takes a name of its own.
  EXPECT_EQ(Entries(root / "out"), (std::vector<std::string>{"一季度 (2).pdf", "一季度.pdf"}));
  EXPECT_EQ(MonthsOfPages(root / "out" / "一季度.pdf"),
            (std::vector<std::string>{"一月", "三月", "一月", "三月"}));
  EXPECT_EQ(MonthsOfPages(root / "out" / "一季度 (2).pdf"),
            (std::vector<std::string>{"一月", "一月", "三月", "三月"}));
  ASSERT_EQ(printer->printed().size(), 2u);
  EXPECT_EQ(printer->printed()[1].pages, 2);  // of one copy
  EXPECT_EQ(printer->printed()[1].copies, 2);
  EXPECT_FALSE(printer->printed()[1].collate);
  ExpectOnlyTheProfileLeft();
}

TEST_F(SystemPrinterTest, APreviewWritesThePdfAndAPictureOfEachPage) {
  host::WorkbookPtr book = Open({.preview_folder = root / "out"});
  book->PrintOut({.copies = 3, .collate = false, .preview = true});

  EXPECT_EQ(Entries(root / "out"),
            (std::vector<std::string>{"一季度-1.png", "一季度-2.png", "一季度.pdf"}));
  // What would print, once: a preview shows the pages, not the copies.
  EXPECT_EQ(MonthsOfPages(root / "out" / "一季度.pdf"), (std::vector<std::string>{"一月", "三月"}));
  EXPECT_EQ(Read(root / "out" / "一季度-1.png").substr(1, 3), "PNG");
  ASSERT_EQ(printer->printed().size(), 1u);
  EXPECT_TRUE(printer->printed()[0].preview);
  EXPECT_EQ(printer->printed()[0].files,
            (std::vector<fs::path>{root / "out" / "一季度.pdf", root / "out" / "一季度-1.png",
                                   root / "out" / "一季度-2.png"}));
  EXPECT_EQ(printer->preview_folder(), root / "out");
  ExpectOnlyTheProfileLeft();
}

TEST_F(SystemPrinterTest, APrintGoesToTheQueueThroughLpWithItsCopiesCollationAndTitle) {
  StandInLp(true);
  // A name no shell must see: it reaches lp as one argument, as it is.
  const std::string name = "a'b $(touch pwned);c.xlsx";
  files->Put("/账目/" + name, Quarter());
  Open({.queue = "办公室"});
  host::WorkbookPtr odd = host->application()->Workbooks()->Open("/账目/" + name);
  odd->SheetGroup({std::string("一月")})->PrintOut(3, false);

  std::vector<std::string> args = Lines(Read(root / "lp-args"));
  ASSERT_EQ(args.size(), 10u) << ::testing::PrintToString(args);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 9),
            (std::vector<std::string>{"-d", "办公室", "-n", "3", "-o", "collate=false", "-t", name,
                                      "--"}));
  // The file lp was given: a PDF of the one sheet, in the temporary folder,
  // and gone once the job is done.
  fs::path given = args[9];
  EXPECT_EQ(given.extension(), ".pdf");
  EXPECT_EQ(given.string().rfind((root / "tmp").string(), 0), 0u) << given;
  EXPECT_FALSE(fs::exists(given));
  EXPECT_EQ(MonthsOfPages(root / "lp-file.pdf"), std::vector<std::string>{"一月"});
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(root / "pwned"));
  ASSERT_EQ(printer->printed().size(), 1u);
  EXPECT_EQ(printer->printed()[0].request, "request id is 办公室-7 (1 file(s))");
  ExpectOnlyTheProfileLeft();
}

TEST_F(SystemPrinterTest, AJobThePrintingServiceRefusesFailsWithItsWordsAndIsNotLogged) {
  StandInLp(false);
  host::WorkbookPtr book = Open({});
  EXPECT_HOST_ERROR(book->PrintOut({.copies = 1, .collate = true, .preview = std::nullopt}),
                    ErrorKind::kHost,
                    "打印“一季度.xlsx”失败：打印服务没有接受（lp: Error - The printer or class "
                    "does not exist.）");
  EXPECT_TRUE(host->print_log().empty());
  EXPECT_TRUE(printer->printed().empty());
  EXPECT_EQ(printer->failures(),
            std::vector<std::string>{"打印“一季度.xlsx”失败：打印服务没有接受（lp: Error - The "
                                     "printer or class does not exist.）"});
  ExpectOnlyTheProfileLeft();
}

TEST_F(SystemPrinterTest, AMissingProgramIsNamedWithThePackageToInstall) {
  Programs programs;
  programs.office = "tallyweave-no-office";
  programs.lp = "tallyweave-no-lp";
  host::WorkbookPtr book = Open({.programs = programs});
  EXPECT_EQ(printer->Missing(false),
            (std::vector<std::string>{
                "找不到 LibreOffice（tallyweave-no-office）：打印和预览要用它把工作表排成页面。"
                "请安装 libreoffice-calc-nogui（apt-get install --no-install-recommends "
                "libreoffice-calc-nogui，或运行 tools/setup.sh）",
                "找不到 tallyweave-no-lp：打印到打印机要用 CUPS 的 lp。请安装 cups-client"
                "（apt-get install cups-client），或用 --pdf 文件夹 打印成 PDF 文件"}));
  // A preview needs no lp.
  EXPECT_EQ(printer->Missing(true).size(), 1u);
  EXPECT_HOST_ERROR(book->PrintOut({.copies = 1, .collate = true, .preview = std::nullopt}),
                    ErrorKind::kNotAvailable,
                    "打印“一季度.xlsx”失败：找不到 LibreOffice（tallyweave-no-office）");
  EXPECT_TRUE(host->print_log().empty());
}

}  // namespace
}  // namespace tallyweave::spool
