// On Windows the resources are read back from the DLL's resource section
// with the calls a host uses to discover plug-ins.
#include <windows.h>

#include <cstring>

#include "plugin_file_win32.h"
#include "resource_source.h"
#include "tests/support/wine_paths.h"
#include "text/utf.h"

std::wstring WindowsPath(const std::string& built) {
  return qztext::Wide(qztest::WindowsPath(built));
}

std::wstring PluginPath() { return WindowsPath(QZ_PLUGIN_PATH); }

HMODULE PluginAsData() {
  static HMODULE module = LoadLibraryExW(PluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return module;
}

std::optional<std::vector<uint8_t>> ReadPluginFile() { return ReadWholeFile(PluginPath()); }

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buf, sizeof buf, &n, nullptr)) && n > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return bytes;
}

std::optional<std::vector<uint8_t>> LoadPluginResource(const char* type, std::string* why) {
  HMODULE module = PluginAsData();
  if (!module) {
    *why = "LoadLibraryExW failed, error " + std::to_string(GetLastError());
    return std::nullopt;
  }
  std::wstring wideType(type, type + strlen(type));
  HRSRC found = FindResourceExW(module, wideType.c_str(), MAKEINTRESOURCEW(16000),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) {
    *why = "FindResourceExW failed, error " + std::to_string(GetLastError());
    return std::nullopt;
  }
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
  if (!bytes) {
    *why = "LoadResource failed";
    return std::nullopt;
  }
  return std::vector<uint8_t>(bytes, bytes + size);
}
