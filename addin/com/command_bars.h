#pragma once

// The classic toolbar "duzi" of Excel versions without a ribbon, built over
// Application.CommandBars by late-bound calls, and the menu holder whose
// twelve button references receive the buttons' Click events. Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <ocidl.h>

#include <array>

#include "addin/connect.h"

namespace tallyweave::com {

class ButtonSink;

class CommandBarToolbar final : public addin::ClassicToolbar {
 public:
  CommandBarToolbar();
  // Disconnects every button, so that no click reaches a gone add-in.
  ~CommandBarToolbar() override;
  CommandBarToolbar(const CommandBarToolbar&) = delete;
  CommandBarToolbar& operator=(const CommandBarToolbar&) = delete;

  // Where clicks go: ClassicClick of `target`, with the number of the
  // button reference that holds the clicked button. Null: clicks run nothing.
  // `owner` is the COM object that holds the target; a click keeps it alive
  // until the command returns, whatever the host releases meanwhile.
  void SetTarget(addin::Connect* target, IUnknown* owner) {
    target_ = target;
    owner_ = owner;
  }

  // The seam's Application has no command bars, so the connection lends the
  // host's Application object itself for the time it builds the toolbar.
  class Lend {
   public:
    Lend(CommandBarToolbar& toolbar, IDispatch* application) : toolbar_(toolbar) {
      toolbar_.application_ = application;
    }
    ~Lend() { toolbar_.application_ = nullptr; }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

   private:
    CommandBarToolbar& toolbar_;
  };

  // BuildMenu, every step skipped when the host refuses it: resets the
  // worksheet menu bar, deletes the bar "薄表操作", adds the temporary bar
  // "duzi" at the top with the twelve buttons, each stored in its reference,
  // and shows it. Without a lent application it does nothing.
  void Build(host::Application& app) override;

  // The button a reference holds (1 to 12); null when it holds none.
  IDispatch* Button(int reference) const;

 private:
  struct Reference {
    ComPtr<IDispatch> button;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    ComPtr<ButtonSink> sink;
  };

  // Set vbtnN = button: lets go of the button held before and connects the
  // new one's Click event to handler N. A button that cannot be connected
  // leaves the reference empty and fails.
  void Store(int reference, IDispatch* button);
  void Disconnect(Reference& reference);

  IDispatch* application_ = nullptr;  // lent, not owned
  addin::Connect* target_ = nullptr;
  IUnknown* owner_ = nullptr;  // not owned: it owns the toolbar
  std::array<Reference, 12> references_;
};

}  // namespace tallyweave::com
