#pragma once

// Small stand-ins for the host, for what the embedded host cannot show: a
// Version that fails on demand, and a host that refuses every other call, so
// that a test sees at once when the shell touches the host where it should not.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addin/connect.h"
#include "host/host.h"
#include "tests/support/printers.h"

namespace tallyweave::addin::fakes {

class FakeApplication : public host::Application {
 public:
  explicit FakeApplication(std::string version = "16.0") : version_(std::move(version)) {}

  // Makes Version fail with this error from now on.
  void FailVersion(host::HostError error) { version_error_ = std::move(error); }

  std::string Version() override {
    if (version_error_) throw *version_error_;
    return version_;
  }

  host::WorkbookPtr ActiveWorkbook() override { Refuse("ActiveWorkbook"); }
  host::SheetPtr ActiveSheet() override { Refuse("ActiveSheet"); }
  host::RangePtr ActiveCell() override { Refuse("ActiveCell"); }
  host::WindowPtr ActiveWindow() override { Refuse("ActiveWindow"); }
  host::RangePtr Selection() override { Refuse("Selection"); }
  host::RangePtr Cells(int, int) override { Refuse("Cells"); }
  host::RangePtr Row(int) override { Refuse("Rows"); }
  host::RangePtr AllCells() override { Refuse("Cells"); }
  host::SheetsPtr Worksheets() override { Refuse("Worksheets"); }
  host::WorkbooksPtr Workbooks() override { Refuse("Workbooks"); }
  void SetScreenUpdating(bool) override { Refuse("ScreenUpdating"); }
  void SetVisible(bool) override { Refuse("Visible"); }
  host::RangePtr Intersect(host::Range&, host::Range&) override { Refuse("Intersect"); }
  bool IsNumber(const host::Value&) override { Refuse("IsNumber"); }
  host::Grid Transpose(const host::Grid&) override { Refuse("Transpose"); }
  host::Grid Index(const host::Grid&, double, double) override { Refuse("Index"); }
  host::InputAnswer InputBox(const host::InputBoxRequest&) override { Refuse("InputBox"); }
  std::optional<std::vector<std::string>> GetOpenFilename(const host::OpenFileRequest&) override {
    Refuse("GetOpenFilename");
  }
  std::optional<std::string> PickFolder() override { Refuse("FileDialog"); }

 private:
  [[noreturn]] static void Refuse(const char* member) {
    throw host::HostError(host::ErrorKind::kUnsupported,
                          std::string("FakeApplication.") + member + " was called");
  }

  std::string version_;
  std::optional<host::HostError> version_error_;
};

class FakePlatform : public host::Platform {
 public:
  int MessageBox(const std::string&, const std::string&, int) override { Refuse("MessageBox"); }
  std::unique_ptr<host::FileSearch> FindFiles(const std::string&) override { Refuse("Dir"); }
  void Yield() override {}
  void Beep() override { ++beeps; }
  char PathSeparator() override { return '/'; }

  int beeps = 0;

 private:
  [[noreturn]] static void Refuse(const char* member) {
    throw host::HostError(host::ErrorKind::kUnsupported,
                          std::string("FakePlatform.") + member + " was called");
  }
};

// Records on which application the toolbar was built; can be made to fail.
class RecordingToolbar : public ClassicToolbar {
 public:
  void Build(host::Application& app) override {
    built_on.push_back(&app);
    if (error) throw *error;
  }

  std::vector<host::Application*> built_on;
  std::optional<host::HostError> error;
};

// A readable account of a result, for failure messages.
inline std::string Show(const CallResult& result) {
  return result.ok() ? std::string("success") : std::string("failure: ") + result.error().what();
}

// One of the roads by which the host reaches a command, for a failure's trace.
struct Road {
  std::string name;
  std::function<CallResult()> call;
};

// The three roads to one command: its method on Connect (`method`, named
// `method_name`), its ribbon callback by name, and a click of its button on
// the classic toolbar, which sets `cancel_default`.
inline std::vector<Road> RoadsTo(Connect& connect, const std::string& method_name,
                                 std::function<CallResult()> method, const std::string& callback,
                                 int button, bool& cancel_default) {
  return {
      {method_name, std::move(method)},
      {"callback " + callback, [&connect, callback] { return connect.InvokeCallback(callback); }},
      {"vbtn" + std::to_string(button) + "_Click",
       [&connect, button, &cancel_default] {
         return connect.ClassicClick(button, cancel_default);
       }},
  };
}

}  // namespace tallyweave::addin::fakes
