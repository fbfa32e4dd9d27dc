// The add-in DLL in a host of our own: the test program registers nothing
// itself; it is run after regsvr32 on the DLL, creates Tallyweave.Connect by
// its ProgID, connects it to the fake host's Application and drives it as the
// host would: the ribbon, the callbacks by name, the classic toolbar and its
// Click events, failures of host calls one by one. Workbooks are set up and
// checked through the embedded engine behind the fake.
//
//   fake_excel_test.exe <path of the DLL> [--gtest_filter=...]
//   fake_excel_test.exe --unregistered     (after regsvr32 /u: nothing is left)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "addin/ribbon.h"
#include "commands/merge_main.h"
#include "host/com/com_support.h"
#include "host/embedded/scripted_ui.h"
#include "host/embedded/store.h"
#include "tests/support/grid_compare.h"
#include "tests/support/workbook.h"
#include "tests/windows/addin_driver.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/ui_robot.h"
#include "tests/windows/win_test.h"

#include <olectl.h>

namespace tallyweave::wintest {

namespace {

using fake_excel::FakeExcel;
using host::Grid;
using host::Value;
using testing::GridOf;
using testing::GridsEqual;
using testing::SheetSetup;

constexpr wchar_t kAddinKey[] = L"Software\\Microsoft\\Office\\Excel\\Addins\\Tallyweave.Connect";

constexpr const char* kHeaderPrompt = "请输入表头行数\r\n\r\n即：列标题所在行号";
constexpr const char* kHeaderTitle = "表头行数";
constexpr const char* kMergeSheet = "合并表";

// The host's refusal while the user edits a cell or one of its dialogs is up.
constexpr HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472);

std::wstring g_dll_path;

std::string RegistryText(const wchar_t* key, const wchar_t* value) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return "<missing>";
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return "<unreadable>";
  }
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Utf8(text);
}

bool KeyExists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

HRESULT CanUnloadNow() {
  HMODULE module = GetModuleHandleW(g_dll_path.c_str());
  if (module == nullptr) return E_HANDLE;
  using Entry = HRESULT(STDAPICALLTYPE*)();
  auto entry =
      reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  return entry ? entry() : E_NOTIMPL;
}

// --- Workbooks ---------------------------------------------------------------------------

const std::vector<SheetSetup>& MergeInput() {
  static const std::vector<SheetSetup> sheets = {
      {"一月", GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}})},
      {"二月", GridOf({{"名称", "数量"}, {"乙", 2}, {"丙", 3.5}, {"乙", 2}})},
      {"三月", GridOf({{"名称", "数量"}, {"丁", "1.50"}, {"甲", 1}})},
  };
  return sheets;
}

std::shared_ptr<embedded::ScriptedUi> ExpectHeaderPrompt(embedded::EmbeddedHost& engine,
                                                         double answer) {
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox(kHeaderPrompt, kHeaderTitle, Value(1), 1, embedded::Answer::Number(answer));
  engine.SetUi(ui);
  return ui;
}

// The same command run on the embedded host directly: what the workbook must
// look like after the run through COM, formats and row heights included.
embedded::BookData MergedDirectly(const std::vector<SheetSetup>& sheets) {
  embedded::EmbeddedHost engine;
  host::WorkbookPtr book = OpenWorkbook(engine, sheets);
  auto ui = ExpectHeaderPrompt(engine, 1);
  commands::MergeSheets(*engine.application(), engine.platform());
  return engine.data(*book);
}

// --- Cases ----------------------------------------------------------------------------------

TEST(Registration, TheRecordAndTheClassPerUser) {
  EXPECT_EQ(RegistryText(kAddinKey, L"FriendlyName"), std::string("Tallyweave"));
  EXPECT_EQ(
      RegistryText(kAddinKey, L"Description"),
      std::string("多薄合并——将某一文件夹下的所有工作薄（每个工作薄可含多个不同工作表）合并到一"
                  "个自动生成的“汇总表”工作薄中，同时具有“去余重复项”（同一行相同的项）功能。"
                  "\r\n"
                  "多表合并——将当前工作薄中的所有工作表合并到一个自动生成的“汇总表”工作表中，同"
                  "时具有“去余重复项”（同一行相同的项）功能。"
                  "\r\n"
                  "清除数据——清除当前工作表或所有工作表中的数据（表头列标题除外）。"));
  DWORD behaviour = 0, size = sizeof behaviour, type = 0;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kAddinKey, L"LoadBehavior", RRF_RT_ANY, &type,
                         &behaviour, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(behaviour, 3ul);

  // The class, per user: the ProgID names the CLSID, whose server is this DLL,
  // apartment threaded.
  const std::string clsid = RegistryText(L"Software\\Classes\\Tallyweave.Connect\\CLSID", nullptr);
  CLSID from_progid;
  EXPECT_HR(CLSIDFromProgID(kProgId, &from_progid), S_OK);
  LPOLESTR text = nullptr;
  StringFromCLSID(from_progid, &text);
  EXPECT_EQ(clsid, Utf8(std::wstring(text)));
  const std::wstring server =
      L"Software\\Classes\\CLSID\\" + std::wstring(text) + L"\\InprocServer32";
  CoTaskMemFree(text);
  const std::string dll = RegistryText(server.c_str(), nullptr);
  EXPECT_TRUE(CompareStringOrdinal(Wide(dll).c_str(), -1, g_dll_path.c_str(), -1, TRUE) ==
              CSTR_EQUAL)
      << "InprocServer32 is " + dll;
  EXPECT_EQ(RegistryText(server.c_str(), L"ThreadingModel"), std::string("Apartment"));
}

TEST(Ribbon, ConnectionCustomUiAndCallbacksByName) {
  FakeExcel host("16.0");
  const ULONG references = host.application_references();
  const int objects = host.live_objects();
  {
    AddIn addin;
    EXPECT_EQ(CanUnloadNow(), S_FALSE) << "while an add-in object lives";
    EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
    EXPECT_TRUE(host.application_references() > references) << "the add-in keeps the application";
    // A host with a ribbon: the version is read, no toolbar is built.
    EXPECT_EQ(host.call_log().size(), size_t{1});
    if (!host.call_log().empty()) {
      EXPECT_EQ(host.call_log()[0], std::string("Application.Version"));
    }
    EXPECT_EQ(host.bars().size(), size_t{2});
    EXPECT_EQ(host.bars()[0].resets, 0);

    const std::string xml = addin.CustomUi(L"Microsoft.Excel.Workbook");
    EXPECT_EQ(xml, addin::RibbonXml());
    EXPECT_EQ(addin.CustomUi(L""), addin::RibbonXml()) << "whatever the ribbon id";

    // Callbacks by name without regard to case; each name keeps one DISPID.
    std::map<DISPID, std::string> seen;
    for (const wchar_t* name : {L"SumBooks", L"SumSheets", L"DelData", L"sumClass1", L"SplitSheets",
                                L"SelctLookup", L"books_sum", L"sheets_sum", L"insertNulRow",
                                L"delNulRow", L"insertHead", L"printAllBooks"}) {
      std::wstring upper = name, lower = name;
      for (auto& c : upper) c = static_cast<wchar_t>(towupper(c));
      for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
      DISPID a = 0, b = 0, c = 0;
      EXPECT_HR(addin.Id(name, a), S_OK) << Utf8(name);
      EXPECT_HR(addin.Id(upper, b), S_OK) << Utf8(upper);
      EXPECT_HR(addin.Id(lower, c), S_OK) << Utf8(lower);
      EXPECT_TRUE(a == b && b == c) << "one member whatever the case: " + Utf8(name);
      EXPECT_TRUE(seen.emplace(a, Utf8(name)).second) << "a DISPID of its own: " + Utf8(name);
    }
    DISPID none = 0;
    EXPECT_HR(addin.Id(L"SumSheet", none), DISP_E_UNKNOWNNAME);
    EXPECT_HR(addin.Id(L"SumSheetsX", none), DISP_E_UNKNOWNNAME);

    EXPECT_HR(addin.Disconnect(), S_OK) << "OnDisconnection";
    EXPECT_EQ(host.application_references(), references) << "released on disconnection";
    addin.Release();
  }
  EXPECT_EQ(host.live_objects(), objects) << "every host object released";
  EXPECT_HR(CanUnloadNow(), S_OK) << "once every object is released";
  CheckNoViolations(host);
}

TEST(Ribbon, MergeSheets) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
  auto ui = ExpectHeaderPrompt(host.engine(), 1);
  const int objects = host.live_objects();
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"SUMSHEETS", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);

  const embedded::BookData merged = host.engine().data(*book);
  EXPECT_EQ(Names(merged), std::string("一月, 二月, 三月, 合并表"));
  const auto table = book->Worksheets()->Item(kMergeSheet)->UsedRange()->Value();
  const Grid want = GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}, {"丙", 3.5}, {"丁", 1.5}});
  EXPECT_TRUE(GridsEqual(want, std::get<Grid>(table))) << "the merge table's values";
  CheckSameBook(merged, MergedDirectly(MergeInput()));
  Print("    " + std::to_string(host.calls()) + " host calls for the merge\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
}

// 多薄汇总 over a folder: the platform's search lists the folder on disk, where
// the files need only be there; the host opens them from its store.
struct SumFolder {
  std::string path;  // without the final separator
  std::vector<std::pair<std::string, std::vector<SheetSetup>>> books;
};

SumFolder MakeSumFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"多薄汇总" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  SumFolder sum{com::WideToUtf8(folder), {}};
  // One layout, texts alike: whichever month the search gives first is the template.
  const auto month = [](double rent, double travel) {
    return std::vector<SheetSetup>{{"支出", GridOf({{"项目", "金额", "编号"},
                                                    {"房租", rent, "110101199202021234"},
                                                    {"合计", "12", true}})},
                                   {"出差", GridOf({{"差旅", travel}}), 2, 2}};
  };
  sum.books = {
      {"一月.xlsx", month(100, 1)}, {"二月.xls", month(200.5, 2)}, {"三月.xlsx", month(300, 3)}};
  for (const auto& [name, sheets] : sum.books) {
    const HANDLE file = CreateFileW((folder + L"\\" + com::Utf8ToWide(name)).c_str(), GENERIC_WRITE,
                                    0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
  }
  return sum;
}

void RemoveSumFolder(const SumFolder& folder) {
  for (const auto& [name, sheets] : folder.books) {
    DeleteFileW(com::Utf8ToWide(folder.path + "\\" + name).c_str());
  }
  RemoveDirectoryW(com::Utf8ToWide(folder.path).c_str());
}

void PutSumFolder(const SumFolder& folder, embedded::MemoryStore& store) {
  for (const auto& [name, sheets] : folder.books) {
    store.Put(folder.path + "\\" + name, testing::BookOf(sheets));
  }
}

TEST(Ribbon, SumBooksCells) {
  const SumFolder folder = MakeSumFolder();
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  PutSumFolder(folder, host.store());
  host.engine().NewWorkbook();
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectFolderPicker(embedded::Answer::Folder(folder.path));
  host.engine().SetUi(ui);
  const int objects = host.live_objects();
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"books_sum", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);
  EXPECT_TRUE(host.engine().screen_updating());

  const host::WorkbookPtr summary = host.engine().application()->Workbooks()->Item(2);
  EXPECT_EQ(summary->Name(), "汇总表.xlsx");
  const embedded::BookData summed = host.engine().data(*summary);
  // The .xls month is summed too; the identity number stays a text, and a
  // text that reads as a number stays the template's where no number is.
  const Grid first = testing::Values(summed.sheets[0]);
  EXPECT_EQ(first(2, 2), Value(600.5));
  EXPECT_EQ(first(2, 3), Value("110101199202021234"));
  EXPECT_EQ(first(3, 2), Value("12"));
  EXPECT_EQ(first(3, 3), Value(true));
  EXPECT_EQ(testing::Values(summed.sheets[1])(2, 3), Value(6));

  // The same folder summed on the embedded host directly.
  auto store = std::make_shared<embedded::MemoryStore>();
  PutSumFolder(folder, *store);
  auto direct_ui = std::make_shared<embedded::ScriptedUi>();
  direct_ui->ExpectFolderPicker(embedded::Answer::Folder(folder.path));
  embedded::EmbeddedHost engine(embedded::EmbeddedOptions{store, direct_ui, "16.0", '\\'});
  engine.NewWorkbook();
  commands::SumBooksCells(*engine.application(), engine.platform());
  EXPECT_TRUE(direct_ui->Done()) << direct_ui->Report();
  CheckSameBook(summed, engine.data(*engine.application()->Workbooks()->Item(2)));
  Print("    " + std::to_string(host.calls()) + " host calls for the sum of three workbooks\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
  RemoveSumFolder(folder);
}

struct BooksFolder {
  std::wstring folder;
  std::shared_ptr<embedded::MemoryStore> store = std::make_shared<embedded::MemoryStore>();
  std::string first;  // 一月.xlsx, the template
  std::vector<std::wstring> names;

  BooksFolder() {
    wchar_t temp[MAX_PATH];
    if (GetTempPathW(MAX_PATH, temp) == 0) throw std::runtime_error("no temporary folder");
    folder = std::wstring(temp) + L"tw-merge-books-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::vector<std::pair<std::wstring, std::vector<SheetSetup>>> files = {
        {L"一月.xlsx",
         {{"明细", GridOf({{"名称", "数量"}, {"001", 1}, {"乙", 2}})}, {"汇总", GridOf({{"类"}})}}},
        {L"二月.xlsx",
         {{"明细", GridOf({{"名称", "数量"}, {"001", 1}, {"乙", 2}})},
          {"汇总", GridOf({{"类"}, {"TRUE"}, {"110101199202021234"}})}}}};
    for (const auto& [name, sheets] : files) {
      const std::wstring path = folder + L"\\" + name;
      HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write the folder");
      CloseHandle(file);
      store->Put(Utf8(path), BookOf(sheets));
      names.push_back(name);
    }
    first = Utf8(folder + L"\\一月.xlsx");
  }
  ~BooksFolder() {
    for (const auto& name : names) DeleteFileW((folder + L"\\" + name).c_str());
    RemoveDirectoryW(folder.c_str());
  }
  // A store of its own for each host, so that no run sees another's 合并表.
  std::shared_ptr<embedded::MemoryStore> Files() const {
    return std::make_shared<embedded::MemoryStore>(*store);
  }
};

// 多薄合并 on a folder on disk, as the platform's folder search sees it; the
// fake host opens the files' workbooks from memory under the same paths.
// 二月 repeats 一月's rows on the first sheet and brings its own on the
// second, so that the result does not hang on the order the search gives.
TEST(Ribbon, MergeWorkbooks) {
  const BooksFolder books;
  const std::string& first = books.first;
  FakeExcel host("16.0", books.Files());
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host.engine().application()->Workbooks()->Open(first);
  auto ui = ExpectHeaderPrompt(host.engine(), 1);
  const int objects = host.live_objects();
  host.ResetCalls();
  std::string message;
  EXPECT_HR(addin.Press(host, L"SumBooks", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);
  Print("    " + std::to_string(host.calls()) + " host calls for the workbook merge\n");

  embedded::EmbeddedHost direct(embedded::EmbeddedOptions{books.Files(), nullptr, "16.0", '\\'});
  direct.application()->Workbooks()->Open(first);
  auto direct_ui = ExpectHeaderPrompt(direct, 1);
  commands::MergeWorkbooks(*direct.application(), direct.platform());
  ASSERT_TRUE(direct_ui->Done()) << direct_ui->Report();

  auto merged_in = [](embedded::EmbeddedHost& engine) -> host::WorkbookPtr {
    const auto open = engine.application()->Workbooks();
    for (int i = 1; i <= open->Count(); ++i) {
      if (open->Item(i)->Name() == "合并表.xlsx") return open->Item(i);
    }
    return nullptr;
  };
  const auto got = merged_in(host.engine());
  const auto want = merged_in(direct);
  ASSERT_TRUE(got && want) << "合并表.xlsx is open after both runs";
  EXPECT_EQ(host.engine().application()->Workbooks()->Count(), 1) << "only 合并表 stays open";
  const Grid details = std::get<Grid>(got->Worksheets()->Item(1)->UsedRange()->Value());
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}, {"001", 1}, {"乙", 2}}), details));
  CheckSameBook(host.engine().data(*got), direct.data(*want));

  EXPECT_HR(addin.Disconnect(), S_OK);
}

// The user of a run whose steps fail: a failed step can bring the folder
// picker or the host's save question where the run would not ask them.
class AnswersAnything : public embedded::Ui {
 public:
  explicit AnswersAnything(std::string folder) : folder_(std::move(folder)) {}
  embedded::Answer Ask(const embedded::Prompt& prompt) override {
    switch (prompt.kind) {
      case embedded::PromptKind::kFolderPicker:
        return embedded::Answer::Folder(folder_);
      case embedded::PromptKind::kInputBox:
        return embedded::Answer::Number(1);
      default:
        return embedded::Answer::Button(host::kAnswerNo);
    }
  }

 private:
  std::string folder_;
};

// For each host call k of a workbook merge, call k fails: the step it belongs
// to is passed over, the callback still succeeds, every host object is let
// go, and screen updating is on at the end unless the failing call was the
// one that switched it on.
TEST(Ribbon, MergeWorkbooksWithEachHostCallFailing) {
  const BooksFolder books;
  std::uint64_t total = 0;
  {
    FakeExcel host("16.0", books.Files());
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host.engine().application()->Workbooks()->Open(books.first);
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    host.ResetCalls();
    EXPECT_HR(addin.Press(host, L"SumBooks"), S_OK);
    total = host.calls();
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 10) << "the merge makes host calls";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0", books.Files());
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host.engine().application()->Workbooks()->Open(books.first);
    host.engine().SetUi(std::make_shared<AnswersAnything>(Utf8(books.folder)));
    const int objects = host.live_objects();
    host.ResetCalls();
    host.FailCall(k, k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);
    std::string message;
    const HRESULT hr = addin.Press(host, L"SumBooks", &message);
    const std::string failed = FailedCall(host, k);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    if (failed.find("ScreenUpdating") == std::string::npos) {
      EXPECT_TRUE(host.engine().screen_updating()) << where + ": screen updating on again";
    }
    CheckNoViolations(host);
    addin.Disconnect();
    if (FailuresSoFar() > before) ++bad;
  }
  Print("    " + std::to_string(total) +
        " host calls of the workbook merge failed one at a time\n");
}

// 多表汇总 with a chart sheet after the worksheets, a label that starts the
// sum at its leading number, an error value that keeps its place and a row
// beyond the summary's grid that is not counted.
const std::vector<SheetSetup>& SumInput() {
  static const std::vector<SheetSetup> sheets = {
      {"一月", GridOf({{"名称", "数量", "备注"}, {"甲", 1, "12 件"}, {"乙", 2.5, "#N/A"}})},
      {"二月", GridOf({{"名称", "数量", "备注"}, {"甲", 10, 3}, {"乙", 0.25, 4}})},
      {"三月", GridOf({{"名称", "数量"}, {"甲", 100}, {"乙", 0.25}, {"丙", 7}})},
  };
  return sheets;
}

host::WorkbookPtr OpenSumInput(embedded::EmbeddedHost& engine) {
  host::WorkbookPtr book = OpenWorkbook(engine, SumInput());
  engine.AddChartSheet(*book, "图表1");
  book->Worksheets()->Item(1)->Activate();
  return book;
}

TEST(Ribbon, SumSheetsCells) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host::WorkbookPtr book = OpenSumInput(host.engine());
  auto ui = std::make_shared<embedded::ScriptedUi>();  // any prompt would fail it
  host.engine().SetUi(ui);
  const int objects = host.live_objects();
  host.ResetCalls();

  std::string message;
  EXPECT_HR(addin.Press(host, L"sheets_sum", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);

  const embedded::BookData summed = host.engine().data(*book);
  EXPECT_EQ(Names(summed), std::string("一月, 二月, 三月, 汇总表, 图表1"));
  const auto table = book->Worksheets()->Item("汇总表")->UsedRange()->Value();
  const Grid want =
      GridOf({{"名称", "数量", "备注"}, {"甲", 111, 15}, {"乙", 3, Value(host::CellError::kNA)}});
  EXPECT_TRUE(GridsEqual(want, std::get<Grid>(table))) << "the summary's values";

  embedded::EmbeddedHost direct;
  host::WorkbookPtr direct_book = OpenSumInput(direct);
  commands::SumSheetsCells(*direct.application(), direct.platform());
  CheckSameBook(summed, direct.data(*direct_book));
  Print("    " + std::to_string(host.calls()) + " host calls for the sum\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
}

// 分类汇总 by its ribbon button: the table's groups land on another sheet,
// which ends active, as the same command leaves them on the embedded host.
TEST(Ribbon, ClassSum) {
  const std::vector<SheetSetup> sheets = {
      {"数据", GridOf({{"类别", "数量", "金额"},
                       {"乙", 2, 10.5},
                       {"甲", 1, "12"},
                       {Value(), 100, 100},
                       {0, 4, 4},
                       {"甲", "x", 5},
                       {5, 2, 2},
                       {"乙", 3, 1}})},
      {"结果", GridOf({{"旧"}})},
  };
  const auto run = [&](embedded::EmbeddedHost& engine, const std::function<void()>& command) {
    host::WorkbookPtr book = OpenWorkbook(engine, sheets);
    // A text that typing would take for a number, as a file holds it.
    book->Worksheets()->Item(1)->Cells(7, 2)->SetValuesAsIs(GridOf({{"007"}}));
    auto ui = std::make_shared<embedded::ScriptedUi>();
    ui->ExpectInputBox("请选择：分类汇总的区域", "汇总区域", Value("$A$1:$C$8"), 8,
                       embedded::Answer::Range("$A:$C"))
        .ExpectInputBox("请选择：放置结果的目标区域", "目标区域", std::nullopt, 8,
                        embedded::Answer::Range("结果!$A$1:$B$2"));
    engine.SetUi(ui);
    command();
    EXPECT_TRUE(ui->Done()) << ui->Report();
    return std::make_pair(engine.data(*book), engine.application()->ActiveSheet()->Name());
  };

  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  const int objects = host.live_objects();
  std::string message;
  const auto [through_com, active] = run(host.engine(), [&] {
    EXPECT_HR(addin.Press(host, L"sumClass1", &message), S_OK) << message;
  });
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);
  EXPECT_HR(addin.Disconnect(), S_OK);

  embedded::EmbeddedHost engine;
  const auto [directly, active_directly] =
      run(engine, [&] { commands::ClassSum(*engine.application(), engine.platform()); });
  EXPECT_EQ(active, std::string("结果"));
  EXPECT_EQ(active, active_directly);
  CheckSameBook(through_com, directly);
  const Grid want =
      GridOf({{"类别", "数量", "金额"}, {"乙", 5, 11.5}, {"甲", 1, 17}, {0, 4, 4}, {5, "007", 2}});
  EXPECT_TRUE(GridsEqual(want, testing::Values(through_com.sheets[1])));
}

TEST(Ribbon, AFailingCommandThenOneThatWorks) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  const int objects = host.live_objects();

  // No workbook open: the prompt comes, then the command fails towards the host.
  auto ui = ExpectHeaderPrompt(host.engine(), 1);
  std::string message;
  EXPECT_HR(addin.Press(host, L"sumsheets", &message), DISP_E_EXCEPTION);
  EXPECT_TRUE(!message.empty()) << "the failure carries the host's message";
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.live_objects(), objects);

  // The add-in is still connected and the next command works.
  host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
  ui = ExpectHeaderPrompt(host.engine(), 1);
  EXPECT_HR(addin.Press(host, L"SumSheets", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  CheckSameBook(host.engine().data(*book), MergedDirectly(MergeInput()));

  // Cancel: nothing changes, and the run ends well.
  const embedded::BookData before = host.engine().data(*book);
  ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox(kHeaderPrompt, kHeaderTitle, Value(1), 1, embedded::Answer::Cancelled());
  host.engine().SetUi(ui);
  EXPECT_HR(addin.Press(host, L"SumSheets", &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  CheckSameBook(host.engine().data(*book), before);

  CheckNoViolations(host);
  EXPECT_HR(addin.Disconnect(), S_OK);
}

// For each host call k of a merge, call k fails: the callback fails with
// DISP_E_EXCEPTION, the command makes no host call after the failing one
// (it stops at the first failure), lets go of every host object, and the
// add-in still runs the next command, through a short busy spell of the host.
TEST(Ribbon, MergeSheetsWithEachHostCallFailing) {
  std::uint64_t total = 0;
  {
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    OpenWorkbook(host.engine(), MergeInput());
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    host.ResetCalls();
    EXPECT_HR(addin.Press(host, L"SumSheets"), S_OK);
    total = host.calls();
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 10) << "the merge makes host calls";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    const int objects = host.live_objects();
    host.ResetCalls();
    // Half of the failures as the host raises its errors, half as a bare HRESULT.
    const HRESULT fault = k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT;
    host.FailCall(k, fault);
    std::string message;
    const HRESULT hr = addin.Press(host, L"SumSheets", &message);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, DISP_E_EXCEPTION) << where;
    EXPECT_TRUE(!message.empty()) << where + ": a message";
    EXPECT_EQ(host.calls(), k) << where + ": no host call after the failure";
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";

    // The next run works on what the failed one left, and waits out the host
    // when it is busy at that same call for a moment.
    host.ResetCalls();
    host.BeBusy(k, 2, k % 2 ? kVbaIgnore : RPC_E_CALL_REJECTED);
    ui = ExpectHeaderPrompt(host.engine(), 1);
    EXPECT_HR(addin.Press(host, L"SumSheets", &message), S_OK) << where + ": next run: " + message;
    EXPECT_TRUE(host.calls() < k || host.busy_refusals() == 2) << where + ": the busy spell";
    EXPECT_EQ(addin.Disconnect(), S_OK);
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls failed one at a time\n");
}

// Every host call of 多薄汇总 failing in turn: the command passes the step
// over and ends well, lets go of every host object, breaks no host rule,
// writes no month's file, and leaves screen updating on unless switching it
// on was the call that failed.
TEST(Ribbon, SumBooksCellsWithEachHostCallFailing) {
  const SumFolder folder = MakeSumFolder();
  const auto run = [&](FakeExcel& host, AddIn& addin, std::uint64_t fail_at, std::string& message) {
    PutSumFolder(folder, host.store());
    host.engine().NewWorkbook();
    auto ui = std::make_shared<embedded::ScriptedUi>();
    ui->ExpectFolderPicker(embedded::Answer::Folder(folder.path));
    host.engine().SetUi(ui);
    host.ResetCalls();
    host.FailCall(fail_at, fail_at % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);
    return addin.Press(host, L"books_sum", &message);
  };
  std::uint64_t total = 0;
  {
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    std::string message;
    EXPECT_HR(run(host, addin, 0, message), S_OK) << message;
    total = host.calls();
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 10) << "the sum makes host calls";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    const int objects = host.live_objects();
    std::string message;
    const HRESULT hr = run(host, addin, k, message);
    const std::string call = FailedCall(host, k);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    CheckNoViolations(host);
    if (call != "Application.ScreenUpdating" || k == 1) {
      EXPECT_TRUE(host.engine().screen_updating()) << where + ": screen updating left off";
    }
    for (const auto& [name, sheets] : folder.books) {
      EXPECT_TRUE(
          testing::BooksEqual(testing::BookOf(sheets), host.store().Get(folder.path + "\\" + name)))
          << where + ": " + name + " was written";
    }
    EXPECT_EQ(addin.Disconnect(), S_OK);
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls of the sum failed one at a time\n");
  RemoveSumFolder(folder);
}

// For each host call k of a sum, call k fails: the command passes over the
// failed step without a word, so the callback succeeds; it lets go of every
// host object, and the worksheets it sums keep their values whatever failed.
TEST(Ribbon, SumSheetsCellsWithEachHostCallFailing) {
  std::uint64_t total = 0;
  {
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    OpenSumInput(host.engine());
    host.ResetCalls();
    EXPECT_HR(addin.Press(host, L"sheets_sum"), S_OK);
    total = host.calls();
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 10) << "the sum makes host calls";
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host::WorkbookPtr book = OpenSumInput(host.engine());
    auto ui = std::make_shared<embedded::ScriptedUi>();
    host.engine().SetUi(ui);
    const embedded::BookData input = host.engine().data(*book);
    const int objects = host.live_objects();
    host.ResetCalls();
    const HRESULT fault = k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT;
    host.FailCall(k, fault);
    std::string message;
    const HRESULT hr = addin.Press(host, L"sheets_sum", &message);
    const std::string where = FailedCallWhere(host, k, total);
    EXPECT_HR(hr, S_OK) << where + ": " + message;
    EXPECT_TRUE(ui->Done()) << where + ": " + ui->Report();
    EXPECT_EQ(host.live_objects(), objects) << where + ": host objects let go";
    const embedded::BookData after = host.engine().data(*book);
    for (size_t i = 0; i < SumInput().size(); ++i) {
      EXPECT_TRUE(after.sheets[i].rows == input.sheets[i].rows)
          << where + ": " + after.sheets[i].name + " changed";
    }
    // A summary holds no error value but those of the first worksheet it was
    // copied from: a failed step never blanks it or fills it with #N/A.
    if (const auto summary = std::find_if(after.sheets.begin(), after.sheets.end(),
                                          [](const auto& sheet) { return sheet.name == "汇总表"; });
        summary != after.sheets.end()) {
      const Grid values = testing::Values(*summary);
      const Grid first = testing::Values(after.sheets[0]);
      for (int r = 1; r <= values.rows(); ++r) {
        for (int c = 1; c <= values.columns(); ++c) {
          if (!values(r, c).is_error()) continue;
          EXPECT_TRUE(r <= first.rows() && c <= first.columns() && first(r, c) == values(r, c))
              << where + ": an error value at " + testing::CellName(r, c);
        }
      }
    }
    EXPECT_EQ(addin.Disconnect(), S_OK);
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls of the sum failed one at a time\n");
}

// --- 清除数据 through its callback ------------------------------------------------------------

// Sheets of different lengths; 三月's table starts at C3.
const std::vector<SheetSetup>& ClearInput() {
  static const std::vector<SheetSetup> sheets = {
      {"一月", GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}, {"丙", 3}})},
      {"二月", GridOf({{"名称", "数量"}})},
      {"三月", GridOf({{}, {}, {Value(), Value(), "名称"}, {Value(), Value(), "丁"}})},
  };
  return sheets;
}

std::shared_ptr<embedded::ScriptedUi> ExpectClearHeaderPrompt(embedded::EmbeddedHost& engine) {
  auto ui = std::make_shared<embedded::ScriptedUi>();
  ui->ExpectInputBox("请输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", Value(1), 1,
                     embedded::Answer::Number(1));
  engine.SetUi(ui);
  return ui;
}

// The ribbon's 清除数据, with OK pressed on its scope question when it comes.
HRESULT PressDelData(AddIn& addin, FakeExcel& host, ShownBox& box, std::string* message) {
  box.title = L"清除表格数据";
  box.press = IDOK;
  return PressAnswering(addin, host, L"DelData", box, message);
}

TEST(Ribbon, ClearDataOfEveryWorksheet) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host::WorkbookPtr book = OpenWorkbook(host.engine(), ClearInput());
  auto ui = ExpectClearHeaderPrompt(host.engine());
  const int objects = host.live_objects();
  host.ResetCalls();

  ShownBox box;
  std::string message;
  EXPECT_HR(PressDelData(addin, host, box, &message), S_OK) << message;
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_TRUE(box.found) << "no scope question was shown";
  EXPECT_EQ(box.text, "清除所有工作表数据？");
  EXPECT_TRUE(box.has_ok && box.has_cancel) << "the buttons are OK and Cancel";
  EXPECT_EQ(box.default_button, IDCANCEL);
  EXPECT_EQ(host.live_objects(), objects) << "the command let go of every host object";
  CheckNoViolations(host);

  // The same command on the embedded host, OK answered there as here.
  embedded::EmbeddedHost engine;
  host::WorkbookPtr direct = OpenWorkbook(engine, ClearInput());
  auto direct_ui = std::make_shared<embedded::ScriptedUi>();
  direct_ui
      ->ExpectInputBox("请输入表头行数：\r\n\r\n即：列标题所在行号", "表头行数", Value(1), 1,
                       embedded::Answer::Number(1))
      .ExpectMessageBox("清除所有工作表数据？", "清除表格数据", 305, IDOK);
  engine.SetUi(direct_ui);
  commands::ClearData(*engine.application(), engine.platform());
  EXPECT_TRUE(direct_ui->Done()) << direct_ui->Report();
  const embedded::BookData cleared = host.engine().data(*book);
  EXPECT_TRUE(GridsEqual(GridOf({{"名称", "数量"}}), testing::Values(cleared.sheets[0])));
  EXPECT_TRUE(GridsEqual(Grid(), testing::Values(cleared.sheets[2])));
  CheckSameBook(cleared, engine.data(*direct));
  Print("    " + std::to_string(host.calls()) + " host calls for the clearing\n");

  EXPECT_HR(addin.Disconnect(), S_OK);
}

// A failing deletion ends the command there: the sheets cleared before it
// stay cleared, the rest stay as they were, and no host call follows.
// 批量打印 from the ribbon: the add-in shows the dialog 打印 owned by the
// host's main window, which it asks the host for once per connection; the
// host's window is disabled while the dialog is up; 取 消 closes it and the
// callback succeeds.
TEST(Ribbon, PrintAllBooksShowsTheDialogOverTheHostsWindow) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host.engine().NewWorkbook({"Sheet1"});
  host.ResetCalls();
  for (int showing = 1; showing <= 2; ++showing) {
    wintest::UiRobot robot;
    robot.OnDialog("the dialog", [&](HWND dialog) {
      EXPECT_EQ(GetWindow(dialog, GW_OWNER), host.main_window()) << "showing " << showing;
      EXPECT_FALSE(IsWindowEnabled(host.main_window())) << "showing " << showing;
      EXPECT_TRUE(SendMessageW(wintest::Control(dialog, "所有工作薄"), BM_GETCHECK, 0, 0) ==
                  BST_CHECKED);
      wintest::Click(wintest::Control(dialog, "CommandButton3"));
    });
    HRESULT hr = E_FAIL;
    std::string message;
    robot.Run([&] { hr = addin.Press(host, L"printAllBooks", &message); });
    EXPECT_HR(hr, S_OK) << message;
    EXPECT_TRUE(IsWindowEnabled(host.main_window()));
    EXPECT_EQ(wintest::FindPrintDialog(), nullptr);
  }
  EXPECT_EQ(std::count(host.call_log().begin(), host.call_log().end(), "Application.Hwnd"), 1);
  EXPECT_TRUE(host.print_calls().empty());
  CheckNoViolations(host);
  addin.Disconnect();
}

TEST(Ribbon, ClearDataStopsAtAFailingDeletion) {
  struct Case {
    int failing;           // which deletion fails: the first is 一月's, the second 三月's
    bool january_cleared;  // 二月 holds only its header and is never deleted from
  };
  for (const Case& c : {Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE("deletion " + std::to_string(c.failing) + " fails");
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host::WorkbookPtr book = OpenWorkbook(host.engine(), ClearInput());
    const embedded::BookData before = host.engine().data(*book);
    std::uint64_t failing_call = 0;
    {
      // Where the deletions fall, from a run on a copy of the workbook.
      FakeExcel probe("16.0");
      AddIn probing;
      EXPECT_HR(probing.Connect(probe), S_OK);
      OpenWorkbook(probe.engine(), ClearInput());
      auto ui = ExpectClearHeaderPrompt(probe.engine());
      probe.ResetCalls();
      ShownBox box;
      EXPECT_HR(PressDelData(probing, probe, box, nullptr), S_OK);
      int deletions = 0;
      for (size_t k = 0; k < probe.call_log().size(); ++k) {
        if (probe.call_log()[k] == "Range.Delete" && ++deletions == c.failing) failing_call = k + 1;
      }
      EXPECT_HR(probing.Disconnect(), S_OK);
    }
    ASSERT_NE(failing_call, 0u) << "the clearing makes that many deletions";

    auto ui = ExpectClearHeaderPrompt(host.engine());
    host.ResetCalls();
    host.FailCall(failing_call, DISP_E_EXCEPTION);
    ShownBox box;
    std::string message;
    EXPECT_HR(PressDelData(addin, host, box, &message), DISP_E_EXCEPTION);
    EXPECT_TRUE(!message.empty()) << "the failure carries the host's message";
    EXPECT_EQ(host.calls(), failing_call) << "no host call after the failure";
    const embedded::BookData after = host.engine().data(*book);
    for (size_t i = 0; i < after.sheets.size(); ++i) {
      const Grid want = i == 0 && c.january_cleared ? GridOf({{"名称", "数量"}})
                                                    : testing::Values(before.sheets[i]);
      EXPECT_TRUE(GridsEqual(want, testing::Values(after.sheets[i])))
          << "sheet " + after.sheets[i].name;
    }
    CheckNoViolations(host);
    EXPECT_HR(addin.Disconnect(), S_OK);
  }
}

// --- The classic toolbar --------------------------------------------------------------------

struct ButtonRow {
  const char* caption;
  int face_id;
  const char* tooltip;
};

const std::vector<ButtonRow>& ToolbarButtons() {
  static const std::string r = "要求：所有工作表的表头行数必须相同";
  static const std::string t1 =
      "将某一个文件夹或当前文件夹下所有工作薄（可含不同工作表）中各行内容复制到一个自动新建的"
      "“合并表”工作薄（对应工作表）中。\r\n" +
      r;
  static const std::string t2 =
      "将当前工作薄中所有工作表各行内容复制一个自动新建的“合并表”工作表中。\r\n" + r;
  static const std::string t3 =
      "清除当前工作表或当前工作薄中所有工作表的各行内容（表头除外）。\r\n" + r;
  static const std::string t6 =
      "在所选区域第一列各行中查找指定内容，并放置到目标区域中\r\n\r\n"
      "支持模糊查询: ? 代表单个字符，* "
      "代表多个字符；查询结果可放到其它工作表中，但不能跨工作薄。";
  static const std::vector<ButtonRow> rows = {
      {"多薄合并", 577, t1.c_str()},
      {"多表合并", 578, t2.c_str()},
      {"清除数据", 579, t3.c_str()},
      {"分类汇总", 486, "将所选区域按照第一列内容进行汇总求和。"},
      {"拆分表格", 523, "根据所选列标题以下的各行内容拆分为许多工作表。"},
      {"选择查询", 172, t6.c_str()},
      {"多薄汇总", 585,
       " 将某一文件夹或当前文件夹下所有工作薄中的数据汇总求和（单元格对应）到一个自动新建的“汇总"
       "表”工作薄中。"},
      {"多表汇总", 583,
       " 将当前工作薄中所有工作表的数据汇总求和（单元格对应）到一个自动新建的“汇总表”工作表中。"},
      {"插入空行", 296, " 在当前单元格下隔行插入空行。"},
      {"删除空行", 293, " 删除当前单元格以下的所有空行和0值行。"},
      {"插入表头", 35, " 在所选择的表头区域下隔行插入表头。"},
      {"批量打印", 986, " 批量打印某文件夹或当前文件夹下的所有工作薄。"},
  };
  return rows;
}

const fake_excel::BarState* BarNamed(const std::vector<fake_excel::BarState>& bars,
                                     const std::string& name, int* count = nullptr) {
  const fake_excel::BarState* found = nullptr;
  int n = 0;
  for (const auto& bar : bars) {
    if (bar.name == name) {
      found = &bar;
      ++n;
    }
  }
  if (count) *count = n;
  return found;
}

TEST(Toolbar, TheBarAClickAndASecondConnection) {
  FakeExcel host("11.0");
  host.AddLeftoverBar("薄表操作");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK) << "OnConnection";
  CheckNoViolations(host);

  const auto bars = host.bars();
  EXPECT_TRUE(BarNamed(bars, "薄表操作") == nullptr) << "the bar left from before is deleted";
  const auto* menu = BarNamed(bars, "Worksheet Menu Bar");
  EXPECT_TRUE(menu && menu->resets == 1 && !menu->customised) << "the worksheet menu bar is reset";
  int count = 0;
  const auto* bar = BarNamed(bars, "duzi", &count);
  EXPECT_EQ(count, 1) << "one toolbar duzi";
  if (bar == nullptr) return;
  EXPECT_EQ(bar->position, 1) << "docked at the top";
  EXPECT_TRUE(bar->temporary) << "temporary";
  EXPECT_TRUE(bar->visible) << "visible";
  EXPECT_EQ(bar->buttons.size(), ToolbarButtons().size());
  for (size_t i = 0; i < bar->buttons.size() && i < ToolbarButtons().size(); ++i) {
    const auto& got = bar->buttons[i];
    const auto& want = ToolbarButtons()[i];
    const std::string which = "button " + std::to_string(i + 1);
    EXPECT_EQ(got.caption, std::string(want.caption)) << which;
    EXPECT_EQ(got.face_id, want.face_id) << which;
    EXPECT_EQ(got.tooltip, std::string(want.tooltip)) << which;
    EXPECT_EQ(got.style, 3) << which;
    EXPECT_EQ(got.sinks, 1) << which + ": one Click connection";
    EXPECT_FALSE(got.tag.empty()) << which + ": a Tag";
    for (size_t j = 0; j < i; ++j) {
      EXPECT_NE(got.tag, bar->buttons[j].tag)
          << which + " shares its Tag with button " + std::to_string(j + 1);
    }
  }

  // 多表合并 by its button: the command runs, then CancelDefault is True.
  host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
  auto ui = ExpectHeaderPrompt(host.engine(), 1);
  bool cancel = false;
  EXPECT_HR(host.Click("duzi", 2, cancel), S_OK) << "Click";
  EXPECT_EQ(host.sinks_clicked(), 1) << "one click raises one handler";
  EXPECT_TRUE(cancel) << "CancelDefault set after the command ended well";
  EXPECT_TRUE(ui->Done()) << ui->Report();
  CheckSameBook(host.engine().data(*book), MergedDirectly(MergeInput()));

  // A command that fails leaves CancelDefault as the host passed it:
  // 多表合并 with no workbook open asks its question, then fails.
  book->Close(false);
  book.reset();
  ui = ExpectHeaderPrompt(host.engine(), 1);
  cancel = false;
  EXPECT_TRUE(FAILED(host.Click("duzi", 2, cancel))) << "多表合并 with no workbook open";
  EXPECT_TRUE(ui->Done()) << ui->Report();
  EXPECT_EQ(host.sinks_clicked(), 1);
  EXPECT_TRUE(!cancel) << "CancelDefault left False after a failure";
  CheckNoViolations(host);

  // A second connection while the host runs: adding the bar fails, the
  // buttons lose their connections and the old bar stays.
  EXPECT_HR(addin.Disconnect(), S_OK);
  EXPECT_HR(addin.Connect(host), S_OK) << "the second OnConnection";
  const auto again = host.bars();
  bar = BarNamed(again, "duzi", &count);
  EXPECT_EQ(count, 1) << "still one toolbar duzi";
  if (bar) {
    for (size_t i = 0; i < bar->buttons.size(); ++i) {
      EXPECT_EQ(bar->buttons[i].sinks, 0) << "button " + std::to_string(i + 1) + " disconnected";
    }
  }
  cancel = false;
  EXPECT_HR(host.Click("duzi", 2, cancel), S_FALSE) << "no sink answers";
  EXPECT_TRUE(!cancel);
  host.ClearViolations();  // the failing steps of the second build are the host's answers
  EXPECT_HR(addin.Disconnect(), S_OK);
}

// What the toolbar steps left, field by field, for comparing two builds.
std::vector<std::string> ToolbarFacts(const std::vector<fake_excel::BarState>& bars) {
  std::vector<std::string> facts;
  const auto* menu = BarNamed(bars, "Worksheet Menu Bar");
  facts.push_back("menu resets " + std::to_string(menu ? menu->resets : -1));
  facts.push_back(std::string("leftover bar ") + (BarNamed(bars, "薄表操作") ? "present" : "gone"));
  const auto* bar = BarNamed(bars, "duzi");
  facts.push_back(std::string("duzi ") + (bar ? "added" : "missing"));
  if (bar == nullptr) return facts;
  facts.push_back("duzi visible " + std::to_string(bar->visible));
  for (size_t i = 0; i < bar->buttons.size(); ++i) {
    const auto& b = bar->buttons[i];
    const std::string n = "button " + std::to_string(i + 1) + " ";
    facts.push_back(n + "face " + std::to_string(b.face_id));
    facts.push_back(n + "caption " + b.caption);
    facts.push_back(n + "tooltip " + b.tooltip);
    facts.push_back(n + "style " + std::to_string(b.style));
    facts.push_back(n + "tag " + b.tag);
    facts.push_back(n + "connections " + std::to_string(b.sinks));
  }
  return facts;
}

// The build runs in the skip-on-error mode: for each host call k, call k
// fails and OnConnection still succeeds (unless k reads the version). A
// failing step that hands out nothing (a reset, a delete, a property put) is
// skipped alone: every other call is still made and the toolbar differs in
// that one fact.
TEST(Toolbar, BuildingWithEachHostCallFailing) {
  std::uint64_t total = 0;
  std::vector<std::string> log;
  std::vector<std::string> facts;
  {
    FakeExcel host("11.0");
    host.AddLeftoverBar("薄表操作");
    AddIn addin;
    host.ResetCalls();
    EXPECT_HR(addin.Connect(host), S_OK);
    total = host.calls();
    log = host.call_log();
    facts = ToolbarFacts(host.bars());
    addin.Disconnect();
  }
  EXPECT_TRUE(total > 12 * 5) << "the build makes host calls";
  const std::vector<std::string> handing_out = {"Application.CommandBars", "CommandBars.Item",
                                                "CommandBars.Add", "CommandBar.Controls",
                                                "CommandBarControls.Add"};
  int bad = 0;
  for (std::uint64_t k = 1; k <= total && bad < 5; ++k) {
    const int before = FailuresSoFar();
    FakeExcel host("11.0");
    host.AddLeftoverBar("薄表操作");
    AddIn addin;
    host.ResetCalls();
    host.FailCall(k, k % 2 ? DISP_E_EXCEPTION : RPC_E_SERVERFAULT);
    const HRESULT hr = addin.Connect(host);
    const std::string& call = log[static_cast<size_t>(k - 1)];
    const std::string where = "call " + std::to_string(k) + " (" + call + ")";
    if (call == "Application.Version") {
      EXPECT_TRUE(FAILED(hr)) << where + ": a failing version read fails the connection";
    } else {
      EXPECT_HR(hr, S_OK) << where;
      if (std::find(handing_out.begin(), handing_out.end(), call) == handing_out.end()) {
        EXPECT_EQ(host.calls(), total) << where + ": every other step still runs";
        const auto got = ToolbarFacts(host.bars());
        int differences = 0;
        for (size_t i = 0; i < got.size() && i < facts.size(); ++i) {
          differences += got[i] != facts[i];
        }
        EXPECT_TRUE(got.size() == facts.size() && differences == 1)
            << where + ": " + std::to_string(differences) + " facts differ";
      } else {
        EXPECT_TRUE(host.calls() <= total) << where;
      }
    }
    addin.Disconnect();
    if (FailuresSoFar() != before) ++bad;
  }
  Print("    " + std::to_string(total) + " host calls failed one at a time\n");
}

// --- What the host does while a command yields -------------------------------------------

// One merge by the ribbon, with `action` posted to run inside its first yield.
struct YieldRun {
  HRESULT hr = S_OK;
  std::string message;
  HRESULT code = S_OK;  // the exception's scode
};

YieldRun MergeWhile(FakeExcel& host, AddIn& addin, std::function<void()> action) {
  host.PostDuringYield(std::move(action));
  YieldRun run;
  run.hr = addin.Press(host, L"SumSheets", &run.message, &run.code);
  EXPECT_EQ(host.pending_actions(), 0) << "the merge's yield dispatched the posted action";
  return run;
}

// A way to start a command in a case of its own: its HRESULT and the scode
// of its failure.
using Start = std::function<std::pair<HRESULT, HRESULT>(FakeExcel&, AddIn&)>;

Start ByRibbon(const wchar_t* callback) {
  return [callback](FakeExcel& host, AddIn& addin) {
    HRESULT code = S_OK;
    const HRESULT hr = addin.Press(host, callback, nullptr, &code);
    return std::make_pair(hr, code);
  };
}

// Button 2 of the toolbar, 多表合并; a click that fails leaves CancelDefault
// False, so the host's own action for the button may run.
Start ByToolbar() {
  return [](FakeExcel& host, AddIn&) {
    bool cancel = false;
    HRESULT code = S_OK;
    const HRESULT hr = host.Click("duzi", 2, cancel, &code);
    EXPECT_TRUE(!cancel) << "CancelDefault left False after a failure";
    return std::make_pair(hr, code);
  };
}

// Unloaded in the middle of a merge, as the host does when the user unticks
// the add-in while the command yields: OnDisconnection, then the host's last
// references go. The merge ends at its next host call with a host error, the
// add-in lets go of everything, and nothing reaches the host after that.
TEST(WhileACommandYields, UnloadingEndsTheCommandAndTouchesNothingAfter) {
  struct Case {
    const char* name;
    const char* version;
    // Starts the merge; gives its HRESULT and the failure's scode.
    Start start;
  };
  const Case cases[] = {
      {"started by the ribbon", "16.0", ByRibbon(L"SumSheets")},
      {"started by the toolbar", "11.0", ByToolbar()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExcel host(c.version);
    const ULONG references = host.application_references();
    auto addin = std::make_unique<AddIn>();
    EXPECT_HR(addin->Connect(host), S_OK);
    host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    const int objects = host.live_objects();
    std::uint64_t calls_at_unload = 0;
    bool unloaded = false;
    host.PostDuringYield([&] {
      EXPECT_HR(addin->Disconnect(), S_OK);
      addin->Release();
      EXPECT_HR(CanUnloadNow(), S_FALSE) << "the running command keeps the add-in object";
      calls_at_unload = host.calls();
      unloaded = true;
    });

    const auto [hr, code] = c.start(host, *addin);

    EXPECT_TRUE(unloaded) << "the merge's yield dispatched the posted unload";
    EXPECT_HR(hr, DISP_E_EXCEPTION);
    EXPECT_HR(code, RPC_E_DISCONNECTED);
    EXPECT_EQ(host.calls(), calls_at_unload) << "no host call after the unload";
    EXPECT_EQ(host.application_references(), references) << "the application is released";
    EXPECT_EQ(host.live_objects(), objects) << "every host object is released";
    EXPECT_HR(CanUnloadNow(), S_OK) << "no add-in object is left";
    CheckNoViolations(host);
  }
}

// A press of the ribbon button or a click on the toolbar that comes while a
// command yields runs nothing: it fails with RPC_E_CALL_REJECTED, makes no
// host call, and the first command ends as if nothing had come in.
TEST(WhileACommandYields, ASecondPressOrClickIsRefused) {
  struct Case {
    const char* name;
    const char* version;
    // The second command, made from inside the yield; gives its HRESULT and
    // the refusal's scode.
    Start second;
  };
  const Case cases[] = {
      {"the same ribbon button", "16.0", ByRibbon(L"SumSheets")},
      {"the print button", "16.0", ByRibbon(L"printAllBooks")},
      {"a toolbar click", "11.0", ByToolbar()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExcel host(c.version);
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    HRESULT second = S_OK, code = S_OK;
    std::uint64_t calls_of_second = 1;
    const YieldRun run = MergeWhile(host, addin, [&] {
      const std::uint64_t calls = host.calls();
      std::tie(second, code) = c.second(host, addin);
      calls_of_second = host.calls() - calls;
    });
    EXPECT_HR(run.hr, S_OK) << run.message;
    EXPECT_HR(second, DISP_E_EXCEPTION) << "the second command is refused";
    EXPECT_HR(code, RPC_E_CALL_REJECTED);
    EXPECT_EQ(calls_of_second, 0u) << "the refused command made no host call";
    EXPECT_TRUE(ui->Done()) << ui->Report();
    CheckSameBook(host.engine().data(*book), MergedDirectly(MergeInput()));
    CheckNoViolations(host);
    EXPECT_HR(addin.Disconnect(), S_OK);
  }
}

// The user closes the workbook while the merge yields: the merge ends at its
// next call on that workbook with a host error, and lets go of every host object.
TEST(WhileACommandYields, TheWorkbookClosedEndsTheCommandWithAHostError) {
  FakeExcel host("16.0");
  AddIn addin;
  EXPECT_HR(addin.Connect(host), S_OK);
  host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
  auto ui = ExpectHeaderPrompt(host.engine(), 1);
  const int objects = host.live_objects();

  const YieldRun run = MergeWhile(host, addin, [&] { book->Close(false); });

  EXPECT_HR(run.hr, DISP_E_EXCEPTION);
  EXPECT_TRUE(!run.message.empty()) << "the failure carries the host's message";
  EXPECT_EQ(host.live_objects(), objects) << "host objects let go";
  CheckNoViolations(host);

  // The add-in is ready for the next command.
  book = OpenWorkbook(host.engine(), MergeInput());
  ui = ExpectHeaderPrompt(host.engine(), 1);
  std::string message;
  EXPECT_HR(addin.Press(host, L"SumSheets", &message), S_OK) << message;
  CheckSameBook(host.engine().data(*book), MergedDirectly(MergeInput()));
  EXPECT_HR(addin.Disconnect(), S_OK);
}

// The user starts editing a cell while the merge yields, and stops after a
// while: the calls refused meanwhile are made again and the merge ends as
// the clean one does.
TEST(WhileACommandYields, ACellEditIsWaitedOut) {
  struct Case {
    const char* name;
    HRESULT code;
    bool raised;
  };
  const Case cases[] = {
      {"VBA_E_IGNORE", kVbaIgnore, false},
      {"VBA_E_IGNORE raised as an exception", kVbaIgnore, true},
      {"RPC_E_CALL_REJECTED", RPC_E_CALL_REJECTED, false},
      {"RPC_E_SERVERCALL_RETRYLATER", RPC_E_SERVERCALL_RETRYLATER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeExcel host("16.0");
    AddIn addin;
    EXPECT_HR(addin.Connect(host), S_OK);
    host::WorkbookPtr book = OpenWorkbook(host.engine(), MergeInput());
    auto ui = ExpectHeaderPrompt(host.engine(), 1);
    host.ResetCalls();

    const YieldRun run =
        MergeWhile(host, addin, [&] { host.BeBusy(host.calls() + 1, 4, c.code, c.raised); });

    EXPECT_HR(run.hr, S_OK) << run.message;
    EXPECT_EQ(host.busy_refusals(), 4u) << "the edit lasted four tries";
    CheckSameBook(host.engine().data(*book), MergedDirectly(MergeInput()));
    CheckNoViolations(host);
    EXPECT_HR(addin.Disconnect(), S_OK);
  }
}

// --- The fake's own rules, without the add-in ------------------------------------------

// One late-bound call on a host object, as a client makes it.
HRESULT Call(IDispatch* object, const wchar_t* member, WORD flags, std::vector<VARIANT> args,
             VARIANT* result, bool put_named = true) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(member)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, fake_excel::kAddInLocale, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put_id = DISPID_PROPERTYPUT;
  const bool named = (flags & DISPATCH_PROPERTYPUT) && put_named;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), named ? &put_id : nullptr,
                    static_cast<UINT>(reversed.size()), named ? 1u : 0u};
  EXCEPINFO exception{};
  UINT arg_error = 0;
  VariantInit(result);
  hr = object->Invoke(id, IID_NULL, fake_excel::kAddInLocale, flags, &params, result, &exception,
                      &arg_error);
  Description(exception);
  return hr;
}

IDispatch* Object(HRESULT hr, VARIANT& v) {
  EXPECT_HR(hr, S_OK);
  return SUCCEEDED(hr) && v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
}

// A sink that answers only for IDispatch, not for the event interface.
class DispatchOnlySink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
};

// The fake refuses what the host refuses, and hands grids out the host's way
// round: a lenient fake would let the add-in pass where Excel fails it.
TEST(FakeExcel, RefusesWhatTheHostRefuses) {
  FakeExcel host("16.0");
  host::WorkbookPtr book =
      OpenWorkbook(host.engine(), {{"表1", GridOf({{"a", 1, true}, {"b", 2.5, Value()}})}});
  host.engine().AddChartSheet(*book, "图表");
  IDispatch* app = host.application();
  VARIANT v;

  EXPECT_HR(Call(app, L"NoSuchMember", DISPATCH_PROPERTYGET, {}, &v), DISP_E_UNKNOWNNAME);
  EXPECT_HR(Call(app, L"vERSION", DISPATCH_PROPERTYGET, {}, &v), S_OK) << "any letter case";
  EXPECT_EQ(Utf8(v.bstrVal), std::string("16.0"));
  VariantClear(&v);
  EXPECT_HR(Call(app, L"Version", DISPATCH_METHOD, {}, &v), DISP_E_MEMBERNOTFOUND)
      << "a property is not called";

  VARIANT off;
  VariantInit(&off);
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  EXPECT_HR(Call(app, L"ScreenUpdating", DISPATCH_PROPERTYPUT, {off}, &v, false),
            DISP_E_PARAMNOTFOUND)
      << "a put without DISPID_PROPERTYPUT";
  EXPECT_TRUE(host.engine().screen_updating()) << "the refused put changed nothing";
  EXPECT_HR(Call(app, L"ScreenUpdating", DISPATCH_PROPERTYPUT, {off}, &v), S_OK);
  EXPECT_TRUE(!host.engine().screen_updating());
  EXPECT_HR(Call(app, L"InputBox", DISPATCH_METHOD, {}, &v), DISP_E_PARAMNOTFOUND)
      << "Prompt is required";
  host.ClearViolations();

  // A grid comes out rows first, from (1, 1), and goes back in the same way.
  IDispatch* sheet = Object(Call(app, L"ActiveSheet", DISPATCH_PROPERTYGET, {}, &v), v);
  if (sheet == nullptr) return;
  VARIANT address;
  VariantInit(&address);
  address.vt = VT_BSTR;
  address.bstrVal = SysAllocString(L"A1:C2");
  VARIANT r;
  IDispatch* range = Object(Call(sheet, L"Range", DISPATCH_PROPERTYGET, {address}, &r), r);
  VariantClear(&address);
  VARIANT values;
  EXPECT_HR(Call(range, L"Value", DISPATCH_PROPERTYGET, {}, &values), S_OK);
  LONG rows = 0, columns = 0, low = 0;
  SafeArrayGetUBound(values.parray, 1, &rows);
  SafeArrayGetUBound(values.parray, 2, &columns);
  SafeArrayGetLBound(values.parray, 1, &low);
  EXPECT_TRUE(rows == 2 && columns == 3 && low == 1) << "a 2 by 3 array from 1";
  LONG at[2] = {2, 2};
  VARIANT cell;
  VariantInit(&cell);
  SafeArrayGetElement(values.parray, at, &cell);
  EXPECT_TRUE(cell.vt == VT_R8 && cell.dblVal == 2.5) << "(2, 2) is 2.5";
  VariantClear(&cell);
  EXPECT_HR(Call(range, L"Value", DISPATCH_PROPERTYPUT, {values}, &v), S_OK);
  VariantClear(&values);
  EXPECT_TRUE(GridsEqual(GridOf({{"a", 1, true}, {"b", 2.5, Value()}}),
                         std::get<Grid>(book->Worksheets()->Item(1)->RangeAt("A1:C2")->Value())))
      << "written back unchanged";
  VariantClear(&r);

  // A chart sheet has no cell members at all.
  VARIANT sheets, chart, name;
  IDispatch* all = Object(Call(app, L"ActiveWorkbook", DISPATCH_PROPERTYGET, {}, &v), v);
  IDispatch* list =
      all ? Object(Call(all, L"Sheets", DISPATCH_PROPERTYGET, {}, &sheets), sheets) : nullptr;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(L"图表");
  IDispatch* chart_sheet =
      list ? Object(Call(list, L"Item", DISPATCH_PROPERTYGET, {name}, &chart), chart) : nullptr;
  VariantClear(&name);
  if (chart_sheet) {
    VARIANT used;
    EXPECT_HR(Call(chart_sheet, L"UsedRange", DISPATCH_PROPERTYGET, {}, &used), DISP_E_UNKNOWNNAME);
    VariantClear(&chart);
  }
  // A name or a position the collection does not hold is DISP_E_BADINDEX
  // itself, not an exception.
  VARIANT missing_name, missing_position, none;
  VariantInit(&missing_name);
  missing_name.vt = VT_BSTR;
  missing_name.bstrVal = SysAllocString(L"无此表");
  VariantInit(&missing_position);
  missing_position.vt = VT_I4;
  missing_position.lVal = 9;
  if (list) {
    EXPECT_HR(Call(list, L"Item", DISPATCH_PROPERTYGET, {missing_name}, &none), DISP_E_BADINDEX);
    EXPECT_HR(Call(list, L"Item", DISPATCH_PROPERTYGET, {missing_position}, &none),
              DISP_E_BADINDEX);
  }
  VariantClear(&missing_name);
  if (list) VariantClear(&sheets);
  VariantClear(&v);

  // Advise wants a sink that answers for _CommandBarButtonEvents.
  VARIANT bars, bar, controls, button;
  IDispatch* command_bars =
      Object(Call(app, L"CommandBars", DISPATCH_PROPERTYGET, {}, &bars), bars);
  IDispatch* added =
      command_bars ? Object(Call(command_bars, L"Add", DISPATCH_METHOD, {}, &bar), bar) : nullptr;
  IDispatch* items =
      added ? Object(Call(added, L"Controls", DISPATCH_PROPERTYGET, {}, &controls), controls)
            : nullptr;
  IDispatch* control =
      items ? Object(Call(items, L"Add", DISPATCH_METHOD, {}, &button), button) : nullptr;
  if (control) {
    void* container = nullptr;
    EXPECT_HR(control->QueryInterface(IID_IConnectionPointContainer, &container), S_OK);
    IConnectionPoint* point = nullptr;
    if (container) {
      static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(
          fake_excel::kIidCommandBarButtonEvents, &point);
      static_cast<IConnectionPointContainer*>(container)->Release();
    }
    EXPECT_TRUE(point != nullptr) << "the button has its event connection point";
    if (point) {
      DispatchOnlySink sink;
      DWORD cookie = 0;
      EXPECT_HR(point->Advise(&sink, &cookie), CONNECT_E_CANNOTCONNECT);
      point->Release();
    }
    VariantClear(&button);
  }
  if (items) VariantClear(&controls);
  if (added) VariantClear(&bar);
  if (command_bars) VariantClear(&bars);
}

VARIANT Text(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

// A union of whole rows, Range("2:2,4:4"), inserts or deletes at every area
// in one call, as the host does; the host refuses areas that overlap, copied
// cells inserted at several areas, and an address of more than 255
// characters.
TEST(FakeExcel, AUnionOfRowsAsTheHostTakesIt) {
  FakeExcel host("16.0");
  host::WorkbookPtr book =
      OpenWorkbook(host.engine(), {{"表1", GridOf({{1}, {2}, {3}, {4}, {5}, {6}})}});
  const auto column = [&] { return testing::Values(host.engine().data(*book).sheets[0]); };
  IDispatch* app = host.application();
  VARIANT v, r, active;
  IDispatch* sheet = Object(Call(app, L"ActiveSheet", DISPATCH_PROPERTYGET, {}, &active), active);
  if (sheet == nullptr) return;
  const auto at = [&](const wchar_t* address) {
    VARIANT text = Text(address);
    IDispatch* range = Object(Call(sheet, L"Range", DISPATCH_PROPERTYGET, {text}, &r), r);
    VariantClear(&text);
    return range;
  };
  VARIANT down;
  VariantInit(&down);
  down.vt = VT_I4;
  down.lVal = -4121;
  VARIANT none;

  if (IDispatch* rows = at(L"2:2,4:4")) {
    EXPECT_HR(Call(rows, L"Insert", DISPATCH_METHOD, {down}, &none), S_OK);
    VariantClear(&r);
  }
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {Value()}, {2}, {3}, {Value()}, {4}, {5}, {6}}), column()))
      << "an empty row above each area";
  if (IDispatch* rows = at(L"$2:$2,5:5")) {
    EXPECT_HR(Call(rows, L"Delete", DISPATCH_METHOD, {}, &none), S_OK);
    VariantClear(&r);
  }
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {2}, {3}, {4}, {5}, {6}}), column())) << "both areas gone";
  if (IDispatch* rows = at(L"2:3,3:4")) {
    EXPECT_HR(Call(rows, L"Delete", DISPATCH_METHOD, {}, &none), DISP_E_EXCEPTION)
        << "overlapping areas";
    VariantClear(&r);
  }
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {2}, {3}, {4}, {5}, {6}}), column()));

  book->Worksheets()->Item(1)->RangeAt("A1")->Copy();
  EXPECT_HR(Call(app, L"CutCopyMode", DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_TRUE(v.vt == VT_I4 && v.lVal == 1) << "xlCopy while cells are copied";
  if (IDispatch* rows = at(L"2:2,4:4")) {
    EXPECT_HR(Call(rows, L"Insert", DISPATCH_METHOD, {down}, &none), DISP_E_EXCEPTION)
        << "copied cells at several areas";
    VariantClear(&r);
  }
  VARIANT off;
  VariantInit(&off);
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  EXPECT_HR(Call(app, L"CutCopyMode", DISPATCH_PROPERTYPUT, {off}, &v), S_OK);
  EXPECT_FALSE(host.engine().copy_mode());
  EXPECT_HR(Call(app, L"CutCopyMode", DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_TRUE(v.vt == VT_BOOL && v.boolVal == VARIANT_FALSE) << "False once copy mode ended";

  std::wstring long_address = L"1:1";
  for (int row = 3; long_address.size() <= 255; row += 2) {
    long_address += L"," + std::to_wstring(row) + L":" + std::to_wstring(row);
  }
  VARIANT text = Text(long_address.c_str());
  EXPECT_HR(Call(sheet, L"Range", DISPATCH_PROPERTYGET, {text}, &r), DISP_E_EXCEPTION)
      << "an address of more than 255 characters";
  VariantClear(&text);
  EXPECT_TRUE(GridsEqual(GridOf({{1}, {2}, {3}, {4}, {5}, {6}}), column()));
  CheckNoViolations(host);
  VariantClear(&active);
}

// A sink for a button's events that counts the clicks it hears.
class CountingSink final : public IDispatch {
 public:
  int clicks = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch ||
        iid == fake_excel::kIidCommandBarButtonEvents) {
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (id == fake_excel::kDispidClick) ++clicks;
    return S_OK;
  }
};

// As the host does, a click raises Click on every button that shares the
// clicked one's Tag, untagged buttons all sharing the empty one: a fake that
// raised it on the clicked button alone would hide buttons left untagged.
TEST(FakeExcel, AClickReachesEveryButtonOfItsTag) {
  FakeExcel host("11.0");
  IDispatch* app = host.application();
  VARIANT bars, bar, controls, name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(L"tags");
  IDispatch* command_bars =
      Object(Call(app, L"CommandBars", DISPATCH_PROPERTYGET, {}, &bars), bars);
  IDispatch* added = command_bars
                         ? Object(Call(command_bars, L"Add", DISPATCH_METHOD, {name}, &bar), bar)
                         : nullptr;
  VariantClear(&name);
  IDispatch* items =
      added ? Object(Call(added, L"Controls", DISPATCH_PROPERTYGET, {}, &controls), controls)
            : nullptr;
  if (items == nullptr) return;
  VARIANT buttons[2];
  CountingSink sinks[2];
  IConnectionPoint* points[2] = {nullptr, nullptr};
  DWORD cookies[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    IDispatch* button = Object(Call(items, L"Add", DISPATCH_METHOD, {}, &buttons[i]), buttons[i]);
    void* container = nullptr;
    if (button) button->QueryInterface(IID_IConnectionPointContainer, &container);
    if (container) {
      static_cast<IConnectionPointContainer*>(container)->FindConnectionPoint(
          fake_excel::kIidCommandBarButtonEvents, &points[i]);
      static_cast<IConnectionPointContainer*>(container)->Release();
    }
    if (points[i]) {
      EXPECT_HR(points[i]->Advise(&sinks[i], &cookies[i]), S_OK);
    }
  }
  bool cancel = false;
  host.Click("tags", 1, cancel);
  EXPECT_EQ(sinks[0].clicks, 1);
  EXPECT_EQ(sinks[1].clicks, 1) << "two untagged buttons share the empty Tag";

  VARIANT tag, ignored;
  VariantInit(&tag);
  tag.vt = VT_BSTR;
  tag.bstrVal = SysAllocString(L"second");
  EXPECT_HR(Call(buttons[1].pdispVal, L"Tag", DISPATCH_PROPERTYPUT, {tag}, &ignored), S_OK);
  VariantClear(&tag);
  host.Click("tags", 1, cancel);
  host.Click("tags", 2, cancel);
  EXPECT_EQ(sinks[0].clicks, 2);
  EXPECT_EQ(sinks[1].clicks, 2) << "each button of a Tag of its own hears its own click";
  CheckNoViolations(host);

  for (int i = 0; i < 2; ++i) {
    if (points[i]) {
      points[i]->Unadvise(cookies[i]);
      points[i]->Release();
    }
    VariantClear(&buttons[i]);
  }
  VariantClear(&controls);
  VariantClear(&bar);
  VariantClear(&bars);
}

// After every host has closed (its command bars gone with their event
// connections) and every add-in object is released, the DLL may be unloaded.
TEST(Unloading, TheDllCanBeUnloadedAtTheEnd) { EXPECT_HR(CanUnloadNow(), S_OK); }

// Run alone, after regsvr32 /u: nothing of the registration is left.
class NothingLeftAfterUnregistering : public ::testing::Test {
  void TestBody() override {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kAddinKey)) << "the add-in record is gone";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes\\Tallyweave.Connect"))
        << "the ProgID is gone";
  }
};

}  // namespace
}  // namespace tallyweave::wintest

int wmain(int argc, wchar_t** argv) {
  using namespace tallyweave::wintest;
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    Print("usage: fake_excel_test <add-in DLL> [GoogleTest flags] | --unregistered\n");
    return 2;
  }
  if (std::wstring(argv[1]) == L"--unregistered") {
    ::testing::RegisterTest("Unregistered", "NothingIsLeft", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new NothingLeftAfterUnregistering; });
    GTEST_FLAG_SET(filter, "Unregistered.*");
    return RUN_ALL_TESTS();
  }
  wchar_t full[MAX_PATH];
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  g_dll_path = full;

  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
