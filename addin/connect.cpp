#include "addin/connect.h"

#include <string>
#include <utility>

#include "addin/ribbon.h"
#include "host/value.h"

namespace tallyweave::addin {
namespace {

// The last host version without a ribbon.
constexpr double kLastClassicVersion = 11;

}  // namespace

Connect::Connect(host::Platform& platform, ClassicToolbar* toolbar)
    : platform_(platform), toolbar_(toolbar) {}

CallResult Connect::OnConnection(std::shared_ptr<host::Application> application) {
  if (application == nullptr) {
    return CallResult::Failure(host::HostError(
        host::ErrorKind::kTypeMismatch, "the object connecting the add-in is not an application"));
  }
  application_ = std::move(application);
  try {
    // The version text is "11.0", "14.0", ...; one without a number counts as 0
    // and so gets the toolbar.
    if (host::LeadingNumber(application_->Version()) <= kLastClassicVersion &&
        toolbar_ != nullptr) {
      toolbar_->Build(*application_);
    }
  } catch (const host::HostError& error) {
    return CallResult::Failure(error);
  }
  return CallResult::Success();
}

void Connect::OnDisconnection() { application_.reset(); }

std::string Connect::GetCustomUI(std::string_view /*ribbon_id*/) const { return RibbonXml(); }

CallResult Connect::InvokeCallback(std::string_view name) {
  const Command* command = FindByCallback(name);
  if (command == nullptr) {
    return CallResult::Failure(host::HostError(host::ErrorKind::kNotFound,
                                               "no ribbon callback is named " + std::string(name)));
  }
  return Dispatch(*command);
}

CallResult Connect::RunCommand(int number) {
  const Command* command = FindByHandler(number);
  if (command == nullptr) {
    return CallResult::Failure(
        host::HostError(host::ErrorKind::kNotFound, "no command number " + std::to_string(number)));
  }
  return Dispatch(*command);
}

CallResult Connect::ClassicClick(int handler, bool& cancel_default) {
  CallResult result = RunCommand(handler);
  if (result.ok()) cancel_default = true;
  return result;
}

CallResult Connect::Dispatch(const Command& command) {
  // The run holds its own reference: a command that yields to the host may see
  // the add-in disconnected before it ends, and the application it works on
  // must outlive the run. The host behind it refuses the run's further calls
  // then, and the command ends with that error.
  std::shared_ptr<host::Application> application = application_;
  if (application == nullptr) {
    return CallResult::Failure(host::HostError(host::ErrorKind::kNoObject,
                                               std::string(command.label) + " (" +
                                                   std::string(command.procedure_name) +
                                                   ") cannot run: no application is connected"));
  }
  if (running_) {
    platform_.Beep();
    return CallResult::Failure(
        host::HostError(host::ErrorKind::kBusy, std::string(command.label) + " (" +
                                                    std::string(command.procedure_name) +
                                                    ") cannot run: another command is running"));
  }
  running_ = true;
  struct Ended {
    bool& running;
    ~Ended() { running = false; }
  } ended{running_};
  try {
    Execute(command, *application, platform_);
  } catch (const host::HostError& error) {
    return CallResult::Failure(error);
  }
  return CallResult::Success();
}

}  // namespace tallyweave::addin
