#include "commands/merge/text_set.h"

#include <functional>
#include <stdexcept>

namespace tallyweave::commands::merge {

namespace {

std::uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::size_t TextSet::Find(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(hash) & mask;
  std::size_t first_erased = slots_.size();
  for (;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.state == Slot::kFree) return first_erased < slots_.size() ? first_erased : at;
    if (slot.state == Slot::kErased) {
      if (first_erased == slots_.size()) first_erased = at;
    } else if (slot.hash == hash && slot.length == text.size() &&
               std::string_view(texts_).substr(slot.offset, slot.length) == text) {
      return at;
    }
  }
}

bool TextSet::contains(std::string_view text) const {
  if (size_ == 0) return false;
  const std::size_t at = Find(text, HashOf(text));
  return slots_[at].state == Slot::kUsed;
}

void TextSet::insert(std::string_view text) {
  // At most half the slots are taken, so that probes stay short.
  if (2 * (taken_ + 1) > slots_.size()) Grow(2 * (size_ + 1));
  const std::uint64_t hash = HashOf(text);
  const std::size_t at = Find(text, hash);
  Slot& slot = slots_[at];
  if (slot.state == Slot::kUsed) return;
  if (texts_.size() + text.size() > UINT32_MAX) {
    throw std::length_error("more row text than a merge table can hold");
  }
  if (slot.state == Slot::kFree) ++taken_;
  slot = {hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size()),
          Slot::kUsed};
  texts_.append(text);
  ++size_;
}

void TextSet::erase(std::string_view text) {
  if (size_ == 0) return;
  Slot& slot = slots_[Find(text, HashOf(text))];
  if (slot.state != Slot::kUsed) return;
  slot.state = Slot::kErased;
  --size_;
}

void TextSet::clear() {
  texts_.clear();
  slots_.assign(slots_.size(), Slot{});
  size_ = taken_ = 0;
}

void TextSet::reserve(std::size_t count) {
  if (2 * count > slots_.size()) Grow(count);
}

void TextSet::Grow(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  taken_ = 0;
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (slot.state != Slot::kUsed) continue;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[at].state != Slot::kFree) at = (at + 1) & mask;
    slots_[at] = slot;
    ++taken_;
  }
}

}  // namespace tallyweave::commands::merge
