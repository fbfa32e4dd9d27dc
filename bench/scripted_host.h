#pragma once

// A fresh embedded host whose prompts are answered from a script: what the
// workbook of each benchmark run is built on, so that no run sees another's
// workbooks or prompts.

#include <memory>

#include "host/embedded/embedded_host.h"
#include "host/embedded/scripted_ui.h"

namespace tallyweave::bench {

struct ScriptedHost {
  std::shared_ptr<embedded::ScriptedUi> ui = std::make_shared<embedded::ScriptedUi>();
  std::unique_ptr<embedded::EmbeddedHost> host;

  ScriptedHost() {
    embedded::EmbeddedOptions options;
    options.ui = ui;
    host = std::make_unique<embedded::EmbeddedHost>(options);
  }
};

}  // namespace tallyweave::bench
