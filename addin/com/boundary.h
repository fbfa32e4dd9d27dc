#pragma once

// The COM boundary of the add-in DLL: no C++ exception leaves an entry point,
// every live object and every server lock keeps the DLL loaded. Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <atomic>

#include "addin/connect.h"
#include "host/host_error.h"

namespace tallyweave::com {

// --- Keeping the DLL loaded ------------------------------------------------

// DllCanUnloadNow answers S_OK only when both counts are zero.
long LiveObjects();
long ServerLocks();
void LockServer(bool lock);

// The base of every COM object the DLL hands out: counted from construction
// to destruction.
class ServerObject {
 public:
  ServerObject(const ServerObject&) = delete;
  ServerObject& operator=(const ServerObject&) = delete;

 protected:
  ServerObject();
  ~ServerObject();
};

// A reference count that starts at one for the creator's reference.
class RefCount {
 public:
  ULONG Add() { return ++count_; }
  ULONG Drop() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

// --- Exceptions into HRESULTs --------------------------------------------

// Inside a catch block: the HRESULT of the exception being handled. A host
// error gives its own HRESULT, running out of memory E_OUTOFMEMORY, anything
// else E_UNEXPECTED.
HRESULT HresultOfCurrentException() noexcept;

// Runs `body`, which returns an HRESULT, and turns any exception into one.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return HresultOfCurrentException();
  }
}

// The HRESULT of a call's result. A failure also becomes the thread's error
// object for interface `iid`, so that a caller through the vtable can read
// the message as well (the objects answer ISupportErrorInfo).
HRESULT HresultOf(const addin::CallResult& result, REFIID iid);

// A failed call through IDispatch::Invoke: DISP_E_EXCEPTION with `info`
// filled with the error's message and HRESULT. Without `info` the error's
// HRESULT itself is the answer, so that it is not lost.
HRESULT InvokeFailure(const host::HostError& error, EXCEPINFO* info);

}  // namespace tallyweave::com
