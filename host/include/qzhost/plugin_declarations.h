// A loaded plug-in module together with what its resources declare.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qzhost/aete.h"
#include "qzhost/pipl.h"
#include "qzhost/plugin_module.h"

namespace qzhost {

struct LoadedPlugin {
  std::unique_ptr<qzhost::PluginModule> module;
  PiplInfo pipl;
  std::optional<AeteInfo> aete;  // none when the plug-in declares no terminology
};

// Loads the module and reads its property list (resource "PIPL" 16000) and
// the terminology the list points to, without calling the entry point.
// Returns false with a message that names the file and the reason (a
// front end reports it as a plug-in it cannot load).
bool LoadPlugin(const std::string& path, LoadedPlugin& out, std::string& message);

// The same declarations from PluginModule::Inspect: the module is not
// loaded for running (out.module's Entry() is null).
bool InspectPlugin(const std::string& path, LoadedPlugin& out, std::string& message);

}  // namespace qzhost
