#pragma once

// Real workbook files for the embedded host: .xlsx and .xlsm packages read
// into the workbook model and written back from it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/embedded/store.h"

namespace tallyweave::store {

// Caps that keep a hostile file from exhausting the machine.
struct StoreLimits {
  std::uint64_t max_uncompressed_total = std::uint64_t{8} << 30;  // bytes, all parts together
  std::uint64_t max_ratio = 1000;  // uncompressed : compressed size of one part
  // The memory reading a workbook may use: a floor every file gets, and so
  // much more for each byte of the file, up to a most. Real workbooks need
  // some 50 to 200 bytes of memory for each byte of their file.
  std::uint64_t memory_floor = std::uint64_t{1} << 30;
  std::uint64_t memory_per_byte = 400;
  std::uint64_t memory_most = sizeof(void*) < 8 ? std::uint64_t{3} << 29 : std::uint64_t{8} << 30;
};

class XlsxStore : public embedded::Store {
 public:
  explicit XlsxStore(StoreLimits limits = {});

  // Fails with a HostError (kNotFound, or kFile naming the file and the part)
  // for anything that is not a readable workbook. An .xls workbook (the
  // older binary format) is read for its sheets and values only: its formats,
  // formulas and sheet properties are lost, and the book has no kept parts.
  embedded::BookData Load(const std::string& path) override;
  // Writes atomically: a temporary file in the same folder, then a rename.
  // An .xlsx keeps no macros: a workbook read with them loses them there.
  void Save(const embedded::BookData& book, const std::string& path) override;
  bool DropsMacros(const embedded::BookData& book, const std::string& path) const override;
  std::optional<std::string> WhyNotWritable(const std::string& path) const override;
  // Packages (.xlsx, .xlsm) are read ahead; .xls workbooks are not.
  bool ReadsAhead() const override { return true; }
  std::unique_ptr<embedded::PreparedLoad> Prepare(const std::string& path) const override;
  embedded::BookData LoadPrepared(const std::string& path,
                                  embedded::PreparedLoad& prepared) override;

 private:
  StoreLimits limits_;
};

// The formats Save writes, by the path's extension in any case: .xlsx and .xlsm.
bool SavesFormatOf(const std::string& path);

// The reader on bytes in memory, for tests and the fuzz target. `name` is
// the file name errors mention.
embedded::BookData ReadWorkbook(std::string_view bytes, const std::string& name,
                                const StoreLimits& limits = {});

}  // namespace tallyweave::store
