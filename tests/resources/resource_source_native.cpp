// Natively the module has no resource section: ask its PluginResourceData
// export, found with dlsym as the host library finds it.
#include <dlfcn.h>

#include "plugin/resources/resource_data.h"
#include "resource_source.h"

namespace {

PluginResourceDataProc ResourceDataProc(std::string* why) {
  static void* module = dlopen(QZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    *why = dlerror();
    return nullptr;
  }
  auto proc = reinterpret_cast<PluginResourceDataProc>(dlsym(module, kPluginResourceDataName));
  if (!proc) *why = "no PluginResourceData export";
  return proc;
}

}  // namespace

std::optional<std::vector<uint8_t>> LoadPluginResource(const char* type, std::string* why) {
  PluginResourceDataProc proc = ResourceDataProc(why);
  if (!proc) return std::nullopt;
  uint32_t size = 0;
  const unsigned char* bytes = proc(type, 16000, &size);
  if (!bytes) {
    *why = "not found";
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes, bytes + size);
}
