#pragma once

// The extension of the workbook files the folder-wide commands make: ".xls"
// on hosts up to version 11, ".xlsx" on later ones.

#include <string>

#include "host/host.h"

namespace tallyweave::commands::shared {

// A step of a skip-on-error command: a version text that is not a number
// fails the test, which then counts as holding, so the extension is ".xls".
std::string WorkbookExtension(host::Application& app);

}  // namespace tallyweave::commands::shared
