// libFuzzer target over the .xls reader, through the store's Load as the
// command line calls it: any bytes either read as a workbook or fail with a
// HostError of kind kFile. The reader takes a path, so the input is written
// to an anonymous file in memory and read through its /proc name.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_error.h"
#include "store/xlsx_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fuzz.xls", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
  for (std::size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  try {
    // The command line's store, with its default limits.
    tallyweave::store::XlsxStore().Load(path);
  } catch (const tallyweave::host::HostError& error) {
    if (error.kind() != tallyweave::host::ErrorKind::kFile) __builtin_trap();
  }
  return 0;
}
