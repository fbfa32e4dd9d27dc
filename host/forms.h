#pragma once

// Modal forms: the platform's user forms and their controls, as a form's code
// uses them. The code of a form (the print dialog 打印) describes the form
// once (FormDesign), asks the platform's Forms for a loaded form of that
// design and receives the form's notifications through FormEvents. It reaches
// every control by its name and never touches a window itself, so that the
// Win32 dialog, the command line and the tests' scripted forms run the same
// code.
//
// Threads: a form lives on the host's user-interface thread; every call and
// every notification happens there.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_error.h"

namespace tallyweave::host {

enum class ControlKind {
  kFrame,          // a group box; the option buttons inside one frame form one group
  kLabel,          // a caption only
  kOptionButton,   // Value: selected or not
  kCheckBox,       // Value: ticked or not
  kTextBox,        // one line of editable text: Text
  kSpinButton,     // up and down arrows over a position of 0 to 100
  kCommandButton,  // Click
};

// A spin button's position stays within these; the platform moves it by 1 per
// arrow click.
inline constexpr int kSpinMin = 0;
inline constexpr int kSpinMax = 100;

// One control as the form is designed: what it is, where it stands (points,
// within its container) and what it shows when the form is loaded.
struct ControlDesign {
  std::string name;  // the control's name, also the key of every call below
  ControlKind kind = ControlKind::kLabel;
  std::string container;  // the frame it lies in; empty for the form itself
  // The caption of a frame, label, option button, check box or command
  // button; the text of a text box when the form is loaded.
  std::string caption;
  bool value = false;  // an option button or check box selected or ticked when loaded
  std::string tip;     // ControlTipText when loaded
  double left = 0, top = 0, width = 0, height = 0;
  double font_size = 9;
  bool bold = false;
  bool italic = false;
  bool auto_size = false;  // a label sized to its text
};

struct FormDesign {
  std::string name;              // the form's name ("打印")
  std::string caption;           // its title bar; may be empty
  double width = 0, height = 0;  // the client area, in points
  std::string font_face;         // "宋体"
  double font_size = 9;
  int charset = 0;  // the font's character set (GB2312 is 134)
  // Every control. Within one container they stand in tab order, and a frame
  // comes before the controls it holds.
  std::vector<ControlDesign> controls;
};

// Where a form's notifications go: the form's code. The platform raises them
// while the form is shown, for what the user does and for what the code does
// itself (an option set to selected raises that option's Click inside the
// call that set it). A HostError leaving a handler ends that handler and
// nothing else: the platform drops it, reports nothing and goes on with the
// form as it is.
class FormEvents {
 public:
  virtual ~FormEvents() = default;

  // A command button was clicked; an option button or check box changed its
  // value by the user or by SetValue. For an option button, only the one that
  // became selected is notified.
  virtual void Click(std::string_view control) = 0;
  // An arrow of a spin button was clicked. The platform moves the position
  // (by 1, kept within kSpinMin to kSpinMax) before it raises these.
  virtual void SpinUp(std::string_view control) = 0;
  virtual void SpinDown(std::string_view control) = 0;
  // The mouse moved over a control: its buttons and shift keys (the
  // platform's bit masks) and where it is, in points within the control.
  virtual void MouseMove(std::string_view control, int button, int shift, double x, double y) = 0;
};

// A loaded form. It starts with the values of its design, hidden; it keeps
// its values while hidden and loses them on Unload. A control name the form
// does not have, or a call that does not fit the control's kind, fails with
// kNotFound or kUnsupported; every call on an unloaded form fails with
// kNoObject.
class Form {
 public:
  virtual ~Form() = default;

  // Shows the form modally: the call returns when the form is hidden or
  // unloaded (by the code, from a handler, or by the user closing its
  // window). Called on a form that is shown already (from one of its own
  // handlers, after a Hide), it shows it again and runs a modal loop of its
  // own; the outer Show returns once the handler has returned and the form
  // is no longer shown.
  virtual void Show() = 0;
  virtual void Hide() = 0;  // values kept
  virtual void Unload() = 0;
  virtual bool Loaded() = 0;  // false once unloaded, by the code or by the user

  // Value of an option button or check box.
  virtual bool Value(std::string_view control) = 0;
  // Setting an option button selects it and clears the others of its frame;
  // when its value changes, its Click is raised before this returns. Setting
  // an option button to not selected clears it alone, with no notification.
  // A check box that changes raises its Click the same way.
  virtual void SetValue(std::string_view control, bool value) = 0;
  // Text of a text box.
  virtual std::string Text(std::string_view control) = 0;
  virtual void SetText(std::string_view control, const std::string& text) = 0;
  virtual std::string ControlTipText(std::string_view control) = 0;
  virtual void SetControlTipText(std::string_view control, const std::string& tip) = 0;
  // On a hidden form the focus goes to the control when the form is next shown.
  virtual void SetFocus(std::string_view control) = 0;
  // A spin button's position, kSpinMin to kSpinMax.
  virtual int SpinPosition(std::string_view control) = 0;
};

// The platform's forms, handed to a command by Platform::Forms().
class Forms {
 public:
  virtual ~Forms() = default;

  // Loads a form of the design, hidden, with the design's values; no
  // notification is raised while loading. `events` must outlive the form.
  virtual std::unique_ptr<Form> Load(const FormDesign& design, FormEvents& events) = 0;

  // The default instance of a form's code, by the form's name: empty until
  // the code puts its instance here at the first showing, and emptied by the
  // code when the form is unloaded. It lives as long as the platform, so a
  // form hidden at the end of a command is shown again, values and all, by
  // the next one.
  std::shared_ptr<void>& DefaultInstance(const std::string& form_name) {
    return default_instances_[form_name];
  }

 private:
  std::map<std::string, std::shared_ptr<void>> default_instances_;
};

}  // namespace tallyweave::host
