// The platform's user forms as Win32 dialogs, on a small form of their own:
// what setting a value notifies, what the user's clicks and arrows notify,
// the spin position's bounds, failures by kind, a failing handler, a form
// shown again from its own handler, and the owner disabled while it is shown.

#include <gtest/gtest.h>

#include "tests/windows/windows_first.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/win32_forms.h"
#include "tests/support/expect_host_error.h"
#include "tests/windows/ui_robot.h"

namespace tallyweave {
namespace {

using host::ControlKind;
using host::ErrorKind;

host::ControlDesign Design(std::string name, ControlKind kind, std::string container,
                           std::string caption, double left, double top, bool value = false) {
  host::ControlDesign c;
  c.name = std::move(name);
  c.kind = kind;
  c.container = std::move(container);
  c.caption = std::move(caption);
  c.left = left;
  c.top = top;
  c.width = kind == ControlKind::kSpinButton ? 10 : 60;
  c.height = 15;
  c.value = value;
  return c;
}

// Named like the print dialog, so that the robot finds it.
host::FormDesign SmallForm() {
  host::FormDesign form;
  form.name = "打印";
  form.width = 220;
  form.height = 120;
  form.font_face = "宋体";
  form.charset = 134;
  form.controls = {
      Design("Frame1", ControlKind::kFrame, "", "选项", 6, 6),
      Design("A", ControlKind::kOptionButton, "Frame1", "甲", 6, 6, true),
      Design("B", ControlKind::kOptionButton, "Frame1", "乙", 6, 24),
      Design("Tick", ControlKind::kCheckBox, "", "勾", 80, 10, true),
      Design("Box", ControlKind::kTextBox, "", "x", 80, 40),
      Design("Spin", ControlKind::kSpinButton, "", "", 132, 40),
      Design("Go", ControlKind::kCommandButton, "", "执行", 80, 80),
  };
  form.controls[0].height = 60;
  return form;
}

// Records every notification; a click may run code of the test.
class Recorder final : public host::FormEvents {
 public:
  std::vector<std::string> log;
  std::function<void(std::string_view)> on_click;

  void Click(std::string_view control) override {
    log.push_back("Click " + std::string(control));
    if (on_click) on_click(control);
  }
  void SpinUp(std::string_view control) override {
    log.push_back("SpinUp " + std::string(control));
  }
  void SpinDown(std::string_view control) override {
    log.push_back("SpinDown " + std::string(control));
  }
  void MouseMove(std::string_view, int, int, double, double) override {}
};

// A top-level window standing for the host's, hidden.
struct Owner {
  HWND window = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ~Owner() { DestroyWindow(window); }
};

TEST(Win32Forms, SettingValuesNotifiesOnlyChangesAndFailuresHaveTheirKinds) {
  Owner owner;
  auto forms = com::MakeWin32Forms([&] { return owner.window; });
  Recorder events;
  auto form = forms->Load(SmallForm(), events);
  EXPECT_TRUE(events.log.empty()) << "nothing is notified while loading";
  EXPECT_TRUE(form->Value("A"));
  EXPECT_TRUE(form->Value("Tick"));
  EXPECT_EQ(form->Text("Box"), "x");
  EXPECT_EQ(form->SpinPosition("Spin"), 0);

  form->SetValue("B", true);
  EXPECT_EQ(events.log, std::vector<std::string>{"Click B"}) << "inside the call";
  EXPECT_FALSE(form->Value("A")) << "the other option of the frame is cleared";
  form->SetValue("B", true);
  form->SetValue("B", false);
  EXPECT_FALSE(form->Value("B")) << "cleared alone";
  EXPECT_FALSE(form->Value("A"));
  EXPECT_EQ(events.log.size(), 1u) << "no change, and an option cleared, notify nothing";
  form->SetValue("Tick", false);
  EXPECT_EQ(events.log.back(), "Click Tick");

  form->SetText("Box", "甲,乙");
  EXPECT_EQ(form->Text("Box"), "甲,乙");
  form->SetControlTipText("Box", "甲,乙");
  EXPECT_EQ(form->ControlTipText("Box"), "甲,乙");

  EXPECT_HOST_ERROR(form->Value("Box"), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->Text("A"), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->SpinPosition("Box"), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->SetValue("无此控件", true), ErrorKind::kNotFound, "");
  form->Unload();
  EXPECT_FALSE(form->Loaded());
  EXPECT_HOST_ERROR(form->Value("A"), ErrorKind::kNoObject, "");
  EXPECT_HOST_ERROR(form->Show(), ErrorKind::kNoObject, "");
}

// The user's clicks: an option notifies when it becomes selected, not when
// clicked again; the arrows move the position by one within 0 to 100 before
// they notify, at the bounds too; a HostError out of a handler is dropped
// and the form stays; a handler that hides the form ends the showing.
TEST(Win32Forms, TheUsersClicksAndArrows) {
  Owner owner;
  auto forms = com::MakeWin32Forms([&] { return owner.window; });
  Recorder events;
  auto form = forms->Load(SmallForm(), events);
  int go = 0;
  events.on_click = [&](std::string_view control) {
    if (control != "Go") return;
    if (++go == 1) throw host::HostError(ErrorKind::kHost, "refused");
    form->Hide();
  };
  wintest::UiRobot robot;
  robot
      .OnDialog("B twice, the down arrow at 0",
                [&](HWND dialog) {
                  EXPECT_FALSE(IsWindowEnabled(owner.window)) << "the owner while shown";
                  EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner.window);
                  wintest::Click(wintest::Control(dialog, "B"));
                  wintest::Click(wintest::Control(dialog, "B"));
                  wintest::ClickSpin(wintest::Control(dialog, "Spin"), false);
                })
      .OnDialog("the up arrow 105 times",
                [&](HWND dialog) {
                  EXPECT_EQ(form->SpinPosition("Spin"), 0);
                  for (int i = 0; i < 105; ++i)
                    wintest::ClickSpin(wintest::Control(dialog, "Spin"), true);
                })
      .OnDialog("a failing handler",
                [&](HWND dialog) {
                  EXPECT_EQ(form->SpinPosition("Spin"), 100);
                  wintest::Click(wintest::Control(dialog, "Go"));
                })
      .OnDialog("a handler that hides the form",
                [&](HWND dialog) { wintest::Click(wintest::Control(dialog, "Go")); });
  robot.Run([&] { form->Show(); });
  EXPECT_TRUE(form->Loaded()) << "hidden, not unloaded";
  EXPECT_TRUE(IsWindowEnabled(owner.window)) << "the owner given back";
  std::vector<std::string> expected = {"Click B", "SpinDown Spin"};
  for (int i = 0; i < 105; ++i) expected.push_back("SpinUp Spin");
  expected.push_back("Click Go");
  expected.push_back("Click Go");
  EXPECT_EQ(events.log, expected);
}

// A form hidden by its handler and shown again from it runs a loop of its
// own; the outer showing ends once the handler has returned and the form is
// no longer shown. The focus set on the hidden form is where it comes back.
// Any failure other than a HostError ends the showing and leaves Show.
TEST(Win32Forms, ShownAgainFromItsOwnHandlerAndAFailureThatIsNotTheHosts) {
  Owner owner;
  auto forms = com::MakeWin32Forms([&] { return owner.window; });
  Recorder events;
  auto form = forms->Load(SmallForm(), events);
  int go = 0;
  events.on_click = [&](std::string_view control) {
    if (control != "Go") return;
    ++go;
    if (go == 1) {
      form->Hide();
      form->SetText("Box", "again");
      form->SetFocus("Box");
      form->Show();
      events.log.push_back("inner Show returned");
    } else if (go == 2) {
      form->Unload();
    } else {
      throw std::runtime_error("not the host's");
    }
  };
  wintest::UiRobot robot;
  robot.OnDialog("Go", [&](HWND dialog) { wintest::Click(wintest::Control(dialog, "Go")); })
      .OnDialog("shown again", [&](HWND dialog) {
        EXPECT_EQ(wintest::WindowText(wintest::Control(dialog, "Box")), "again");
        EXPECT_EQ(GetFocus(), wintest::Control(dialog, "Box"));
        EXPECT_FALSE(IsWindowEnabled(owner.window));
        wintest::Click(wintest::Control(dialog, "Go"));
      });
  robot.Run([&] { form->Show(); });
  EXPECT_EQ(events.log, (std::vector<std::string>{"Click Go", "Click Go", "inner Show returned"}));
  EXPECT_FALSE(form->Loaded());
  EXPECT_TRUE(IsWindowEnabled(owner.window));

  auto second = forms->Load(SmallForm(), events);
  go = 2;
  wintest::UiRobot again;
  again.OnDialog("Go", [&](HWND dialog) { wintest::Click(wintest::Control(dialog, "Go")); });
  form = std::move(second);
  again.Run([&] { EXPECT_THROW(form->Show(), std::runtime_error); });
  EXPECT_TRUE(form->Loaded()) << "hidden";
  EXPECT_EQ(wintest::FindPrintDialog(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.window));
}

}  // namespace
}  // namespace tallyweave
