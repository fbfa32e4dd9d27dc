#include "tests/windows/addin_client.h"

#include <stdexcept>

namespace tallyweave::wintest {

using fake_excel::FakeExcel;
using host::Grid;
using testing::SheetSetup;

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}
std::string Utf8(BSTR text) { return text ? Utf8(std::wstring(text, SysStringLen(text))) : ""; }
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Description(EXCEPINFO& info) {
  std::string text = Utf8(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  info = EXCEPINFO{};
  return text;
}

AddIn::AddIn() {
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
  EXPECT_HR(hr, S_OK) << "CLSIDFromProgID";
  if (FAILED(hr)) throw std::runtime_error("the add-in is not registered");
  void* created = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &created);
  EXPECT_HR(hr, S_OK) << "CoCreateInstance";
  if (FAILED(hr)) throw std::runtime_error("the add-in cannot be created");
  unknown_.Adopt(created);
  Query(kIidDTExtensibility2, extensibility_);
  Query(kIidRibbonExtensibility, ribbon_);
  Query(IID_IDispatch, dispatch_);
  if (!extensibility_ || !ribbon_ || !dispatch_) throw std::runtime_error("interfaces missing");
}

HRESULT AddIn::Connect(FakeExcel& host) {
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  IDispatch* instance = host.NewAddInInstance();
  const HRESULT hr =
      extensibility_->OnConnection(host.application(), kConnectStartup, instance, &custom);
  instance->Release();
  SafeArrayDestroy(custom);
  return hr;
}
HRESULT AddIn::Disconnect() {
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  const HRESULT hr = extensibility_->OnDisconnection(kDisconnectHostClosed, &custom);
  SafeArrayDestroy(custom);
  return hr;
}

std::string AddIn::CustomUi(const std::wstring& ribbon_id) {
  BSTR id = SysAllocString(ribbon_id.c_str());
  BSTR xml = nullptr;
  const HRESULT hr = ribbon_->GetCustomUI(id, &xml);
  SysFreeString(id);
  EXPECT_HR(hr, S_OK) << "GetCustomUI";
  std::string text = Utf8(xml);
  SysFreeString(xml);
  return text;
}

HRESULT AddIn::Id(const std::wstring& name, DISPID& id) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name.c_str())};
  return dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
}

HRESULT AddIn::Press(FakeExcel& host, const std::wstring& callback, std::string* message,
                     HRESULT* code) {
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = Id(callback, id);
  EXPECT_HR(hr, S_OK) << "GetIDsOfNames " + Utf8(callback);
  if (FAILED(hr)) return hr;
  VARIANT control;
  VariantInit(&control);
  control.vt = VT_DISPATCH;
  control.pdispVal = host.NewRibbonControl("Two");
  DISPPARAMS params{&control, nullptr, 1, 0};
  EXCEPINFO exception{};
  UINT arg_error = 0;
  VARIANT result;
  VariantInit(&result);
  hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                         &exception, &arg_error);
  VariantClear(&control);
  VariantClear(&result);
  if (code) *code = exception.scode;
  const std::string text = Description(exception);
  if (message) *message = text;
  return hr;
}

void AddIn::Release() {
  dispatch_.Reset();
  ribbon_.Reset();
  extensibility_.Reset();
  unknown_.Reset();
}

host::WorkbookPtr OpenWorkbook(embedded::EmbeddedHost& engine,
                               const std::vector<SheetSetup>& sheets) {
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  host::WorkbookPtr book = engine.NewWorkbook(names);
  for (size_t i = 0; i < sheets.size(); ++i) {
    const Grid& cells = sheets[i].cells;
    book->Worksheets()
        ->Item(static_cast<int>(i + 1))
        ->Cells(1, 1)
        ->Resize(cells.rows(), cells.columns())
        ->SetValue(cells);
  }
  book->Worksheets()->Item(1)->Activate();
  return book;
}

std::string RowsText(const embedded::SheetData& sheet) {
  std::string text;
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    text += "\n        " + std::to_string(r + 1) + ":";
    if (sheet.rows[r].height) text += " (height " + host::NumberText(*sheet.rows[r].height) + ")";
    for (const auto& cell : sheet.rows[r].cells) {
      text += " " + host::DebugText(cell.value) + "/f" + std::to_string(cell.format);
    }
  }
  return text;
}

std::string Names(const embedded::BookData& book) {
  std::string names;
  for (const auto& sheet : book.sheets) names += (names.empty() ? "" : ", ") + sheet.name;
  return names;
}

void CheckSameBook(const embedded::BookData& got, const embedded::BookData& want) {
  EXPECT_EQ(Names(got), Names(want));
  if (got.sheets.size() != want.sheets.size()) return;
  for (size_t i = 0; i < got.sheets.size(); ++i) {
    EXPECT_TRUE(got.sheets[i].rows == want.sheets[i].rows)
        << "sheet " + got.sheets[i].name + " differs in its cells, formats or row heights:" +
               "\n got:" + RowsText(got.sheets[i]) + "\n expected:" + RowsText(want.sheets[i]);
  }
  EXPECT_TRUE(got.formats == want.formats) << "the format tables differ";
}

void CheckNoViolations(FakeExcel& host) {
  for (const auto& violation : host.violations()) {
    ADD_FAILURE() << "host rule broken: " + violation;
  }
  host.ClearViolations();
}

}  // namespace tallyweave::wintest
