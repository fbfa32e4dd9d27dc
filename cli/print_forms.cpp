#include "cli/print_forms.h"

namespace tallyweave::cli {

namespace {

// A run shows the dialog at most a few times: at its start, again after the
// open-file dialog of 选择工作薄, and once more when a preview ends or the
// dialog refuses what it holds. Any showing beyond these would be a dialog
// that keeps coming back.
constexpr int kMostShowings = 6;

}  // namespace

PrintForms::PrintForms(PrintChoices choices)
    : choices_(std::move(choices)), forms_(std::make_shared<embedded::ScriptedForms>()) {
  for (int i = 0; i < kMostShowings; ++i) {
    forms_->ExpectShow([this](embedded::FormUser& user) { Act(user); });
  }
}

void PrintForms::Act(embedded::FormUser& user) {
  if (pressed_) {
    // The dialog is back after its button: after a preview, or because it
    // refused a box. The run is over; the user closes the window.
    std::string focus = user.Focus();
    if (focus == "份数" || focus == "被选择的工作薄") refused_ = focus;
    user.Close();
    return;
  }
  if (choices_.chosen_books && !user.Value("选择工作薄")) {
    // Its handler hides the dialog, asks for the workbooks and shows the
    // dialog again: the rest is done in that showing.
    user.Click("选择工作薄");
    return;
  }
  if (!choices_.chosen_books && !user.Value("所有工作薄")) user.Click("所有工作薄");
  if (choices_.whole) {
    user.Click("整个工作薄");
  } else if (choices_.first) {
    user.Click("指定工作表");
    user.Type("FirstSht", *choices_.first);
    user.Type("EndSht", choices_.last.value_or(""));
  } else if (choices_.selected_sheets) {
    user.Click("选定工作表");
  }
  if (choices_.copies) user.Type("份数", *choices_.copies);
  if (choices_.collate && user.Value("逐份打印") != *choices_.collate) user.Click("逐份打印");
  pressed_ = true;
  user.Click(choices_.preview ? "CommandButton1" : "CommandButton2");
}

std::string FlagOfBox(const std::string& box) {
  if (box == "份数") return "--copies";
  if (box == "被选择的工作薄") return "--files";
  return box;
}

}  // namespace tallyweave::cli
