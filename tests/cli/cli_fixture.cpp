#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/command_line.h"
#include "tests/support/grid_compare.h"

namespace tallyweave::testing {

embedded::BookData ThreeMonths() {
  return BookOf({{"一月", GridOf({{"名称", "数量"}, {"a", 1}, {"b", 2}})},
                 {"二月", GridOf({{"名称", "数量"}, {"b", 2}, {"c", 3}})},
                 {"三月", GridOf({{"名称", "数量"}, {"a", 1}, {"d", 4}})}});
}

host::Grid ThreeMonthsMerged() {
  return GridOf({{"名称", "数量"}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
}

CliResult CliBench::Run(const std::vector<std::string>& arguments, const std::string& typed,
                        bool interactive) {
  std::istringstream in(typed);
  std::ostringstream out, err;
  cli::Console console{in, out, err, interactive, false};
  CliResult result;
  result.status = cli::Main(arguments, files_, console);
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace tallyweave::testing
