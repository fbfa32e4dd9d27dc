#pragma once

// Reading a folder's next workbooks ahead. A command that walks a folder
// opens one workbook after another and works on each; while it works, the
// next few files of its folder search are read and parsed on worker
// threads, so that its Open of such a file takes the workbook already read.
// Only the store's Prepare runs on the workers; everything the engine does
// stays on the host's thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/embedded/model.h"
#include "host/embedded/store.h"

namespace tallyweave::embedded {

struct ReadAheadOptions {
  bool enabled = true;
  // How many files ahead of the last one opened may be read or held at once;
  // 0: as many as the machine has cores beside the host's own thread, at
  // most four.
  int files = 0;
  // How much memory files read ahead and not yet opened may hold, roughly,
  // so that a folder of big files does not raise the peak much: a file
  // whose turn comes while the others hold this much waits until they are
  // opened. 0: the default.
  std::uint64_t memory = 0;
};

class ReadAhead {
 public:
  ReadAhead(std::shared_ptr<Store> store, ReadAheadOptions options);
  ~ReadAhead();  // Discard
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The paths of a folder search, in the order it hands out their names.
  // It replaces the plan before it; what was read for paths outside the new
  // plan is dropped. Nothing is read before Start.
  std::uint64_t Plan(std::vector<std::string> paths);
  // The search of this plan handed out a name: the files ahead of the last
  // one opened are read from now on. A plan replaced since is left alone.
  void Start(std::uint64_t plan);

  // The store's Load, as Workbooks.Open asks it: a path of the plan is taken
  // as read ahead, waiting for it while a worker reads it, and the files
  // after it are read ahead in its place; any other path is loaded as usual.
  BookData Load(const std::string& path);

  // Drops every file read ahead and not opened, waits for the files being
  // read (each worker finishes the one file it is on) and ends the worker
  // threads. A later plan starts them again.
  void Discard();

 private:
  struct Entry {
    bool reading = false;
    bool done = false;
    std::unique_ptr<PreparedLoad> prepared;  // when done; none: nothing was read ahead
    std::uint64_t reserved = 0;              // the memory counted for it
  };
  using Dropped = std::vector<std::shared_ptr<Entry>>;

  void Work();
  // Queues the files of the window that are neither read nor queued.
  void Fill(std::unique_lock<std::mutex>& lock);
  // Takes an entry out of the window, for freeing once the lock is let go.
  void Drop(const std::string& path, Dropped& dropped);

  std::shared_ptr<Store> store_;
  std::size_t files_ = 1;
  std::uint64_t memory_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;  // a file queued, or the workers must end
  std::condition_variable read_;  // a file read
  std::vector<std::string> plan_;
  std::uint64_t plan_id_ = 0;
  bool started_ = false;
  std::size_t next_ = 0;  // the plan's first path not passed by an Open
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::deque<std::pair<std::string, std::shared_ptr<Entry>>> queue_;
  std::uint64_t held_ = 0;  // reserved by the entries
  bool ending_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace tallyweave::embedded
