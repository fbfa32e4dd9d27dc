#pragma once

// The range input box (type 8) of the commands that read a table and write a
// result elsewhere: what it gave, and the target a result goes to.

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"

namespace tallyweave::commands::shared {

// The input box type that returns a range.
inline constexpr int kRangeInput = 8;

// The range a range input box gave, or none: a cancel gives a logical.
host::RangePtr PickedRange(const host::InputAnswer& answer);

// Where a result goes, kept by sheet name and address rather than as a range,
// so that it is looked up again among the active workbook's worksheets when
// the result is written.
struct ResultTarget {
  std::string sheet;
  std::string address;
};

// Asks for the target with no default. None when the box is cancelled or
// refused; a refused read of the sheet's name or of the address leaves that
// text empty, and the write that needs it then fails on its own.
std::optional<ResultTarget> AskResultTarget(host::Application& app, std::string_view prompt,
                                            std::string_view title);

}  // namespace tallyweave::commands::shared
