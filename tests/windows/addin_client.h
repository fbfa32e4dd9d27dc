#pragma once

// The add-in DLL as the host holds it, for the test programs that run after
// regsvr32 on it: Tallyweave.Connect created by its ProgID, connected to a
// fake host's Application, its ribbon callbacks pressed by name; and the
// checks of a workbook after a command, cell by cell against the same command
// on the embedded host.

#include <string>
#include <vector>

#include "host/embedded/embedded_host.h"
#include "tests/support/workbook.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {

// --- The add-in's interfaces, declared from their documented identifiers and
// method lists, independently of the DLL's own declarations. Outside an
// anonymous namespace: the compiler would take an interface that nothing in
// this program implements for one that can never be called.

constexpr IID kIidDTExtensibility2 = {
    0xb65ad801, 0xabaf, 0x11d0, {0xbb, 0x8b, 0x00, 0xa0, 0xc9, 0x0f, 0x27, 0x44}};
struct DTExtensibility2 : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connect_mode,
                                                 IDispatch* add_in_instance,
                                                 SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnection(int remove_mode, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;
};
constexpr int kConnectStartup = 1;        // ext_cm_Startup
constexpr int kDisconnectHostClosed = 0;  // ext_dm_HostShutdown

constexpr IID kIidRibbonExtensibility = {
    0x000c0396, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct RibbonExtensibility : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE GetCustomUI(BSTR ribbon_id, BSTR* ribbon_xml) = 0;
};

// --- Small helpers ------------------------------------------------------------------

std::string Utf8(const std::wstring& wide);
std::string Utf8(BSTR text);
std::wstring Wide(const std::string& utf8);

template <class T>
class Ref {  // one counted reference
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Takes over a reference the caller owns.
  void Adopt(void* p) {
    Reset();
    p_ = static_cast<T*>(p);
  }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// An exception's text, freed.
std::string Description(EXCEPINFO& info);

// --- The add-in as the host holds it ---------------------------------------------------

inline constexpr wchar_t kProgId[] = L"Tallyweave.Connect";

// Tallyweave.Connect, created by its ProgID with its three interfaces.
class AddIn {
 public:
  AddIn();

  template <class T>
  void Query(REFIID iid, Ref<T>& into) {
    void* p = nullptr;
    EXPECT_HR(unknown_->QueryInterface(iid, &p), S_OK) << "QueryInterface";
    into.Adopt(p);
  }

  HRESULT Connect(fake_excel::FakeExcel& host);
  HRESULT Disconnect();

  std::string CustomUi(const std::wstring& ribbon_id);

  HRESULT Id(const std::wstring& name, DISPID& id);

  // A ribbon button press: the callback by name, with the control as the one argument.
  // `message` and `code` get the exception's text and scode, when there is one.
  HRESULT Press(fake_excel::FakeExcel& host, const std::wstring& callback,
                std::string* message = nullptr, HRESULT* code = nullptr);

  void Release();

 private:
  Ref<IUnknown> unknown_;
  Ref<DTExtensibility2> extensibility_;
  Ref<RibbonExtensibility> ribbon_;
  Ref<IDispatch> dispatch_;
};

// --- Workbooks ---------------------------------------------------------------------------

// A new workbook of these sheets on the engine, the first one active.
host::WorkbookPtr OpenWorkbook(embedded::EmbeddedHost& engine,
                               const std::vector<testing::SheetSetup>& sheets);

// The rows of a sheet, its cells with their formats and its row heights, for
// a failure message.
std::string RowsText(const embedded::SheetData& sheet);
// The sheet names of a workbook in tab order, joined with ", ".
std::string Names(const embedded::BookData& book);
// The same sheets in the same order with the same cells, formats and row
// heights, and the same format table.
void CheckSameBook(const embedded::BookData& got, const embedded::BookData& want);
// A failure for every host rule the add-in broke; the list is cleared.
void CheckNoViolations(fake_excel::FakeExcel& host);

}  // namespace tallyweave::wintest
