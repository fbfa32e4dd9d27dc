#include "commands/merge/text_set.h"

#include <functional>
#include <stdexcept>

namespace tallyweave::commands::merge {

namespace {

std::uint64_t HashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

std::size_t TextSet::Find(std::string_view text, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used) return at;
    if (slot.hash == hash && slot.length == text.size() &&
        std::string_view(texts_).substr(slot.offset, slot.length) == text) {
      return at;
    }
  }
}

bool TextSet::contains(std::string_view text) const {
  if (size_ == 0) return false;
  const std::size_t at = Find(text, HashOf(text));
  return slots_[at].used;
}

void TextSet::insert(std::string_view text) {
  // At most half the slots are taken, so that probes stay short.
  if (2 * (size_ + 1) > slots_.size()) Grow(2 * (size_ + 1));
  const std::uint64_t hash = HashOf(text);
  const std::size_t at = Find(text, hash);
  Slot& slot = slots_[at];
  if (slot.used) return;
  if (texts_.size() + text.size() > UINT32_MAX) {
    throw std::length_error("more row text than a merge table can hold");
  }
  slot = {hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size()),
          true};
  texts_.append(text);
  ++size_;
}

void TextSet::clear() {
  texts_.clear();
  slots_.assign(slots_.size(), Slot{});
  size_ = 0;
}

void TextSet::reserve(std::size_t count) {
  if (2 * count > slots_.size()) Grow(count);
}

void TextSet::Grow(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity < 2 * count) capacity *= 2;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  const std::size_t mask = capacity - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    std::size_t at = static_cast<std::size_t>(slot.hash) & mask;
    while (slots_[at].used) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace tallyweave::commands::merge
