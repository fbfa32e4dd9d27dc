#pragma once

// The command procedures, one unit each under commands/. Each runs one
// command to its end on the host it is given; a failure that the command does
// not skip leaves it as a HostError.

#include "host/host.h"

namespace tallyweave::commands {

// 多表合并: the rows of every worksheet of the active workbook, without
// duplicates, into the last worksheet "合并表".
//
// Asks for the header count first; a cancel ends it with nothing changed.
// Unless the last worksheet is "合并表", a copy of the first worksheet is put
// last under that name. Then, sheet by sheet, every row below the header goes
// in below the table unless one of its data rows reads the same over the
// sheet's columns (merge/row_text.h), and the table gets its borders and row
// heights. Stops at the first failure; what was done before it stays.
void MergeSheets(host::Application& app, host::Platform& platform);

// 多薄汇总: the numbers of every workbook of a folder, added up cell by cell
// into a copy of a template workbook, "汇总表" in that folder, left open and
// unsaved. Skips every step the host refuses.
void SumBooksCells(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::commands
