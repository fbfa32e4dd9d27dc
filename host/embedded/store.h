#pragma once

// Where the embedded host's workbooks come from and go to. The .xlsx store
// reads and writes real files; MemoryStore keeps them in memory for tests.

#include <map>
#include <optional>
#include <string>

#include "host/embedded/model.h"

namespace tallyweave::embedded {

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
