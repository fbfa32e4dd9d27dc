// The Excel host against a host that is busy: the fake refuses calls as Excel
// does while the user edits a cell (VBA_E_IGNORE) or while it is busy with
// another caller (RPC_E_CALL_REJECTED, RPC_E_SERVERCALL_RETRYLATER). A whole
// sheet merge runs on the Excel host with each of its host calls refused in
// turn, with a recorded clock in place of the system's, so that a wait of
// ten seconds takes none. A program of its own, run under Wine.

#include "tests/windows/windows_first.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "commands/merge_main.h"
#include "host/com/excel_host.h"
#include "host/embedded/scripted_ui.h"
#include "tests/support/expect_host_error.h"
#include "tests/support/grid_compare.h"
#include "tests/windows/fake_excel.h"
#include "tests/windows/win_test.h"

namespace tallyweave::wintest {
namespace {

using std::chrono::milliseconds;
using testing::GridOf;

constexpr HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472);
constexpr std::uint64_t kForGood = std::numeric_limits<std::uint64_t>::max();

struct BusyCode {
  const char* name;
  HRESULT code;
  bool raised;  // as an exception's scode rather than as the call's HRESULT
};

const BusyCode kBusyCodes[] = {
    {"VBA_E_IGNORE", kVbaIgnore, false},
    {"VBA_E_IGNORE raised", kVbaIgnore, true},
    {"RPC_E_CALL_REJECTED", RPC_E_CALL_REJECTED, false},
    {"RPC_E_SERVERCALL_RETRYLATER", RPC_E_SERVERCALL_RETRYLATER, false},
};

// One fake host with a workbook of three sheets to merge, and the Excel host
// over it whose waits are recorded instead of slept.
struct Bench {
  fake_excel::FakeExcel excel{"16.0"};
  host::WorkbookPtr book;
  std::vector<milliseconds> waits;
  int yields = 0;
  std::function<void()> on_yield;
  std::shared_ptr<com::HostLink> link;
  std::shared_ptr<host::Application> app;

  Bench() {
    book = excel.engine().NewWorkbook({"一月", "二月", "三月"});
    const host::Grid sheets[] = {
        GridOf({{"名称", "数量"}, {"甲", 1}, {"乙", 2}}),
        GridOf({{"名称", "数量"}, {"乙", 2}, {"丙", 3.5}}),
        GridOf({{"名称", "数量"}, {"丁", "1.50"}, {"甲", 1}}),
    };
    for (int i = 0; i < 3; ++i) {
      book->Worksheets()
          ->Item(i + 1)
          ->Cells(1, 1)
          ->Resize(sheets[i].rows(), sheets[i].columns())
          ->SetValue(sheets[i]);
    }
    book->Worksheets()->Item(1)->Activate();
    com::Patience patience;
    patience.sleep = [this](milliseconds wait) { waits.push_back(wait); };
    patience.yield = [this] {
      ++yields;
      if (on_yield) on_yield();
    };
    link = std::make_shared<com::HostLink>(patience);
    app = com::MakeExcelApplication(excel.application(), link);
  }

  // The merge, its header prompt answered with 1.
  void Merge() {
    auto ui = std::make_shared<embedded::ScriptedUi>();
    ui->ExpectInputBox("请输入表头行数\r\n\r\n即：列标题所在行号", "表头行数", host::Value(1), 1,
                       embedded::Answer::Number(1));
    excel.engine().SetUi(ui);
    commands::MergeSheets(*app, excel.engine().platform());
  }

  milliseconds Waited() const {
    milliseconds sum{0};
    for (milliseconds wait : waits) sum += wait;
    return sum;
  }
};

// Every sheet's cells after a clean merge on a bench of its own.
struct CleanRun {
  std::uint64_t calls = 0;
  embedded::BookData book;
};

const CleanRun& Clean() {
  static const CleanRun run = [] {
    Bench bench;
    bench.excel.ResetCalls();
    bench.Merge();
    return CleanRun{bench.excel.calls(), bench.excel.engine().data(*bench.book)};
  }();
  return run;
}

bool SameCells(const embedded::BookData& got, const embedded::BookData& want) {
  if (got.sheets.size() != want.sheets.size()) return false;
  for (size_t i = 0; i < got.sheets.size(); ++i) {
    if (got.sheets[i].name != want.sheets[i].name || !(got.sheets[i].rows == want.sheets[i].rows)) {
      return false;
    }
  }
  return got.formats == want.formats;
}

// A short spell at any call of the merge is ridden out: the refused call is
// made again after waits of 10, 20 and 40 ms with the messages handled
// before each, and the merge ends exactly as the clean one, call for call.
TEST(BusyHost, AShortSpellAtEachCallOfAMergeIsRiddenOut) {
  const CleanRun& clean = Clean();
  ASSERT_GT(clean.calls, 10u) << "the merge makes host calls";
  const std::vector<milliseconds> expected_waits = {milliseconds(10), milliseconds(20),
                                                    milliseconds(40)};
  int bad = 0;
  for (std::uint64_t k = 1; k <= clean.calls && bad < 5; ++k) {
    for (const BusyCode& busy : kBusyCodes) {
      const int before = FailuresSoFar();
      const std::string where = "call " + std::to_string(k) + ", " + busy.name;
      Bench bench;
      bench.excel.ResetCalls();
      bench.excel.BeBusy(k, 3, busy.code, busy.raised);

      EXPECT_NO_THROW(bench.Merge()) << where;

      EXPECT_EQ(bench.excel.busy_refusals(), 3u) << where;
      EXPECT_EQ(bench.excel.calls(), clean.calls) << where;
      EXPECT_TRUE(bench.waits == expected_waits) << where;
      EXPECT_EQ(bench.yields, 3) << where;
      EXPECT_TRUE(SameCells(bench.excel.engine().data(*bench.book), clean.book)) << where;
      if (FailuresSoFar() != before) ++bad;
    }
  }
}

// A host that stays busy fails the call after ten seconds of waits in all,
// with the busy code as the error's HRESULT; the merge makes no call after
// it, lets go of every host object, and the next merge runs.
TEST(BusyHost, ASpellThatDoesNotEndFailsTheMergeCleanly) {
  const CleanRun& clean = Clean();
  int bad = 0;
  for (std::uint64_t k = 1; k <= clean.calls && bad < 5; ++k) {
    for (const BusyCode& busy : kBusyCodes) {
      const int before = FailuresSoFar();
      const std::string where = "call " + std::to_string(k) + ", " + busy.name;
      Bench bench;
      const int objects = bench.excel.live_objects();
      bench.excel.ResetCalls();
      bench.excel.BeBusy(k, kForGood, busy.code, busy.raised);

      HRESULT hr = S_OK;
      EXPECT_HOST_ERROR(
          try { bench.Merge(); } catch (const host::HostError& error) {
            hr = static_cast<HRESULT>(error.hresult());
            throw;
          },
          host::ErrorKind::kBusy, "busy")
          << where;

      EXPECT_HR(hr, busy.code) << where;
      EXPECT_EQ(bench.Waited(), milliseconds(10000)) << where;
      EXPECT_EQ(bench.excel.calls(), k - 1) << where + ": no call after the refused one";
      EXPECT_EQ(bench.excel.live_objects(), objects) << where + ": host objects let go";

      bench.excel.ResetCalls();  // the spell ends
      EXPECT_NO_THROW(bench.Merge()) << where + ": the next merge";
      if (FailuresSoFar() != before) ++bad;
    }
  }
}

// Unloaded while a call waits for a busy host (the messages handled between
// tries may carry the unload): the call ends at once, and nothing reaches
// the host again.
TEST(BusyHost, AnUnloadDuringTheWaitEndsTheCallAtOnce) {
  Bench bench;
  bench.excel.ResetCalls();
  bench.excel.BeBusy(5, kForGood, kVbaIgnore);
  bench.on_yield = [&] { bench.link->Cut(); };

  HRESULT hr = S_OK;
  EXPECT_HOST_ERROR(
      try { bench.Merge(); } catch (const host::HostError& error) {
        hr = static_cast<HRESULT>(error.hresult());
        throw;
      },
      host::ErrorKind::kNoObject, "no longer connected");

  EXPECT_HR(hr, RPC_E_DISCONNECTED);
  EXPECT_EQ(bench.excel.busy_refusals(), 1u) << "no try after the unload";
  EXPECT_EQ(bench.excel.calls(), 4u);
  EXPECT_HOST_ERROR(bench.app->Version(), host::ErrorKind::kNoObject, "no longer connected");
  EXPECT_EQ(bench.excel.calls(), 4u) << "a cut link reaches the host no more";
}

}  // namespace
}  // namespace tallyweave::wintest
