#pragma once

// 批量打印: the dialog 打印, in which the user says which workbooks to print
// (every workbook file of a folder, or chosen files), what of each (the whole
// workbook, the sheets named like those selected now, or a range of sheet
// positions), how many copies and whether to collate, and then previews or
// prints them all in one run.
//
// The form is the platform's (host/forms.h); this is its code: the design
// (print_form_design.cpp), the small handlers (print_dialog.cpp), the
// workbook and sheet lists (print_lists.cpp), the print run (print_run.cpp)
// and the preview (print_preview.cpp). Control and handler names are the
// dialog's own.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/forms.h"
#include "host/host.h"

namespace tallyweave::print {

// The form 打印 as designed: its controls, captions, start values, places,
// fonts and tab order.
const host::FormDesign& PrintFormDesign();

// The command: shows the dialog's default instance modally, making it at its
// first use, and returns when the dialog is hidden or unloaded. An unloaded
// dialog is gone: the next showing starts from the start values.
void ShowPrintDialog(host::Application& app, host::Platform& platform);

// The confirmation's naming of one of the six modes.
enum class BookRange { kAllBooks, kChosenBooks };  // 所有工作薄, 选择工作薄
enum class Content { kWholeBook, kSelectedSheets, kSpecifiedSheets };  // 整个, 选定, 指定
std::string_view ModeText(BookRange range, Content content);

class PrintDialog final : public host::FormEvents {
 public:
  // Loads the form, hidden, with its start values.
  PrintDialog(host::Application& app, host::Platform& platform);

  // The host the next handlers work on: the default instance may outlive the
  // command that showed it.
  void Attach(host::Application& app, host::Platform& platform);
  void Show();
  bool Loaded();

  // The handlers, by the control and notification that raise them. A failing
  // step ends a small handler; the runs skip what fails.
  void SpinButton1_SpinUp();
  void SpinButton1_SpinDown();
  void SpinButton2_SpinUp();
  void SpinButton2_SpinDown();
  void SpinButton5_SpinUp();
  void SpinButton5_SpinDown();
  void 被选择的工作薄_MouseMove(int button, int shift, double x, double y);
  void 所有工作薄_Click();
  void 选择工作薄_Click();
  void 浏览_Click();
  void 指定工作表_Click();
  void CommandButton1_Click();  // 预 览
  void CommandButton2_Click();  // 确 定
  void CommandButton3_Click();  // 取 消

  // The platform's notifications, routed to the handlers above.
  void Click(std::string_view control) override;
  void SpinUp(std::string_view control) override;
  void SpinDown(std::string_view control) override;
  void MouseMove(std::string_view control, int button, int shift, double x, double y) override;

  // The form-level state, for readers and tests.
  const std::string& BookPath() const { return book_path_; }
  const std::vector<host::SheetKey>& ShtList() const { return sht_list_; }
  const std::vector<std::string>& SpecialShtList() const { return special_sht_list_; }
  const host::WorkbookPtr& CurBook() const { return cur_book_; }

 private:
  // --- Workbook and sheet lists (print_lists.cpp) ---
  bool NeverSaved();  // the active workbook's FullName is its Name
  void FolderPicker();
  void FolderChoice();
  bool ResolveFolder();  // false: the user cancelled the folder picker
  void WorkbookChoice();
  std::optional<std::vector<std::string>> GetFiles();
  // The chosen-file text split at every ",", nothing trimmed, empty pieces kept.
  std::vector<std::string> ChosenFiles();
  void SheetsList();
  void SpecialSheetsList1();
  void SpecialSheetsListSit();

  // --- Steps both runs share (print_run.cpp) ---
  bool Selected(std::string_view option);  // a failing test counts as selected
  BookRange RangeChosen();
  Content ContentChosen();
  bool ChosenTextEmpty();
  void AskForChosenBooks();  // step B1 of both runs
  // Every workbook of the range, in order, by its path; a folder's search
  // goes on only after `process` has returned.
  void ForEachBook(BookRange range, const std::function<void(const std::string&)>& process);
  host::Workbook& Cur();  // CurBook, or kNoObject
  void OpenCurBook(const std::string& path, std::optional<int> update_links);
  void CloseCurBook();
  void SetHostVisible(bool visible);
  void BuildSheetList(Content content);      // SpecialSheetsList1 or SpecialSheetsListSit
  bool SheetListEmpty(Content content);      // SpecialShtList or ShtList
  void SelectListedSheets(Content content);  // in CurBook, by name or by position
  int Copies();
  bool Collate();
  void ClearLists();

  // --- The print run (print_run.cpp) ---
  bool CopiesAccepted();
  bool Confirmed(BookRange range, Content content);
  void PrintBook(const std::string& path, BookRange range, Content content);
  void EndPrintRun();

  // --- The preview (print_preview.cpp) ---
  void PreviewBook(const std::string& path, BookRange range, Content content);
  void EndPreview();

  host::Application* app_;
  host::Platform* platform_;
  std::unique_ptr<host::Form> form_;

  std::string book_path_;                      // BookPath
  std::vector<host::SheetKey> sht_list_;       // ShtList: names or positions
  std::vector<std::string> special_sht_list_;  // SpecialShtList
  host::WorkbookPtr cur_book_;                 // CurBook
  // Whether CurBook was open before the run opened it: such a workbook is the
  // user's, and the run leaves it open.
  bool cur_book_was_open_ = false;
};

}  // namespace tallyweave::print
