#pragma once

// Where the embedded host's workbooks come from and go to. The .xlsx store
// reads and writes real files; MemoryStore keeps them in memory for tests.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

// A workbook a store read ahead of its Load, on another thread, with what
// it needs to tell at Load time whether the file is still what it read.
struct PreparedLoad {
  virtual ~PreparedLoad() = default;
  std::uint64_t bytes = 0;  // the memory it holds, roughly
};

class Store {
 public:
  virtual ~Store() = default;
  // Fails with a HostError (kFile or kNotFound) naming the file.
  virtual BookData Load(const std::string& path) = 0;
  virtual void Save(const BookData& book, const std::string& path) = 0;
  // Whether saving the book at this path leaves out its macros (a workbook
  // with macros saved in a format that carries none), which the user is told
  // of before it happens.
  virtual bool DropsMacros(const BookData& book, const std::string& path) const {
    (void)book;
    (void)path;
    return false;
  }
  // Why Save could not write a workbook to this path, as far as can be told
  // before anything is written (a format it does not write, a folder that is
  // not there, a read-only file): a text for the user that names the file, or
  // none. The command line asks before a command runs, so that a run that
  // could not save stops before it starts.
  virtual std::optional<std::string> WhyNotWritable(const std::string& path) const {
    (void)path;
    return std::nullopt;
  }

  // Reading ahead, so that the host can open the next workbooks of a folder
  // while a command works on the current one. Prepare runs on worker
  // threads, several at once, while the host goes on using the store on its
  // own thread: it must touch nothing that the store's other calls change.
  // It never fails: a file it cannot read ahead gives none, and its Load
  // tells why when the file is opened. LoadPrepared runs on the host's
  // thread instead of Load and gives exactly what Load would give at that
  // moment, the same workbook or the same error; it takes the workbook out
  // of `prepared` when the file is still the one read ahead.
  virtual bool ReadsAhead() const { return false; }
  virtual std::unique_ptr<PreparedLoad> Prepare(const std::string& path) const {
    (void)path;
    return nullptr;
  }
  virtual BookData LoadPrepared(const std::string& path, PreparedLoad& prepared) {
    (void)prepared;
    return Load(path);
  }
};

// Files held in memory, by full path.
class MemoryStore : public Store {
 public:
  BookData Load(const std::string& path) override;
  void Save(const BookData& book, const std::string& path) override;

  void Put(const std::string& path, BookData book) { files_[path] = std::move(book); }
  bool Has(const std::string& path) const { return files_.count(path) != 0; }
  const BookData& Get(const std::string& path) const;
  const std::map<std::string, BookData>& files() const { return files_; }

 private:
  std::map<std::string, BookData> files_;
};

}  // namespace tallyweave::embedded
