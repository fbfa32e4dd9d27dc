// The dialog's lifetime and its small handlers. These have no error handling
// of their own: a step the host refuses ends the handler, what it wrote
// before stays, and the platform drops the failure.

#include "print/print_dialog.h"

#include <optional>
#include <string>

#include "host/value.h"

namespace tallyweave::print {
namespace {

constexpr const char* kFormName = "打印";

std::string Decimal(int number) { return std::to_string(number); }

// A text box's value as a number, for a comparison: a text that is not a
// number (the empty text too) makes the comparison fail.
double AsNumber(const std::string& text) {
  std::optional<double> number = host::NumberFromText(text);
  if (!number) {
    throw host::HostError(host::ErrorKind::kTypeMismatch, "“" + text + "”不是数字");
  }
  return *number;
}

}  // namespace

void ShowPrintDialog(host::Application& app, host::Platform& platform) {
  std::shared_ptr<void>& slot = platform.Forms().DefaultInstance(kFormName);
  if (!slot) slot = std::make_shared<PrintDialog>(app, platform);
  // Held here as well, so that a handler that unloads the dialog runs to its
  // end on a live instance.
  std::shared_ptr<PrintDialog> dialog = std::static_pointer_cast<PrintDialog>(slot);
  dialog->Attach(app, platform);
  dialog->Show();
  if (!dialog->Loaded()) platform.Forms().DefaultInstance(kFormName).reset();
}

PrintDialog::PrintDialog(host::Application& app, host::Platform& platform)
    : app_(&app), platform_(&platform) {
  form_ = platform.Forms().Load(PrintFormDesign(), *this);
}

void PrintDialog::Attach(host::Application& app, host::Platform& platform) {
  app_ = &app;
  platform_ = &platform;
}

void PrintDialog::Show() { form_->Show(); }
bool PrintDialog::Loaded() { return form_->Loaded(); }

// --- Routing the platform's notifications ------------------------------------

void PrintDialog::Click(std::string_view control) {
  if (control == "CommandButton1") return CommandButton1_Click();
  if (control == "CommandButton2") return CommandButton2_Click();
  if (control == "CommandButton3") return CommandButton3_Click();
  if (control == "所有工作薄") return 所有工作薄_Click();
  if (control == "选择工作薄") return 选择工作薄_Click();
  if (control == "浏览") return 浏览_Click();
  if (control == "指定工作表") return 指定工作表_Click();
  // 整个工作薄, 选定工作表 and 逐份打印 have no handler: the runs read them.
}

void PrintDialog::SpinUp(std::string_view control) {
  if (control == "SpinButton1") return SpinButton1_SpinUp();
  if (control == "SpinButton2") return SpinButton2_SpinUp();
  if (control == "SpinButton5") return SpinButton5_SpinUp();
}

void PrintDialog::SpinDown(std::string_view control) {
  if (control == "SpinButton1") return SpinButton1_SpinDown();
  if (control == "SpinButton2") return SpinButton2_SpinDown();
  if (control == "SpinButton5") return SpinButton5_SpinDown();
}

void PrintDialog::MouseMove(std::string_view control, int button, int shift, double x, double y) {
  if (control == "被选择的工作薄") 被选择的工作薄_MouseMove(button, shift, x, y);
}

// --- Spin buttons ------------------------------------------------------------
// Each reads its own position when it runs and never reads back the box it
// writes.

void PrintDialog::SpinButton5_SpinUp() {
  form_->SetText("份数", Decimal(form_->SpinPosition("SpinButton5") + 1));
}

void PrintDialog::SpinButton5_SpinDown() {
  form_->SetText("份数", "1");
  int position = form_->SpinPosition("SpinButton5");
  if (position >= 2) form_->SetText("份数", Decimal(position - 1));
}

// Selecting 指定工作表 first runs 指定工作表_Click when it was not selected,
// which sets both boxes to 1; the second step then overwrites one of them.
void PrintDialog::SpinButton1_SpinUp() {
  form_->SetValue("指定工作表", true);
  form_->SetText("FirstSht", Decimal(form_->SpinPosition("SpinButton1") + 1));
}

void PrintDialog::SpinButton1_SpinDown() {
  form_->SetValue("指定工作表", true);
  int position = form_->SpinPosition("SpinButton1");
  if (position >= 2) {
    form_->SetText("FirstSht", Decimal(position - 1));
  } else {
    form_->SetText("FirstSht", "1");
  }
}

// With a numeric FirstSht of 1 or more, neither arrow puts EndSht below it.
void PrintDialog::SpinButton2_SpinUp() {
  form_->SetValue("指定工作表", true);
  int position = form_->SpinPosition("SpinButton2");
  std::string first = form_->Text("FirstSht");
  if (position < AsNumber(first)) {
    form_->SetText("EndSht", first);
  } else {
    form_->SetText("EndSht", Decimal(position + 1));
  }
}

void PrintDialog::SpinButton2_SpinDown() {
  form_->SetValue("指定工作表", true);
  int position = form_->SpinPosition("SpinButton2");
  if (position < 2) {
    form_->SetText("EndSht", form_->Text("FirstSht"));
  } else {
    form_->SetText("EndSht", Decimal(position - 1));
    std::string first = form_->Text("FirstSht");
    if (position <= AsNumber(first)) form_->SetText("EndSht", first);
  }
}

// --- Options and buttons -----------------------------------------------------

void PrintDialog::指定工作表_Click() {
  if (form_->Value("指定工作表")) {
    form_->SetText("FirstSht", "1");
    form_->SetText("EndSht", "1");
  } else {
    form_->SetText("FirstSht", "");
    form_->SetText("EndSht", "");
  }
}

void PrintDialog::所有工作薄_Click() {
  if (form_->Value("所有工作薄")) FolderChoice();
}

void PrintDialog::选择工作薄_Click() {
  if (form_->Value("选择工作薄")) WorkbookChoice();
}

// When this changes the selection, 选择工作薄_Click runs inside it, and with
// it the workbook choice.
void PrintDialog::浏览_Click() { form_->SetValue("选择工作薄", true); }

// The mouse arguments are not used: the tooltip shows a list too long for the
// box.
void PrintDialog::被选择的工作薄_MouseMove(int /*button*/, int /*shift*/, double /*x*/,
                                           double /*y*/) {
  form_->SetControlTipText("被选择的工作薄", form_->Text("被选择的工作薄"));
}

void PrintDialog::CommandButton3_Click() { form_->Unload(); }

// --- The six modes -----------------------------------------------------------

// The number of hyphens and of trailing spaces differs between them; the
// chosen range is 指定工作薄 here, not the option's caption.
std::string_view ModeText(BookRange range, Content content) {
  if (range == BookRange::kAllBooks) {
    switch (content) {
      case Content::kWholeBook:
        return "所有工作薄---整个工作薄  ";
      case Content::kSelectedSheets:
        return "所有工作薄--选定工作表   ";
      case Content::kSpecifiedSheets:
        return "所有工作薄---指定工作表  ";
    }
  }
  switch (content) {
    case Content::kWholeBook:
      return "指定工作薄---整个工作薄  ";
    case Content::kSelectedSheets:
      return "指定工作薄--选定工作表 ";
    case Content::kSpecifiedSheets:
      return "指定工作薄--指定工作表 ";
  }
  return {};
}

}  // namespace tallyweave::print
