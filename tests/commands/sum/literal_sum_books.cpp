/*
 * Copies the active workbook to a summary file in its folder, then goes over the summary's sheets
 * twice. The first pass empties their numbers; the second reads each sheet again, adds the sheets
 * at the same position in the folder's workbooks in memory, and writes the grid back once.
 */
#include "tests/commands/sum/literal_sum_books.h"

#include <optional>
#include <string>

#include "commands/shared/sheet_grid.h"
#include "host/value.h"

namespace tallyweave::testing {
namespace {

using host::Value;

constexpr const char* kSummaryName = "汇总表.xlsx";

}  // namespace

void LiteralSumBooks(host::Application& app, host::Platform& platform) {
  app.SetScreenUpdating(false);
  const auto active = app.ActiveWorkbook();
  const std::string folder = active->Path() + platform.PathSeparator();
  active->SaveCopyAs(folder + kSummaryName);
  const auto summary = app.Workbooks()->Open(folder + kSummaryName);
  active->Close();

  const int n = summary->Sheets()->Count();
  for (int s = 1; s <= n; ++s) {
    host::RangePtr used;
    try {
      used = summary->Worksheets()->Item(s)->UsedRange();
    } catch (const host::HostError&) {
      continue;
    }
    host::Grid grid = commands::shared::ReadGrid(*used);
    for (int r = 1; r <= grid.rows(); ++r) {
      for (int c = 1; c <= grid.columns(); ++c) {
        // The template's own file is among the sources, so its numbers would count twice if they
        // stayed: a 5 with a 10 elsewhere must give 15, not 20.
        if (app.IsNumber(grid(r, c))) grid(r, c) = Value(std::string());
      }
    }
    used->SetValuesAsIs(grid);
  }

  for (int k = 1; k <= n; ++k) {
    host::Grid g;
    try {
      g = commands::shared::ReadGrid(*summary->Worksheets()->Item(k)->UsedRange());
    } catch (const host::HostError&) {
      continue;
    }
    const auto search = platform.FindFiles(folder + "*.xls");
    for (std::string name = search->Next(); !name.empty(); name = search->Next()) {
      platform.Yield();
      // The summary lies in the searched folder and is already open; it must not be added to
      // itself.
      if (name == summary->Name()) continue;
      host::WorkbookPtr source;
      try {
        source = app.Workbooks()->Open(folder + name);
      } catch (const host::HostError&) {
        continue;
      }
      host::Grid s;
      bool read = true;
      try {
        s = commands::shared::ReadGrid(*source->Worksheets()->Item(k)->UsedRange());
      } catch (const host::HostError&) {
        read = false;
      }
      // Closed before the result of the read is looked at, so a missing sheet leaves no source
      // open.
      source->Close(false);
      if (!read) continue;
      for (int r = 1; r <= g.rows(); ++r) {
        for (int c = 1; c <= g.columns(); ++c) {
          if (r > s.rows() || c > s.columns() || !app.IsNumber(s(r, c))) continue;
          // A label or an error value gives no addend, and the summary cell then stays as it is.
          const std::optional<double> base = host::AsAddend(g(r, c));
          if (base) g(r, c) = Value(*base + *host::AsAddend(s(r, c)));
        }
      }
    }
    summary->Worksheets()->Item(k)->UsedRange()->SetValuesAsIs(g);
  }
  app.SetScreenUpdating(true);
}

}  // namespace tallyweave::testing
