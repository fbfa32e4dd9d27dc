/*
 * Loads test sheets into a new workbook on the embedded host, counts the yields of a run, and
 * reads the result back from the host's model for comparison. Open comes first, since Snapshot and
 * OutcomeOf work on the workbook it keeps.
 */
#include "tests/commands/merge/merge_fixture.h"

namespace tallyweave::testing {

MergeBench::MergeBench()
    : host_(embedded::EmbeddedOptions{nullptr, ui_}), app_(host_.application()) {
  // The hook holds this bench's address, so the bench has to stay where it was built.
  host_.SetYieldHook([this] { ++yields_; });
}

host::WorkbookPtr MergeBench::Open(const std::vector<SheetSetup>& sheets) {
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  workbook_ = host_.NewWorkbook(names);
  const embedded::BookData file = BookOf(sheets);
  host_.Edit(*workbook_, [&](embedded::BookData& book) {
    // Sheets are matched by index, and only their rows are taken over.
    for (size_t i = 0; i < sheets.size(); ++i) book.sheets[i].rows = file.sheets[i].rows;
  });
  // Drops the calls made while setting up, so that a test counts those of the command alone.
  host_.calls().Reset();
  return workbook_;
}

MergeBench& MergeBench::AnswerHeaderCount(double header_count) {
  ui_->ExpectInputBox(kHeaderPrompt, kHeaderTitle, host::Value(1), 1,
                      embedded::Answer::Number(header_count));
  return *this;
}

embedded::BookData MergeBench::Snapshot() { return host_.data(*workbook_); }

RangeRunOutcome OutcomeOf(MergeBench& bench) {
  RangeRunOutcome outcome;
  outcome.prompts = bench.ui().asked().size();
  outcome.book = bench.Snapshot();
  outcome.active = bench.app().ActiveSheet()->Name();
  outcome.selection = bench.app().Selection()->Address();
  return outcome;
}

std::vector<std::string> BorderMap(const embedded::BookData& book, const embedded::SheetData& sheet,
                                   int rows, int columns) {
  std::vector<std::string> map;
  for (int r = 1; r <= rows; ++r) {
    std::string line;
    for (int c = 1; c <= columns; ++c) {
      // The area may reach past the table, which lets a test see where the borders stop.
      const embedded::Borders& b = FormatAt(book, sheet, r, c).borders;
      const bool drawn = b.left.line_style == 1 && b.right.line_style == 1 &&
                         b.top.line_style == 1 && b.bottom.line_style == 1;
      line += drawn ? 'x' : '.';
    }
    map.push_back(line);
  }
  return map;
}

std::map<int, double> RowHeights(const embedded::SheetData& sheet) {
  std::map<int, double> heights;
  for (int r = 1; r <= static_cast<int>(sheet.rows.size()); ++r) {
    // Sheet row 1 is at index 0. Rows without a height of their own are left out, so an empty map
    // means that none was set.
    if (const auto& height = sheet.rows[static_cast<size_t>(r - 1)].height) heights[r] = *height;
  }
  return heights;
}

}  // namespace tallyweave::testing
