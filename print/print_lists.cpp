// The workbook and sheet lists of the dialog and its runs: the folder of the
// all-workbooks range, the chosen files, and the three sheet lists. The list
// routines catch nothing: a failing step ends the routine, and the run that
// called it goes on with its own next step.

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "host/skip_on_error.h"
#include "host/value.h"
#include "print/print_dialog.h"

namespace tallyweave::print {
namespace {

// A text box's value converted to a whole number as the host converts it: a
// fraction to the nearest, a half to the even neighbour. What is not a
// number, the empty text included, fails.
int WholeNumberOf(const std::string& text) {
  std::optional<double> number = host::NumberFromText(text);
  if (!number) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, "“" + text + "”不是数字");
  }
  return host::WholeNumber(*number);
}

}  // namespace

// A saved workbook's full name carries its folder.
bool PrintDialog::NeverSaved() {
  host::WorkbookPtr book = app_->ActiveWorkbook();
  return book->FullName() == book->Name();
}

void PrintDialog::FolderPicker() {
  std::optional<std::string> folder = app_->PickFolder();
  if (!folder) return;  // cancelled: BookPath stays as it was
  const char separator = platform_->PathSeparator();
  book_path_ = *folder;
  if (book_path_.empty() || book_path_.back() != separator) book_path_ += separator;
}

// Only a workbook that was never saved has no folder of its own to offer;
// otherwise its folder is taken when a run starts.
void PrintDialog::FolderChoice() {
  if (NeverSaved()) FolderPicker();
}

// Without a folder there is nothing to search: a folder the host could not
// give ends the run as a cancelled picker does, rather than searching
// wherever the platform happens to stand.
bool PrintDialog::ResolveFolder() {
  if (!book_path_.empty()) return true;
  // With no workbook open the test fails, and counts as never saved.
  if (skip::Test([&] { return NeverSaved(); })) {
    // A picker the host cannot show counts as cancelled.
    skip::Step([&] { FolderPicker(); });
    return !book_path_.empty();
  }
  skip::Step([&] { book_path_ = app_->ActiveWorkbook()->Path() + platform_->PathSeparator(); });
  return !book_path_.empty();
}

void PrintDialog::WorkbookChoice() {
  form_->Hide();
  std::optional<std::vector<std::string>> files = GetFiles();
  if (files) {
    std::string joined;
    for (size_t i = 0; i < files->size(); ++i) {
      if (i > 0) joined += ",";
      joined += (*files)[i];
    }
    form_->SetText("被选择的工作薄", joined);
  }
  form_->Show();
}

// The open-file dialog offers .xls files only, while the folder range takes
// every "*.xls*".
std::optional<std::vector<std::string>> PrintDialog::GetFiles() {
  host::OpenFileRequest request;
  request.filter = "Excel Files (*.xls), *.xls";
  request.title = "选择文件";
  request.multi_select = true;
  return app_->GetOpenFilename(request);
}

std::vector<std::string> PrintDialog::ChosenFiles() {
  const std::string text = form_->Text("被选择的工作薄");
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) break;
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Run once per run, before any workbook is opened, so that the names come
// from the window the user was in.
void PrintDialog::SheetsList() {
  sht_list_.clear();
  host::SheetsPtr selected = app_->ActiveWindow()->SelectedSheets();
  const int count = selected->Count();
  for (int k = 1; k <= count; ++k) sht_list_.emplace_back(selected->Item(k)->Name());
}

// The names of CurBook's sheets that occur in ShtList, in the order of
// ShtList, compared exactly and case-sensitively. The workbook's names are
// read once and matched here.
void PrintDialog::SpecialSheetsList1() {
  special_sht_list_.clear();
  if (sht_list_.empty()) return;
  host::SheetsPtr sheets = Cur().Sheets();
  const int count = sheets->Count();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int j = 1; j <= count; ++j) names.push_back(sheets->Item(j)->Name());
  for (const host::SheetKey& wanted : sht_list_) {
    const std::string* name = std::get_if<std::string>(&wanted);
    if (name == nullptr) continue;
    for (const std::string& sheet : names) {
      if (sheet == *name) special_sht_list_.push_back(sheet);
    }
  }
}

// The positions FirstSht to EndSht that CurBook has. Positions below 1 are
// passed over: there is no such sheet, and selecting one would make the whole
// selection fail.
void PrintDialog::SpecialSheetsListSit() {
  sht_list_.clear();
  const int last = WholeNumberOf(form_->Text("EndSht"));
  const int first = WholeNumberOf(form_->Text("FirstSht"));
  const int count = Cur().Sheets()->Count();
  for (int p = std::max(first, 1); p <= last && p <= count; ++p) sht_list_.emplace_back(p);
}

}  // namespace tallyweave::print
