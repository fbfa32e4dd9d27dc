#include "addin/com/boundary.h"

#include <new>

#include "host/com/com_support.h"

namespace tallyweave::com {
namespace {

std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

constexpr char kSource[] = "Tallyweave";

}  // namespace

long LiveObjects() { return live_objects; }
long ServerLocks() { return server_locks; }

void LockServer(bool lock) {
  if (lock) {
    ++server_locks;
  } else {
    --server_locks;
  }
}

ServerObject::ServerObject() { ++live_objects; }
ServerObject::~ServerObject() { --live_objects; }

HRESULT HresultOfCurrentException() noexcept {
  try {
    throw;
  } catch (const host::HostError& error) {
    return com::HresultOf(error);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT HresultOf(const addin::CallResult& result, REFIID iid) {
  if (result.ok()) return S_OK;
  const host::HostError& error = result.error();
  ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.Out()))) {
    Bstr source(kSource);
    Bstr description(error.what());
    create->SetGUID(iid);
    create->SetSource(source.get());
    create->SetDescription(description.get());
    if (ComPtr<IErrorInfo> info = create.As<IErrorInfo>(IID_IErrorInfo)) {
      SetErrorInfo(0, info.get());
    }
  }
  return com::HresultOf(error);
}

HRESULT InvokeFailure(const host::HostError& error, EXCEPINFO* info) {
  const HRESULT hr = com::HresultOf(error);
  if (info == nullptr) return hr;
  Bstr source(kSource);
  Bstr description(error.what());
  *info = EXCEPINFO{};
  info->bstrSource = source.release();
  info->bstrDescription = description.release();
  info->scode = hr;
  return DISP_E_EXCEPTION;
}

}  // namespace tallyweave::com
