#pragma once

// 多表合并 done the slow way, exactly as its steps read: every cell read and
// written on its own through the host (a copied value written as it is), and for every source row
// the row texts of the whole merge table built again. It is the yardstick the command is held
// against, on the same workbooks, in tests and in the benchmark.
//
// Row and column numbers are 32-bit, and a cell holding an error value adds
// nothing to a row text, as in the command.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralMergeSheets(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
