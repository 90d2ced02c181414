// Loading a plug-in DLL on Windows.
#include <windows.h>

#include <string>

#include "qzhost/plugin_module.h"

namespace qzhost {

namespace {

std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s + " (error " + std::to_string(code) + ")";
}

}  // namespace

LoadResult PluginModule::Load(const std::string& path) {
  LoadResult r;
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (!module) {
    r.error = LoadError::CannotOpen;
    r.message = "cannot load " + path + ": " + SystemMessage(GetLastError());
    return r;
  }
  auto entry = reinterpret_cast<PluginEntryProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "PluginMain")));
  if (!entry) {
    FreeLibrary(module);
    r.error = LoadError::NoEntryPoint;
    r.message = path + " exports no PluginMain";
    return r;
  }
  r.module.reset(new PluginModule(module, entry, path));
  return r;
}

PluginModule::~PluginModule() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

std::optional<std::vector<uint8_t>> PluginModule::Resource(std::string_view type,
                                                           int32_t id) const {
  HMODULE module = static_cast<HMODULE>(handle_);
  const std::wstring t = Wide(type);
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), t.c_str());
  if (!info) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, info);
  const DWORD size = SizeofResource(module, info);
  const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace qzhost
