#include "commands/shared/workbook_extension.h"

#include <gtest/gtest.h>

#include "host/embedded/embedded_host.h"

namespace tallyweave::commands::shared {
namespace {

TEST(WorkbookExtension, ByTheHostsVersionNumber) {
  const struct {
    const char* version;
    const char* extension;
  } cases[] = {
      {"16.0", ".xlsx"}, {"12.0", ".xlsx"}, {"11.0", ".xls"}, {"9.0", ".xls"},
      {"11.5", ".xlsx"}, {"abc", ".xls"},  // a version that is no number counts as an old host
  };
  for (const auto& c : cases) {
    embedded::EmbeddedOptions options;
    options.version = c.version;
    embedded::EmbeddedHost host(options);
    EXPECT_EQ(WorkbookExtension(*host.application()), c.extension) << c.version;
  }
}

}  // namespace
}  // namespace tallyweave::commands::shared
