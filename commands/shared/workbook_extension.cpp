/*
 * Maps the host's version text to one of two workbook extensions.
 */
#include "commands/shared/workbook_extension.h"

#include <optional>

#include "host/skip_on_error.h"
#include "host/value.h"

namespace tallyweave::commands::shared {

std::string WorkbookExtension(host::Application& app) {
  const bool old_host = skip::Test([&] {
    // Compared as a number: as text, "9.0" would sort after "11" and pass for newer.
    const std::optional<double> version = host::NumberFromText(app.Version());
    if (!version) throw host::HostError(host::ErrorKind::kTypeMismatch, "版本号不是数字");
    return *version <= 11;
  });
  return old_host ? ".xls" : ".xlsx";
}

}  // namespace tallyweave::commands::shared
