/*
 * Checks the command table's lookups by callback name and by handler number, and how Execute fails
 * for a row without a procedure. The lookups return pointers into the table itself, or null when
 * nothing matches.
 */
#include "addin/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fakes.h"
#include "tests/support/expect_host_error.h"

namespace tallyweave::addin {
namespace {

TEST(CommandTable, EachRowIsFoundByItsCallbackAndItsHandler) {
  ASSERT_EQ(Commands().size(), 12u);
  for (const Command& command : Commands()) {
    SCOPED_TRACE(std::string(command.callback));
    // Finding the row itself also shows that no two callbacks differ by case alone.
    EXPECT_EQ(FindByCallback(command.callback), &command);
    EXPECT_EQ(FindByHandler(command.number), &command);
    EXPECT_EQ(command.classic_handler, "vbtn" + std::to_string(command.number) + "_Click");
  }
}

// Other spellings must match in full: a shortened or lengthened name, a space at either end, a
// handler name or a label finds nothing.
TEST(CommandTable, CallbackLookupIgnoresCaseOnly) {
  struct Case {
    std::string_view name;
    int number;  // 0: not found
  };
  const Case cases[] = {
      {"SumClass1", 4},      {"sumclass1", 4},   {"SUMSHEETS", 2},  {"Books_Sum", 7},
      {"PRINTALLBOOKS", 12}, {"InsertHead", 11}, {"delnulrow", 10}, {"", 0},
      {"SumClass", 0},       {"sumClass11", 0},  {" SumBooks", 0},  {"SumBooks ", 0},
      {"vbtn4_Click", 0},    {"分类汇总", 0},    {"ClassSum", 0},
  };
  for (const Case& c : cases) {
    const Command* command = FindByCallback(c.name);
    if (c.number == 0) {
      // The streamed message is evaluated only when the check fails, that is when command is not
      // null, so the dereference is sound.
      EXPECT_EQ(command, nullptr) << "\"" << c.name << "\" found " << command->callback;
    } else {
      ASSERT_NE(command, nullptr) << c.name;
      EXPECT_EQ(command->number, c.number) << c.name;
    }
  }
}

// The numbers run from 1 to 12, so 0 and 13 test both edges.
TEST(CommandTable, HandlerNumbersOutsideTheTableFindNothing) {
  for (int handler : {-1, 0, 13, 100}) EXPECT_EQ(FindByHandler(handler), nullptr) << handler;
}

TEST(CommandTable, CommandWithoutProcedureFailsNamingItself) {
  // Nearly every call on these fakes throws kUnsupported, so getting kNotAvailable also shows that
  // Execute did not reach for the host's workbooks or dialogs first.
  fakes::FakeApplication app;
  fakes::FakePlatform platform;
  // A row as it stands while its command is not built yet.
  const Command missing{12, "printAllBooks", "批量打印", "vbtn12_Click", "对话框“打印”", nullptr};
  EXPECT_HOST_ERROR(Execute(missing, app, platform), host::ErrorKind::kNotAvailable,
                    "批量打印（对话框“打印”）在此版本中不可用");
}

}  // namespace
}  // namespace tallyweave::addin
