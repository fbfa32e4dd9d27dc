#pragma once

// Programs the system's printing is done with (LibreOffice, lp, the PDF
// tools), run directly from an argument list: no shell sees a file name, so
// that no name, however it is spelled, is taken as anything but a name.

#include <optional>
#include <string>
#include <vector>

namespace tallyweave::spool {

struct Finished {
  int status = 0;  // the exit status; 128 + the signal for a program killed by one
  std::string out;
  std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) with standard input empty and
// waits for it. None when the program is not there.
std::optional<Finished> Run(const std::vector<std::string>& argv);

// Whether a program is on PATH (or, given with a slash, is that file) and
// may be run.
bool Found(const std::string& program);

}  // namespace tallyweave::spool
