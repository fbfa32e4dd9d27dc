#pragma once

// The host's rules for sheet names: which names it takes, how it compares
// them (without regard to case) and what it calls the copy of a sheet.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallyweave::host {

inline constexpr size_t kMaxSheetNameLength = 31;  // code points, not bytes

// The form two names are compared in: letters in upper case, for ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin letters.
std::string FoldCase(std::string_view utf8);
bool SameSheetName(std::string_view a, std::string_view b);

// The name a sheet gets for a wanted text that the host would refuse as it
// is: each of : \ / ? * [ ] becomes an underscore, the text is cut to 31
// characters, and an apostrophe at either end becomes an underscore. A
// well-formed name comes back unchanged; the empty text stays empty, for the
// caller to name.
std::string ValidSheetName(std::string_view wanted);

// Why the host refuses a name, or none for a well-formed one: 1 to 31
// characters, none of : \ / ? * [ ], not beginning or ending with an
// apostrophe. Whether the name is free is the workbook's question.
std::optional<std::string> SheetNameFault(std::string_view name);

// The name the host gives a copy of the sheet `source`: "Sheet1 (2)", or
// "(3)" and on when that is taken. A source that is itself a numbered copy
// counts on from its base: a copy of "Sheet1 (2)" is "Sheet1 (3)". The base is
// cut so that the whole name keeps within 31 characters.
std::string CopyName(std::string_view source, const std::function<bool(std::string_view)>& taken);

}  // namespace tallyweave::host
