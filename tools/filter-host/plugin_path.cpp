#include "plugin_path.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "file_util.h"
#include "system_info.h"

namespace {

// The folder part of a file name, with its separator; empty for none.
std::string FolderOf(const std::string& file) {
#if defined(_WIN32)
  const size_t end = file.find_last_of("/\\");
#else
  const size_t end = file.find_last_of('/');
#endif
  return end == std::string::npos ? "" : file.substr(0, end + 1);
}

bool Exists(const std::string& path) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

const char* PluginFileName() {
#if defined(_WIN32)
  return "$qzlinesPR.8bf";
#else
  return "qzlinesPR.so";
#endif
}

bool LocatePlugin(std::string& path, std::string& how, std::string& error) {
  if (std::string named = EnvironmentValue("QZLINES_PLUGIN"); !named.empty()) {
    // Named: used as it is, so that a wrong name is reported, not passed over.
    path = named;
    how = "QZLINES_PLUGIN";
    return true;
  }
  const std::string folder = FolderOf(ProgramFile());
  if (folder.empty()) {
    error = "no PLUGIN given, QZLINES_PLUGIN is not set, and the program's own folder is unknown";
    return false;
  }
  const std::vector<std::pair<std::string, const char*>> places = {
      {folder + PluginFileName(), "beside the program"},
      {folder + "../lib/qzlines/" + PluginFileName(), "installed with the program"}};
  std::string tried;
  for (const auto& [candidate, where] : places) {
    if (Exists(candidate)) {
      path = candidate;
      how = where;
      return true;
    }
    tried += (tried.empty() ? "" : ", ") + ("'" + candidate + "'");
  }
  error =
      "no PLUGIN given, QZLINES_PLUGIN is not set, and no plug-in is installed with the "
      "program (looked for " +
      tried + ")";
  return false;
}
