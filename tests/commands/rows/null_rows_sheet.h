#pragma once

// The sheets of the blank-row tests: a test column in A and a label in B that
// tells, after rows went in or out, which original row stands where.

#include <string>
#include <vector>

#include "host/embedded/model.h"
#include "host/host.h"

namespace tallyweave::testing {

// A sheet of two columns: the test column A and a label in B for each row,
// "r1" for the first.
host::Grid TestColumn(const std::vector<host::Value>& column);

// Column B from row 1 to the last label, "" where a row holds none.
std::vector<std::string> Labels(const embedded::SheetData& sheet);

}  // namespace tallyweave::testing
