#pragma once

// Connect: the add-in's one object towards the host. The host connects it,
// asks it for the ribbon, and reaches every command through it. The COM class
// on Windows wraps one Connect and forwards each call of IDTExtensibility2,
// IRibbonExtensibility and IDispatch to the matching member here; every
// member that can fail gives a CallResult, which the COM layer turns into the
// call's HRESULT.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "addin/command_table.h"
#include "host/host.h"

namespace tallyweave::addin {

// How one call from the host ended: success, or the HostError that ended it,
// with its kind, message and HRESULT as they came. Only host errors become a
// result. Anything else is a fault of ours and leaves as an exception, which
// the COM layer catches at its boundary (out of memory becomes E_OUTOFMEMORY).
class CallResult {
 public:
  static CallResult Success() { return CallResult(); }
  static CallResult Failure(const host::HostError& error) { return CallResult(error); }

  bool ok() const { return !error_.has_value(); }
  // Requires !ok().
  const host::HostError& error() const { return *error_; }

 private:
  CallResult() = default;
  explicit CallResult(const host::HostError& error) : error_(error) {}

  std::optional<host::HostError> error_;
};

// The classic toolbar of hosts without a ribbon. Building it skips every step
// the host refuses; a host error that still comes out fails the connection.
class ClassicToolbar {
 public:
  virtual ~ClassicToolbar() = default;
  virtual void Build(host::Application& app) = 0;
};

class Connect {
 public:
  // Both must outlive the Connect. Without a toolbar, a host that has no
  // ribbon gets no user interface from the add-in.
  explicit Connect(host::Platform& platform, ClassicToolbar* toolbar = nullptr);

  // --- IDTExtensibility2. The connection mode, the add-in instance and the
  // custom arrays are not looked at, so they are not passed on.

  // Stores the application, replacing any earlier one, then builds the classic
  // toolbar when the host's version number is 11 or less; later versions ask
  // for the ribbon instead. An application that is missing (the COM layer
  // passes none when the object is not the host's application) fails and the
  // earlier one stays. A failure after that leaves the new one stored.
  CallResult OnConnection(std::shared_ptr<host::Application> application);
  // Lets go of the application. The toolbar stays: the host drops it when it
  // closes. A command that runs keeps its own reference until it returns.
  void OnDisconnection();
  void OnAddInsUpdate() {}
  void OnStartupComplete() {}
  void OnBeginShutdown() {}

  // --- IRibbonExtensibility.
  std::string GetCustomUI(std::string_view ribbon_id) const;

  // --- The ribbon callbacks. The host names them as the ribbon's onAction
  // values, in any case; IDispatch can map such a name to the command's
  // number and call RunCommand with it.
  //
  // One command at a time: a command yields to the host, and the host may
  // hand the user's next press or click in while it does. Such a call runs
  // nothing; it beeps and fails with kBusy, so that two commands never work
  // on one workbook interleaved.
  CallResult InvokeCallback(std::string_view name);
  CallResult RunCommand(int number);

  CallResult SumBooks() { return RunCommand(1); }
  CallResult SumSheets() { return RunCommand(2); }
  CallResult DelData() { return RunCommand(3); }
  CallResult SumClass1() { return RunCommand(4); }
  CallResult SplitSheets() { return RunCommand(5); }
  CallResult SelctLookup() { return RunCommand(6); }
  CallResult BooksSum() { return RunCommand(7); }
  CallResult SheetsSum() { return RunCommand(8); }
  CallResult InsertNulRow() { return RunCommand(9); }
  CallResult DelNulRow() { return RunCommand(10); }
  CallResult InsertHead() { return RunCommand(11); }
  CallResult PrintAllBooks() { return RunCommand(12); }

  // --- The classic toolbar's click handlers vbtn1_Click to vbtn12_Click. The
  // command runs; only when it ends well is cancel_default set, so that the
  // host runs no built-in action of its own for the button.
  CallResult ClassicClick(int handler, bool& cancel_default);

  // The application stored at the last connection; null when disconnected.
  const std::shared_ptr<host::Application>& application() const { return application_; }
  // Whether a command runs now (the caller is inside its yield).
  bool running() const { return running_; }

 private:
  CallResult Dispatch(const Command& command);

  host::Platform& platform_;
  ClassicToolbar* toolbar_;
  std::shared_ptr<host::Application> application_;
  bool running_ = false;
};

}  // namespace tallyweave::addin
