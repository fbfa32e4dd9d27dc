/*
 * Plays the user of the host's forms from a script, with no window. Each Show takes the next
 * queued step and runs it at once with a FormUser, whose actions change the control states and
 * raise the form's events, and the step must end the showing before it returns. Loads, showings,
 * events and focus changes go to a log. A departure from the script goes through
 * ScriptedForms::Fail, while misuse of a form by its own code throws a HostError.
 */
#include "host/embedded/scripted_forms.h"

#include <algorithm>
#include <utility>

namespace tallyweave::embedded {

using host::ControlKind;
using host::ErrorKind;
using host::HostError;

// --- The script --------------------------------------------------------------

ScriptedForms& ScriptedForms::ExpectShow(Step step) {
  // Steps are used up in the order of showings across all forms, not form by form.
  steps_.push_back(std::move(step));
  return *this;
}

std::unique_ptr<host::Form> ScriptedForms::Load(const host::FormDesign& design,
                                                host::FormEvents& events) {
  log_.push_back("load " + design.name);
  return std::make_unique<ScriptedForm>(*this, design, events);
}

ScriptedForms::Step ScriptedForms::NextStep(const std::string& form_name) {
  ++showings_;
  if (steps_.empty()) {
    Fail("showing " + std::to_string(showings_) + " of " + form_name +
         " came when the script expected none");
  }
  Step step = std::move(steps_.front());
  // The step leaves the queue before it runs, so a form shown from within one of its event
  // handlers takes the step after it.
  steps_.pop_front();
  return step;
}

void ScriptedForms::Fail(const std::string& message) {
  // Recorded before the throw, so Report still lists the mismatch if the exception is caught on
  // its way out.
  failures_.push_back(message);
  throw ScriptMismatch(message);
}

std::string ScriptedForms::Report() const {
  std::string report;
  for (const std::string& failure : failures_) report += failure + "\n";
  if (!steps_.empty()) {
    report += std::to_string(steps_.size()) + " expected showing(s) never came\n";
  }
  // The log is written with or without failures, so the report is never empty and an empty string
  // cannot serve as the sign of success.
  report += "forms log:\n";
  for (const std::string& line : log_) report += "  " + line + "\n";
  return report;
}

// --- The form ------------------------------------------------------------------

ScriptedForm::ScriptedForm(ScriptedForms& forms, const host::FormDesign& design,
                           host::FormEvents& events)
    : forms_(forms), events_(events), name_(design.name) {
  for (const host::ControlDesign& control : design.controls) {
    State state;
    state.design = control;
    state.value = control.value;
    // A text box starts with its design's caption as its text.
    if (control.kind == ControlKind::kTextBox) state.text = control.caption;
    state.tip = control.tip;
    controls_.emplace(control.name, std::move(state));
  }
}

void ScriptedForm::Note(std::string line) { forms_.log_.push_back(std::move(line)); }

void ScriptedForm::CheckLoaded() const {
  // Using an unloaded form is the program's error, hence a HostError; CheckShown blames the script
  // instead.
  if (!loaded_) throw HostError(ErrorKind::kNoObject, "窗体“" + name_ + "”已卸载");
}

void ScriptedForm::CheckShown(std::string_view action) const {
  if (!loaded_ || !shown_) {
    forms_.Fail("the user cannot " + std::string(action) + ": " + name_ + " is not shown");
  }
}

ScriptedForm::State& ScriptedForm::Find(std::string_view control) {
  // Comes before the lookup, so an unloaded form reports that it is gone even for a control it
  // never had.
  CheckLoaded();
  auto found = controls_.find(control);
  if (found == controls_.end()) {
    throw HostError(ErrorKind::kNotFound,
                    "窗体“" + name_ + "”没有控件“" + std::string(control) + "”");
  }
  return found->second;
}

ScriptedForm::State& ScriptedForm::FindOf(std::string_view control,
                                          std::initializer_list<ControlKind> kinds) {
  State& state = Find(control);
  if (std::find(kinds.begin(), kinds.end(), state.design.kind) == kinds.end()) {
    throw HostError(ErrorKind::kUnsupported,
                    "控件“" + std::string(control) + "”没有这个属性或方法");
  }
  return state;
}

// A HostError from the handler is noted in the log and goes no further, so the user's step
// continues after it. Exceptions of other types pass through.
void ScriptedForm::Raise(const std::string& what, const std::function<void()>& handler) {
  Note(what);
  try {
    handler();
  } catch (const HostError& error) {
    Note("failed " + what + ": " + error.what());
  }
}

void ScriptedForm::Show() {
  CheckLoaded();
  if (shown_) throw HostError(ErrorKind::kHost, "窗体“" + name_ + "”已在显示，不能再以模态显示");
  // Set before the step runs, because the user's actions are refused on a form that is not shown,
  // and so that a handler showing this same form again gets the error above.
  shown_ = true;
  Note("show " + name_);
  ScriptedForms::Step step = forms_.NextStep(name_);
  FormUser user(*this);
  step(user);
  // Hide, Unload or the user's Close each clear shown_, and one of them must have happened by now.
  if (loaded_ && shown_) {
    forms_.Fail("showing " + std::to_string(forms_.showings_) + " of " + name_ +
                " ended with the form still up: the script must end it");
  }
}

void ScriptedForm::Hide() {
  CheckLoaded();
  // The form stays loaded, so its controls can still be read and it can be shown again.
  shown_ = false;
  Note("hide " + name_);
}

void ScriptedForm::Unload() {
  // A second Unload therefore fails with kNoObject.
  CheckLoaded();
  loaded_ = false;
  shown_ = false;
  Note("unload " + name_);
}

bool ScriptedForm::Value(std::string_view control) {
  return FindOf(control, {ControlKind::kOptionButton, ControlKind::kCheckBox}).value;
}

void ScriptedForm::Change(State& state, bool value) {
  // Choosing an option that is already selected raises nothing.
  if (state.value == value) return;
  if (state.design.kind == ControlKind::kOptionButton && value) {
    // Options sharing a container exclude one another. If A is on and B is chosen, A goes off
    // without an event, B goes on, and the log gains one "click B".
    for (auto& [name, other] : controls_) {
      if (&other != &state && other.design.kind == ControlKind::kOptionButton &&
          other.design.container == state.design.container) {
        other.value = false;
      }
    }
  }
  // Stored before the event is raised, so the handler reads the new value.
  state.value = value;
  // An option is notified only when it becomes selected; a check box on
  // every change.
  if (state.design.kind == ControlKind::kCheckBox || value) {
    const std::string name = state.design.name;
    Raise("click " + name, [&] { events_.Click(name); });
  }
}

void ScriptedForm::SetValue(std::string_view control, bool value) {
  // Setting a value from code raises the same Click as the user's own click.
  Change(FindOf(control, {ControlKind::kOptionButton, ControlKind::kCheckBox}), value);
}

std::string ScriptedForm::Text(std::string_view control) {
  return FindOf(control, {ControlKind::kTextBox}).text;
}

void ScriptedForm::SetText(std::string_view control, const std::string& text) {
  // Unlike SetValue, this raises no event and leaves no line in the log.
  FindOf(control, {ControlKind::kTextBox}).text = text;
}

std::string ScriptedForm::ControlTipText(std::string_view control) { return Find(control).tip; }

void ScriptedForm::SetControlTipText(std::string_view control, const std::string& tip) {
  Find(control).tip = tip;
}

void ScriptedForm::SetFocus(std::string_view control) {
  State& state = Find(control);
  if (state.design.kind == ControlKind::kLabel || state.design.kind == ControlKind::kFrame) {
    throw HostError(ErrorKind::kUnsupported, "控件“" + std::string(control) + "”不能获得焦点");
  }
  // The design's name is kept rather than the argument, and Focus reports it in that form.
  focus_ = state.design.name;
  Note("focus " + focus_);
}

int ScriptedForm::SpinPosition(std::string_view control) {
  return FindOf(control, {ControlKind::kSpinButton}).position;
}

// --- The user ------------------------------------------------------------------

void FormUser::Click(std::string_view control) {
  // Checked before the lookup, so acting on a hidden or closed form counts as a script failure,
  // not as a HostError.
  form_.CheckShown("click " + std::string(control));
  ScriptedForm::State& state = form_.Find(control);
  const std::string name = state.design.name;
  switch (state.design.kind) {
    case ControlKind::kOptionButton:
      form_.Change(state, true);
      break;
    case ControlKind::kCheckBox:
      form_.Change(state, !state.value);
      break;
    case ControlKind::kCommandButton:
      form_.Raise("click " + name, [&] { form_.events_.Click(name); });
      break;
    default:
      // Text boxes, labels and the other kinds end up here, so a script that clicks one stops.
      form_.forms_.Fail("the script clicks " + name + ", which has no click of its own");
  }
}

void FormUser::Type(std::string_view control, const std::string& text) {
  form_.CheckShown("type into " + std::string(control));
  // Replaces the whole text rather than adding to it, and raises no event.
  form_.FindOf(control, {ControlKind::kTextBox}).text = text;
}

void FormUser::SpinUp(std::string_view control) {
  form_.CheckShown("spin " + std::string(control));
  ScriptedForm::State& state = form_.FindOf(control, {ControlKind::kSpinButton});
  // At kSpinMax the position stays put but the event is still raised. The position changes first,
  // so the handler sees the new one.
  state.position = std::min(state.position + 1, host::kSpinMax);
  const std::string name = state.design.name;
  form_.Raise("spin up " + name, [&] { form_.events_.SpinUp(name); });
}

void FormUser::SpinDown(std::string_view control) {
  form_.CheckShown("spin " + std::string(control));
  ScriptedForm::State& state = form_.FindOf(control, {ControlKind::kSpinButton});
  state.position = std::max(state.position - 1, host::kSpinMin);
  const std::string name = state.design.name;
  form_.Raise("spin down " + name, [&] { form_.events_.SpinDown(name); });
}

void FormUser::Hover(std::string_view control) {
  form_.CheckShown("hover over " + std::string(control));
  const std::string name = form_.Find(control).design.name;
  // Controls of every kind can be hovered over, labels included, and the handler gets the same
  // four numbers each time.
  form_.Raise("mouse move " + name, [&] { form_.events_.MouseMove(name, 0, 0, 1, 1); });
}

void FormUser::Close() {
  form_.CheckShown("close the window");
  form_.Note("close " + form_.name_);
  // Closing unloads the form rather than hiding it, and raises no event: code that reads a control
  // afterwards gets kNoObject.
  form_.loaded_ = false;
  form_.shown_ = false;
}

// These reads do not require the form to be shown, just loaded, so a step can check values after
// hiding it.
bool FormUser::Value(std::string_view control) const { return form_.Value(control); }
std::string FormUser::Text(std::string_view control) const { return form_.Text(control); }
std::string FormUser::Tip(std::string_view control) const { return form_.ControlTipText(control); }
int FormUser::Position(std::string_view control) const { return form_.SpinPosition(control); }
// Works even after the form is unloaded, as it looks up no control.
std::string FormUser::Focus() const { return form_.focus_; }

}  // namespace tallyweave::embedded
