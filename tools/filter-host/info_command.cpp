// filter-host info: what the plug-in declares, read from its resources
// without calling its entry point.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "exit_codes.h"
#include "info_text.h"
#include "plugin_path.h"
#include "qzhost/plugin_declarations.h"

int InfoCommand(const std::string& named) {
  qzhost::LoadedPlugin plugin;
  std::string message, pluginPath = named, how;
  if ((pluginPath.empty() && !LocatePlugin(pluginPath, how, message)) ||
      !qzhost::InspectPlugin(pluginPath, plugin, message)) {
    std::fprintf(stderr, "filter-host: %s\n", message.c_str());
    return kExitPluginNotLoadable;
  }
  // The last line names the program that read the declarations, with the
  // same version as --version.
  const std::string text = FormatPluginInfo(pluginPath, plugin.pipl, plugin.aete) +
                           "filter-host version: " QZ_VERSION "\n";
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitSuccess;
  std::fprintf(stderr, "filter-host: cannot write to standard output: %s\n",
               errno ? std::strerror(errno) : "the stream refused the bytes");
  return kExitImageError;
}
