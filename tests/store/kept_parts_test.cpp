// What a save keeps of a workbook beyond the cells a command changed, as
// openpyxl and LibreOffice read the saved file: the fixture workbooks hold
// column records, rich text, an array formula, measured row heights, links,
// a picture, a comment, page setup, a print area and a macro project.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/embedded/embedded_host.h"
#include "host/host.h"
#include "store/xlsx_store.h"

namespace tallyweave::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The status is what std::system returned, on POSIX a wait status rather than the exit code, so
// the tests only compare it with zero. The output holds standard output and standard error
// together, which puts a crash of the script in the failure message too.
struct Outcome {
  int status;
  std::string output;
};

// Runs the comparison script; its lines name each difference.
Outcome Compare(const std::string& reader, const fs::path& original, const fs::path& saved,
                const std::string& options) {
  // Named after the saved file and the reader, so the two runs ExpectKept makes on one file keep
  // separate outputs: edited.xlsx.openpyxl.out and edited.xlsx.libreoffice.out.
  fs::path out = saved.string() + "." + reader + ".out";
  // The paths are quoted here for the shell and must hold no single quote. The options go in as
  // they are, so a caller quotes any value that names a sheet.
  std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_COMPARE_SCRIPT + " " +
                        reader + " '" + original.string() + "' '" + saved.string() + "' " +
                        options + " > '" + out.string() + "' 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {status, text.str()};
}

// False stands both for an archive that cannot be opened and for one without the part.
bool HasPart(const fs::path& path, const std::string& name) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) return false;
  // With flags 0 the full entry name must match, case included; a missing entry gives -1.
  bool found = zip_name_locate(archive, name.c_str(), 0) >= 0;
  zip_discard(archive);
  return found;
}

// Each test works on workbooks generated afresh in a folder of its own, opened through a host that
// saves with store_. The test keeps its own pointer to that store, so it can put questions such as
// DropsMacros to the very store that does the saving.
class KeptPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests running in parallel out of each other's
    // folders. A process id can come round again, hence the removal of whatever an earlier run
    // left there.
    folder_ = fs::path(::testing::TempDir()) / "kept_parts_tests" /
              (std::string(info->name()) + "." + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::string command = std::string(TALLYWEAVE_PYTHON) + " " + TALLYWEAVE_STORE_SCRIPT +
                          " kept '" + folder_.string() + "'";
    // A fatal failure here ends SetUp and makes GoogleTest skip the test body, which would
    // otherwise use a null host_.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    embedded::EmbeddedOptions options;
    options.store = store_;
    host_ = std::make_unique<embedded::EmbeddedHost>(options);
  }
  void TearDown() override {
    // After a failure the folder stays, with the workbooks and the comparison outputs to look
    // into.
    if (!HasFailure()) fs::remove_all(folder_);
  }

  host::WorkbookPtr Open(const std::string& name) {
    return host_->application()->Workbooks()->Open((folder_ / name).string());
  }

  // Both readers find no difference but those the options allow.
  void ExpectKept(const std::string& original, const fs::path& saved, const std::string& options) {
    for (const char* reader : {"openpyxl", "libreoffice"}) {
      // The original is a name inside folder_, while the saved file is a full path. Both the text
      // and the status must be clean: the text names the differences, the status catches a run
      // that failed without a word.
      Outcome outcome = Compare(reader, folder_ / original, saved, options);
      EXPECT_EQ(outcome.output, "") << reader;
      EXPECT_EQ(outcome.status, 0) << reader;
    }
  }

  fs::path folder_;
  std::shared_ptr<XlsxStore> store_ = std::make_shared<XlsxStore>();
  // Declared after store_, so the host is destroyed before the test lets go of the store.
  std::unique_ptr<embedded::EmbeddedHost> host_;
};

TEST_F(KeptPartsTest, AnEditedSheetKeepsAllButTheCellWrittenAndACopyKeepsItsLinks) {
  host::WorkbookPtr book = Open("kept_parts.xlsx");
  host::SheetsPtr sheets = book->Worksheets();
  // A2 and A5 share one rich string: the written cell loses the runs, the
  // other keeps them.
  sheets->Item("数据")->RangeAt("A2")->SetValue(host::Value("新的值"));
  sheets->Item("链接")->Copy(*sheets->Item("其他"));
  // The copy gets its name from the host, so the test reads it by position, the fourth sheet, and
  // hands it to the comparison.
  std::string copy = sheets->Item(4)->Name();
  fs::path saved = folder_ / "edited.xlsx";
  book->SaveCopyAs(saved.string());

  ExpectKept("kept_parts.xlsx", saved, "--changed '数据!A2' --copy '链接=" + copy + "'");
  // The copy's picture, comment and printer settings are parts of its own.
  for (const char* part : {"xl/drawings/drawing2.xml", "xl/drawings/vmlDrawing2.vml",
                           "xl/comments2.xml", "xl/printerSettings/printerSettings2.bin"}) {
    EXPECT_TRUE(HasPart(saved, part)) << part;
  }
}

TEST_F(KeptPartsTest, ASheetCopiedIntoAnotherWorkbookBringsItsLinkedParts) {
  host::WorkbookPtr source = Open("kept_parts.xlsx");
  host::WorkbookPtr target = Open("kept_parts.xlsm");
  source->Worksheets()->Item("链接")->Copy(*target->Worksheets()->Item("其他"));
  std::string copy = target->Worksheets()->Item(4)->Name();
  // Closed before the target is saved, so the copied sheet's parts must by then no longer depend
  // on the open source workbook.
  source->Close(false);
  fs::path saved = folder_ / "brought.xlsm";
  target->SaveCopyAs(saved.string());
  // The original to compare with is the .xlsx the sheet came from, not the .xlsm it was copied
  // into, and the options confine the comparison to the copy.
  ExpectKept("kept_parts.xlsx", saved, "--only '" + copy + "' --copy '链接=" + copy + "'");
  // The picture comes as a part of its own beside the target's picture.
  EXPECT_TRUE(HasPart(saved, "xl/media/image2.png"));
  EXPECT_TRUE(HasPart(saved, "xl/drawings/drawing2.xml"));
}

TEST_F(KeptPartsTest, InsertedRowsMoveRunsArrayFormulasHeightsAndOutlines) {
  host::WorkbookPtr book = Open("kept_parts.xlsx");
  // Inserting above the first row shifts every row of the sheet by one, so whatever is tied to a
  // row number has to move.
  book->Worksheets()->Item("数据")->Rows("1")->Insert();
  fs::path saved = folder_ / "inserted.xlsx";
  book->SaveCopyAs(saved.string());
  ExpectKept("kept_parts.xlsx", saved, "--inserted '数据!1:1'");
}

TEST_F(KeptPartsTest, AMergeThroughTheCommandLineKeepsEverySheetItRead) {
  fs::path saved = folder_ / "merged.xlsx";
  std::string command = std::string(TALLYWEAVE_CLI) + " 多表合并 '" +
                        (folder_ / "kept_parts.xlsx").string() + "' --header-rows 1 -o '" +
                        saved.string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // With no options, no difference at all is allowed: the merge may not alter the sheets it read.
  ExpectKept("kept_parts.xlsx", saved, "");
}

TEST_F(KeptPartsTest, TheCommandLineSaysWhenAnXlsxLeavesTheMacrosOut) {
  fs::path notice = folder_ / "notice.txt";
  // Returns what one merge wrote to standard error. The shell truncates the notice file on each
  // run, so the text of the first merge cannot show up in the second. Losing the macros is a
  // notice and no error: the exit status must be zero either way.
  auto run = [&](const std::string& output) {
    std::string command = std::string(TALLYWEAVE_CLI) + " 多表合并 '" +
                          (folder_ / "kept_parts.xlsm").string() + "' --header-rows 1 -o '" +
                          (folder_ / output).string() + "' 2> '" + notice.string() +
                          "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(notice);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_THAT(run("merged.xlsx"), HasSubstr("merged.xlsx 是 .xlsx 文件，不能保存宏"));
  EXPECT_FALSE(HasPart(folder_ / "merged.xlsx", "xl/vbaProject.bin"));
  // An .xlsm output keeps the macros, so nothing may be said.
  EXPECT_EQ(run("merged.xlsm"), "");
  EXPECT_TRUE(HasPart(folder_ / "merged.xlsm", "xl/vbaProject.bin"));
}

TEST_F(KeptPartsTest, AComparisonThatMissesAChangeFails) {
  // The check itself: a written cell not declared as changed is a difference.
  host::WorkbookPtr book = Open("kept_parts.xlsx");
  book->Worksheets()->Item("其他")->RangeAt("A1")->SetValue(host::Value("别的"));
  fs::path saved = folder_ / "undeclared.xlsx";
  book->SaveCopyAs(saved.string());
  Outcome outcome = Compare("openpyxl", folder_ / "kept_parts.xlsx", saved, "");
  EXPECT_NE(outcome.status, 0);
  // One written value shows up twice, as a changed cell and as changed runs, and the comparison
  // has to report both.
  EXPECT_THAT(outcome.output, HasSubstr("其他 ('cell', 'A1')"));
  EXPECT_THAT(outcome.output, HasSubstr("其他 ('runs', 'A1')"));
}

TEST_F(KeptPartsTest, MacrosStayInAnXlsmWhereACopyGetsItsOwnCodeName) {
  host::WorkbookPtr book = Open("kept_parts.xlsm");
  host::SheetsPtr sheets = book->Worksheets();
  sheets->Item("数据")->Copy(*sheets->Item("其他"));
  std::string copy = sheets->Item(4)->Name();
  fs::path saved = folder_ / "copied.xlsm";
  book->SaveCopyAs(saved.string());
  Outcome outcome =
      Compare("openpyxl", folder_ / "kept_parts.xlsm", saved, "--copy '数据=" + copy + "'");
  EXPECT_EQ(outcome.output, "");
  EXPECT_TRUE(HasPart(saved, "xl/vbaProject.bin"));
  // The answer depends on the workbook's data and the target's path; here the macros have a file
  // type that can hold them.
  EXPECT_FALSE(store_->DropsMacros(host_->data(*book), saved.string()));
}

TEST_F(KeptPartsTest, AnXlsmSavedAsXlsxLosesItsMacrosAndSaysSoBefore) {
  host::WorkbookPtr book = Open("kept_parts.xlsm");
  fs::path saved = folder_ / "plain.xlsx";
  // Asked before the save, when a caller can still warn; the target does not exist yet.
  EXPECT_TRUE(store_->DropsMacros(host_->data(*book), saved.string()));
  book->SaveCopyAs(saved.string());
  ExpectKept("kept_parts.xlsm", saved, "--no-macros");
  EXPECT_FALSE(HasPart(saved, "xl/vbaProject.bin"));

  host::WorkbookPtr plain = Open("kept_parts.xlsx");
  // A workbook without macros has none to lose, even with an .xlsx target.
  EXPECT_FALSE(store_->DropsMacros(host_->data(*plain), (folder_ / "again.xlsx").string()));
}

}  // namespace
}  // namespace tallyweave::store
