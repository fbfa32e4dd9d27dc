#pragma once

// How GoogleTest shows the host's values in a failure message. Found through
// argument-dependent lookup, so each printer sits in its type's namespace; a
// test sees them by including this header (the other support headers do).
// Every test file that compares these types includes it: GoogleTest's printer
// is one template per type in a program, and a file without the header would
// make it print raw bytes.
//
//   12, 110101199202021232 (every digit that tells two numbers apart)
//   "007" (a text, quoted, control characters escaped: "a\r\nb")
//   date 2024/1/10, TRUE, #N/A, (empty)
//   a grid as its rows: 2x2 {{"名称", "数量"}, {"a", 1}}
//   an area as its corners: B2:D5

#include <ostream>

#include "host/embedded/model.h"
#include "host/host_error.h"
#include "host/value.h"

namespace tallyweave::host {

void PrintTo(const Value& value, std::ostream* out);
void PrintTo(const Grid& grid, std::ostream* out);
void PrintTo(ErrorKind kind, std::ostream* out);

}  // namespace tallyweave::host

namespace tallyweave::embedded {

void PrintTo(const Area& area, std::ostream* out);

}  // namespace tallyweave::embedded
