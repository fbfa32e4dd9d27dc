#pragma once

// The Office interfaces the add-in implements or calls, declared from their
// documented identifiers and method lists, and the add-in's own class id.
// Windows only.

#include "host/com/com_support.h"  // windows.h, without its macros that clash with the seam

namespace tallyweave::com {

// Connect, ProgID Tallyweave.Connect: {8609C025-2F98-4AEE-83AF-6D7629F15C2F}.
inline constexpr CLSID kClsidConnect = {
    0x8609c025, 0x2f98, 0x4aee, {0x83, 0xaf, 0x6d, 0x76, 0x29, 0xf1, 0x5c, 0x2f}};
inline constexpr wchar_t kClsidConnectText[] = L"{8609C025-2F98-4AEE-83AF-6D7629F15C2F}";
inline constexpr wchar_t kProgId[] = L"Tallyweave.Connect";

// IDTExtensibility2, the add-in connection interface: a dual interface whose
// methods have the dispatch ids 1 to 5 in the order below.
inline constexpr IID kIidDTExtensibility2 = {
    0xb65ad801, 0xabaf, 0x11d0, {0xbb, 0x8b, 0x00, 0xa0, 0xc9, 0x0f, 0x27, 0x44}};

struct IDTExtensibility2 : public IDispatch {
  // ConnectMode and RemoveMode are the enumerations ext_ConnectMode and
  // ext_DisconnectMode, passed as 32-bit integers.
  virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* Application, int ConnectMode,
                                                 IDispatch* AddInInst, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnection(int RemoveMode, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;
};

// IRibbonExtensibility: the host asks it for the custom UI document of a
// ribbon; dual, GetCustomUI has the dispatch id 1.
inline constexpr IID kIidRibbonExtensibility = {
    0x000c0396, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IRibbonExtensibility : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR RibbonID, BSTR* RibbonXml) = 0;
};

// _CommandBarButtonEvents: the events of a command bar button, a pure
// dispinterface. Click(Ctrl As CommandBarButton, CancelDefault As Boolean
// by reference) has the dispatch id 1.
inline constexpr IID kDiidCommandBarButtonEvents = {
    0x000c0351, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr DISPID kDispidClick = 1;

}  // namespace tallyweave::com
