/*
 * Plays scripted steps against windows that block their caller. Run starts a thread timer and
 * calls the body; while the body sits in a modal loop, that loop's dispatch calls Tick, which
 * reaches Work through g_robot. Work tries the current step and moves on once it returns true.
 * Clicks and typing are posted, so their result can be checked only in a later step.
 */
#include "tests/windows/ui_robot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/com/com_support.h"
#include "host/com/win32_forms.h"

namespace tallyweave::wintest {
namespace {

constexpr UINT kTickMilliseconds = 40;
constexpr int kPatienceTicks = 15000 / kTickMilliseconds;  // 15 s for one step

// A timer callback gets no pointer of ours, so Tick finds the robot here; only one can run at a
// time.
UiRobot* g_robot = nullptr;

BOOL CALLBACK AddVisible(HWND window, LPARAM list) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> ThreadWindows() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), AddVisible, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

}  // namespace

UiRobot& UiRobot::Then(std::string what, Step step) {
  steps_.push_back({std::move(what), std::move(step)});
  return *this;
}

UiRobot& UiRobot::OnDialog(std::string what, std::function<void(HWND)> act) {
  return Then(std::move(what), [act = std::move(act)] {
    HWND dialog = FindPrintDialog();
    // Not while a message box of a run is up over it.
    if (dialog == nullptr || FindMessageBox() != nullptr || !IsWindowEnabled(dialog)) return false;
    act(dialog);
    return true;
  });
}

UiRobot& UiRobot::AnswerMessageBox(std::string text, std::string title, int button) {
  // Built before title is moved into the step.
  const std::string what = "the message box “" + title + "”";
  return Then(what, [text = std::move(text), title = std::move(title), button] {
    HWND box = FindMessageBox();
    if (box == nullptr) return false;
    // The prompt is the box's one static text that is not empty (the icon's
    // static has none).
    std::string shown;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
      if (ClassOf(child) == L"Static" && !WindowText(child).empty()) shown = WindowText(child);
    }
    // A mismatch fails the test but the button is still pressed, since an open box would keep the
    // body from returning.
    EXPECT_EQ(shown, text);
    EXPECT_EQ(WindowText(box), title);
    HWND pressed = GetDlgItem(box, button);
    EXPECT_NE(pressed, nullptr) << "a button " << button << " in the box";
    if (pressed != nullptr) {
      Click(pressed);
    } else {
      PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    }
    return true;
  });
}

void UiRobot::Run(const std::function<void()>& body) {
  g_robot = this;
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMilliseconds, &UiRobot::Tick);
  ASSERT_NE(timer, 0u) << "a thread timer";
  body();
  KillTimer(nullptr, timer);
  g_robot = nullptr;
  // Ticks that were due are dropped with the timer.
  MSG message;
  // The filter takes the due timer messages of every window of this thread, not just the robot's.
  while (PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
  EXPECT_EQ(next_, steps_.size()) << "steps left; the next was: "
                                  << (next_ < steps_.size() ? steps_[next_].what : "");
}

void CALLBACK UiRobot::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_robot != nullptr) g_robot->Work();
}

void UiRobot::Work() {
  // A step that pumps messages can let the timer fire inside itself; without this the same step
  // would start again.
  if (busy_) return;
  busy_ = true;
  if (giving_up_ || next_ >= steps_.size()) {
    // Done, or given up: whatever is still up is closed, so that the body
    // returns (a finished script leaves nothing up in a passing test).
    if (giving_up_) {
      // Done again at each tick, so a window that comes up later is closed too.
      for (HWND window : ThreadWindows()) {
        if (!com::FormNameOf(window).empty()) {
          PostMessageW(window, WM_CLOSE, 0, 0);
        } else if (ClassOf(window) == L"#32770") {
          PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        }
      }
    }
    busy_ = false;
    return;
  }
  // A step must not add steps, as push_back could move the entry it is running from.
  Entry& entry = steps_[next_];
  if (entry.step()) {
    ++next_;
    waited_ = 0;
  } else if (++waited_ > kPatienceTicks) {
    ADD_FAILURE() << "gave up waiting at: " << entry.what;
    giving_up_ = true;
  }
  busy_ = false;
}

HWND FindPrintDialog() {
  for (HWND window : ThreadWindows()) {
    if (com::FormNameOf(window) == "打印") return window;
  }
  return nullptr;
}

HWND FindMessageBox() {
  for (HWND window : ThreadWindows()) {
    if (ClassOf(window) == L"#32770" && com::FormNameOf(window).empty()) return window;
  }
  return nullptr;
}

HWND Control(HWND dialog, const char* name) {
  HWND window = com::FormControlWindow(dialog, name);
  EXPECT_NE(window, nullptr) << "the control " << name;
  return window;
}

std::string WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One more for the terminating null, which GetWindowTextW writes but does not count; the resize
  // drops it.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return com::WideToUtf8(text);
}

// Sent, as the answer is needed at once; it overtakes clicks posted earlier and does not show them
// yet.
bool Checked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A sent click would hold Work until the handler returned, and with busy_ set no step could answer
// a dialog the handler opens.
void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void ClickSpin(HWND spin, bool up) {
  RECT area{};
  GetClientRect(spin, &area);
  const int x = area.right / 2;
  // A quarter down hits the upper arrow, three quarters the lower: 5 and 15 in a height of 20.
  const int y = up ? area.bottom / 4 : area.bottom * 3 / 4;
  PostMessageW(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageW(spin, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

void TypeOver(HWND edit, const std::string& text) {
  // The first character typed replaces the selection; with an empty text the old one stays.
  PostMessageW(edit, EM_SETSEL, 0, -1);
  for (wchar_t c : com::Utf8ToWide(text)) PostMessageW(edit, WM_CHAR, c, 1);
}

void Hover(HWND control) {
  RECT area{};
  GetClientRect(control, &area);
  PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(area.right / 2, area.bottom / 2));
}

}  // namespace tallyweave::wintest
