// 确 定: the print run. It goes through every workbook of the chosen range,
// opens each one, asks the user to confirm, prints the chosen content with
// the chosen copies and collation, and closes it without saving; then it
// closes the dialog for good.
//
// From its second step on the run skips what the host refuses: a failing
// step is abandoned and the run goes on with the next one, a failing test
// goes on into its then-branch, and nothing is reported. A file that cannot
// be opened leaves no CurBook, so everything up to its closing fails and the
// workbook is passed over without a confirmation.
//
// The steps both runs share are here too; the preview is print_preview.cpp.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/skip_on_error.h"
#include "host/utf8.h"
#include "host/value.h"
#include "print/print_dialog.h"

namespace tallyweave::print {
namespace {

// The most copies the host's print operation takes.
constexpr int kMostCopies = 32767;

// Paths as the host's file system compares them: ASCII letters without
// regard to case.
bool SamePath(const std::string& a, const std::string& b) {
  return a.size() == b.size() && host::AsciiLower(a) == host::AsciiLower(b);
}

}  // namespace

// --- Steps both runs share ---------------------------------------------------

bool PrintDialog::Selected(std::string_view option) {
  return skip::Test([&] { return form_->Value(option); });
}

BookRange PrintDialog::RangeChosen() {
  return Selected("所有工作薄") ? BookRange::kAllBooks : BookRange::kChosenBooks;
}

Content PrintDialog::ContentChosen() {
  if (Selected("整个工作薄")) return Content::kWholeBook;
  if (Selected("选定工作表")) return Content::kSelectedSheets;
  return Content::kSpecifiedSheets;
}

bool PrintDialog::ChosenTextEmpty() {
  return skip::Test([&] { return form_->Text("被选择的工作薄").empty(); });
}

// The chosen range with no file in the box: the dialog comes back as it was,
// with the focus where the files go. The run ends when that showing ends.
void PrintDialog::AskForChosenBooks() {
  skip::Step([&] { platform_->MessageBox("请选择工作薄！", "", host::kOkOnly); });
  skip::Step([&] { form_->SetFocus("被选择的工作薄"); });
  skip::Step([&] { form_->Show(); });
}

void PrintDialog::ForEachBook(BookRange range,
                              const std::function<void(const std::string&)>& process) {
  if (range == BookRange::kChosenBooks) {
    std::vector<std::string> pieces;
    skip::Assign(pieces, [&] { return ChosenFiles(); });
    for (const std::string& piece : pieces) process(piece);
    return;
  }
  // The folder's files, one name at a time; the search goes on only after
  // the previous workbook has been closed. A search the platform cannot go on
  // with ends there, or the run would never end.
  std::unique_ptr<host::FileSearch> search;
  std::string name;
  skip::Step([&] {
    search = platform_->FindFiles(book_path_ + "*.xls*");
    name = search->Next();
  });
  while (!name.empty()) {
    process(book_path_ + name);
    try {
      name = search->Next();
    } catch (const host::HostError&) {
      name.clear();
    }
  }
}

host::Workbook& PrintDialog::Cur() {
  if (!cur_book_) throw host::HostError(host::ErrorKind::kNoObject, "没有打开的工作簿");
  return *cur_book_;
}

// A workbook that was open already when the run reached it (the active
// workbook's own file is often one of the folder's) is the user's: it is
// printed as it is open, and left open. It is taken as it is rather than
// opened again, which would have the host ask whether to reopen it and drop
// its changes; a path spelled otherwise than the open workbook's full name is
// recognised after the open.
void PrintDialog::OpenCurBook(const std::string& path, std::optional<int> update_links) {
  cur_book_.reset();
  cur_book_was_open_ = false;
  std::vector<std::string> open_before;
  skip::Step([&] {
    host::WorkbooksPtr books = app_->Workbooks();
    const int count = books->Count();
    for (int i = 1; i <= count; ++i) {
      host::WorkbookPtr book = books->Item(i);
      open_before.push_back(book->FullName());
      if (!cur_book_was_open_ && SamePath(open_before.back(), path)) {
        cur_book_ = book;
        cur_book_was_open_ = true;
      }
    }
  });
  if (cur_book_was_open_) {
    // Opening makes a workbook active; its sheets can be selected only then.
    skip::Step([&] { Cur().Activate(); });
    return;
  }
  skip::Step([&] {
    host::WorkbooksPtr books = app_->Workbooks();
    cur_book_ = update_links ? books->Open(path, *update_links) : books->Open(path);
  });
  skip::Step([&] {
    const std::string full_name = Cur().FullName();
    cur_book_was_open_ =
        std::find(open_before.begin(), open_before.end(), full_name) != open_before.end();
  });
}

void PrintDialog::CloseCurBook() {
  if (cur_book_was_open_) return;
  skip::Step([&] { Cur().Close(false); });
}

void PrintDialog::SetHostVisible(bool visible) {
  skip::Step([&] { app_->SetVisible(visible); });
}

void PrintDialog::BuildSheetList(Content content) {
  if (content == Content::kSelectedSheets) {
    skip::Step([&] { SpecialSheetsList1(); });
  } else {
    skip::Step([&] { SpecialSheetsListSit(); });
  }
}

bool PrintDialog::SheetListEmpty(Content content) {
  return content == Content::kSelectedSheets ? special_sht_list_.empty() : sht_list_.empty();
}

// The listed sheets become the selected sheet group of CurBook's window.
void PrintDialog::SelectListedSheets(Content content) {
  skip::Step([&] {
    if (content == Content::kSelectedSheets) {
      std::vector<host::SheetKey> names(special_sht_list_.begin(), special_sht_list_.end());
      Cur().SheetGroup(names)->Select();
    } else {
      Cur().SheetGroup(sht_list_)->Select();
    }
  });
}

// 份数 as the host takes copies: a number, to the nearest whole one.
int PrintDialog::Copies() {
  const std::string text = form_->Text("份数");
  std::optional<double> number = host::NumberFromText(text);
  if (!number) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, "份数“" + text + "”不是数字");
  }
  return host::WholeNumber(*number);
}

bool PrintDialog::Collate() { return form_->Value("逐份打印"); }

void PrintDialog::ClearLists() {
  cur_book_.reset();
  cur_book_was_open_ = false;
  sht_list_.clear();
  special_sht_list_.clear();
}

// --- The print run -----------------------------------------------------------

// Copies the run can print: a whole number from 1 up.
bool PrintDialog::CopiesAccepted() {
  std::string text;
  skip::Assign(text, [&] { return form_->Text("份数"); });
  const double number = host::NumberFromText(text).value_or(0);
  return number == std::floor(number) && number >= 1 && number <= kMostCopies;
}

// OK lets the workbook be printed; Cancel, or closing the box, passes it
// over. A confirmation that cannot be built or shown passes it over too.
bool PrintDialog::Confirmed(BookRange range, Content content) {
  bool cancelled = skip::Test([&] {
    const std::string name = Cur().Name();
    const std::string prompt = "正在打印：\r\n\r\n" + std::string(ModeText(range, content)) + name;
    return platform_->MessageBox(prompt, "批量打印：" + name, host::kOkCancel) != host::kAnswerOk;
  });
  return !cancelled;
}

void PrintDialog::CommandButton2_Click() {
  // 1. The dialog goes, its state kept.
  form_->Hide();
  // Copies that are not a whole number of at least 1 would print nothing
  // after every confirmation: the dialog comes back with the focus in 份数
  // before anything is opened.
  if (!CopiesAccepted()) {
    skip::Step([&] { platform_->Beep(); });
    skip::Step([&] { form_->SetFocus("份数"); });
    skip::Step([&] { form_->Show(); });
    return;
  }

  // 2. The range.
  const BookRange range = RangeChosen();
  if (range == BookRange::kAllBooks) {
    // A1. Without a folder the run ends.
    if (!ResolveFolder()) return EndPrintRun();
  } else if (ChosenTextEmpty()) {
    // B1. Without the ending: the dialog stays.
    return AskForChosenBooks();
  }

  // A2 / B2. The content.
  const Content content = ContentChosen();
  // A4 / B4: the names of the sheets selected now, once, before any workbook
  // is opened.
  if (content == Content::kSelectedSheets) skip::Step([&] { SheetsList(); });
  ForEachBook(range, [&](const std::string& path) { PrintBook(path, range, content); });

  EndPrintRun();
}

void PrintDialog::PrintBook(const std::string& path, BookRange range, Content content) {
  const bool folder = range == BookRange::kAllBooks;
  if (content == Content::kWholeBook) {
    // A3 / B3.
    OpenCurBook(path, std::nullopt);  // 1. the file name only
    SetHostVisible(true);             // 2.
    if (Confirmed(range, content)) {  // 3.
      skip::Step([&] { Cur().PrintOut({Copies(), Collate(), std::nullopt}); });  // 4.
    }
    CloseCurBook();  // 5.
    return;
  }

  // A4, A5 / B4, B5. External references of a folder's files are not updated.
  OpenCurBook(path, folder ? std::optional<int>(0) : std::nullopt);  // 1.
  if (folder) {
    BuildSheetList(content);  // 2.
    SetHostVisible(false);    // 3.
  } else {
    SetHostVisible(false);    // 2.
    BuildSheetList(content);  // 3.
  }
  if (SheetListEmpty(content)) {  // 4. no such sheet: passed over
    SetHostVisible(true);
  } else {
    SetHostVisible(true);                     // 5.
    SelectListedSheets(content);              // 6.
    if (Confirmed(range, content)) {          // 7.
      skip::Step([&] { Cur().Activate(); });  // 8. the sheet group, one job
      skip::Step([&] { app_->ActiveWindow()->SelectedSheets()->PrintOut(Copies(), Collate()); });
    }
  }
  CloseCurBook();  // 9.
}

// E. The dialog is unloaded: the next showing starts from the start values.
void PrintDialog::EndPrintRun() {
  ClearLists();
  skip::Step([&] { form_->Unload(); });
}

}  // namespace tallyweave::print
