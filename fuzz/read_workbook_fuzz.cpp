// libFuzzer target over the .xlsx reader: any bytes either read as a workbook
// or fail with a HostError of kind kFile; nothing else may happen (crashes,
// hangs, leaks, undefined behaviour, memory beyond the fuzzer's limit). The
// input is a package or a list of parts (fuzz/fuzz_input.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "host/host_error.h"
#include "store/xlsx_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string package =
      tallyweave::fuzz::PackageOfInput({reinterpret_cast<const char*>(data), size});
  try {
    // The command line's limits: its store is an XlsxStore with the defaults.
    tallyweave::store::ReadWorkbook(package, "fuzz.xlsx", tallyweave::store::StoreLimits{});
  } catch (const tallyweave::host::HostError& error) {
    if (error.kind() != tallyweave::host::ErrorKind::kFile) __builtin_trap();
  }
  return 0;
}
