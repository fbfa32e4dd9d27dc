#pragma once

// 插入表头 step by step, as the yardstick of its tests and benchmark: the
// header block copied again before every insertion, and one insertion a row
// from the last row of the key column up to the second data row: the
// copied rows above the sheet's row, or the copied cells at the row and the
// key column, shifted down.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralInsertHeads(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
