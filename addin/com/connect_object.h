#pragma once

// The COM class Connect (ProgID Tallyweave.Connect) that Excel creates and
// connects: one addin::Connect with the Win32 platform services and the
// classic toolbar, behind IDTExtensibility2, IRibbonExtensibility and an
// IDispatch that reaches the ribbon callbacks by name. Each COM call is
// forwarded to the matching member of addin::Connect; its CallResult becomes
// the call's HRESULT. Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

#include <memory>

#include "addin/com/boundary.h"
#include "addin/com/command_bars.h"
#include "addin/com/office_interfaces.h"
#include "addin/connect.h"
#include "host/com/dispatch.h"
#include "host/host.h"

namespace tallyweave::com {

// The dispatch ids of Connect's IDispatch. IDTExtensibility2's methods keep
// their documented ids; GetCustomUI, id 1 on IRibbonExtensibility, needs
// another here, as one IDispatch serves both interfaces.
enum ConnectDispid : DISPID {
  kDispidOnConnection = 1,
  kDispidOnDisconnection = 2,
  kDispidOnAddInsUpdate = 3,
  kDispidOnStartupComplete = 4,
  kDispidOnBeginShutdown = 5,
  kDispidGetCustomUI = 6,
  // The ribbon callback of command N has the id kDispidFirstCallback + N - 1.
  kDispidFirstCallback = 101,
};

class ConnectObject final : public IDTExtensibility2,
                            public IRibbonExtensibility,
                            public ISupportErrorInfo,
                            private ServerObject {
 public:
  // A new object's interface `iid` in `out`.
  static HRESULT Create(REFIID iid, void** out);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch, without a type library. Names are found without regard to
  // case: the twelve callback names of the command table, the five methods
  // of IDTExtensibility2 and GetCustomUI.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override;

  // IDTExtensibility2
  HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* Application, int ConnectMode,
                                         IDispatch* AddInInst, SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnDisconnection(int RemoveMode, SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) override;
  HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) override;

  // IRibbonExtensibility
  HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) override;

  // ISupportErrorInfo: failures of IDTExtensibility2 and IRibbonExtensibility
  // leave an error object with the message.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  ConnectObject();
  ~ConnectObject();

  // OnConnection with the host's Application object, which may be null.
  addin::CallResult ConnectTo(IDispatch* application);
  // OnDisconnection: the host is cut off at once, so that a command that
  // runs ends at its next host call; the shell lets go of the application
  // when that command returns.
  void Disconnect();
  HWND HostWindow();
  HRESULT InvokeMember(DISPID id, DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* bad_argument);

  RefCount refs_;
  // The link of the application connected last; null when disconnected.
  std::shared_ptr<HostLink> link_;
  // The application connected last, and its main window (Application.Hwnd)
  // once asked for, which the platform's dialogs and message boxes belong to.
  ComPtr<IDispatch> application_;
  HWND host_window_ = nullptr;
  // Declared in this order so that the add-in goes first: it refers to both.
  std::unique_ptr<host::Platform> platform_;
  CommandBarToolbar toolbar_;
  addin::Connect connect_;
};

}  // namespace tallyweave::com
