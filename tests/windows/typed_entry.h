#pragma once

// How the fake host takes a text written through a range's Value: as Excel
// takes the same text typed into a General cell. A model of its own, apart
// from the add-in's rule of which texts need the text prefix, so that the
// fake finds a text the add-in forgot to protect.

#include <string_view>

#include "host/value.h"

namespace tallyweave::fake_excel {

struct TypedEntry {
  host::Value value;     // what the cell holds afterwards
  bool formula = false;  // the text starts a formula, which the fake cannot compute
};

// A leading apostrophe is the text prefix: the rest stays the text it is.
// Otherwise: the empty text is no value; numbers (signs, exponents, spaces
// around, thousands separators, a currency sign, percent, parentheses for a
// negative), TRUE and FALSE in any case, error texts, dates (2024/1/10,
// 2024-1-10, 1/2 and 1-2 in the current year, 1/2/2024 month first,
// 2024年1月10日, 2024年1月, 1月10日) and times (10:30, 10:30:15) become what
// they read as; a text that starts with = (or with + - @ and is no number)
// is a formula. Anything else stays a text.
TypedEntry AsTypedIntoExcel(std::string_view text);

}  // namespace tallyweave::fake_excel
