#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "host/host_error.h"
#include "store/internal.h"

namespace tallyweave::store::detail {

namespace {

thread_local Budget* current_budget = nullptr;

// Each block pugixml takes carries the budget it was drawn from and its
// size, so that freeing it gives the bytes back to that budget.
struct alignas(alignof(std::max_align_t)) BlockHeader {
  Budget* budget;
  std::size_t size;
};

void* Allocate(std::size_t size) {
  Budget* budget = current_budget;
  if (budget != nullptr && !budget->TryDraw(size + sizeof(BlockHeader))) return nullptr;
  void* block = std::malloc(size + sizeof(BlockHeader));
  if (block == nullptr) {
    if (budget != nullptr) budget->Return(size + sizeof(BlockHeader));
    return nullptr;
  }
  auto* header = static_cast<BlockHeader*>(block);
  header->budget = budget;
  header->size = size;
  return header + 1;
}

void Deallocate(void* pointer) {
  if (pointer == nullptr) return;
  BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
  // A block that outlives its reading is freed without giving back: the
  // budget it came from may be gone.
  if (header->budget != nullptr && header->budget == current_budget) {
    header->budget->Return(header->size + sizeof(BlockHeader));
  }
  std::free(header);
}

// Installed before main, while no document exists: a block must be freed by
// the functions that allocated it.
const bool installed = [] {
  pugi::set_memory_management_functions(Allocate, Deallocate);
  return true;
}();

}  // namespace

std::uint64_t BudgetOf(std::uint64_t file_bytes, const StoreLimits& limits) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t per_byte = limits.memory_per_byte;
  std::uint64_t grown =
      per_byte != 0 && file_bytes > kMost / per_byte ? kMost : file_bytes * per_byte;
  std::uint64_t limit = grown > kMost - limits.memory_floor ? kMost : grown + limits.memory_floor;
  return std::min(limit, std::max(limits.memory_most, limits.memory_floor));
}

Budget::Budget(std::uint64_t limit, const std::string& file)
    : limit_(limit), file_(file), outer_(current_budget) {
  (void)installed;
  current_budget = this;
}

Budget::~Budget() { current_budget = outer_; }

Budget* Budget::Current() { return current_budget; }

void Budget::Refuse(const std::string& part) const {
  throw host::HostError(host::ErrorKind::kFile, RefusalText(part));
}

std::string Budget::RefusalText(const std::string& part) const {
  std::string message = "“" + file_ + "”无法作为工作簿读取：";
  if (!part.empty()) message += "部件 " + part + "：";
  return message + "读取它所需的内存超出了按文件大小允许的 " + std::to_string(limit_ >> 20) +
         " MB，文件可能已损坏或被人为构造";
}

}  // namespace tallyweave::store::detail
