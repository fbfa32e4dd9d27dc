// 预 览: the print run's twin. The same workbooks in the same order with the
// same lists, each shown in the host's print preview instead of printed, with
// no confirmation; at the end the dialog comes back with everything as the
// user left it, so that the user can go on to print. Skips what the host
// refuses, as the print run does.
//
// Where it differs from the print run: the host is only made visible after
// opening (after the list routine in a folder, before it for chosen files);
// a whole workbook is previewed with its copies and collation, a sheet group
// without them; copies are not checked first, so copies that are not a number
// make the whole-workbook previews fail while the sheet-group previews still
// come; and the dialog is shown again rather than unloaded.

#include <string>

#include "host/skip_on_error.h"
#include "print/print_dialog.h"

namespace tallyweave::print {

void PrintDialog::CommandButton1_Click() {
  // 1. The dialog goes, its state kept.
  form_->Hide();

  // 2. The range.
  const BookRange range = RangeChosen();
  if (range == BookRange::kAllBooks) {
    // A1. Without a folder the dialog comes back at once.
    if (!ResolveFolder()) return EndPreview();
  } else if (ChosenTextEmpty()) {
    // B1, as in the print run.
    return AskForChosenBooks();
  }

  // A2 / B2. The content.
  const Content content = ContentChosen();
  if (content == Content::kSelectedSheets) skip::Step([&] { SheetsList(); });
  ForEachBook(range, [&](const std::string& path) { PreviewBook(path, range, content); });

  EndPreview();
}

void PrintDialog::PreviewBook(const std::string& path, BookRange range, Content content) {
  const bool folder = range == BookRange::kAllBooks;
  if (content == Content::kWholeBook) {
    // A3 / B3. The host's preview of every sheet; it returns when the user
    // leaves it.
    OpenCurBook(path, std::nullopt);                                   // 1.
    SetHostVisible(true);                                              // 2.
    skip::Step([&] { Cur().PrintOut({Copies(), Collate(), true}); });  // 3.
    CloseCurBook();                                                    // 4.
    return;
  }

  // A4, A5 / B4, B5.
  OpenCurBook(path, folder ? std::optional<int>(0) : std::nullopt);  // 1.
  if (folder) {
    BuildSheetList(content);  // 2.
    SetHostVisible(true);     // 3.
  } else {
    SetHostVisible(true);     // 2.
    BuildSheetList(content);  // 3.
  }
  if (!SheetListEmpty(content)) {           // 4. no such sheet: passed over
    SelectListedSheets(content);            // 5.
    skip::Step([&] { Cur().Activate(); });  // 6.
    skip::Step([&] {                        // 7. the sheet group
      app_->ActiveWindow()->SelectedSheets()->PrintPreview();
    });
  }
  CloseCurBook();  // 8.
}

// E. The dialog comes back with every control value and BookPath kept.
void PrintDialog::EndPreview() {
  ClearLists();
  skip::Step([&] { form_->Show(); });
}

}  // namespace tallyweave::print
