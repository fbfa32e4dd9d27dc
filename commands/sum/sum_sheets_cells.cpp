// 多表汇总: the numbers of every worksheet of the active workbook, added up
// position by position into the last worksheet "汇总表".
//
// Cells are matched by their place inside each worksheet's used range, not
// by sheet address, so worksheets of one layout that start lower still line
// up. Each worksheet is read as one grid and the summary written back in one
// piece; the number test is the host's ISNUMBER rule applied to those grids.
//
// Every step that the host refuses is passed over without a word, and the
// command goes on with the next one; nothing it does asks, yields or saves.

#include <optional>
#include <string>
#include <string_view>

#include "commands/merge_main.h"
#include "commands/shared/sheet_grid.h"
#include "host/skip_on_error.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kSummarySheetName = "汇总表";

// Unless the last worksheet is "汇总表" already, a copy of the first worksheet
// is put after it and renamed. Chart sheets stand outside both the count and
// the name lookup, so a workbook that holds charts finds its summary as a
// workbook without them does. A failed look at the last name counts as not
// "汇总表"; a failed renaming leaves the copy under the host's name. Only a
// copy is renamed: when the copy fails there is nothing to name, and the
// user's own last worksheet is never taken for the summary.
void MakeSummarySheet(host::Workbook& workbook) {
  const bool make_copy = skip::Test([&] {
    const auto worksheets = workbook.Worksheets();
    return worksheets->Item(worksheets->Count())->Name() != kSummarySheetName;
  });
  if (!make_copy) return;
  bool copied = false;
  skip::Step([&] {
    const auto worksheets = workbook.Worksheets();
    worksheets->Item(1)->Copy(*worksheets->Item(worksheets->Count()));
    copied = true;
  });
  if (!copied) return;
  skip::Step([&] {
    const auto worksheets = workbook.Worksheets();
    worksheets->Item(worksheets->Count())->SetName(std::string(kSummarySheetName));
  });
}

// The summary's numbers emptied; texts, truth values and errors kept as the
// values they are, so formulas give way to their results.
void EmptyNumbers(host::Grid& summary) {
  for (int r = 1; r <= summary.rows(); ++r) {
    for (int c = 1; c <= summary.columns(); ++c) {
      if (host::IsNumber(summary(r, c))) summary(r, c) = host::Value(std::string());
    }
  }
}

// Adds one worksheet's numbers into the summary. A summary cell restarts from
// the number its text begins with, so an emptied cell starts from 0 and a
// label such as "12 units" from 12; an error value has no text and is kept.
// Positions beyond the worksheet's grid add nothing.
void AddNumbers(host::Grid& summary, const host::Grid& sheet) {
  for (int r = 1; r <= summary.rows() && r <= sheet.rows(); ++r) {
    for (int c = 1; c <= summary.columns() && c <= sheet.columns(); ++c) {
      const host::Value& addend = sheet(r, c);
      if (!host::IsNumber(addend)) continue;
      const double number = addend.is_date() ? addend.date().serial : addend.number();
      host::Value& cell = summary(r, c);
      skip::Assign(cell,
                   [&] { return host::Value(host::LeadingNumber(host::TextOf(cell)) + number); });
    }
  }
}

}  // namespace

void SumSheetsCells(host::Application& app, host::Platform& /*platform*/) {
  host::WorkbookPtr workbook;
  skip::Assign(workbook, [&] { return app.ActiveWorkbook(); });
  if (!workbook) return;  // with no workbook every step fails

  MakeSummarySheet(*workbook);

  int sheet_count = 0;
  skip::Assign(sheet_count, [&] { return workbook->Worksheets()->Count(); });

  host::SheetPtr summary_sheet;
  skip::Assign(summary_sheet,
               [&] { return workbook->Worksheets()->Item(std::string_view(kSummarySheetName)); });
  if (!summary_sheet) return;  // each later step goes through the summary sheet

  // The grid goes back where it was read, whatever emptying its numbers does
  // to the extent the host reports afterwards.
  host::RangePtr summary_range;
  skip::Assign(summary_range, [&] { return summary_sheet->UsedRange(); });
  if (!summary_range) return;
  // A grid that could not be read is not written back: there is nothing to
  // sum into, and writing nothing over the summary would blank it.
  std::optional<host::Grid> read;
  skip::Assign(read, [&] { return std::optional(shared::ReadGrid(*summary_range)); });
  if (!read) return;
  host::Grid& summary = *read;
  EmptyNumbers(summary);
  skip::Step([&] { summary_range->SetValuesAsIs(summary); });

  for (int s = 1; s <= sheet_count; ++s) {
    host::Grid sheet;
    skip::Assign(sheet,
                 [&] { return shared::ReadGrid(*workbook->Worksheets()->Item(s)->UsedRange()); });
    AddNumbers(summary, sheet);
  }

  skip::Step([&] { summary_range->SetValuesAsIs(summary); });
}

}  // namespace tallyweave::commands
