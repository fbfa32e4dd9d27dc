#pragma once

// 分类汇总 step by step, as the yardstick of its tests and benchmark: the group
// table keeps one slot per group and a spare slot, every row scans the slots
// in order, the host's ISNUMBER is asked for every cell and the host's
// TRANSPOSE turns the table round for the write. Its key comparison holds
// the number 0 apart from the empty key, and an error value equal to the
// same error only.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralClassSum(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
