// Loading a filter plug-in module the way an image editor does.
//
// Windows: LoadLibraryW, then GetProcAddress("PluginMain"); resources are read
// with FindResourceW/LoadResource from the loaded module.
// Natively (Linux): dlopen, then dlsym("PluginMain"); resources come from the
// module's optional export
//   extern "C" const unsigned char* PluginResourceData(const char* type,
//                                                      int32_t id, uint32_t* size);
// A module without that export simply has no resources. The module is loaded
// in a child process first (which reads the property list and terminology
// through that export), so that a damaged module that crashes the system
// loader is an error result, not a crash of the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/host_api.h"

namespace qzhost {

enum class LoadError {
  None,
  CannotOpen,    // the file is missing, damaged or is not a loadable module
  NoEntryPoint,  // loaded, but exports no "PluginMain"
};

class PluginModule;

// A resource read ahead (natively, by the child that checked the module).
struct CachedResource {
  std::string type;
  int32_t id = 0;
  std::vector<uint8_t> bytes;
};

// The outcome of PluginModule::Load: either a module or an error with the
// system's explanation.
struct LoadResult {
  std::unique_ptr<PluginModule> module;
  LoadError error = LoadError::None;
  std::string message;  // the reason, without the file's name; empty on success

  explicit operator bool() const { return module != nullptr; }
};

// A loaded plug-in module. Unloaded when destroyed; nothing of the module
// (entry point, resource bytes) may be used after that.
class PluginModule {
 public:
  // `path` is UTF-8; on Windows it is a Windows path (under Wine, "Z:\..."
  // reaches the Linux file system). It is always a file's name: a name
  // without a folder means the file in the current folder, never a library
  // of the system's search path. The file's headers are checked before the
  // system loader maps it, so that a truncated or damaged module is an error
  // result and none of its code runs; natively it is then loaded in a child
  // process first, so that a module that crashes the loader is an error
  // result too (the child forks this process: call it before starting
  // threads that may hold the loader's lock).
  static LoadResult Load(const std::string& path);

  // The module's resources only, for reading what it declares: Entry() is
  // null. On Windows the DLL is mapped as data and an image resource
  // (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE): none of its
  // code runs, not even DllMain, and its export table is read from the file.
  // Natively a shared object has no resource section: the child process
  // that checks the module runs its initialisers, PluginResourceData and
  // its finalisers (this process runs none of its code).
  static LoadResult Inspect(const std::string& path);

  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  PluginEntryProc Entry() const { return entry_; }
  const std::string& Path() const { return path_; }

  // The bytes of resource `type` ("PiPL", "aete"...) number `id`, or nothing
  // when the module has no such resource.
  std::optional<std::vector<uint8_t>> Resource(std::string_view type, int32_t id) const;

 private:
  PluginModule(void* handle, PluginEntryProc entry, std::string path)
      : handle_(handle), entry_(entry), path_(std::move(path)) {}

  void* handle_;
  PluginEntryProc entry_;
  std::string path_;
  std::vector<CachedResource> resources_;
};

}  // namespace qzhost
