#pragma once

// Excel takes a text written through a range's Value as if it were typed:
// "007" becomes 7, "1/2" a date, "TRUE" a truth value, "=1+1" a formula. A
// leading apostrophe, its text prefix, makes it keep the rest as the text it
// is (the apostrophe is not part of the cell's value). A literal write puts
// the prefix before every text that Excel could take as something else.

#include <string>
#include <string_view>

#include "host/value.h"

namespace tallyweave::host {

// Whether Excel could take the text, typed, as anything but that text: a
// number in any form it reads (signs, exponents, spaces around it, thousands
// separators, currency signs, percent, parentheses, fractions), a date or a
// time ("2024/1/10", "1/2", "1-2", "10:30", "Jan 5", "1月5日", "2024年1月"),
// TRUE or FALSE in any case, an error value's text, or a text that begins
// with = + - @ or an apostrophe. The test errs towards yes: a needless
// prefix only shows in the formula bar, a missing one changes the data. A
// text with nothing numeric in it ("张三", "abc") gets no.
bool ParsedAsTyped(std::string_view text);

// The text as it must be written for Excel to store it unchanged: with the
// prefix when ParsedAsTyped, else as it is.
std::string WithTextPrefix(std::string_view text);

// A grid of values as a literal write gives it to Excel: each text with its
// prefix where it needs one, an empty text as no value, so that Excel leaves
// that cell empty as it does for a typed empty text, everything else as it is.
Grid WithTextPrefixes(const Grid& grid);

}  // namespace tallyweave::host
