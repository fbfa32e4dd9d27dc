#pragma once

// The command procedures, one unit each under commands/. Each runs one
// command to its end on the host it is given; a failure that the command does
// not skip leaves it as a HostError.

#include "host/host.h"

namespace tallyweave::commands {

// 多表合并: the rows of every worksheet of the active workbook, without
// duplicates, into the last worksheet "合并表".
void MergeSheets(host::Application& app, host::Platform& platform);

}  // namespace tallyweave::commands
