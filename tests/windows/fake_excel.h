#pragma once

// A stand-in for the spreadsheet host's object model, served over IDispatch
// and backed by the embedded host: Application, Workbooks, Workbook, Sheets,
// Worksheet, Range, Window, WorksheetFunction, FileDialog, and for the
// classic toolbar CommandBars, CommandBar, CommandBarControls and
// CommandBarButton with its Click event. It serves the members that
// docs/host-seam.md lists, with the host's argument names, and is as strict as
// the host: names without regard to case, DISP_E_UNKNOWNNAME for a name it
// does not have, a property put only with the named argument
// DISPID_PROPERTYPUT, DISP_E_PARAMNOTFOUND for a required argument left out,
// DISP_E_BADINDEX for a sheet or workbook that Item does not find,
// Advise only for a sink that answers for the event interface, Intersect
// failing for ranges on two sheets, a text put through Range.Value taken as
// typed input (typed_entry.h), the text prefix honoured and dropped, and
// every call in the locale en-US (1033), the one code inside the host passes.
// Range.Value hands out a number in a currency format as VT_CY, and a VT_CY
// written to a cell of the General format gives it the currency format.
// Worksheet.Range takes an address of at most 255 characters, and a union of
// whole rows ("3:3,5:5,9:9") whose Insert and Delete move every area in one
// call, refusing areas that overlap and copied cells at several areas;
// Application.CutCopyMode tells and ends copy mode.
//
// Every Invoke on any of its objects is one host call: the fake counts them,
// logs them by "Kind.Member", and can make call k fail. What the add-in did
// against the host's rules is kept as a list of violations for the test.
// The calls of printing are also kept with their arguments (print_calls), and
// Application.Hwnd is a top-level window of the fake's own, hidden, for the
// add-in's dialogs to belong to (0 without a display).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "tests/windows/windows_first.h"

namespace tallyweave::fake_excel {

// The locale that code running inside the host passes on every call: en-US.
inline constexpr LCID kAddInLocale = 1033;

// The host's all-purpose failure code of its object model.
inline constexpr HRESULT kHostFailure = static_cast<HRESULT>(0x800A03EC);

// _CommandBarButtonEvents, the dispinterface of a command bar button's events.
inline constexpr IID kIidCommandBarButtonEvents = {
    0x000c0351, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr DISPID kDispidClick = 1;

// What the toolbar's objects were told, as the host keeps it.
struct ButtonState {
  int face_id = 0;
  std::string caption;
  std::string tooltip;
  int style = 0;
  std::string tag;
  int sinks = 0;  // event connections made and not yet undone
};

struct BarState {
  std::string name;
  bool built_in = false;
  int position = 0;
  bool temporary = false;
  bool visible = false;
  int resets = 0;
  bool customised = false;  // a built-in bar that others added to
  std::vector<ButtonState> buttons;
};

struct State;

class FakeExcel {
 public:
  // Its workbooks' files are in `store`, a memory store when none is given.
  explicit FakeExcel(const std::string& version, std::shared_ptr<embedded::Store> store = nullptr);
  // Closes the host: the command bars go, with every event connection of
  // their buttons, and the fake lets go of its application object.
  ~FakeExcel();
  FakeExcel(const FakeExcel&) = delete;
  FakeExcel& operator=(const FakeExcel&) = delete;

  embedded::EmbeddedHost& engine();
  // Where the host opens workbook files from and saves them to, by full path,
  // when no store was given.
  embedded::MemoryStore& store();
  // The host's Application object; the fake keeps one reference of its own.
  IDispatch* application();
  // References to the Application object, the fake's own included.
  ULONG application_references() const;
  // Objects of the fake that are alive, the Application included.
  int live_objects() const;

  // The host's main window, Application.Hwnd: top-level and hidden, made when
  // first asked for; null on a system without a display.
  HWND main_window() const;

  // The calls of printing as the host received them, with the arguments
  // given, in order: "Workbooks.Open D:\a\1.xls UpdateLinks=0",
  // "Application.Visible=False", "Sheets.Select [Sheet1, Sheet3]",
  // "Workbook.Activate 1.xls", "Workbook.PrintOut 1.xls Copies=2 Collate=True
  // Preview=True", "Sheets.PrintOut [Sheet3] Copies=2 Collate=True",
  // "Sheets.PrintPreview [Sheet3]", "Workbook.Close 1.xls SaveChanges=False".
  // What the engine then printed is its print_log().
  const std::vector<std::string>& print_calls() const;
  void ClearPrintCalls();

  // Host calls: every Invoke on an object of the fake, from the last reset.
  std::uint64_t calls() const;
  const std::vector<std::string>& call_log() const;
  void ResetCalls();
  // Makes host call `k` (counted from the last reset, from 1) fail with `hr`;
  // DISP_E_EXCEPTION comes with its EXCEPINFO filled. 0 fails none.
  void FailCall(std::uint64_t k, HRESULT hr);

  // The host busy from host call `from_call` (counted as FailCall counts) on:
  // the next `refusals` calls are refused with `code`, raised as an exception
  // (DISP_E_EXCEPTION with the code as its scode) when `raised`. As the host
  // does while the user edits a cell or one of its dialogs is up. A refused
  // call is no host call: it is neither counted nor logged, only added to
  // busy_refusals().
  void BeBusy(std::uint64_t from_call, std::uint64_t refusals, HRESULT code, bool raised = false);
  std::uint64_t busy_refusals() const;

  // What the host does while a command yields to it: `action` runs when the
  // message it posts to the host's window is dispatched, by the first
  // message pump of this thread that runs after the call (the add-in's own
  // during a command). Actions run in the order they were posted.
  void PostDuringYield(std::function<void()> action);
  // Posted actions that have not run yet.
  int pending_actions() const;

  // Calls that broke the host's rules, in order, since the last clear.
  const std::vector<std::string>& violations() const;
  void ClearViolations();

  // The command bars, built-in ones first, in the order the host keeps them.
  std::vector<BarState> bars() const;
  // Puts a bar of this name up as if another add-in had left it behind.
  void AddLeftoverBar(const std::string& name);
  // A click on button `index` (from 1) of the bar. As the host does, Click is
  // raised on every sink of every button with the same Tag as the clicked one
  // (buttons without a Tag share the empty one), in the order of the bars and
  // their buttons, with the clicked button as Ctrl and CancelDefault as the
  // previous sink left it. Gives the last sink's HRESULT (S_FALSE when no
  // sink is connected) and CancelDefault as they left it, and in `code` the
  // scode of that sink's exception (0 without one).
  HRESULT Click(const std::string& bar, int index, bool& cancel_default, HRESULT* code = nullptr);
  // How many sinks the last click raised Click on.
  int sinks_clicked() const;

  // An object for the ribbon control of a callback, and one for the add-in
  // instance of OnConnection; both are the host's and carry no state.
  IDispatch* NewRibbonControl(const std::string& id);
  IDispatch* NewAddInInstance();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tallyweave::fake_excel
