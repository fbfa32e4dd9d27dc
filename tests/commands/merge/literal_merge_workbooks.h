#pragma once

// 多薄合并 done the slow way, exactly as its steps read: every step that the
// host refuses passed over, every cell read and written on its own through
// the host (a copied value written as it is), and for every source row the
// row texts of the whole merge sheet built again. It is the yardstick the
// command is held against, on the same folders, in tests.
//
// It takes the command's side where the steps taken literally lose rows or
// data: a merge sheet that holds nothing has no rows, and its width is the
// source sheet's until it has rows; a workbook open before is read as it is
// open and stays open; row and column numbers are 32-bit; an error value adds
// nothing to a row text; a sheet position's sizes and cells are both taken on
// M's i-th sheet.

#include "host/host.h"

namespace tallyweave::testing {

void LiteralMergeWorkbooks(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::testing
