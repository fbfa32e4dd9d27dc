#include "tests/windows/addin_driver.h"

#include "host/value.h"

namespace tallyweave::wintest {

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

// An exception's text, freed.
std::string Description(EXCEPINFO& info) {
  std::string text = Utf8(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  info = EXCEPINFO{};
  return text;
}

namespace {

// The box's icon, told by the system icon it shows. The icon control is
// stc1 (0x0440) in this platform's message box and 20 in others'.
std::string IconOf(HWND window) {
  HWND control = GetDlgItem(window, 0x0440);
  if (control == nullptr) control = GetDlgItem(window, 20);
  if (control == nullptr || !IsWindowVisible(control)) return "none";
  const auto shown = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
  if (shown == nullptr) return "none";
  // IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK
  const struct {
    WORD id;
    const char* name;
  } icons[] = {
      {32513, "stop"}, {32514, "question"}, {32515, "exclamation"}, {32516, "information"}};
  for (const auto& icon : icons) {
    if (LoadIconW(nullptr, MAKEINTRESOURCEW(icon.id)) == shown) return icon.name;
  }
  return "another icon";
}

}  // namespace

DWORD WINAPI ReadAndPress(void* parameter) {
  auto* box = static_cast<ShownBox*>(parameter);
  for (int i = 0; i < 1000; ++i) {
    HWND window = FindWindowW(L"#32770", box->title);
    if (window != nullptr && IsWindowVisible(window)) {
      box->found = true;
      wchar_t text[256] = {};
      GetDlgItemTextW(window, 0xFFFF, text, 256);  // the box's text control
      box->text = Utf8(std::wstring(text));
      box->has_ok = GetDlgItem(window, IDOK) != nullptr;
      box->has_cancel = GetDlgItem(window, IDCANCEL) != nullptr;
      for (int id : {IDOK, IDCANCEL}) {
        HWND button = GetDlgItem(window, id);
        const auto style = button ? GetWindowLongW(button, GWL_STYLE) : 0;
        if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) box->default_button = id;
      }
      box->icon = IconOf(window);
      PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(box->press), 0);
      return 0;
    }
    Sleep(10);
  }
  return 1;
}

HRESULT PressAnswering(AddIn& addin, fake_excel::FakeExcel& host, const std::wstring& callback,
                       ShownBox& box, std::string* message) {
  HANDLE presser = CreateThread(nullptr, 0, ReadAndPress, &box, 0, nullptr);
  const HRESULT hr = addin.Press(host, callback, message);
  WaitForSingleObject(presser, INFINITE);
  CloseHandle(presser);
  return hr;
}

host::WorkbookPtr OpenWorkbook(embedded::EmbeddedHost& engine,
                               const std::vector<testing::SheetSetup>& sheets) {
  std::vector<std::string> names;
  for (const auto& sheet : sheets) names.push_back(sheet.name);
  host::WorkbookPtr book = engine.NewWorkbook(names);
  for (size_t i = 0; i < sheets.size(); ++i) {
    const host::Grid& cells = sheets[i].cells;
    book->Worksheets()
        ->Item(static_cast<int>(i + 1))
        ->Cells(1, 1)
        ->Resize(cells.rows(), cells.columns())
        ->SetValue(cells);
  }
  book->Worksheets()->Item(1)->Activate();
  return book;
}

void PutAsIs(host::Workbook& book, const host::Grid& cells) {
  book.Worksheets()
      ->Item(1)
      ->Cells(1, 1)
      ->Resize(cells.rows(), cells.columns())
      ->SetValuesAsIs(cells);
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

void CheckNoViolations(fake_excel::FakeExcel& host) {
  for (const auto& violation : host.violations()) {
    ADD_FAILURE() << "host rule broken: " + violation;
  }
  host.ClearViolations();
}

std::string FailedCall(const fake_excel::FakeExcel& host, std::uint64_t k) {
  return k <= host.call_log().size() ? host.call_log()[static_cast<size_t>(k - 1)] : "?";
}

std::string FailedCallWhere(const fake_excel::FakeExcel& host, std::uint64_t k,
                            std::uint64_t total) {
  return "call " + std::to_string(k) + " of " + std::to_string(total) + " (" + FailedCall(host, k) +
         ")";
}

}  // namespace tallyweave::wintest
