#include "host/embedded/store.h"

#include "host/host_error.h"

namespace tallyweave::embedded {

BookData MemoryStore::Load(const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    throw host::HostError(host::ErrorKind::kNotFound, "找不到“" + path + "”");
  }
  return found->second;
}

void MemoryStore::Save(const BookData& book, const std::string& path) { files_[path] = book; }

const BookData& MemoryStore::Get(const std::string& path) const {
  auto found = files_.find(path);
  if (found == files_.end()) {
    throw host::HostError(host::ErrorKind::kNotFound, "“" + path + "”不在存储中");
  }
  return found->second;
}

}  // namespace tallyweave::embedded
