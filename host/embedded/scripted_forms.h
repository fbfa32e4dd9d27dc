#pragma once

// Forms that a test's script works: every showing of a form runs the next
// step of the script, which acts as the user (clicks, typing, spin arrows,
// hovering, closing the window) and may check what the form shows. The step
// must end the showing, by something that hides or unloads the form; a
// showing that comes when no step is left, a step that leaves the form up, or
// a user action on a form that is not shown is a ScriptMismatch, which no
// handler and no skip-on-error step swallows.
//
// Notifications go to the form's code synchronously, as the platform raises
// them: an option the user or the code selects raises its Click if its value
// changed; a spin arrow moves the position (within 0 to 100) and then raises
// SpinUp or SpinDown. A HostError out of a handler ends that handler; it is
// dropped, and noted in the log.

#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded/scripted_ui.h"
#include "host/forms.h"

namespace tallyweave::embedded {

class ScriptedForm;

// The user in front of a shown form.
class FormUser {
 public:
  explicit FormUser(ScriptedForm& form) : form_(form) {}

  // A click: a command button raises Click; an option button becomes
  // selected (Click when it was not); a check box is ticked or cleared
  // (Click).
  void Click(std::string_view control);
  void Type(std::string_view control, const std::string& text);  // replaces a text box's text
  void SpinUp(std::string_view control);
  void SpinDown(std::string_view control);
  void Hover(std::string_view control);  // moves the mouse over the control
  void Close();                          // the window's close box: the form is unloaded

  // What the form shows now.
  bool Value(std::string_view control) const;
  std::string Text(std::string_view control) const;
  std::string Tip(std::string_view control) const;
  int Position(std::string_view control) const;
  std::string Focus() const;  // the control that has the focus; empty when none was given it

 private:
  ScriptedForm& form_;
};

class ScriptedForms : public host::Forms {
 public:
  using Step = std::function<void(FormUser&)>;

  // The next showing of a form, in order, and what the user does in it.
  ScriptedForms& ExpectShow(Step step);

  std::unique_ptr<host::Form> Load(const host::FormDesign& design,
                                   host::FormEvents& events) override;

  // True when every expected showing came and nothing went wrong.
  bool Done() const { return steps_.empty() && failures_.empty(); }
  std::string Report() const;

  // What happened to the forms, one line each, in order:
  //   load 打印 / show 打印 / hide 打印 / unload 打印 / close 打印 (the user)
  //   focus 被选择的工作薄
  //   click 所有工作薄 / spin up SpinButton1 / spin down ... / mouse move ...
  //   failed 所有工作薄: <the HostError's message>
  const std::vector<std::string>& log() const { return log_; }
  // How many showings ran so far.
  int showings() const { return showings_; }

 private:
  friend class ScriptedForm;
  friend class FormUser;
  Step NextStep(const std::string& form_name);
  [[noreturn]] void Fail(const std::string& message);

  std::deque<Step> steps_;
  std::vector<std::string> log_;
  std::vector<std::string> failures_;
  int showings_ = 0;
};

class ScriptedForm final : public host::Form {
 public:
  ScriptedForm(ScriptedForms& forms, const host::FormDesign& design, host::FormEvents& events);

  void Show() override;
  void Hide() override;
  void Unload() override;
  bool Loaded() override { return loaded_; }

  bool Value(std::string_view control) override;
  void SetValue(std::string_view control, bool value) override;
  std::string Text(std::string_view control) override;
  void SetText(std::string_view control, const std::string& text) override;
  std::string ControlTipText(std::string_view control) override;
  void SetControlTipText(std::string_view control, const std::string& tip) override;
  void SetFocus(std::string_view control) override;
  int SpinPosition(std::string_view control) override;

 private:
  friend class FormUser;
  struct State {
    host::ControlDesign design;
    bool value = false;
    std::string text;  // a text box's text
    std::string tip;
    int position = host::kSpinMin;
  };

  State& Find(std::string_view control);
  State& FindOf(std::string_view control, std::initializer_list<host::ControlKind> kinds);
  void CheckLoaded() const;
  void CheckShown(std::string_view action) const;
  // Sets an option or check box; raises Click when the value changed.
  void Change(State& state, bool value);
  // Runs a handler as the platform does: a HostError ends it and is dropped.
  void Raise(const std::string& what, const std::function<void()>& handler);
  void Note(std::string line);

  ScriptedForms& forms_;
  host::FormEvents& events_;
  std::string name_;
  std::map<std::string, State, std::less<>> controls_;
  std::string focus_;
  bool loaded_ = true;
  bool shown_ = false;
};

}  // namespace tallyweave::embedded
