#pragma once

// 多薄汇总 done the slow way, as its steps read, for a saved active template:
// every workbook opened and closed once per sheet position, the number test
// asked of the host for every cell, each sum added cell by cell; a step that
// fails is passed over, and a source sheet that cannot be read adds nothing.
// It is the yardstick the command is held against, in tests and benchmarks.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralSumBooks(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
