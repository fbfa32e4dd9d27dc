#pragma once

// The add-in's ribbon tab "duzi", as the custom UI document the host asks for
// on versions 12 and later.

#include <string>

namespace tallyweave::addin {

// The whole document: one line, no XML declaration. Its onAction values are
// the callback names of the command table. It is put together afresh on every
// call; nothing in it depends on the host or the ribbon id asked for.
std::string RibbonXml();

}  // namespace tallyweave::addin
