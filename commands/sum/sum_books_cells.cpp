// 多薄汇总: the numbers of every workbook of a folder, added up cell by cell
// into a summary workbook "汇总表", made from a template workbook's copy.
//
// Sheets are matched by position and cells by their place inside each
// sheet's used range. Every step the host refuses is passed over and the run
// goes on (host/skip_on_error.h): a file that does not open adds nothing, a
// sheet position a source lacks adds nothing, a place beyond a source's grid
// adds nothing, and a summary cell that cannot be added to keeps its value.
//
// The command behaves as if each workbook were opened once per sheet
// position and each sheet position summed in turn; it opens each workbook
// once and reads all its sheet positions from it. Every summary cell still
// receives the same numbers in the same order. The number test is the host's
// ISNUMBER rule applied to the grids read, not a host call per cell.
//
// Three things differ from a literal reading of the steps, on purpose:
// - A source workbook the user has open already (the template picked from
//   the folder included) is read as it is open, with its unsaved changes,
//   and stays open: closing it without saving would throw those changes away.
// - A "汇总表" left in the folder by an earlier run is never taken as the
//   template: it would become its own copy and sum nothing new.
// - A sheet's summary goes back over the very cells it was read from when
//   its numbers were emptied, so that numbers standing at the edge of the
//   used range still get their sums where the host narrows the used range
//   once they are emptied.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/merge_main.h"
#include "commands/shared/open_workbook.h"
#include "commands/shared/screen_updating.h"
#include "commands/shared/sheet_grid.h"
#include "commands/shared/workbook_extension.h"
#include "host/skip_on_error.h"
#include "host/utf8.h"
#include "host/value.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kSummaryStem = "汇总表";
// Whatever extension the summary file has: the platform's search also finds
// ".xlsx" files with it.
constexpr std::string_view kSourcePattern = "*.xls";

// File names on the host's platform are the same file whatever the case of
// their letters.
bool SameFileName(std::string_view a, std::string_view b) {
  return host::AsciiLower(a) == host::AsciiLower(b);
}

struct SummaryWorkbook {
  host::WorkbookPtr workbook;
  std::string folder;  // ends with the separator
};

// The template picked from a folder: its first workbook other than a summary
// file. None when the user picks no folder or the folder holds none.
std::optional<SummaryWorkbook> SummaryFromPickedFolder(host::Application& app,
                                                       host::Platform& platform,
                                                       const std::string& extension,
                                                       const std::string& summary_name) {
  std::optional<std::string> picked;
  if (skip::Test([&] { return !(picked = app.PickFolder()); })) return std::nullopt;
  SummaryWorkbook summary;
  summary.folder = *picked;
  char separator = '\\';
  skip::Assign(separator, [&] { return platform.PathSeparator(); });
  if (summary.folder.empty() || summary.folder.back() != separator) summary.folder += separator;

  std::string name;
  skip::Step([&] {
    const auto search = platform.FindFiles(summary.folder + "*" + extension);
    do {
      name = search->Next();
    } while (!name.empty() && SameFileName(name, summary_name));
  });
  if (name.empty()) return std::nullopt;

  std::optional<shared::OpenWorkbook> templ;
  skip::Step([&] { templ.emplace(app, summary.folder + name); });
  if (templ) skip::Step([&] { (*templ)->SaveCopyAs(summary.folder + summary_name); });
  skip::Assign(summary.workbook,
               [&] { return app.Workbooks()->Open(summary.folder + summary_name); });
  if (templ) skip::Step([&] { templ->Close(); });
  return summary;
}

// Step 3: the summary workbook and its folder. None when there is nothing to
// sum into.
std::optional<SummaryWorkbook> FindSummaryWorkbook(host::Application& app, host::Platform& platform,
                                                   const std::string& extension) {
  const std::string summary_name = std::string(kSummaryStem) + extension;
  host::WorkbookPtr active;
  skip::Assign(active, [&] { return app.ActiveWorkbook(); });
  if (!active || skip::Test([&] { return active->FullName() == active->Name(); })) {
    return SummaryFromPickedFolder(app, platform, extension, summary_name);
  }

  SummaryWorkbook summary;
  char separator = '\\';
  skip::Assign(separator, [&] { return platform.PathSeparator(); });
  skip::Assign(summary.folder, [&] { return active->Path() + separator; });
  if (skip::Test([&] { return active->Name() != summary_name; })) {
    skip::Step([&] { active->SaveCopyAs(summary.folder + summary_name); });
    skip::Assign(summary.workbook,
                 [&] { return app.Workbooks()->Open(summary.folder + summary_name); });
    // A changed template asks the user whether to save it.
    skip::Step([&] { active->Close(); });
  } else {
    summary.workbook = active;
  }
  return summary;
}

// One sheet position of the summary workbook: where its grid came from, and
// the grid that collects the sums.
struct SummarySheet {
  host::RangePtr range;
  host::Grid grid;
};

// Numbers give way to empty cells; texts, truth values and errors stay the
// values they are, so formulas give way to their results. An empty text is
// an empty cell once written, and the grid says so, as a fresh read would.
void EmptyNumbers(host::Grid& grid) {
  for (int r = 1; r <= grid.rows(); ++r) {
    for (int c = 1; c <= grid.columns(); ++c) {
      host::Value& cell = grid(r, c);
      if (host::IsNumber(cell) || (cell.is_text() && cell.text().empty())) cell = host::Value();
    }
  }
}

// Adds a source sheet's numbers to the summary, place by place. A summary
// cell that is empty counts as 0, a text that reads as a number as that
// number, a truth value as -1 or 0; any other value cannot be added to and
// is kept. Places beyond the source's grid add nothing.
void AddNumbers(host::Grid& summary, const host::Grid& source) {
  for (int r = 1; r <= summary.rows() && r <= source.rows(); ++r) {
    for (int c = 1; c <= summary.columns() && c <= source.columns(); ++c) {
      const host::Value& addend = source(r, c);
      if (!host::IsNumber(addend)) continue;
      const std::optional<double> base = host::AsAddend(summary(r, c));
      if (base) summary(r, c) = host::Value(*base + *host::AsAddend(addend));
    }
  }
}

}  // namespace

void SumBooksCells(host::Application& app, host::Platform& platform) {
  std::optional<shared::ScreenUpdatingOff> screen_updating_off;
  skip::Step([&] { screen_updating_off.emplace(app); });

  const std::string extension = shared::WorkbookExtension(app);
  const std::optional<SummaryWorkbook> summary = FindSummaryWorkbook(app, platform, extension);
  if (!summary || !summary->workbook) return;  // every later step goes through it
  host::Workbook& workbook = *summary->workbook;

  // Step 4: the summary's numbers emptied, sheet by sheet.
  int sheet_count = 0;
  skip::Assign(sheet_count, [&] { return workbook.Sheets()->Count(); });
  std::vector<SummarySheet> sheets(static_cast<size_t>(sheet_count > 0 ? sheet_count : 0));
  for (int s = 1; s <= sheet_count; ++s) {
    SummarySheet& sheet = sheets[static_cast<size_t>(s - 1)];
    skip::Assign(sheet.range, [&] { return workbook.Worksheets()->Item(s)->UsedRange(); });
    if (!sheet.range) continue;
    skip::Assign(sheet.grid, [&] { return shared::ReadGrid(*sheet.range); });
    EmptyNumbers(sheet.grid);
    skip::Step([&] { sheet.range->SetValuesAsIs(sheet.grid); });
  }
  if (sheet_count <= 0) return;

  // Step 5: every other workbook of the folder, in the order the search gives.
  std::string summary_name;
  skip::Assign(summary_name, [&] { return workbook.Name(); });
  std::vector<std::string> names;
  skip::Step([&] {
    const auto search = platform.FindFiles(summary->folder + std::string(kSourcePattern));
    for (std::string name = search->Next(); !name.empty(); name = search->Next()) {
      names.push_back(std::move(name));
    }
  });
  for (const std::string& name : names) {
    skip::Step([&] { platform.Yield(); });
    if (SameFileName(name, summary_name)) continue;
    std::optional<shared::OpenWorkbook> source;
    skip::Step([&] { source.emplace(app, summary->folder + name); });
    if (!source) continue;  // a workbook that does not open adds nothing
    std::vector<std::optional<host::Grid>> grids(sheets.size());
    for (int k = 1; k <= sheet_count; ++k) {
      skip::Step([&] {
        grids[static_cast<size_t>(k - 1)] =
            shared::ReadGrid(*(*source)->Worksheets()->Item(k)->UsedRange());
      });
    }
    skip::Step([&] { source->Close(); });
    for (size_t k = 0; k < sheets.size(); ++k) {
      if (sheets[k].range && grids[k]) AddNumbers(sheets[k].grid, *grids[k]);
    }
  }

  for (SummarySheet& sheet : sheets) {
    if (sheet.range) skip::Step([&] { sheet.range->SetValuesAsIs(sheet.grid); });
  }
}

}  // namespace tallyweave::commands
