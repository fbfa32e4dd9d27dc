#pragma once

// A user at the screen, for the tests of the print dialog: it acts on this
// thread's windows the way a person would, through the windows' own input
// (posted clicks on buttons, mouse presses on the arrows of a spin button,
// typed characters), from a thread timer that runs inside whichever modal
// loop is waiting (the form's, a message box's). Its steps run in order;
// a step that is not ready yet (the window it wants is not up) is tried
// again at the next tick, until a time limit, after which the robot fails
// the test and closes every window it finds so that the test ends.

#include <functional>
#include <string>
#include <vector>

#include "tests/windows/windows_first.h"

namespace tallyweave::wintest {

class UiRobot {
 public:
  // A step: true when it is done, false to be tried again.
  using Step = std::function<bool()>;

  UiRobot& Then(std::string what, Step step);
  // A step that acts once the print dialog is up: `act` gets its window.
  UiRobot& OnDialog(std::string what, std::function<void(HWND)> act);
  // A step that waits for a message box, checks its text and title, and
  // presses `button` (IDOK, IDCANCEL).
  UiRobot& AnswerMessageBox(std::string text, std::string title, int button);

  // Runs `body` (which shows the dialog modally) with the robot at work.
  // Fails the test when steps are left at its end.
  void Run(const std::function<void()>& body);

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Work();

  struct Entry {
    std::string what;
    Step step;
  };
  std::vector<Entry> steps_;
  size_t next_ = 0;
  int waited_ = 0;  // ticks the current step has waited
  bool busy_ = false;
  bool giving_up_ = false;
};

// This thread's visible print dialog 打印, or null.
HWND FindPrintDialog();
// This thread's visible message box (a dialog that is not a form), or null.
HWND FindMessageBox();
// The control's window of the print dialog, or a failed test.
HWND Control(HWND dialog, const char* name);
std::string WindowText(HWND window);
bool Checked(HWND button);

// Input as the user gives it.
void Click(HWND button);                            // a press of the button
void ClickSpin(HWND spin, bool up);                 // a mouse press and release on one arrow
void TypeOver(HWND edit, const std::string& text);  // selects all, then types
void Hover(HWND control);                           // the mouse moves over the control's middle

}  // namespace tallyweave::wintest
