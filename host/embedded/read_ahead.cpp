#include "host/embedded/read_ahead.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tallyweave::embedded {

namespace {

// A package's cells take about this many times its size on disk once read,
// which is what a file is counted for until it is read and measured.
constexpr std::uint64_t kExpansion = 10;
constexpr std::uint64_t kDefaultMemory = std::uint64_t{512} << 20;

std::uint64_t Estimate(const std::string& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size) * kExpansion;
}

// A worker reads a file in about the time the host's thread takes for three
// or four such files, so this many keep the host fed; each one more only
// holds another file and its reading's memory.
constexpr std::size_t kMostFiles = 4;

std::size_t DefaultFiles() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::min<std::size_t>(cores > 1 ? cores - 1 : 1, kMostFiles);
}

// What reading a file took (its parsed parts, the workbook taken from the
// worker) is freed into the worker's own allocator arena, which would keep
// the most any file needed for as long as the process runs: it is handed
// back to the system once the file is read.
void GiveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

ReadAhead::ReadAhead(std::shared_ptr<Store> store, ReadAheadOptions options)
    : store_(std::move(store)),
      files_(options.files > 0 ? static_cast<std::size_t>(options.files) : DefaultFiles()),
      memory_(options.memory > 0 ? options.memory : kDefaultMemory) {}

ReadAhead::~ReadAhead() { Discard(); }

std::uint64_t ReadAhead::Plan(std::vector<std::string> paths) {
  Dropped dropped;
  std::lock_guard lock(mutex_);
  plan_ = std::move(paths);
  started_ = false;
  next_ = 0;
  std::vector<std::string> gone;
  for (const auto& [path, entry] : entries_) {
    if (std::find(plan_.begin(), plan_.end(), path) == plan_.end()) gone.push_back(path);
  }
  for (const std::string& path : gone) Drop(path, dropped);
  return ++plan_id_;
}

void ReadAhead::Start(std::uint64_t plan) {
  std::unique_lock lock(mutex_);
  if (plan != plan_id_ || started_) return;
  started_ = true;
  Fill(lock);
}

BookData ReadAhead::Load(const std::string& path) {
  std::unique_ptr<PreparedLoad> prepared;
  {
    Dropped dropped;
    std::unique_lock lock(mutex_);
    auto at = std::find(plan_.begin() + static_cast<std::ptrdiff_t>(next_), plan_.end(), path);
    if (at != plan_.end()) {
      // Files the command passed over are not coming back.
      auto taken = static_cast<std::size_t>(at - plan_.begin());
      for (std::size_t i = next_; i < taken; ++i) Drop(plan_[i], dropped);
      next_ = taken + 1;
    }
    auto found = entries_.find(path);
    if (found != entries_.end()) {
      std::shared_ptr<Entry> entry = found->second;
      // A file no worker has begun is loaded here at once rather than
      // behind the files the workers are on.
      if (entry->reading) read_.wait(lock, [&] { return entry->done; });
      prepared = std::move(entry->prepared);
      Drop(path, dropped);
    }
    Fill(lock);
  }
  if (prepared) return store_->LoadPrepared(path, *prepared);
  return store_->Load(path);
}

void ReadAhead::Discard() {
  std::vector<std::jthread> workers;
  {
    Dropped dropped;
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& entry : entries_) all.push_back(entry.first);
    for (const std::string& path : all) Drop(path, dropped);
    plan_.clear();
    started_ = false;
    next_ = 0;
    ending_ = true;
    workers.swap(workers_);
  }
  work_.notify_all();
  workers.clear();  // joins each, once it has finished its file
  std::lock_guard lock(mutex_);
  ending_ = false;
}

void ReadAhead::Drop(const std::string& path, Dropped& dropped) {
  auto found = entries_.find(path);
  if (found == entries_.end()) return;
  std::shared_ptr<Entry> entry = found->second;
  held_ -= entry->reserved;
  entry->reserved = 0;
  entries_.erase(found);
  std::erase_if(queue_, [&](const auto& queued) { return queued.second == entry; });
  // A worker still reading it frees what it reads when it finds it dropped.
  dropped.push_back(std::move(entry));
}

void ReadAhead::Fill(std::unique_lock<std::mutex>& lock) {
  (void)lock;
  if (!started_ || ending_) return;
  std::size_t ahead = 0;
  for (std::size_t i = next_; i < plan_.size() && ahead < files_; ++i) {
    const std::string& path = plan_[i];
    if (entries_.count(path) != 0) {
      ++ahead;
      continue;
    }
    std::uint64_t estimate = Estimate(path);
    // In the plan's order: a later, smaller file does not jump the queue.
    if (held_ + estimate > memory_) break;
    auto entry = std::make_shared<Entry>();
    entry->reserved = estimate;
    held_ += estimate;
    entries_.emplace(path, entry);
    queue_.emplace_back(path, entry);
    ++ahead;
  }
  if (queue_.empty()) return;
  while (workers_.size() < std::min(files_, queue_.size())) {
    try {
      workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // no more threads: the files queued wait for the workers there are
    }
  }
  if (workers_.empty()) {
    // Nothing will read them: they are loaded when opened, as without reading ahead.
    Dropped dropped;
    while (!queue_.empty()) Drop(queue_.front().first, dropped);
    started_ = false;
    return;
  }
  work_.notify_all();
}

void ReadAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    auto [path, entry] = std::move(queue_.front());
    queue_.pop_front();
    entry->reading = true;
    lock.unlock();
    std::unique_ptr<PreparedLoad> prepared;
    try {
      prepared = store_->Prepare(path);
    } catch (...) {
      // Prepare does not fail; a file it gives none for is loaded when opened.
    }
    GiveBackFreedMemory();
    lock.lock();
    auto found = entries_.find(path);
    if (found != entries_.end() && found->second == entry) {
      held_ -= entry->reserved;
      entry->reserved = prepared ? prepared->bytes : 0;
      held_ += entry->reserved;
      entry->prepared = std::move(prepared);
    }
    entry->done = true;
    read_.notify_all();
    if (prepared) {
      // Dropped while it was read: freed without holding up the host's thread.
      lock.unlock();
      prepared.reset();
      lock.lock();
    }
    Fill(lock);
  }
}

}  // namespace tallyweave::embedded
