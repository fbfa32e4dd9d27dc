/*
 * Loads host::FormDesign descriptions as hidden Win32 dialogs and runs them modally for the seam.
 * Win32Forms::Load makes a FormCore, whose Create writes a dialog template in memory and whose
 * Build, run from WM_INITDIALOG, corrects fonts and places to the exact pixel. While Show runs its
 * own message loop, DialogProc and the subclass ControlProc turn window messages into calls on
 * FormEvents, and Raise keeps exceptions from leaving through the window procedures. Shared
 * ownership keeps a FormCore alive while a handler hides, unloads or drops its form. Once the
 * window is gone, the calls that need it throw kNoObject.
 */
#include "host/com/win32_forms.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tallyweave::com {
namespace {

using host::ControlDesign;
using host::ControlKind;
using host::ErrorKind;
using host::FormDesign;
using host::HostError;

// A control's id is this plus its index in controls_, so a WM_COMMAND leads straight back to the
// control: id 1003 is controls_[3]. The ids stay clear of IDOK (1) and IDCANCEL (2), which Enter
// and Esc send.
constexpr int kFirstControlId = 1000;
// A frame's controls stand within its inside, which begins below the
// caption that runs along its top edge.
constexpr double kFrameInsideLeft = 0;
// A subclass is known by its procedure and this id together, so installing and removing it must
// use the same value.
constexpr UINT_PTR kSubclassId = 1;
// The property of a form's dialog window that leads back to the form.
constexpr wchar_t kFormProperty[] = L"TallyweaveForm";
// The property of a form's dialog window and of each control's window that
// holds its name, as a plain UTF-16 text: whoever acts on the dialog (a test
// in another module of the process) finds the form and its controls by name
// without the form's code.
constexpr wchar_t kNameProperty[] = L"TallyweaveName";
constexpr int kTipWidth = 600;  // pixels; a tip with CR LF breaks there as well

// The module is found by the address of a function in it, which gives the right handle in a DLL
// too, where GetModuleHandle(nullptr) would give the host's executable. The reference count is
// left alone, so nobody has to free the handle.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// Registers the up-down and tooltip classes. It has to run before a dialog is created, because the
// template names the up-down class and creation fails on an unknown class. The static makes it
// happen once per process.
void InitControls() {
  static const bool done = [] {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)done;
}

// An in-memory DLGTEMPLATEEX: 16-bit words, items aligned to 32 bits.
class TemplateWriter {
 public:
  void Word(WORD w) { words_.push_back(w); }
  // Low word first, as a DWORD lies in little-endian memory: 0x00010002 is written as 0x0002,
  // 0x0001.
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Short(int s) { Word(static_cast<WORD>(static_cast<short>(s))); }
  // Writes the text and its terminating zero; an empty text is the single zero word, which the
  // template reads as no text.
  void Text(std::wstring_view text) {
    for (wchar_t c : text) Word(static_cast<WORD>(c));
    Word(0);
  }
  // Positions are counted from the start of the template, so an odd number of words means the next
  // item would begin off a 32-bit boundary.
  void Align() {
    if (words_.size() % 2 != 0) Word(0);
  }
  // The template, in memory aligned as the dialog manager wants it.
  std::vector<DWORD> Finish() {
    // Padding to an even count makes the halving below exact: 31 words become 32, copied into 16
    // DWORDs. A vector of DWORD also gives the alignment that one of WORD does not promise.
    Align();
    std::vector<DWORD> memory(words_.size() / 2);
    std::memcpy(memory.data(), words_.data(), words_.size() * sizeof(WORD));
    return memory;
  }

 private:
  std::vector<WORD> words_;
};

struct Box {
  double left = 0, top = 0, width = 0, height = 0;  // points, within the dialog's client area
};

// Right and bottom edges are exclusive, so rectangles that merely touch, one ending at 100 and the
// other starting there, do not overlap.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// One loaded form: the dialog window and what the seam keeps beside it. Held
// by the Form handle and, while a message of its window is handled or its
// modal loop runs, by that code too, so that a handler may drop the handle.
class FormCore final : public std::enable_shared_from_this<FormCore> {
 public:
  // `events` is kept as a plain pointer and must outlive the form. No window exists until Create
  // has run.
  FormCore(const FormDesign& design, host::FormEvents& events, HWND owner)
      : design_(design), events_(&events), owner_(owner) {}
  ~FormCore() {
    if (dialog_ != nullptr) {
      RestoreOwner();
      DestroyWindow(dialog_);
    }
    // The fonts go after the windows, which use them until they are destroyed. DestroyWindow above
    // also calls back into DialogProc and ControlProc, so the members must still be whole at that
    // point.
    for (auto& [key, font] : fonts_) DeleteObject(font);
  }
  FormCore(const FormCore&) = delete;
  FormCore& operator=(const FormCore&) = delete;

  void Create();

  void Show();
  void Hide();
  void Unload();
  bool Loaded() const { return dialog_ != nullptr; }

  bool Value(std::string_view name);
  void SetValue(std::string_view name, bool value);
  std::string Text(std::string_view name);
  void SetText(std::string_view name, const std::string& text);
  std::string TipText(std::string_view name) { return Find(name, "ControlTipText").tip; }
  void SetTipText(std::string_view name, const std::string& tip);
  void SetFocus(std::string_view name);
  int SpinPosition(std::string_view name);

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);

 private:
  struct Control {
    ControlDesign design;
    // The window property points into this string, so it must neither change nor move while the
    // window exists.
    std::wstring name;  // the text of the window's name property
    HWND window = nullptr;
    std::string tip;
    Box box;
  };

  // The reference stays good for the life of the form, since controls_ does not grow after Create.
  // `what` names the member asked for and serves only the error text.
  Control& Find(std::string_view name, const char* what) {
    if (dialog_ == nullptr) {
      throw HostError(ErrorKind::kNoObject, design_.name + ": the form is unloaded");
    }
    const auto found = by_name_.find(name);
    if (found == by_name_.end()) {
      throw HostError(ErrorKind::kNotFound,
                      design_.name + " has no control " + std::string(name) + " (" + what + ")");
    }
    return controls_[found->second];
  }
  // Like Find, but also refuses a control whose kind lacks the member: asking a label for its
  // Value gives kUnsupported, not kNotFound.
  Control& FindOf(std::string_view name, const char* what,
                  std::initializer_list<ControlKind> kinds) {
    Control& control = Find(name, what);
    if (std::find(kinds.begin(), kinds.end(), control.design.kind) == kinds.end()) {
      throw HostError(ErrorKind::kUnsupported, control.design.name + " has no " + what);
    }
    return control;
  }

  // A point is 1/72 inch: at 96 dpi, 10 points are 13.33 and so 13 pixels. The two directions have
  // their own resolution.
  int Pixels(double points, bool vertical) const {
    return static_cast<int>(std::lround(points * (vertical ? dpi_y_ : dpi_x_) / 72.0));
  }
  double Points(int pixels, bool vertical) const {
    return pixels * 72.0 / (vertical ? dpi_y_ : dpi_x_);
  }
  // Width and height are rounded apart from the position, so that two controls of equal size get
  // equal pixels wherever they stand.
  RECT PixelRect(const Box& box) const {
    const int left = Pixels(box.left, false), top = Pixels(box.top, true);
    return RECT{left, top, left + Pixels(box.width, false), top + Pixels(box.height, true)};
  }

  HFONT Font(double size, bool bold, bool italic);
  std::vector<DWORD> Template(bool with_controls, const std::vector<size_t>& order, int base_x,
                              int base_y) const;
  void Build();
  void LayOutControl(Control& control);
  void ClipUnderlying();
  void AddTips();
  void PlaceOverOwner();
  void RestoreOwner();

  void Clicked(int id);
  void Spun(int id, int delta);
  void MouseMoved(Control& control, WPARAM keys, LPARAM where);
  void SelectOption(Control& option);
  // Runs a notification into the form's code. A HostError ends that handler
  // and nothing else; anything else ends the showing and leaves Show with it.
  template <typename Notify>
  void Raise(Notify notify);

  FormDesign design_;
  // Initialised from design_, so it has to stay declared after it. The dialog's name property
  // points into this string.
  std::wstring form_name_ = Utf8ToWide(design_.name);  // the dialog's name property
  host::FormEvents* events_;
  HWND owner_;
  HWND dialog_ = nullptr;
  HWND tips_ = nullptr;
  // In design order, which is also the order of the control ids. The vector must not be resized
  // after Create: by_name_ holds indexes into it and the windows' properties point into its
  // elements.
  std::vector<Control> controls_;
  std::map<std::string, size_t, std::less<>> by_name_;
  std::map<std::tuple<double, bool, bool>, HFONT> fonts_;
  int dpi_x_ = 96, dpi_y_ = 96;
  bool shown_ = false;
  // True only while this form is the one that disabled the owner. A second form shown from a
  // handler finds the owner disabled already, leaves this false, and so does not enable the owner
  // under the first form.
  bool owner_disabled_ = false;
  bool placed_ = false;
  // Set by SetFocus on a hidden form or by Hide from the last focus; Show uses it once and clears
  // it.
  HWND focus_ = nullptr;  // where the keyboard focus goes when the form is shown next
  // The first exception other than a HostError that a handler let out; Show rethrows it when its
  // loop has ended.
  std::exception_ptr pending_;
};

// Fonts are made once per size and style and shared by the controls. The pixel height depends on
// dpi_y_, so Create must have read the resolution first.
HFONT FormCore::Font(double size, bool bold, bool italic) {
  const auto key = std::make_tuple(size, bold, italic);
  if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  const std::wstring face = Utf8ToWide(design_.font_face);
  // A negative height asks for the character height: the size in points.
  HFONT font =
      CreateFontW(-Pixels(size, true), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, FALSE, FALSE,
                  static_cast<DWORD>(design_.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  if (font == nullptr) throw ErrorFrom(E_FAIL, "CreateFontW " + design_.font_face);
  fonts_.emplace(key, font);
  return font;
}

// The dialog in the form's font, and with `with_controls` its controls in
// `order` (the tab order), each at its place converted to dialog units of
// that font: `base_x` and `base_y` are the font's dialog base units.
std::vector<DWORD> FormCore::Template(bool with_controls, const std::vector<size_t>& order,
                                      int base_x, int base_y) const {
  // Points to pixels, then to units of a quarter of the base width. At 96 dpi and a base width of
  // 6, 72 points are 96 pixels and 64 units.
  const auto units_x = [&](double points) {
    return static_cast<int>(std::lround(points * dpi_x_ / 72.0 * 4.0 / base_x));
  };
  // Vertical units are an eighth of the base height. At 96 dpi and a base height of 13, 72 points
  // are 96 pixels or 59.08 units, cut to 59; LayOutControl and Build make up for such rounding
  // with exact pixels.
  const auto units_y = [&](double points) {
    return static_cast<int>(std::lround(points * dpi_y_ / 72.0 * 8.0 / base_y));
  };
  TemplateWriter t;
  t.Word(1);       // dlgVer
  t.Word(0xFFFF);  // signature: DLGTEMPLATEEX
  t.Dword(0);      // helpID
  t.Dword(0);      // exStyle
  // There is no WS_VISIBLE, so the dialog stays hidden after loading until Show.
  t.Dword(DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  // The count must match the items written below, since the dialog manager reads exactly that
  // many.
  t.Word(static_cast<WORD>(with_controls ? order.size() : 0));
  t.Short(0);
  t.Short(0);
  t.Short(units_x(design_.width));
  t.Short(units_y(design_.height));
  t.Word(0);  // no menu
  t.Word(0);  // the dialog class
  t.Text(Utf8ToWide(design_.caption));
  // The template takes whole points only, so 8.25 becomes 8. The controls get their exact size
  // from Font in LayOutControl.
  t.Word(static_cast<WORD>(std::lround(design_.font_size)));
  t.Word(FW_NORMAL);
  t.Word(static_cast<WORD>((design_.charset & 0xFF) << 8));  // italic 0, then the charset
  t.Text(Utf8ToWide(design_.font_face));
  if (!with_controls) return t.Finish();

  for (size_t index : order) {
    const Control& control = controls_[index];
    const ControlDesign& c = control.design;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD ex_style = 0;
    WORD atom = 0;
    const wchar_t* class_name = nullptr;
    switch (c.kind) {
      case ControlKind::kFrame:
        atom = 0x0080;
        style |= BS_GROUPBOX | WS_GROUP;
        break;
      case ControlKind::kLabel:
        atom = 0x0082;
        // SS_NOTIFY lets a label receive the mouse itself; without it the messages pass to the
        // window beneath, and neither MouseMove nor the tip would work. SS_NOPREFIX shows an
        // ampersand as it is.
        style |= SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
        break;
      case ControlKind::kOptionButton:
        atom = 0x0080;
        // Not the automatic style: the button does not check itself, so SelectOption decides which
        // option is on and which ones are cleared.
        style |= BS_RADIOBUTTON | WS_TABSTOP;
        break;
      case ControlKind::kCheckBox:
        atom = 0x0080;
        style |= BS_AUTOCHECKBOX | WS_TABSTOP;
        break;
      case ControlKind::kTextBox:
        atom = 0x0081;
        style |= ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
        ex_style |= WS_EX_CLIENTEDGE;
        break;
      case ControlKind::kSpinButton:
        class_name = UPDOWN_CLASSW;
        style |= UDS_ARROWKEYS | WS_TABSTOP;
        break;
      case ControlKind::kCommandButton:
        atom = 0x0080;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
    }
    // A new group begins at each control that stands directly on the form. A frame's controls
    // follow their frame without the flag, so the arrow keys move among them and do not leave the
    // frame.
    if (c.container.empty()) style |= WS_GROUP;
    t.Align();
    t.Dword(0);  // helpID
    t.Dword(ex_style);
    t.Dword(style);
    t.Short(units_x(control.box.left));
    t.Short(units_y(control.box.top));
    t.Short(units_x(control.box.width));
    t.Short(units_y(control.box.height));
    // The id comes from the design index, not from the position in the tab order, so Build and
    // Clicked can find the control by it.
    t.Dword(static_cast<DWORD>(kFirstControlId + static_cast<int>(index)));
    if (class_name != nullptr) {
      t.Text(class_name);
    } else {
      // 0xFFFF announces a predefined class by number instead of by name.
      t.Word(0xFFFF);
      t.Word(atom);
    }
    t.Text(c.kind == ControlKind::kSpinButton ? std::wstring() : Utf8ToWide(c.caption));
    t.Word(0);  // no creation data
  }
  return t.Finish();
}

// The probe dialog is there only to be measured, so its procedure does nothing but accept the
// initialisation.
INT_PTR CALLBACK ProbeProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Works out places and tab order, measures the font with a probe dialog, then creates the real
// one, which calls Build before the creation call returns. It may run only once per object. On
// failure it throws and leaves no window behind.
void FormCore::Create() {
  InitControls();
  if (HDC screen = GetDC(nullptr)) {
    dpi_x_ = GetDeviceCaps(screen, LOGPIXELSX);
    dpi_y_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
  }
  // Every control's place within the client area, through the frames it lies in.
  controls_.reserve(design_.controls.size());
  // A frame must stand in the design before the controls it holds, because a container is looked
  // up among the names entered so far.
  for (size_t i = 0; i < design_.controls.size(); ++i) {
    const ControlDesign& c = design_.controls[i];
    if (!by_name_.emplace(c.name, i).second) {
      throw HostError(ErrorKind::kInvalidArgument, design_.name + ": two controls named " + c.name);
    }
    Control control{c, Utf8ToWide(c.name), nullptr, c.tip, Box{c.left, c.top, c.width, c.height}};
    if (!c.container.empty()) {
      const auto frame = by_name_.find(c.container);
      if (frame == by_name_.end() || controls_[frame->second].design.kind != ControlKind::kFrame) {
        throw HostError(ErrorKind::kInvalidArgument,
                        design_.name + ": " + c.name + " lies in no frame " + c.container);
      }
      const Control& f = controls_[frame->second];
      control.box.left += f.box.left + kFrameInsideLeft;
      // The parent's box is already in client coordinates, so nested frames add up. The frame's
      // font size stands for the height of its caption: a control at top 6 in a frame at top 20
      // with an 8 point font lands at 34.
      control.box.top += f.box.top + f.design.font_size;
    }
    controls_.push_back(std::move(control));
  }
  // The tab order: the form's own controls in their order, each frame
  // followed by its controls in theirs.
  std::vector<size_t> order;
  // The order of the template's items becomes the order of the windows, which is what Tab follows.
  // With A, frame F, B on the form and C in F, listed in that order, the result is A, F, C, B.
  std::function<void(const std::string&)> add = [&](const std::string& container) {
    for (size_t i = 0; i < controls_.size(); ++i) {
      if (controls_[i].design.container != container) continue;
      order.push_back(i);
      if (controls_[i].design.kind == ControlKind::kFrame) add(controls_[i].design.name);
    }
  };
  add("");

  // The dialog base units of the form's font, as the dialog manager will
  // take them, from an empty dialog of that font.
  const HMODULE module = ThisModule();
  // With 4 and 8 as base units one dialog unit counts as one pixel. The probe's size does not
  // matter, only its font does.
  const std::vector<DWORD> probe_template = Template(false, order, 4, 8);
  HWND probe = CreateDialogIndirectParamW(
      module, reinterpret_cast<const DLGTEMPLATE*>(probe_template.data()), nullptr, ProbeProc, 0);
  if (probe == nullptr) throw ErrorFrom(HRESULT_FROM_WIN32(GetLastError()), "CreateDialog");
  // Four horizontal units are one base width and eight vertical ones a base height, so after
  // mapping, right and bottom are the base units themselves: 6 and 13 for a font of that size.
  RECT units{0, 0, 4, 8};
  MapDialogRect(probe, &units);
  DestroyWindow(probe);
  // Template divides by both, so neither may be 0.
  const int base_x = std::max<int>(1, units.right), base_y = std::max<int>(1, units.bottom);

  const std::vector<DWORD> memory = Template(true, order, base_x, base_y);
  HWND dialog =
      CreateDialogIndirectParamW(module, reinterpret_cast<const DLGTEMPLATE*>(memory.data()),
                                 owner_, DialogProc, reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr) throw ErrorFrom(HRESULT_FROM_WIN32(GetLastError()), "CreateDialog");
  // Build failed: DialogProc swallowed the exception and cleared dialog_, since it may not throw
  // through the dialog manager. The window exists all the same and has to be destroyed here.
  if (dialog_ == nullptr) {
    DestroyWindow(dialog);
    throw HostError(ErrorKind::kHost, design_.name + ": the dialog was not initialised");
  }
}

// Called from WM_INITDIALOG: fonts, exact places, start values, tips.
void FormCore::Build() {
  for (size_t i = 0; i < controls_.size(); ++i) {
    Control& control = controls_[i];
    control.window = GetDlgItem(dialog_, kFirstControlId + static_cast<int>(i));
    if (control.window == nullptr) {
      throw HostError(ErrorKind::kHost, design_.name + ": no window for " + control.design.name);
    }
    SetPropW(control.window, kNameProperty, const_cast<wchar_t*>(control.name.c_str()));
    LayOutControl(control);
  }
  // Compares the windows' actual rectangles, so it has to follow the loop that gives the controls
  // their final places.
  ClipUnderlying();
  AddTips();
  // The client area at its exact size.
  RECT frame{0, 0, Pixels(design_.width, false), Pixels(design_.height, true)};
  // Grows the client size by the caption and borders. Left and top come out negative, so the
  // window's size is the difference of the edges, not right and bottom alone.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)));
  SetWindowPos(dialog_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormCore::LayOutControl(Control& control) {
  const ControlDesign& c = control.design;
  HWND window = control.window;
  HFONT font = Font(c.font_size, c.bold, c.italic);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  RECT place = PixelRect(control.box);
  // Only the position of the design counts here; its width and height are replaced by the measured
  // text.
  if (c.kind == ControlKind::kLabel && c.auto_size) {
    // Sized to its text, in its own font.
    const std::wstring text = Utf8ToWide(c.caption);
    SIZE size{0, 0};
    if (HDC dc = GetDC(window)) {
      HGDIOBJ old = SelectObject(dc, font);
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(window, dc);
    }
    place.right = place.left + size.cx;
    place.bottom = place.top + size.cy;
  }
  SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left,
               place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
  switch (c.kind) {
    case ControlKind::kOptionButton:
    case ControlKind::kCheckBox:
      // BM_SETCHECK sends no BN_CLICKED, so the start values reach the form's code as no event.
      SendMessageW(window, BM_SETCHECK, c.value ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::kSpinButton:
      SendMessageW(window, UDM_SETRANGE32, host::kSpinMin, host::kSpinMax);
      SendMessageW(window, UDM_SETPOS32, 0, host::kSpinMin);
      {
        // One step per click, however long an arrow is held.
        UDACCEL step{0, 1};
        SendMessageW(window, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
      }
      break;
    default:
      break;
  }
  // The subclass holds `this` as a bare pointer, so the control's window must not outlive the
  // FormCore; the destructor sees to that by destroying the dialog first.
  SetWindowSubclass(window, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// A spin button or command button that lies over a text box of its frame
// stays visible and clickable: the box's window leaves out where it lies.
void FormCore::ClipUnderlying() {
  for (Control& box : controls_) {
    if (box.design.kind != ControlKind::kTextBox) continue;
    RECT below{};
    GetWindowRect(box.window, &below);
    HRGN region = nullptr;
    for (const Control& over : controls_) {
      // Frames are siblings of their controls, not parents, so belonging together is read from the
      // design and not from the window tree.
      if (over.design.container != box.design.container) continue;
      if (over.design.kind != ControlKind::kSpinButton &&
          over.design.kind != ControlKind::kCommandButton) {
        continue;
      }
      RECT above{};
      GetWindowRect(over.window, &above);
      if (!Overlap(below, above)) continue;
      if (region == nullptr)
        region = CreateRectRgn(0, 0, below.right - below.left, below.bottom - below.top);
      // A window region counts from the window's own top left corner. For a text box from 100 to
      // 180 and a button from 165 to 180, the cut runs from 65 to 80 and the box keeps 0 to 65.
      // Several buttons are cut out one after another.
      HRGN cut = CreateRectRgn(above.left - below.left, above.top - below.top,
                               above.right - below.left, above.bottom - below.top);
      CombineRgn(region, region, cut, RGN_DIFF);
      DeleteObject(cut);
    }
    if (region != nullptr) SetWindowRgn(box.window, region, FALSE);  // the window owns it now
  }
}

void FormCore::AddTips() {
  // The tip window is owned by the dialog and destroyed with it, so nothing else has to free it.
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr, ThisModule(), nullptr);
  if (tips_ == nullptr) return;  // a form without tips still works
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  for (Control& control : controls_) {
    // Controls without a tip get a tool as well, so that SetTipText can later update it. The text
    // is a local copy because lpszText is not const; the tip window keeps its own.
    std::wstring text = Utf8ToWide(control.tip);
    TTTOOLINFOW tool{};
    // The size without the structure's last member, which both the older and the newer common
    // controls accept; the older ones refuse the full size.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = dialog_;
    tool.uId = reinterpret_cast<UINT_PTR>(control.window);
    tool.lpszText = text.data();
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void FormCore::SetTipText(std::string_view name, const std::string& tip) {
  Control& control = Find(name, "ControlTipText");
  // TipText answers from this copy, so setting and reading a tip agree even when the tip window
  // could not be made.
  control.tip = tip;
  if (tips_ == nullptr) return;
  std::wstring text = Utf8ToWide(tip);
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  // The pair of hwnd and uId identifies the tool and must be the one given in AddTips.
  tool.hwnd = dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(control.window);
  tool.lpszText = text.data();
  SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Centred over the owner, or over the screen's work area without one, as a
// form first shows.
void FormCore::PlaceOverOwner() {
  // Only the first showing places the form; later ones leave it where the user has moved it.
  if (placed_) return;
  placed_ = true;
  RECT area{};
  if (owner_ == nullptr || !IsWindowVisible(owner_) || !GetWindowRect(owner_, &area)) {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT mine{};
  GetWindowRect(dialog_, &mine);
  const int width = mine.right - mine.left, height = mine.bottom - mine.top;
  // With an owner from 100 to 1100 and a form 300 wide, left is 100 + 700 / 2 = 450. A form larger
  // than the area could come out negative and is held at 0.
  const int left = std::max<int>(0, area.left + (area.right - area.left - width) / 2);
  const int top = std::max<int>(0, area.top + (area.bottom - area.top - height) / 2);
  SetWindowPos(dialog_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Does nothing unless this form disabled the owner. The flag makes it harmless to call twice, as
// when Unload follows Hide.
void FormCore::RestoreOwner() {
  if (owner_disabled_) {
    owner_disabled_ = false;
    EnableWindow(owner_, TRUE);
  }
}

// Returns once the form is hidden or unloaded, so the caller waits while handlers run inside the
// loop. An exception held back by Raise comes out here.
void FormCore::Show() {
  if (dialog_ == nullptr)
    throw HostError(ErrorKind::kNoObject, design_.name + ": the form is unloaded");
  if (shown_) {
    throw HostError(ErrorKind::kUnsupported,
                    design_.name + " is shown already: it cannot be shown modally again");
  }
  // A handler may drop the last handle to the form, yet the loop's condition and pending_ are
  // still read afterwards.
  const auto keep = shared_from_this();
  shown_ = true;
  if (owner_ != nullptr && IsWindowEnabled(owner_)) {
    EnableWindow(owner_, FALSE);
    owner_disabled_ = true;
  }
  PlaceOverOwner();
  ShowWindow(dialog_, SW_SHOW);
  SetForegroundWindow(dialog_);
  // Without a remembered control the focus goes to the first one in the tab order.
  HWND focus = focus_ != nullptr ? focus_ : GetNextDlgTabItem(dialog_, nullptr, FALSE);
  focus_ = nullptr;
  if (focus != nullptr) SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
  UpdateWindow(dialog_);

  // Takes messages for the whole thread, not just the dialog, so the host's windows go on being
  // painted. Hide and Unload end the loop by clearing shown_, which is looked at after each
  // message.
  while (shown_ && dialog_ != nullptr) {
    MSG message;
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // The thread is asked to quit: the showing ends, and the host's own
      // loop sees the request.
      PostQuitMessage(static_cast<int>(message.wParam));
      if (dialog_ != nullptr) Hide();
      break;
    }
    // The form is tested again because GetMessageW can itself deliver sent messages, whose
    // handlers may have unloaded it. IsDialogMessageW handles Tab and the arrow keys and
    // dispatches what it takes, so such a message must not be dispatched twice.
    if (dialog_ != nullptr && IsDialogMessageW(dialog_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (pending_) {
    // Emptied before the rethrow, so that the same failure is not reported again by a later
    // showing.
    std::exception_ptr failure = std::exchange(pending_, nullptr);
    std::rethrow_exception(failure);
  }
}

void FormCore::Hide() {
  if (dialog_ == nullptr)
    throw HostError(ErrorKind::kNoObject, design_.name + ": the form is unloaded");
  // Hiding a hidden form is no error, whereas hiding an unloaded one is.
  if (!shown_) return;
  shown_ = false;
  // Where the focus was, for the next showing.
  HWND focus = GetFocus();
  if (focus != nullptr && IsChild(dialog_, focus)) focus_ = focus;
  // The owner first, so that it is the one activated when the form goes.
  RestoreOwner();
  ShowWindow(dialog_, SW_HIDE);
}

void FormCore::Unload() {
  if (dialog_ == nullptr)
    throw HostError(ErrorKind::kNoObject, design_.name + ": the form is unloaded");
  // Ends a running Show: its loop stops when the handler that called Unload returns.
  shown_ = false;
  RestoreOwner();
  HWND dialog = dialog_;
  DestroyWindow(dialog);  // WM_NCDESTROY empties dialog_
  dialog_ = nullptr;
}

template <typename Notify>
void FormCore::Raise(Notify notify) {
  try {
    notify();
  } catch (const HostError&) {
    // The handler ends here; the form goes on as it is.
  } catch (...) {
    // The first failure is kept and later ones are dropped, since Show can rethrow just one.
    if (!pending_) pending_ = std::current_exception();
    if (dialog_ != nullptr && shown_) Hide();
  }
}

bool FormCore::Value(std::string_view name) {
  Control& control = FindOf(name, "Value", {ControlKind::kOptionButton, ControlKind::kCheckBox});
  return SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FormCore::SetValue(std::string_view name, bool value) {
  Control& control = FindOf(name, "Value", {ControlKind::kOptionButton, ControlKind::kCheckBox});
  const bool now = SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // Setting the value a control already has raises no event.
  if (now == value) return;
  if (control.design.kind == ControlKind::kOptionButton && value) {
    SelectOption(control);
    return;
  }
  SendMessageW(control.window, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
  // A check box tells its change; an option cleared alone does not.
  if (control.design.kind == ControlKind::kCheckBox) {
    // BM_SETCHECK notifies nobody, so the event is raised by hand. The name is a copy, so it does
    // not depend on the form while the handler runs.
    const std::string changed = control.design.name;
    Raise([&] { events_->Click(changed); });
  }
}

// Selects an option, clears the others of its frame, and tells the form.
void FormCore::SelectOption(Control& option) {
  // Options without a frame share the empty container name and so form one group. The buttons are
  // all set before the event, so the handler sees the finished choice.
  for (Control& other : controls_) {
    if (&other != &option && other.design.kind == ControlKind::kOptionButton &&
        other.design.container == option.design.container) {
      SendMessageW(other.window, BM_SETCHECK, BST_UNCHECKED, 0);
    }
  }
  SendMessageW(option.window, BM_SETCHECK, BST_CHECKED, 0);
  const std::string selected = option.design.name;
  Raise([&] { events_->Click(selected); });
}

std::string FormCore::Text(std::string_view name) {
  Control& control = FindOf(name, "Text", {ControlKind::kTextBox});
  const int length = GetWindowTextLengthW(control.window);
  // One more character for the terminating zero. The reported length can exceed the real one, so
  // the text is then cut to what was actually copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(control.window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(0, got)));
  return WideToUtf8(text);
}

void FormCore::SetText(std::string_view name, const std::string& text) {
  Control& control = FindOf(name, "Text", {ControlKind::kTextBox});
  const std::wstring wide = Utf8ToWide(text);
  if (!SetWindowTextW(control.window, wide.c_str())) {
    throw ErrorFrom(HRESULT_FROM_WIN32(GetLastError()), "SetWindowTextW " + control.design.name);
  }
}

void FormCore::SetFocus(std::string_view name) {
  Control& control = Find(name, "SetFocus");
  if (shown_) {
    // WM_NEXTDLGCTL moves the focus as the dialog manager does, keeping the marking of the default
    // button in step, which a bare SetFocus would not.
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control.window), TRUE);
  } else {
    focus_ = control.window;  // a hidden form takes it when it is shown
  }
}

int FormCore::SpinPosition(std::string_view name) {
  Control& control = FindOf(name, "position", {ControlKind::kSpinButton});
  return static_cast<int>(SendMessageW(control.window, UDM_GETPOS32, 0, 0));
}

void FormCore::Clicked(int id) {
  const int index = id - kFirstControlId;
  if (index < 0 || index >= static_cast<int>(controls_.size()))
    return;  // Enter, Esc: no such buttons
  Control& control = controls_[static_cast<size_t>(index)];
  const std::string name = control.design.name;
  switch (control.design.kind) {
    case ControlKind::kCommandButton:
    case ControlKind::kCheckBox:  // ticked or cleared by the button itself
      Raise([&] { events_->Click(name); });
      break;
    case ControlKind::kOptionButton:
      // A click on the option that is already on changes nothing and raises no event.
      if (SendMessageW(control.window, BM_GETCHECK, 0, 0) != BST_CHECKED) SelectOption(control);
      break;
    default:
      break;
  }
}

// Moves the position one step by the sign of `delta` alone and then raises SpinUp or SpinDown. At
// the end of the range the position stays, but the event is still raised.
void FormCore::Spun(int id, int delta) {
  const int index = id - kFirstControlId;
  if (index < 0 || index >= static_cast<int>(controls_.size()) || delta == 0) return;
  Control& control = controls_[static_cast<size_t>(index)];
  if (control.design.kind != ControlKind::kSpinButton) return;
  const int position = static_cast<int>(SendMessageW(control.window, UDM_GETPOS32, 0, 0));
  const int moved = std::clamp(position + (delta > 0 ? 1 : -1), host::kSpinMin, host::kSpinMax);
  // Stored before the event, so that SpinPosition called from the handler gives the new position.
  SendMessageW(control.window, UDM_SETPOS32, 0, moved);
  const std::string name = control.design.name;
  if (delta > 0) {
    Raise([&] { events_->SpinUp(name); });
  } else {
    Raise([&] { events_->SpinDown(name); });
  }
}

void FormCore::MouseMoved(Control& control, WPARAM keys, LPARAM where) {
  // The platform's masks: buttons left 1, right 2, middle 4; shift 1, ctrl 2, alt 4.
  int button = 0;
  if (keys & MK_LBUTTON) button |= 1;
  if (keys & MK_RBUTTON) button |= 2;
  if (keys & MK_MBUTTON) button |= 4;
  int shift = 0;
  if (keys & MK_SHIFT) shift |= 1;
  if (keys & MK_CONTROL) shift |= 2;
  // The message's key flags have no bit for Alt, so its state is asked for separately.
  if (GetKeyState(VK_MENU) < 0) shift |= 4;
  // The halves are signed, as the mouse can be left of or above a control that has captured it:
  // 0xFFFB is -5 pixels, or -3.75 points at 96 dpi.
  const double x = Points(static_cast<short>(LOWORD(where)), false);
  const double y = Points(static_cast<short>(HIWORD(where)), true);
  const std::string name = control.design.name;
  Raise([&] { events_->MouseMove(name, button, shift, x, y); });
}

INT_PTR CALLBACK FormCore::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* core = reinterpret_cast<FormCore*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    SetPropW(dialog, kFormProperty, core);
    SetPropW(dialog, kNameProperty, const_cast<wchar_t*>(core->form_name_.c_str()));
    // Build finds the control windows through dialog_, so it has to be set first.
    core->dialog_ = dialog;
    try {
      core->Build();
    } catch (...) {
      core->dialog_ = nullptr;  // Create fails
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      RemovePropW(dialog, kFormProperty);
      RemovePropW(dialog, kNameProperty);
    }
    return FALSE;  // the focus is set when the form is shown
  }
  auto* core = reinterpret_cast<FormCore*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages arrive before WM_INITDIALOG and after a failed Build as well; with no form attached
  // they get the default handling.
  if (core == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        // The handler may drop the form's handle; this keeps the object until Clicked has
        // returned.
        const auto keep = core->shared_from_this();
        core->Clicked(LOWORD(wparam));
        return TRUE;
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header->code != UDN_DELTAPOS) return FALSE;
      const auto* change = reinterpret_cast<const NMUPDOWN*>(lparam);
      const auto keep = core->shared_from_this();
      core->Spun(static_cast<int>(header->idFrom), change->iDelta);
      // The position is moved here already, not by the control.
      if (core->dialog_ != nullptr) SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_CLOSE: {
      // The user closes the window: the form is unloaded.
      const auto keep = core->shared_from_this();
      core->Unload();
      return TRUE;
    }
    // Runs however the window came to be destroyed, by Unload, the destructor or the end of its
    // owner, so Loaded is false from here on and no stale handle remains in the controls.
    case WM_NCDESTROY:
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      RemovePropW(dialog, kFormProperty);
      RemovePropW(dialog, kNameProperty);
      core->dialog_ = nullptr;
      core->tips_ = nullptr;
      for (Control& control : core->controls_) control.window = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK FormCore::ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                       UINT_PTR /*id*/, DWORD_PTR data) {
  auto* core = reinterpret_cast<FormCore*>(data);
  if (message == WM_NCDESTROY) {
    // A subclass has to be taken off before its window is gone; this is the window's last message.
    RemoveWindowSubclass(window, ControlProc, kSubclassId);
    RemovePropW(window, kNameProperty);
    return DefSubclassProc(window, message, wparam, lparam);
  }
  // The tools were added without TTF_SUBCLASS, so the tip window sees the mouse only through this
  // relay.
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && core->tips_ != nullptr) {
    MSG relayed{window, message, wparam, lparam, static_cast<DWORD>(GetMessageTime()), {}};
    SendMessageW(core->tips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
  }
  if (message == WM_MOUSEMOVE) {
    for (Control& control : core->controls_) {
      if (control.window == window) {
        const auto keep = core->shared_from_this();
        core->MouseMoved(control, wparam, lparam);
        // `keep` has just ended and the handler may have released the form, so `core` must not be
        // touched after this; what follows uses the window handle alone.
        break;
      }
    }
    // The handler may have unloaded the form, and a destroyed window must not get the message
    // passed on.
    if (!IsWindow(window)) return 0;
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

class Win32Form final : public host::Form {
 public:
  explicit Win32Form(std::shared_ptr<FormCore> core) : core_(std::move(core)) {}
  ~Win32Form() override {
    // Dropping the handle unloads the form, even from a handler while Show is running; Show's own
    // reference then keeps the core until its loop has ended.
    if (core_->Loaded()) core_->Unload();
  }
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  void Show() override {
    const std::shared_ptr<FormCore> core = core_;  // the handle may go while it is shown
    core->Show();
  }
  void Hide() override { core_->Hide(); }
  void Unload() override { core_->Unload(); }
  bool Loaded() override { return core_->Loaded(); }
  bool Value(std::string_view control) override { return core_->Value(control); }
  void SetValue(std::string_view control, bool value) override { core_->SetValue(control, value); }
  std::string Text(std::string_view control) override { return core_->Text(control); }
  void SetText(std::string_view control, const std::string& text) override {
    core_->SetText(control, text);
  }
  std::string ControlTipText(std::string_view control) override { return core_->TipText(control); }
  void SetControlTipText(std::string_view control, const std::string& tip) override {
    core_->SetTipText(control, tip);
  }
  void SetFocus(std::string_view control) override { core_->SetFocus(control); }
  int SpinPosition(std::string_view control) override { return core_->SpinPosition(control); }

 private:
  std::shared_ptr<FormCore> core_;
};

class Win32Forms final : public host::Forms {
 public:
  explicit Win32Forms(std::function<HWND()> owner) : owner_(std::move(owner)) {}

  std::unique_ptr<host::Form> Load(const FormDesign& design, host::FormEvents& events) override {
    // Asked for anew at each Load, as the host's window may appear or change later. A handle that
    // is no longer a window counts as no owner.
    HWND owner = owner_ ? owner_() : nullptr;
    if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
    // The core must belong to a shared_ptr before Create, because DialogProc calls
    // shared_from_this while handling messages.
    auto core = std::make_shared<FormCore>(design, events, owner);
    core->Create();
    return std::make_unique<Win32Form>(std::move(core));
  }

 private:
  std::function<HWND()> owner_;
};

// The text belongs to the form and is not copied, so the pointer is good only while the window
// exists.
const wchar_t* NameOf(HWND window) {
  return window == nullptr ? nullptr : static_cast<const wchar_t*>(GetPropW(window, kNameProperty));
}

}  // namespace

std::unique_ptr<host::Forms> MakeWin32Forms(std::function<HWND()> owner) {
  return std::make_unique<Win32Forms>(std::move(owner));
}

HWND FormControlWindow(HWND dialog, std::string_view control) {
  if (FormNameOf(dialog).empty()) return nullptr;
  const std::wstring wanted = Utf8ToWide(control);
  // The dialog's direct children are enough, since controls in a frame are children of the dialog
  // too. The name must match exactly, case included; without a match the result is null.
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const wchar_t* name = NameOf(child);
    if (name != nullptr && wanted == name) return child;
  }
  return nullptr;
}

std::string FormNameOf(HWND dialog) {
  // The form property is set on dialogs alone, so a control's window, which also carries a name,
  // gives the empty text here.
  if (dialog == nullptr || !IsWindow(dialog) || GetPropW(dialog, kFormProperty) == nullptr) {
    return {};
  }
  const wchar_t* name = NameOf(dialog);
  return name == nullptr ? std::string() : WideToUtf8(name);
}

}  // namespace tallyweave::com
