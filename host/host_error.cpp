#include "host/host_error.h"

namespace tallyweave::host {

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNoObject:
      return "no object";
    case ErrorKind::kNotFound:
      return "not found";
    case ErrorKind::kInvalidArgument:
      return "invalid argument";
    case ErrorKind::kNameRefused:
      return "name refused";
    case ErrorKind::kTypeMismatch:
      return "type mismatch";
    case ErrorKind::kOverflow:
      return "overflow";
    case ErrorKind::kUnsupported:
      return "unsupported";
    case ErrorKind::kFile:
      return "file";
    case ErrorKind::kNotAvailable:
      return "not available";
    case ErrorKind::kBusy:
      return "busy";
    case ErrorKind::kHost:
      return "host";
  }
  return "unknown";
}

}  // namespace tallyweave::host
