// 多薄合并: the data rows of every workbook of a folder, each row once, into a
// new workbook "合并表" made from a template workbook's copy.
//
// Every step that the host refuses is passed over and the run goes on
// (host/skip_on_error.h): a file that does not open adds nothing, a sheet
// position a source lacks adds nothing, and the formatting still runs.
//
// The command behaves as if every cell were read and written on its own and
// every source row were compared with every data row of the merge sheet; it
// reads each source sheet in one piece instead, and the merge table of each
// sheet position (merge/merge_table.h) keeps its rows' compared texts across
// the sources and writes the rows that go in as blocks.
//
// Three things differ from a cell-by-cell reading of the steps, on purpose:
// - A merge sheet that holds nothing has no rows: without header rows the
//   first row goes in at row 1, and rows are compared and copied over the
//   source sheet's own width until the merge sheet has rows of its own.
//   Taken literally, the empty sheet's used range A1 would make every source
//   one column wide, merged from row 2 below an empty row that every row
//   with an empty first cell would read the same as.
// - A source workbook the user has open already is read as it is open, with
//   its unsaved changes, and stays open: closing it without saving would
//   throw those changes away.
// - Row and column numbers are the host's own, so sheets of any size merge.
//
// Sizes and cells of a sheet position are both taken on M's i-th sheet,
// charts included; a chart sheet there has no cells, so its steps fail and
// it gets nothing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/merge/merge_table.h"
#include "commands/merge_main.h"
#include "commands/shared/header_prompt.h"
#include "commands/shared/open_workbook.h"
#include "commands/shared/sheet_grid.h"
#include "commands/shared/workbook_extension.h"
#include "host/skip_on_error.h"
#include "host/value.h"

namespace tallyweave::commands {
namespace {

constexpr std::string_view kMergeFileStem = "合并表";
constexpr double kDataRowHeight = 27;

// A negative header count is asked for again, with 1 offered again.
const shared::HeaderPrompt kHeaderPrompt{
    "请输入表头行数\r\n\r\n即：列标题所在行号",
    "输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号", "表头行数", 1, 1};

// An object a failed step never gave: using it fails as the host's calls on
// nothing do, so the steps that need it are passed over too.
template <class T>
T& Held(const std::shared_ptr<T>& object) {
  if (!object) throw host::HostError(host::ErrorKind::kNoObject, "对象不存在");
  return *object;
}

std::string WithSeparator(std::string folder, char separator) {
  if (folder.empty() || folder.back() != separator) folder += separator;
  return folder;
}

// The merge workbook M, made from the template's copy in the folder, or the
// active workbook when it is M already. None when the user picks no folder
// or the folder holds no workbook; a null M when the steps that give it fail.
std::optional<host::WorkbookPtr> MakeMergeWorkbook(host::Application& app, host::Platform& platform,
                                                   const std::string& extension) {
  const std::string merge_name = std::string(kMergeFileStem) + extension;
  host::WorkbookPtr active;
  skip::Assign(active, [&] { return app.ActiveWorkbook(); });
  host::WorkbookPtr merge;
  char separator = '\\';
  skip::Assign(separator, [&] { return platform.PathSeparator(); });

  if (skip::Test([&] { return Held(active).FullName() == Held(active).Name(); })) {
    std::optional<std::string> picked;
    if (skip::Test([&] { return !(picked = app.PickFolder()); })) return std::nullopt;
    const std::string folder = WithSeparator(*picked, separator);
    std::string name;
    skip::Assign(name, [&] { return platform.FindFiles(folder + "*" + extension)->Next(); });
    if (name.empty()) return std::nullopt;
    host::WorkbookPtr templ;
    skip::Assign(templ, [&] { return Held(app.Workbooks()).Open(folder + name); });
    skip::Step([&] { Held(templ).SaveCopyAs(folder + merge_name); });
    skip::Assign(merge, [&] { return Held(app.Workbooks()).Open(folder + merge_name); });
    skip::Step([&] { Held(templ).Close(); });
    return merge;
  }

  std::string folder;
  skip::Assign(folder, [&] { return Held(active).Path() + separator; });
  if (skip::Test([&] { return Held(active).Name() != merge_name; })) {
    skip::Step([&] { Held(active).SaveCopyAs(folder + merge_name); });
    skip::Assign(merge, [&] { return Held(app.Workbooks()).Open(folder + merge_name); });
    // A changed template asks the user whether to save it.
    skip::Step([&] { Held(active).Close(); });
  } else {
    merge = active;
  }
  return merge;
}

// Only the header rows stay on each sheet.
void EmptyMergeSheets(host::Workbook& merge, int sheet_count, int header_count,
                      host::Platform& platform) {
  for (int i = 1; i <= sheet_count; ++i) {
    skip::Step([&] { platform.Yield(); });
    skip::Step([&] {
      const auto sheet = merge.Sheets()->Item(i);
      const shared::UsedExtent used = shared::MeasureUsedRange(*sheet);
      if (used.last_row <= header_count) return;
      sheet
          ->RangeBetween(*sheet->Cells(header_count + 1, used.first_column),
                         *sheet->Cells(used.last_row, used.last_column))
          ->EntireRow()
          ->Delete();
    });
  }
}

// One sheet position of M, kept from source to source so that its merge
// table knows the rows that went in before.
struct MergeSheet {
  host::SheetPtr sheet;
  std::unique_ptr<merge::MergeTable> table;
};

// The rows of one source sheet below the header go in, then the sheet is
// formatted.
void MergeSourceSheet(host::Workbook& merge, host::Workbook* source, int position, int header_count,
                      MergeSheet& target, host::Platform& platform) {
  skip::Step([&] { platform.Yield(); });
  if (!target.sheet) {
    skip::Step([&] {
      target.sheet = merge.Sheets()->Item(position);
      target.table = std::make_unique<merge::MergeTable>(*target.sheet, header_count,
                                                         merge::EmptyTable::kNoRows);
    });
  }
  // The width compared and copied: the merge sheet's, taken before any row of
  // this source goes in, or the source sheet's while the merge sheet holds
  // nothing and the source sheet can be measured.
  std::optional<int> columns;
  bool merge_sheet_empty = false;
  skip::Step([&] {
    host::Sheet& sheet = Held(target.sheet);
    columns = shared::MeasureUsedRange(sheet).last_column;
    merge_sheet_empty = merge::HoldsNothing(sheet);
  });

  skip::Step([&] {
    if (source == nullptr) throw host::HostError(host::ErrorKind::kNoObject, "没有打开的工作簿");
    const auto sheet = source->Sheets()->Item(position);
    const shared::UsedExtent used = shared::MeasureUsedRange(*sheet);
    if (merge_sheet_empty) columns = used.last_column;
    if (!columns || used.last_row <= header_count) return;
    host::Grid rows = shared::ReadGrid(
        *sheet->Cells(header_count + 1, 1)->Resize(used.last_row - header_count, *columns));
    merge::MergeTable& table = *target.table;
    table.BeginSource(rows, *columns);
    try {
      for (int row = 1; row <= rows.rows(); ++row) {
        skip::Step([&] { platform.Yield(); });
        table.Offer(row);
      }
    } catch (const host::HostError&) {
      skip::Step([&] { table.Flush(); });
      throw;
    }
    table.Flush();
  });

  // Borders from the last header row to the table's end, over the width
  // compared; without header rows their corner row 0 does not exist, and
  // they are passed over.
  skip::Step([&] {
    host::Sheet& sheet = Held(target.sheet);
    const shared::UsedExtent table = shared::MeasureUsedRange(sheet);
    if (header_count < 1 || !columns) {
      throw host::HostError(host::ErrorKind::kHost, "边框的角单元格不存在");
    }
    sheet
        .RangeBetween(*sheet.Cells(header_count, table.first_column),
                      *sheet.Cells(table.last_row, *columns))
        ->SetBorderLineStyle(host::LineStyle::kContinuous);
  });
  skip::Step([&] {
    host::Sheet& sheet = Held(target.sheet);
    if (merge::HoldsNothing(sheet)) return;
    const int last_row = shared::MeasureUsedRange(sheet).last_row;
    if (last_row <= header_count) return;
    sheet.Rows(std::to_string(header_count + 1) + ":" + std::to_string(last_row))
        ->SetRowHeight(kDataRowHeight);
  });
}

void Merge(host::Application& app, host::Platform& platform) {
  const std::string extension = shared::WorkbookExtension(app);
  const std::optional<host::WorkbookPtr> made = MakeMergeWorkbook(app, platform, extension);
  if (!made) return;
  const host::WorkbookPtr merge = *made;

  int sheet_count = 0;
  skip::Assign(sheet_count, [&] { return Held(merge).Sheets()->Count(); });

  std::optional<int> header_count;
  skip::Assign(header_count, [&] { return shared::AskHeaderCount(app, kHeaderPrompt); });
  if (!header_count) return;

  skip::Step([&] { EmptyMergeSheets(Held(merge), sheet_count, *header_count, platform); });

  char separator = '\\';
  skip::Assign(separator, [&] { return platform.PathSeparator(); });
  std::string folder;
  skip::Assign(folder, [&] { return Held(merge).Path() + separator; });
  std::unique_ptr<host::FileSearch> search;
  std::string name;
  skip::Step([&] {
    search = platform.FindFiles(folder + "*" + extension);
    name = search->Next();
  });

  std::vector<MergeSheet> sheets(static_cast<std::size_t>(sheet_count > 0 ? sheet_count : 0));
  for (;;) {
    skip::Step([&] { platform.Yield(); });
    if (skip::Test([&] { return !name.empty() && name != Held(merge).Name(); })) {
      std::optional<shared::OpenWorkbook> source;
      skip::Step([&] { source.emplace(app, folder + name); });
      for (int i = 1; i <= sheet_count; ++i) {
        MergeSourceSheet(Held(merge), source ? &**source : nullptr, i, *header_count,
                         sheets[static_cast<std::size_t>(i - 1)], platform);
      }
      skip::Step([&] {
        if (source) source->Close();
      });
    }
    if (name.empty()) return;
    skip::Assign(name, [&] {
      if (!search) throw host::HostError(host::ErrorKind::kNoObject, "没有文件查找");
      return search->Next();
    });
    skip::Step([&] { app.SetScreenUpdating(true); });
  }
}

}  // namespace

void MergeWorkbooks(host::Application& app, host::Platform& platform) {
  skip::Step([&] { app.SetScreenUpdating(false); });
  try {
    Merge(app, platform);
  } catch (...) {
    skip::Step([&] { app.SetScreenUpdating(true); });
    throw;
  }
  skip::Step([&] { app.SetScreenUpdating(true); });
}

}  // namespace tallyweave::commands
