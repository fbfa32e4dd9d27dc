#pragma once

// Text is UTF-8 throughout; rules that count or compare characters work on
// code points. Bytes that are not valid UTF-8 count as one character each.

#include <string>
#include <string_view>

namespace tallyweave::host {

std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
size_t CodePointCount(std::string_view text);

// Upper-cases the ASCII letters only; other characters stay as they are.
char32_t AsciiUpper(char32_t c);
// The same on UTF-8 text, and the lower-case fold: the case rule of part
// names, extensions and the words of typed input, none of which fold
// non-ASCII letters.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace tallyweave::host
