#pragma once

// How the fuzz targets of the package reader turn their input into a
// package. An input that begins with "PK" is a package as it is. Any other
// input is a list of parts, each "name\0content", separated by "\0\0", which
// is zipped (stored, not deflated) before reading: mutations of a deflated
// part rarely survive its CRC, so this is how the fuzzer reaches the XML of
// the parts.
//
// Two forms make a small input stand for a hostile package:
// - "\x01" count "*" unit "\x01" in a part's content is the unit repeated
//   count times (deep nesting, many cells, one large string); the package
//   stops growing at kMaxExpanded bytes, the rest of the repetition is cut.
// - "name\x01size" as a part's name claims that size, in both headers, for
//   the part's uncompressed size: what a package that lies about its sizes
//   looks like to the reader.
// Neither byte occurs in the XML of a workbook (XML 1.0 has no U+0001), so
// the fixtures' parts read as they are.

#include <cstddef>
#include <string>
#include <string_view>

namespace tallyweave::fuzz {

inline constexpr std::size_t kMaxExpanded = std::size_t{8} << 20;

// The package the input stands for; empty when it could not be zipped.
std::string PackageOfInput(std::string_view input);

}  // namespace tallyweave::fuzz
