#pragma once

// 插入空行 and 删除空行 written step by step as the commands' behaviour is
// described: one cell read per row, one row inserted or deleted per host
// call, from the bottom up. The differential tests hold the commands, which
// read one grid and move every row in one batch, to the same sheets.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralInsertNullRows(host::Application& app, host::Platform& platform);
void LiteralDeleteNullRows(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
