#pragma once

// 选择查询 step by step, as the yardstick of its tests and benchmark: for each
// match the target sheet is found by name, the target range taken, resized
// to one row and moved down, the row taken out of the table with the host's
// INDEX and written, and the target sheet activated, all through the host.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralSelectLookup(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
