#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tallyweave::host {

// Why a host operation failed. Run-time faults of a command that the host's
// own language would raise (a type mismatch, an overflow) are host errors too,
// so that both failure modes treat them alike.
enum class ErrorKind {
  kNoObject,         // nothing to work on: no active workbook, no selection
  kNotFound,         // no such sheet, workbook, file or item
  kInvalidArgument,  // an argument the host refuses: a bad address, a bad count
  kNameRefused,      // a sheet name that breaks the naming rules or is taken
  kTypeMismatch,     // a value that cannot be used as asked (an error value as text)
  kOverflow,         // a number outside what the operation can hold
  kUnsupported,      // an operation the object does not have (cells of a chart sheet)
  kFile,             // a workbook file that cannot be read or written
  kNotAvailable,     // a command whose procedure this build does not carry
  kBusy,             // refused for now: another command runs, or the host stays busy
  kHost,             // any other failure the host reports
};

// The one failure of the seam. On Windows it carries the HRESULT of the
// failing IDispatch call; the embedded host leaves it 0.
class HostError : public std::runtime_error {
 public:
  HostError(ErrorKind kind, const std::string& message, std::int32_t hresult = 0)
      : std::runtime_error(message), kind_(kind), hresult_(hresult) {}

  ErrorKind kind() const { return kind_; }
  std::int32_t hresult() const { return hresult_; }

 private:
  ErrorKind kind_;
  std::int32_t hresult_;
};

const char* ErrorKindName(ErrorKind kind);

}  // namespace tallyweave::host
