// Loading a plug-in shared object natively.
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module_format.h"
#include "plugin/host_api.h"
#include "qzhost/plugin_module.h"

namespace qzhost {

namespace {
using ResourceDataProc = const unsigned char* (*)(const char* type, int32_t id, uint32_t* size);

constexpr size_t kMaxModuleBytes = size_t(1) << 30;
}  // namespace

bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  uint8_t buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > kMaxModuleBytes) {
      std::fclose(f);
      error = "the file is larger than 1 GiB";
      return false;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read the file";
    return false;
  }
  return true;
}

LoadResult PluginModule::Load(const std::string& given) {
  LoadResult r;
  // Always a file: a name without a slash is the file in the current folder,
  // never a library found through the search path.
  const std::string path = given.find('/') == std::string::npos ? "./" + given : given;
  std::vector<uint8_t> bytes;
  std::string problem;
  if (ReadModuleFile(path, bytes, problem)) problem = ModuleFileProblem(bytes, ModuleFormat::Elf);
  if (!problem.empty()) {
    r.error = LoadError::CannotOpen;
    r.message = problem;
    return r;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    r.error = LoadError::CannotOpen;
    const char* why = dlerror();
    std::string text = why ? why : "unknown error";
    // The loader's text starts with the file's name, which the caller gives.
    if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
    r.message = text;
    return r;
  }
  auto entry = reinterpret_cast<PluginEntryProc>(dlsym(handle, "PluginMain"));
  if (!entry) {
    dlclose(handle);
    r.error = LoadError::NoEntryPoint;
    r.message = "it exports no PluginMain";
    return r;
  }
  r.module.reset(new PluginModule(handle, entry, given));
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
