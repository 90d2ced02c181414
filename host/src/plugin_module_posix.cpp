// Loading a plug-in shared object natively.
#include <dlfcn.h>

#include <string>

#include "qzhost/plugin_module.h"

namespace qzhost {

namespace {
using ResourceDataProc = const unsigned char* (*)(const char* type, int32_t id, uint32_t* size);
}

LoadResult PluginModule::Load(const std::string& path) {
  LoadResult r;
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    r.error = LoadError::CannotOpen;
    const char* why = dlerror();
    r.message = "cannot load " + path + ": " + (why ? why : "unknown error");
    return r;
  }
  auto entry = reinterpret_cast<PluginEntryProc>(dlsym(handle, "PluginMain"));
  if (!entry) {
    dlclose(handle);
    r.error = LoadError::NoEntryPoint;
    r.message = path + " exports no PluginMain";
    return r;
  }
  r.module.reset(new PluginModule(handle, entry, path));
  return r;
}

PluginModule::~PluginModule() {
  if (handle_) dlclose(handle_);
}

std::optional<std::vector<uint8_t>> PluginModule::Resource(std::string_view type,
                                                           int32_t id) const {
  auto proc = reinterpret_cast<ResourceDataProc>(dlsym(handle_, "PluginResourceData"));
  if (!proc) return std::nullopt;
  uint32_t size = 0;
  const std::string t(type);
  const unsigned char* bytes = proc(t.c_str(), id, &size);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace qzhost
