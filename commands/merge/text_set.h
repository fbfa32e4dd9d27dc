#pragma once

// A set of texts for the duplicate test of the merge commands, which asks it
// once for every source row. The texts lie one after the other in one buffer
// and the table holds only their hashes and places, so that a lookup in a
// table of a million rows touches two places in memory, not a chain of nodes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyweave::commands::merge {

class TextSet {
 public:
  bool contains(std::string_view text) const;
  // Adds the text unless it is there already.
  void insert(std::string_view text);
  void clear();
  // Room for this many texts in all, so that the table does not grow by steps.
  void reserve(std::size_t count);
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool used = false;
  };

  // The slot holding the text, or the free slot where it would go.
  std::size_t Find(std::string_view text, std::uint64_t hash) const;
  void Grow(std::size_t capacity);

  std::string texts_;        // every text added, one after the other
  std::vector<Slot> slots_;  // a power of two of them, probed in turn
  std::size_t size_ = 0;
};

}  // namespace tallyweave::commands::merge
