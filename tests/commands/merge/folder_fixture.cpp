/*
 * Builds a bench whose embedded host loads its workbooks from an in-memory FolderStore, so that
 * opening a path marked as damaged ends in a file error.
 */
#include "tests/commands/merge/folder_fixture.h"

#include "tests/commands/merge/merge_fixture.h"

namespace tallyweave::testing {

embedded::BookData FolderStore::Load(const std::string& path) {
  if (damaged.count(path) != 0) {
    throw host::HostError(host::ErrorKind::kFile, "“" + path + "”已损坏");
  }
  return MemoryStore::Load(path);
}

FolderBench::FolderBench(std::string version)
    : host_(embedded::EmbeddedOptions{store_, ui_, std::move(version)}),
      app_(host_.application()) {}

void FolderBench::Put(const std::string& path, const std::vector<SheetSetup>& sheets) {
  store_->Put(path, BookOf(sheets));
}

void FolderBench::PutDamaged(const std::string& path) {
  // A valid one-sheet book goes in first, so that the path exists in the store and only loading it
  // fails.
  store_->Put(path, BookOf({{"Sheet1"}}));
  store_->damaged.insert(path);
}

host::WorkbookPtr FolderBench::OpenFile(const std::string& path) {
  return app_->Workbooks()->Open(path);
}

host::WorkbookPtr FolderBench::OpenWorkbook(const std::string& name) {
  const auto workbooks = app_->Workbooks();
  for (int i = 1; i <= workbooks->Count(); ++i) {
    auto workbook = workbooks->Item(i);
    if (workbook->Name() == name) return workbook;
  }
  return nullptr;
}

FolderBench& FolderBench::AnswerHeaderCount(double header_count) {
  // The offered value is 1 here, as on the first prompt; a prompt repeated after a negative number
  // has another text.
  ui_->ExpectInputBox(kHeaderPrompt, kHeaderTitle, host::Value(1), 1,
                      embedded::Answer::Number(header_count));
  return *this;
}

}  // namespace tallyweave::testing
