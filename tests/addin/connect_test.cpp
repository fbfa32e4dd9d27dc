/*
 * Tests Connect's life cycle and its dispatch of commands. Connecting stores the application and
 * then, depending on its version, builds the classic toolbar; disconnecting releases it. Commands
 * arrive by method, callback name or handler number, and failures come back as a CallResult
 * instead of an exception. The embedded host serves where a working application is enough, the
 * fakes where a call must fail or must not happen.
 */
#include "addin/connect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "addin/ribbon.h"
#include "fakes.h"
#include "host/embedded/embedded_host.h"

namespace tallyweave::addin {
namespace {

using fakes::FakeApplication;
using fakes::FakePlatform;
using fakes::RecordingToolbar;
using fakes::Show;

embedded::EmbeddedOptions WithVersion(std::string version) {
  embedded::EmbeddedOptions options;
  options.version = std::move(version);
  return options;
}

// The version is compared as a number with its fraction, so 11.5 is already above 11. A leading
// space does no harm, and text without a number counts as an old host.
TEST(ConnectOnConnection, BuildsTheToolbarUpToVersion11) {
  struct Case {
    std::string version;
    bool toolbar;
  };
  const Case cases[] = {
      {"9.0", true},   {"10.0", true},  {"11.0", true},  {"12.0", false}, {"14.0", false},
      {"16.0", false}, {" 11.0", true}, {"11.5", false}, {"", true},      {"abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version \"" + c.version + "\"");
    embedded::EmbeddedHost host(WithVersion(c.version));
    RecordingToolbar toolbar;
    Connect connect(host.platform(), &toolbar);
    std::shared_ptr<host::Application> app = host.application();

    CallResult result = connect.OnConnection(app);

    EXPECT_TRUE(result.ok()) << Show(result);
    EXPECT_EQ(connect.application(), app);
    if (c.toolbar) {
      // Comparing the whole vector checks both the application and that Build ran exactly once.
      EXPECT_EQ(toolbar.built_on, std::vector<host::Application*>{app.get()});
    } else {
      EXPECT_TRUE(toolbar.built_on.empty());
    }
  }
}

// The toolbar argument is optional: without one, a version that would get a toolbar still connects
// successfully.
TEST(ConnectOnConnection, WithoutToolbarAnOldHostGetsNothing) {
  embedded::EmbeddedHost host(WithVersion("11.0"));
  Connect connect(host.platform());
  CallResult result = connect.OnConnection(host.application());
  EXPECT_TRUE(result.ok()) << Show(result);
  EXPECT_EQ(connect.application(), host.application());
}

TEST(ConnectOnConnection, ReconnectionStoresTheNewApplicationAndAppliesTheRuleAgain) {
  embedded::EmbeddedHost first_host(WithVersion("14.0"));
  embedded::EmbeddedHost second_host(WithVersion("11.0"));
  RecordingToolbar toolbar;
  Connect connect(first_host.platform(), &toolbar);
  std::shared_ptr<host::Application> first = first_host.application();
  std::shared_ptr<host::Application> second = second_host.application();
  // Taken before connecting, so it counts every owner except Connect. Returning to it later proves
  // that reconnecting dropped the first application.
  long first_uses = first.use_count();

  ASSERT_TRUE(connect.OnConnection(first).ok());
  EXPECT_TRUE(toolbar.built_on.empty());
  ASSERT_TRUE(connect.OnConnection(second).ok());

  EXPECT_EQ(connect.application(), second);
  EXPECT_EQ(first.use_count(), first_uses);
  // Version 14.0 built nothing and 11.0 did, so the rule is applied to the new application and not
  // remembered from the first.
  EXPECT_EQ(toolbar.built_on, std::vector<host::Application*>{second.get()});
}

TEST(ConnectOnConnection, MissingApplicationFailsAndKeepsTheStoredOne) {
  embedded::EmbeddedHost host(WithVersion("11.0"));
  RecordingToolbar toolbar;
  Connect connect(host.platform(), &toolbar);
  ASSERT_TRUE(connect.OnConnection(host.application()).ok());

  // A null application is refused before anything changes: the earlier one stays stored and no
  // second toolbar is built.
  CallResult result = connect.OnConnection(nullptr);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), host::ErrorKind::kTypeMismatch);
  EXPECT_EQ(connect.application(), host.application());
  EXPECT_EQ(toolbar.built_on.size(), 1u);
}

// The application is stored before its version is read or the toolbar built, so either failure
// leaves it connected. The host's error must arrive with its kind, message and HRESULT intact.
TEST(ConnectOnConnection, HostErrorAfterStoringIsTheResultAndTheApplicationStays) {
  // The literal does not fit a signed 32-bit integer, so the HRESULT needs the cast to its
  // negative value.
  const host::HostError refusal(host::ErrorKind::kHost, "the host is busy",
                                static_cast<std::int32_t>(0x8001010A));
  for (bool version_fails : {true, false}) {
    SCOPED_TRACE(version_fails ? "Version fails" : "the toolbar fails");
    FakePlatform platform;
    RecordingToolbar toolbar;
    Connect connect(platform, &toolbar);
    auto app = std::make_shared<FakeApplication>("11.0");
    if (version_fails) {
      app->FailVersion(refusal);
    } else {
      toolbar.error = refusal;
    }

    CallResult result = connect.OnConnection(app);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), refusal.kind());
    EXPECT_STREQ(result.error().what(), refusal.what());
    EXPECT_EQ(result.error().hresult(), refusal.hresult());
    EXPECT_EQ(connect.application(), app);
    // A failing Version ends the connection before Build. RecordingToolbar notes the application
    // before it throws, so a failing Build still counts as one.
    EXPECT_EQ(toolbar.built_on.size(), version_fails ? 0u : 1u);
  }
}

TEST(ConnectOnDisconnection, ReleasesTheApplication) {
  embedded::EmbeddedHost host;
  Connect connect(host.platform());
  std::shared_ptr<host::Application> app = host.application();
  // The baseline includes the local pointer. Connect must add exactly one owner and give it up on
  // disconnection.
  long uses = app.use_count();
  ASSERT_TRUE(connect.OnConnection(app).ok());
  ASSERT_EQ(app.use_count(), uses + 1);

  connect.OnDisconnection();

  EXPECT_EQ(app.use_count(), uses);
  EXPECT_EQ(connect.application(), nullptr);
  CallResult result = connect.SumSheets();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), host::ErrorKind::kNoObject);
}

// The id has no influence: empty, unknown and non-ASCII ids get the same XML.
TEST(ConnectGetCustomUI, SameDocumentForEveryRibbonId) {
  FakePlatform platform;
  Connect connect(platform);
  for (std::string_view id : {"", "Workbook.Main", "duzi", "\xE4\xB8\x8D"}) {
    EXPECT_EQ(connect.GetCustomUI(id), RibbonXml()) << "ribbon id \"" << id << "\"";
  }
}

// With nothing connected every entry point fails without touching anything,
// and its message names the command it reached: a way to see that each named
// method and each handler number lands on its own row.
TEST(ConnectDispatch, WithoutApplicationEachEntryPointFailsNamingItsCommand) {
  using Method = CallResult (Connect::*)();
  struct Case {
    Method method;
    int number;
  };
  const Case cases[] = {
      {&Connect::SumBooks, 1},   {&Connect::SumSheets, 2},   {&Connect::DelData, 3},
      {&Connect::SumClass1, 4},  {&Connect::SplitSheets, 5}, {&Connect::SelctLookup, 6},
      {&Connect::BooksSum, 7},   {&Connect::SheetsSum, 8},   {&Connect::InsertNulRow, 9},
      {&Connect::DelNulRow, 10}, {&Connect::InsertHead, 11}, {&Connect::PrintAllBooks, 12},
  };
  FakePlatform platform;
  Connect connect(platform);
  for (const Case& c : cases) {
    // Dereferenced without a check, so each number in the cases must have a row in the table.
    const Command& command = *FindByHandler(c.number);
    SCOPED_TRACE(std::string(command.callback));
    const std::string expected = std::string(command.label) + " (" +
                                 std::string(command.procedure_name) +
                                 ") cannot run: no application is connected";
    bool cancel_default = false;
    // All three calls are made while the list is built, before the first result is checked. The
    // same message from each shows that they reached the same row.
    for (const CallResult& result :
         {(connect.*c.method)(), connect.InvokeCallback(command.callback),
          connect.ClassicClick(c.number, cancel_default)}) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), host::ErrorKind::kNoObject);
      EXPECT_EQ(result.error().what(), expected);
    }
    // A click that fails must not cancel the host's built-in action.
    EXPECT_FALSE(cancel_default);
  }
}

TEST(ConnectDispatch, CommandsNotInThisBuildFailAsNotAvailable) {
  FakePlatform platform;
  Connect connect(platform);
  ASSERT_TRUE(connect.OnConnection(std::make_shared<FakeApplication>("16.0")).ok());
  for (const Command& command : Commands()) {
    // Only rows with a null procedure are tested; once every command has one, this loop checks
    // nothing.
    if (command.procedure != nullptr) continue;
    SCOPED_TRACE(std::string(command.callback));
    const std::string expected = std::string(command.label) + "（" +
                                 std::string(command.procedure_name) + "）在此版本中不可用";
    // Both starting values are needed: with false alone, a click that wrongly resets the flag
    // would go unnoticed, and with true alone, one that wrongly sets it.
    for (bool cancel_passed : {false, true}) {
      bool cancel_default = cancel_passed;
      for (const CallResult& result : {connect.InvokeCallback(command.callback),
                                       connect.ClassicClick(command.number, cancel_default)}) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), host::ErrorKind::kNotAvailable);
        EXPECT_EQ(result.error().what(), expected);
      }
      EXPECT_EQ(cancel_default, cancel_passed);
    }
  }
}

// An application is connected first, so the failure cannot come from a missing one. "SumClass" is
// a callback name cut short, and 0 and 13 lie just outside the handler numbers.
TEST(ConnectDispatch, UnknownCallbackOrHandlerFailsAsNotFound) {
  FakePlatform platform;
  Connect connect(platform);
  ASSERT_TRUE(connect.OnConnection(std::make_shared<FakeApplication>("16.0")).ok());
  bool cancel_default = false;
  for (const CallResult& result :
       {connect.InvokeCallback("SumClass"), connect.InvokeCallback(""), connect.RunCommand(0),
        connect.ClassicClick(13, cancel_default)}) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), host::ErrorKind::kNotFound) << result.error().what();
  }
  EXPECT_FALSE(cancel_default);
}

}  // namespace
}  // namespace tallyweave::addin
