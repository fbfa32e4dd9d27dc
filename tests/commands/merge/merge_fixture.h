#pragma once

// A workbook on the embedded host for the merge tests: sheets loaded from
// grids as a file holds them, the header prompt scripted, and the views of the
// result that merge tests look at (borders, row heights).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"
#include "host/host.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {

inline constexpr const char* kHeaderPrompt = "请输入表头行数\r\n\r\n即：列标题所在行号";
inline constexpr const char* kRepeatedHeaderPrompt =
    "输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号";
inline constexpr const char* kHeaderTitle = "表头行数";
inline constexpr const char* kMergeSheet = "合并表";

class MergeBench {
 public:
  MergeBench();

  host::Application& app() { return *app_; }
  host::Platform& platform() { return host_.platform(); }
  embedded::EmbeddedHost& host() { return host_; }
  embedded::ScriptedUi& ui() { return *ui_; }

  // A new workbook holding these worksheets, active.
  host::WorkbookPtr Open(const std::vector<SheetSetup>& sheets);

  // The first prompt, answered with `header_count`.
  MergeBench& AnswerHeaderCount(double header_count);

  // A copy of the workbook's model as it stands.
  embedded::BookData Snapshot();

  std::uint64_t Yields() const { return yields_; }

 private:
  std::shared_ptr<embedded::ScriptedUi> ui_ = std::make_shared<embedded::ScriptedUi>();
  embedded::EmbeddedHost host_;
  std::shared_ptr<host::Application> app_;
  host::WorkbookPtr workbook_;
  std::uint64_t yields_ = 0;
};

// What a run of a command that reads a chosen range and writes its result
// elsewhere leaves, by which a differential test holds the command against its
// step-by-step rendering.
struct RangeRunOutcome {
  embedded::BookData book;  // the workbook last opened
  std::string active;       // the active sheet's name
  std::string selection;    // the selection's address
  size_t prompts = 0;       // a run that ends early asks fewer
};
RangeRunOutcome OutcomeOf(MergeBench& bench);

// Which cells of rows 1 to `rows`, columns 1 to `columns`, have all four
// edges drawn continuous: one text a row, "x" for such a cell, "." for any
// other. {"x.", "xx"}: A1, A2 and B2.
std::vector<std::string> BorderMap(const embedded::BookData& book, const embedded::SheetData& sheet,
                                   int rows, int columns);
// Rows with a height of their own: row -> points.
std::map<int, double> RowHeights(const embedded::SheetData& sheet);

}  // namespace tallyweave::testing
