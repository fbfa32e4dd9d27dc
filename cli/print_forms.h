#pragma once

// 批量打印 on the command line. The dialog 打印 is the add-in's own code, the
// same as in Excel; the command line is the forms platform it runs on, and
// the user in front of it: it sets the dialog's controls as the flags say and
// presses 确 定, or 预 览 for --preview, as a user would. What the dialog then
// asks (the folder picker, the open-file dialog behind 选择工作薄, the
// confirmation before each workbook) goes through the command line's prompts
// and their flags.

#include <memory>
#include <optional>
#include <string>

#include "host/embedded/scripted_forms.h"

namespace tallyweave::cli {

// The dialog's choices, as the flags give them. What is not given stays as
// the dialog starts: 所有工作薄, 选定工作表, 份数 1, 逐份打印 ticked.
struct PrintChoices {
  bool chosen_books = false;               // 选择工作薄 (--files), else 所有工作薄
  bool whole = false;                      // --whole: 整个工作薄
  bool selected_sheets = false;            // --selected-sheets: 选定工作表
  std::optional<std::string> first, last;  // --positions FROM-TO: 指定工作表
  std::optional<std::string> copies;       // --copies, typed into 份数 as given
  std::optional<bool> collate;             // --collate / --no-collate: 逐份打印
  bool preview = false;                    // --preview: 预 览 rather than 确 定
};

// The forms of a run of 批量打印: the dialog, worked as the choices say.
class PrintForms {
 public:
  explicit PrintForms(PrintChoices choices);
  // The forms' script refers to this object.
  PrintForms(const PrintForms&) = delete;
  PrintForms& operator=(const PrintForms&) = delete;

  std::shared_ptr<host::Forms> forms() const { return forms_; }

  // When the dialog came back after its button was pressed with the focus
  // put in one of its boxes, the box: the dialog refused what it holds
  // (份数 for copies it cannot print, 被选择的工作薄 when no workbook was
  // chosen). The command line closes the dialog then, as the run is over.
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  void Act(embedded::FormUser& user);

  PrintChoices choices_;
  std::shared_ptr<embedded::ScriptedForms> forms_;
  bool pressed_ = false;
  std::optional<std::string> refused_;
};

// The flag whose value a refused box of the dialog holds ("--copies").
std::string FlagOfBox(const std::string& box);

}  // namespace tallyweave::cli
