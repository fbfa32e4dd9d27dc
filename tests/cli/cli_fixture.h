#pragma once

// The command line run in process: its arguments, what the user types, and a
// memory store of workbook files, with what it printed and wrote afterwards.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/model.h"
#include "host/embedded/store.h"
#include "host/value.h"
#include "tests/support/workbook.h"

namespace tallyweave::testing {

// Three months of one table: 一月 holds a and b, 二月 b and c, 三月 a and d,
// each below a header row 名称 | 数量.
embedded::BookData ThreeMonths();
// What 多表合并 with one header row makes of it: a, b, c and d once each.
host::Grid ThreeMonthsMerged();

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

class CliBench {
 public:
  CliBench() : files_(std::make_shared<embedded::MemoryStore>()) {}

  embedded::MemoryStore& files() { return *files_; }
  std::shared_ptr<embedded::MemoryStore> shared_files() { return files_; }

  // Runs `tallyweave` with these arguments. `typed` is standard input; it is
  // a terminal only when `interactive`.
  CliResult Run(const std::vector<std::string>& arguments, const std::string& typed = "",
                bool interactive = false);

 private:
  std::shared_ptr<embedded::MemoryStore> files_;
};

}  // namespace tallyweave::testing
