#pragma once

// The `tallyweave` command line: one subcommand per command of the add-in,
// named by its button label with an ASCII alias, and `addin ribbon`.

#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "host/embedded/store.h"

namespace tallyweave::cli {

// Parses the arguments (without the program name) and runs what they ask
// for. Returns the exit status: 0 done, 1 the command failed, 2 a usage error.
int Main(const std::vector<std::string>& arguments, std::shared_ptr<embedded::Store> files,
         Console& console);

// The width of a text on a terminal: East Asian wide characters take two
// columns, so that help columns line up under Chinese names.
std::size_t DisplayWidth(const std::string& text);

}  // namespace tallyweave::cli
