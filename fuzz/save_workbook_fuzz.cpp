// libFuzzer target over the save path: a workbook read from any bytes is
// saved to memory, and what is saved must be a package of safe part names
// and sheet names the host takes, that reads again. Reading may fail only with a HostError of kind
// kFile; saving and reading the saved package may not fail at all. The input is a package or a list
// of parts (fuzz/fuzz_input.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "host/host_error.h"
#include "host/sheet_names.h"
#include "host/utf8.h"
#include "store/internal.h"
#include "store/xlsx_store.h"

namespace {

using tallyweave::embedded::BookData;
using tallyweave::host::HostError;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "save path fault: %s\n", what.c_str());
  __builtin_trap();
}

// A part name that no unzip tool may place outside its folder: relative,
// forward slashes, no "." or ".." segment. An empty segment inside ("a//b")
// is only untidy: unzip tools read it as one slash.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return false;
  }
  while (true) {
    std::size_t slash = name.find('/');
    std::string_view segment = name.substr(0, slash);
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace store = tallyweave::store;
  std::string package =
      tallyweave::fuzz::PackageOfInput({reinterpret_cast<const char*>(data), size});
  std::optional<BookData> book;
  try {
    // The command line's limits: its store is an XlsxStore with the defaults.
    book = store::ReadWorkbook(package, "fuzz.xlsx", store::StoreLimits{});
  } catch (const HostError& error) {
    if (error.kind() != tallyweave::host::ErrorKind::kFile) __builtin_trap();
    return 0;
  }
  for (std::size_t i = 0; i < book->sheets.size(); ++i) {
    const std::string& name = book->sheets[i].name;
    if (auto fault = tallyweave::host::SheetNameFault(name)) Fault("sheet name " + name);
    for (std::size_t j = 0; j < i; ++j) {
      if (tallyweave::host::SameSheetName(name, book->sheets[j].name)) Fault("two sheets " + name);
    }
  }
  try {
    auto parts = store::detail::WriteParts(*book, store::detail::HasMacros(*book));
    std::set<std::string> names;
    for (const auto& [name, content] : parts) {
      if (!SafeName(name)) Fault("unsafe part name " + name);
      if (!names.insert(tallyweave::host::AsciiLower(name)).second) {
        Fault("part written twice " + name);
      }
    }
    std::string saved = store::detail::PackageBytes(parts, "fuzz.xlsx");
    store::ReadWorkbook(saved, "saved.xlsx", store::StoreLimits{});
  } catch (const HostError& error) {
    Fault(std::string("saved workbook: ") + error.what());
  }
  return 0;
}
