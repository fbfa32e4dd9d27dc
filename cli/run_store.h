#pragma once

// The store of one command-line run. It holds back every file the command
// writes until the command has ended well, so that a run that fails writes
// nothing, and it refuses to write over a file the run read, so that the
// sources of a command are never changed behind the user's back.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/store.h"

namespace tallyweave::cli {

// The path of the file itself on this machine's disk: absolute, without dots,
// through symbolic links, so that two paths to one file compare equal. A path
// to nothing yet is resolved as far as it goes. Unlike the host's own
// comparison it minds case, as the disk does.
std::string ResolvedPath(const std::string& path);
// Whether two paths name one file: the same resolved path, or another name
// of it by a hard link.
bool SameFile(const std::string& a, const std::string& b);

class RunStore : public embedded::Store {
 public:
  explicit RunStore(std::shared_ptr<embedded::Store> files) : files_(std::move(files)) {}

  // Called once, with the file's path, when the run first opens an .xls
  // workbook: the store reads only the values of such files.
  void OnValuesOnly(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  // A file the run is about to write reads back as written.
  embedded::BookData Load(const std::string& path) override;
  // Reading ahead goes to the files; a file the run is about to write is
  // taken as written, whatever was read ahead of it.
  bool ReadsAhead() const override { return files_->ReadsAhead(); }
  std::unique_ptr<embedded::PreparedLoad> Prepare(const std::string& path) const override {
    return files_->Prepare(path);
  }
  embedded::BookData LoadPrepared(const std::string& path,
                                  embedded::PreparedLoad& prepared) override;
  // A file read by this run, and not written by it before, is refused with
  // kFile unless the user allowed it (Allow).
  void Save(const embedded::BookData& book, const std::string& path) override;

  bool DropsMacros(const embedded::BookData& book, const std::string& path) const override {
    return files_->DropsMacros(book, path);
  }

  // Lets the host write over this file when it asks to: a workbook saved in place.
  void Allow(const std::string& path) { allowed_.insert(ResolvedPath(path)); }
  // A save the command line itself decides on, whatever the file is.
  void Write(const embedded::BookData& book, const std::string& path);
  // The same without a copy of the book, which must stay as it is until
  // Flush writes it from where it is: a workbook that stays open to the end.
  void WriteAsItStands(const embedded::BookData& book, const std::string& path);

  // Whether the run has written this file: a workbook the command created.
  bool Created(const std::string& path) const;

  std::optional<std::string> WhyNotWritable(const std::string& path) const override {
    return files_->WhyNotWritable(path);
  }

  // Writes what is held back to the files, in the order it was saved. A file
  // saved twice is written once, as last saved. A file that is there already
  // keeps what makes it that file: a symbolic link is written through to its
  // target, and a file with other hard links or another owner is written
  // into rather than replaced. Returns the paths written; on a failure,
  // those written before it stay in `written`.
  void Flush(std::vector<std::string>& written);

 private:
  // Load's rules around the files' own load.
  embedded::BookData LoadFrom(const std::string& path,
                              const std::function<embedded::BookData()>& load);

  std::shared_ptr<embedded::Store> files_;
  void Hold(std::shared_ptr<const embedded::BookData> book, const std::string& path);

  // Path as given, book; a book written as it stands is not owned here.
  std::vector<std::pair<std::string, std::shared_ptr<const embedded::BookData>>> pending_;
  std::set<std::string> read_;
  std::set<std::string> allowed_;
  std::function<void(const std::string&)> notice_;
  bool noticed_ = false;
};

}  // namespace tallyweave::cli
