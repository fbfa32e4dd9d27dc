#pragma once

// How a batch of whole rows is written for the host's Range, which takes a
// union of areas ("3:3,5:5,9:9") and inserts or deletes at all of them in one
// operation, but refuses an address text longer than 255 characters.

#include <string>
#include <vector>

namespace tallyweave::host {

inline constexpr size_t kMaxAddressLength = 255;

// The rows (distinct, in any order) as union addresses of whole rows, each at
// most kMaxAddressLength characters, in the order to apply them: the lowest
// rows first, so that every address still to come names the rows it named
// before. Within one address the areas stand top to bottom.
//
// For an insertion every row is an area of its own ("3:3,4:4" inserts a row
// above each); for a deletion adjacent rows make one area ("3:4").
std::vector<std::string> WholeRowUnions(std::vector<int> rows, bool join_adjacent);

}  // namespace tallyweave::host
