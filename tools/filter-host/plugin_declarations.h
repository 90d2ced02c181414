// A loaded plug-in module together with what its resources declare.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aete.h"
#include "pipl.h"
#include "qzhost/plugin_module.h"

struct LoadedPlugin {
  std::unique_ptr<qzhost::PluginModule> module;
  PiplInfo pipl;
  std::optional<AeteInfo> aete;  // none when the plug-in declares no terminology
};

// Loads the module and reads its property list (resource "PIPL" 16000) and
// the terminology the list points to. Returns false with a message that
// names the file and the reason; the caller exits with "plug-in not
// loadable".
bool LoadPlugin(const std::string& path, LoadedPlugin& out, std::string& message);
