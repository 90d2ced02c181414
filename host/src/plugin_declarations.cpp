#include "qzhost/plugin_declarations.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "qzhost/descriptor.h"

namespace qzhost {

namespace {

constexpr int32_t kPiplId = 16000;
constexpr uint32_t kFilterKind = 0x3842464D;  // '8BFM'

// The property list and the terminology it names, from a module loaded
// either way.
bool ReadDeclarations(const std::string& path, qzhost::LoadResult loaded, LoadedPlugin& out,
                      std::string& message) {
  if (!loaded) {
    message = "cannot load plug-in '" + path + "': " + loaded.message;
    return false;
  }
  out.module = std::move(loaded.module);

  const std::optional<std::vector<uint8_t>> pipl = out.module->Resource("PIPL", kPiplId);
  if (!pipl) {
    message = "plug-in '" + path + "' has no property list (resource PIPL " +
              std::to_string(kPiplId) + ")";
    return false;
  }
  std::string error;
  if (!ParsePipl(pipl->data(), pipl->size(), out.pipl, error)) {
    message = "plug-in '" + path + "': damaged property list: " + error;
    return false;
  }
  if (out.pipl.kind && *out.pipl.kind != kFilterKind) {
    message =
        "plug-in '" + path + "' is not a filter (its kind is '" + FourCCText(*out.pipl.kind) + "')";
    return false;
  }
  // The terminology is optional: a plug-in without it simply has no named
  // scripting parameters.
  if (!out.pipl.terminology) return true;
  const int32_t aeteId = out.pipl.terminology->resourceId;
  const std::optional<std::vector<uint8_t>> aete = out.module->Resource("AETE", aeteId);
  if (!aete) {
    message = "plug-in '" + path + "' names terminology resource " + std::to_string(aeteId) +
              " but has no AETE resource of that number";
    return false;
  }
  AeteInfo info;
  if (!ParseAete(aete->data(), aete->size(), info, error)) {
    message = "plug-in '" + path + "': damaged terminology: " + error;
    return false;
  }
  out.aete = std::move(info);
  return true;
}

}  // namespace

bool LoadPlugin(const std::string& path, LoadedPlugin& out, std::string& message) {
  return ReadDeclarations(path, qzhost::PluginModule::Load(path), out, message);
}

bool InspectPlugin(const std::string& path, LoadedPlugin& out, std::string& message) {
  return ReadDeclarations(path, qzhost::PluginModule::Inspect(path), out, message);
}

}  // namespace qzhost
