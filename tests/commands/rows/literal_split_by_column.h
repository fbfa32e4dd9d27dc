#pragma once

// 拆分表格 step by step, as the yardstick of its tests and benchmark: every
// row looks its worksheet up in the active workbook by the text of its value,
// adds a missing one after the active sheet, copies the title block through
// the clipboard, measures where to write through the host and takes the row
// out of the table with the host's INDEX.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralSplitByColumn(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
