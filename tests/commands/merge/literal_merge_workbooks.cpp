/*
 * Merges the workbooks of one folder into a merge workbook in that folder, sheet position by sheet
 * position. Body first makes or takes the merge workbook, then asks for the header count, deletes
 * the rows below the header, and only then reads the folder's files one after another. Host calls
 * run inside Step, which passes over a refused call, so a variable keeps its earlier value and
 * later steps must cope with it.
 */
#include "tests/commands/merge/literal_merge_workbooks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "commands/merge/row_text.h"
#include "host/skip_on_error.h"
#include "host/value.h"

namespace tallyweave::testing {
namespace {

using skip::Step;

template <class T>
T& Held(const std::shared_ptr<T>& object) {
  // Turns a null object into a host error that Step can pass over; dereferencing it would be
  // undefined behaviour.
  if (!object) throw host::HostError(host::ErrorKind::kNoObject, "nothing");
  return *object;
}

host::Value CellValue(host::Sheet& sheet, int row, int column) {
  return std::get<host::Value>(sheet.Cells(row, column)->Value());
}

std::string RowTextCellByCell(host::Sheet& sheet, int row, int columns) {
  std::string text;
  for (int column = 1; column <= columns; ++column) {
    commands::merge::AppendCellText(CellValue(sheet, row, column), text);
  }
  return text;
}

int LastRow(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  return used->Row() + used->RowCount() - 1;
}
int LastColumn(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  return used->Column() + used->ColumnCount() - 1;
}
// Row and column counts alone cannot tell an empty sheet from one with a single filled cell, so
// that cell's value decides.
bool HoldsNothing(host::Sheet& sheet) {
  const auto used = sheet.UsedRange();
  return used->RowCount() == 1 && used->ColumnCount() == 1 &&
         CellValue(sheet, used->Row(), used->Column()).is_empty();
}
// The merge sheet's last used row, none while it holds nothing.
int LastMergeRow(host::Sheet& sheet) { return HoldsNothing(sheet) ? 0 : LastRow(sheet); }

// A cancel on either prompt gives no value. The sign is tested before rounding, so -0.4 asks
// again, while 2.5 gives 2.
std::optional<int> AskHeaderCount(host::Application& app) {
  host::InputAnswer answer =
      app.InputBox({"请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", host::Value(1), 1});
  if (host::IsCancel(answer)) return std::nullopt;
  while (std::get<double>(answer) < 0) {
    answer = app.InputBox({"输入错误：\r\n\r\n请重新输入表头行数！\r\n\r\n即：列标题所在行号",
                           "表头行数", host::Value(1), 1});
    if (host::IsCancel(answer)) return std::nullopt;
  }
  return static_cast<int>(std::nearbyint(std::get<double>(answer)));
}

void Body(host::Application& app, host::Platform& platform) {
  // Preparation.
  bool old = true;
  // If the version cannot be read as a number, old stays true and the extension is .xls. "16.0"
  // makes it false and gives .xlsx.
  Step([&] {
    const std::optional<double> version = host::NumberFromText(app.Version());
    if (!version) throw host::HostError(host::ErrorKind::kTypeMismatch, "not a number");
    old = *version <= 11;
  });
  const std::string ext = old ? ".xls" : ".xlsx";
  const std::string merge_name = "合并表" + ext;
  char sep = '\\';
  Step([&] { sep = platform.PathSeparator(); });
  host::WorkbookPtr active, templ, m;
  Step([&] { active = app.ActiveWorkbook(); });
  // A full name equal to the plain name means that the workbook has no folder yet, so the user has
  // to pick one.
  if (skip::Test([&] { return Held(active).FullName() == Held(active).Name(); })) {
    std::optional<std::string> picked;
    if (skip::Test([&] { return !(picked = app.PickFolder()); })) return;
    std::string folder = *picked;
    if (folder.empty() || folder.back() != sep) folder += sep;
    std::string name;
    Step([&] { name = platform.FindFiles(folder + "*" + ext)->Next(); });
    if (name.empty()) return;
    // The first file found serves as the template: its copy supplies the sheets and header rows.
    // It is closed again, and its data rows come in later through the loop over the folder.
    Step([&] { templ = app.Workbooks()->Open(folder + name); });
    Step([&] { Held(templ).SaveCopyAs(folder + merge_name); });
    Step([&] { m = app.Workbooks()->Open(folder + merge_name); });
    Step([&] { Held(templ).Close(); });
  } else {
    std::string folder;
    Step([&] { folder = Held(active).Path() + sep; });
    // A run started from the merge workbook itself goes on in that workbook; from any other, a
    // copy is saved beside it and opened.
    if (skip::Test([&] { return Held(active).Name() != merge_name; })) {
      Step([&] { Held(active).SaveCopyAs(folder + merge_name); });
      Step([&] { m = app.Workbooks()->Open(folder + merge_name); });
      Step([&] { Held(active).Close(); });
    } else {
      m = active;
    }
  }
  int n = 0;
  Step([&] { n = Held(m).Sheets()->Count(); });

  // Header prompt.
  std::optional<int> h;
  Step([&] { h = AskHeaderCount(app); });
  // A prompt that failed also leaves h without a value and ends the run. By now the merge workbook
  // has been made and opened, and it stays so.
  if (!h) return;
  const int header = *h;

  // Emptying the merge workbook.
  for (int i = 1; i <= n; ++i) {
    Step([&] { platform.Yield(); });
    int r = 0, c = 0, f = 1;
    Step([&] {
      const auto sheet = Held(m).Sheets()->Item(i);
      r = LastRow(*sheet);
      c = LastColumn(*sheet);
      f = sheet->UsedRange()->Column();
      // With header 1 and last row 5, rows 2 to 5 are deleted whole. Without the test, a sheet
      // that ends at its header would give a range running back into the header rows.
      if (r > header) {
        sheet->RangeBetween(*sheet->Cells(header + 1, f), *sheet->Cells(r, c))
            ->EntireRow()
            ->Delete();
      }
    });
  }

  // Merging.
  std::string folder;
  Step([&] { folder = Held(m).Path() + sep; });
  std::unique_ptr<host::FileSearch> search;
  std::string name;
  Step([&] {
    search = platform.FindFiles(folder + "*" + ext);
    name = search->Next();
  });
  for (;;) {
    Step([&] { platform.Yield(); });
    // The merge workbook lies in the searched folder and matches the pattern, so it must be passed
    // over by name.
    if (skip::Test([&] { return !name.empty() && name != Held(m).Name(); })) {
      const std::string path = folder + name;
      host::WorkbookPtr s;
      bool opened_here = false;
      Step([&] {
        const auto books = app.Workbooks();
        for (int b = 1; b <= books->Count(); ++b) {
          if (books->Item(b)->FullName() == path) s = books->Item(b);
        }
        if (s) return;
        s = books->Open(path);
        // Set only once Open has returned. After a failed Open, s stays null and no rows are read,
        // but the formatting steps below still run.
        opened_here = true;
      });
      for (int i = 1; i <= n; ++i) {
        Step([&] { platform.Yield(); });
        host::SheetPtr merge_sheet;
        Step([&] { merge_sheet = Held(m).Sheets()->Item(i); });
        int c = 0;
        bool empty = false;
        Step([&] { c = LastColumn(Held(merge_sheet)); });
        Step([&] { empty = HoldsNothing(Held(merge_sheet)); });
        Step([&] {
          const auto source = Held(s).Sheets()->Item(i);
          const int r = LastRow(*source);
          // The one used cell of an empty merge sheet says nothing about the table's width. The
          // source's width then holds for all of this source's rows and for the borders after
          // them.
          if (empty) c = LastColumn(*source);
          for (int j = header + 1; j <= r; ++j) {
            Step([&] { platform.Yield(); });
            const std::string text = RowTextCellByCell(*source, j, c);
            // Measured anew for each row, so that duplicates within one source are found as well.
            const int k = LastMergeRow(*merge_sheet);
            bool same = false;
            for (int row = header + 1; row <= k && !same; ++row) {
              same = commands::merge::ReadsTheSame(RowTextCellByCell(*merge_sheet, row, c), text);
            }
            if (same) continue;
            // An empty sheet has k = 0, so with header 0 the first row goes to row 1; LastRow
            // would have put it on row 2. With header 2 and k = 1 it goes to row 3.
            const int target = std::max(k + 1, header + 1);
            for (int col = 1; col <= c; ++col) {
              // A step for each cell: a refused cell is left out and the rest of the row still
              // goes in.
              Step([&] {
                host::Grid value(1, 1);
                value(1, 1) = CellValue(*source, j, col);
                merge_sheet->Cells(target, col)->SetValuesAsIs(value);
              });
            }
          }
        });
        // Formatting after this source.
        Step([&] {
          host::Sheet& sheet = Held(merge_sheet);
          const int k = LastRow(sheet);
          const int f = sheet.UsedRange()->Column();
          sheet.RangeBetween(*sheet.Cells(header, f), *sheet.Cells(k, c))
              ->SetBorderLineStyle(host::LineStyle::kContinuous);
        });
        // Kept apart from the borders, so that a refusal there does not cost the row heights.
        Step([&] {
          host::Sheet& sheet = Held(merge_sheet);
          const int k = LastMergeRow(sheet);
          if (k > header) {
            sheet.Rows(std::to_string(header + 1) + ":" + std::to_string(k))->SetRowHeight(27);
          }
        });
      }
      Step([&] {
        if (opened_here) Held(s).Close(false);
      });
    }
    if (name.empty()) return;
    Step([&] {
      if (!search) throw host::HostError(host::ErrorKind::kNoObject, "no search");
      name = search->Next();
    });
    Step([&] { app.SetScreenUpdating(true); });
  }
}

}  // namespace

void LiteralMergeWorkbooks(host::Application& app, host::Platform& platform) {
  Step([&] { app.SetScreenUpdating(false); });
  // Body has several early returns, and each leads back here, so screen updating is switched on
  // again after them too.
  Body(app, platform);
  Step([&] { app.SetScreenUpdating(true); });
}

}  // namespace tallyweave::testing
