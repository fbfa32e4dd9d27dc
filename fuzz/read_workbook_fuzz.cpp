// libFuzzer target over the .xlsx reader: any bytes either read as a workbook
// or fail with a HostError of kind kFile; nothing else may happen (crashes,
// hangs, leaks, undefined behaviour).
//
// An input that begins with "PK" is a package as it is. Any other input is a
// list of parts, each "name\0content", separated by "\0\0", which the target
// zips before reading: mutations of a zipped part rarely survive its CRC, so
// this is how the fuzzer reaches the XML of the parts.

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_error.h"
#include "store/xlsx_store.h"

namespace {

std::string ZipParts(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> parts;
  while (!input.empty()) {
    std::size_t end = input.find(std::string_view("\0\0", 2));
    std::string_view record = input.substr(0, end);
    std::size_t split = record.find('\0');
    if (split != std::string_view::npos && split > 0) {
      parts.emplace_back(record.substr(0, split), record.substr(split + 1));
    }
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 2);
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    zip_source_free(source);
    return {};
  }
  zip_source_keep(source);
  for (const auto& [name, data] : parts) {
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), part, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(part);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  std::string bytes;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(source) == 0) {
    zip_source_seek(source, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(zip_source_tell(source)));
    zip_source_seek(source, 0, SEEK_SET);
    zip_source_read(source, bytes.data(), bytes.size());
    zip_source_close(source);
  }
  zip_source_free(source);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string zipped;
  if (input.substr(0, 2) != "PK") {
    zipped = ZipParts(input);
    input = zipped;
  }
  tallyweave::store::StoreLimits limits;
  limits.max_uncompressed_total = std::uint64_t{64} << 20;
  limits.max_ratio = 200;
  try {
    tallyweave::store::ReadWorkbook(input, "fuzz.xlsx", limits);
  } catch (const tallyweave::host::HostError& error) {
    if (error.kind() != tallyweave::host::ErrorKind::kFile) __builtin_trap();
  }
  return 0;
}
