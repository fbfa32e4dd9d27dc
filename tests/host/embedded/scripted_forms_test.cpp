// The scripted forms: what the platform does for a form's code (option
// groups, notifications, spin positions, dropped handler failures) and how a
// script that does not fit the code fails.

#include "host/embedded/scripted_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/expect_host_error.h"

namespace tallyweave::embedded {
namespace {

using host::ControlKind;
using host::ErrorKind;
using Lines = std::vector<std::string>;

// An empty container puts the control on the form itself. Only text boxes get a caption, which the
// tests read back as their starting text.
host::ControlDesign Control(std::string name, ControlKind kind, std::string container,
                            bool value = false) {
  host::ControlDesign control;
  control.name = std::move(name);
  control.kind = kind;
  control.container = std::move(container);
  control.value = value;
  control.caption = control.kind == ControlKind::kTextBox ? "start" : "";
  control.tip = "tip";
  return control;
}

// Two frames, each with an option already selected, so a test can see that selecting in F1 leaves
// F2 alone. The other kinds are there for the checks on what a kind supports.
host::FormDesign Design() {
  host::FormDesign design;
  design.name = "表单";
  design.controls = {
      Control("F1", ControlKind::kFrame, ""),
      Control("A", ControlKind::kOptionButton, "F1", true),
      Control("B", ControlKind::kOptionButton, "F1"),
      Control("F2", ControlKind::kFrame, ""),
      Control("C", ControlKind::kOptionButton, "F2", true),
      Control("Box", ControlKind::kTextBox, "F2"),
      Control("Tick", ControlKind::kCheckBox, ""),
      Control("Spin", ControlKind::kSpinButton, ""),
      Control("Go", ControlKind::kCommandButton, ""),
      Control("L", ControlKind::kLabel, ""),
  };
  return design;
}

// Form code that notes every notification and can be told what to do on one.
class Code : public host::FormEvents {
 public:
  void Click(std::string_view control) override { Note("Click " + std::string(control)); }
  void SpinUp(std::string_view control) override { Note("SpinUp " + std::string(control)); }
  void SpinDown(std::string_view control) override { Note("SpinDown " + std::string(control)); }
  void MouseMove(std::string_view control, int, int, double, double) override {
    Note("MouseMove " + std::string(control));
  }

  Lines heard;
  // Runs inside the notification, so it can hide, unload or show the form, or throw, as real form
  // code might.
  std::function<void(const std::string&)> on;

 private:
  void Note(const std::string& what) {
    // Noted before the reaction runs, so a notification whose handler throws is still heard.
    heard.push_back(what);
    if (on) on(what);
  }
};

TEST(ScriptedForms, ALoadedFormHasItsDesignsValuesAndRaisesNothing) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  EXPECT_TRUE(form->Value("A"));
  EXPECT_FALSE(form->Value("B"));
  EXPECT_TRUE(form->Value("C"));
  EXPECT_EQ(form->Text("Box"), "start");
  EXPECT_EQ(form->ControlTipText("Box"), "tip");
  EXPECT_EQ(form->SpinPosition("Spin"), 0);
  EXPECT_TRUE(form->Loaded());
  // A and C start out selected, yet loading raises no Click for them.
  EXPECT_TRUE(code.heard.empty());
}

// Selecting an option clears the others of its frame and raises its Click
// when its value changed; clearing one raises nothing.
TEST(ScriptedForms, OptionsOfOneFrameFormAGroup) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  form->SetValue("B", true);
  EXPECT_FALSE(form->Value("A"));
  EXPECT_TRUE(form->Value("B"));
  EXPECT_TRUE(form->Value("C")) << "another frame's group";
  // B is already selected, so this raises nothing, and neither does clearing it next. The check
  // box differs: it raises Click both when set and when cleared.
  form->SetValue("B", true);
  form->SetValue("B", false);
  EXPECT_FALSE(form->Value("B"));
  form->SetValue("Tick", true);
  form->SetValue("Tick", false);
  EXPECT_EQ(code.heard, (Lines{"Click B", "Click Tick", "Click Tick"}));
}

TEST(ScriptedForms, TheUserActsOnTheShownForm) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  // Only queues the step; it runs inside form->Show() below, which is why code.on can still be set
  // after it.
  forms.ExpectShow([](FormUser& u) {
    u.Click("B");
    u.Click("B");  // already selected
    u.Click("Tick");
    u.Type("Box", "typed");
    u.Hover("Box");
    u.SpinDown("Spin");
    EXPECT_EQ(u.Position("Spin"), 0);
    // Two more than the range holds: the position stops at 100, but each press is still notified.
    for (int i = 0; i < 102; ++i) u.SpinUp("Spin");
    EXPECT_EQ(u.Position("Spin"), 100);
    u.SpinDown("Spin");
    EXPECT_EQ(u.Position("Spin"), 99);
    EXPECT_TRUE(u.Value("Tick"));
    EXPECT_EQ(u.Text("Box"), "typed");
    u.Click("Go");
  });
  // The step has to end with the form hidden or unloaded, or Show reports a mismatch.
  code.on = [&](const std::string& what) {
    if (what == "Click Go") form->Hide();
  };
  form->Show();
  EXPECT_TRUE(forms.Done()) << forms.Report();
  // One Click each for B, Tick and Go, one MouseMove, two SpinDowns and 102 SpinUps make 108. The
  // second click on B and the typing add nothing.
  ASSERT_EQ(code.heard.size(), 108u);
  EXPECT_EQ(Lines(code.heard.begin(), code.heard.begin() + 5),
            (Lines{"Click B", "Click Tick", "MouseMove Box", "SpinDown Spin", "SpinUp Spin"}));
  EXPECT_EQ(code.heard.back(), "Click Go");
  // Hiding ends the showing but keeps the form loaded, unlike Unload.
  EXPECT_TRUE(form->Loaded());
}

// A handler's HostError ends that handler only: it is dropped and noted.
TEST(ScriptedForms, AFailingHandlerIsDroppedAndTheFormGoesOn) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  code.on = [&](const std::string& what) {
    if (what == "Click Go") throw host::HostError(ErrorKind::kNoObject, "没有工作簿");
    // Unloading from the handler ends this showing; the failed click on Go before it left the form
    // up.
    if (what == "Click B") form->Unload();
  };
  forms.ExpectShow([](FormUser& u) {
    u.Click("Go");
    u.Click("B");
  });
  form->Show();
  EXPECT_TRUE(forms.Done()) << forms.Report();
  // The failure is logged right after the click that caused it, with the error's own text.
  EXPECT_EQ(forms.log(), (Lines{"load 表单", "show 表单", "click Go", "failed click Go: 没有工作簿",
                                "click B", "unload 表单"}));
  EXPECT_FALSE(form->Loaded());
  EXPECT_HOST_ERROR(form->Value("A"), ErrorKind::kNoObject, "");
  EXPECT_HOST_ERROR(form->Show(), ErrorKind::kNoObject, "");
}

// A handler that hides the form and shows it again runs a showing of its own.
TEST(ScriptedForms, ShowingAgainFromAHandlerRunsTheNextStep) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  code.on = [&](const std::string& what) {
    if (what == "Click Go") {
      form->Hide();
      // Set while the form is hidden; the second step checks that the focus lasts into the next
      // showing.
      form->SetFocus("Box");
      form->Show();
    }
  };
  // Steps are used up in order: the outer Show takes this one, and the Show inside its click
  // handler takes the next before the outer one returns.
  forms.ExpectShow([](FormUser& u) { u.Click("Go"); });
  forms.ExpectShow([](FormUser& u) {
    EXPECT_EQ(u.Focus(), "Box");
    u.Close();
  });
  form->Show();
  EXPECT_TRUE(forms.Done()) << forms.Report();
  EXPECT_EQ(forms.showings(), 2);
  EXPECT_FALSE(form->Loaded());
}

// An unknown name is kNotFound; a known control asked for something its kind lacks is
// kUnsupported, such as the text of an option button or focus on a label.
TEST(ScriptedForms, WrongNamesAndKindsAreHostErrors) {
  ScriptedForms forms;
  Code code;
  auto form = forms.Load(Design(), code);
  EXPECT_HOST_ERROR(form->Value("无"), ErrorKind::kNotFound, "无");
  EXPECT_HOST_ERROR(form->Text("A"), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->SetValue("Box", true), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->SpinPosition("Go"), ErrorKind::kUnsupported, "");
  EXPECT_HOST_ERROR(form->SetFocus("L"), ErrorKind::kUnsupported, "");
}

// A script that does not fit what the code does fails loudly.
TEST(ScriptedForms, AScriptThatDoesNotFitIsAMismatch) {
  {
    // Each block has its own ScriptedForms, so a mismatch or leftover step in one can't affect the
    // next.
    ScriptedForms forms;
    Code code;
    auto form = forms.Load(Design(), code);
    EXPECT_THROW(form->Show(), ScriptMismatch) << "a showing no step expects";
    // No step is left waiting here, yet Done stays false after the mismatch.
    EXPECT_FALSE(forms.Done());
  }
  {
    ScriptedForms forms;
    Code code;
    auto form = forms.Load(Design(), code);
    // No code.on is set, so nothing hides the form when the step ends.
    forms.ExpectShow([](FormUser& u) { u.Click("B"); });
    EXPECT_THROW(form->Show(), ScriptMismatch) << "a step that leaves the form up";
  }
  {
    ScriptedForms forms;
    Code code;
    auto form = forms.Load(Design(), code);
    // The first click already hides the form, so the second finds it hidden.
    code.on = [&](const std::string&) { form->Hide(); };
    forms.ExpectShow([](FormUser& u) {
      u.Click("Go");
      u.Click("Go");
    });
    EXPECT_THROW(form->Show(), ScriptMismatch) << "a click on a hidden form";
  }
  {
    ScriptedForms forms;
    Code code;
    auto form = forms.Load(Design(), code);
    forms.ExpectShow([](FormUser& u) { u.Click("L"); });
    EXPECT_THROW(form->Show(), ScriptMismatch) << "a click on a label";
  }
  {
    ScriptedForms forms;
    Code code;
    auto form = forms.Load(Design(), code);
    forms.ExpectShow([](FormUser& u) { u.Close(); });
    forms.ExpectShow([](FormUser& u) { u.Close(); });
    // The one showing takes the first step and succeeds. The leftover step throws nothing, so a
    // test has to ask Done to notice it.
    form->Show();
    EXPECT_FALSE(forms.Done()) << "a showing that never came";
    EXPECT_NE(forms.Report().find("never came"), std::string::npos) << forms.Report();
  }
}

// DefaultInstance returns a reference to the slot for that form name, so assigning and resetting
// go straight to what is kept. A name with nothing stored reads as null.
TEST(ScriptedForms, DefaultInstancesAreKeptByFormName) {
  ScriptedForms forms;
  EXPECT_EQ(forms.DefaultInstance("打印"), nullptr);
  forms.DefaultInstance("打印") = std::make_shared<int>(7);
  // The slot does not know the type it holds, so the cast has to name the one that was stored.
  EXPECT_EQ(*std::static_pointer_cast<int>(forms.DefaultInstance("打印")), 7);
  EXPECT_EQ(forms.DefaultInstance("其他"), nullptr);
  forms.DefaultInstance("打印").reset();
  EXPECT_EQ(forms.DefaultInstance("打印"), nullptr);
}

}  // namespace
}  // namespace tallyweave::embedded
