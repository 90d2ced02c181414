// Loading a plug-in DLL on Windows.
#include <windows.h>

#include <cstdio>
#include <string>

#include "module_format.h"
#include "qzhost/plugin_module.h"
#include "text/utf.h"

namespace qzhost {

namespace {

using qztext::Wide;

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = text ? text : "";
  if (text) LocalFree(text);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
    s.pop_back();
  // Some texts have a place for the file's name ("%1 is not a valid Win32
  // application"), which the caller names itself.
  for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, "the file");
  return s + " (error " + std::to_string(code) + ")";
}

constexpr size_t kMaxModuleBytes = size_t(1) << 30;

// An absolute name: LoadLibrary searches the system's folders for a bare
// name and for some relative ones.
std::wstring FullPath(const std::wstring& path) {
  wchar_t buf[32768];
  const DWORD n = GetFullPathNameW(path.c_str(), 32768, buf, nullptr);
  return n == 0 || n >= 32768 ? path : std::wstring(buf, n);
}

}  // namespace

bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = SystemMessage(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || uint64_t(size.QuadPart) > kMaxModuleBytes) {
    CloseHandle(h);
    error = "the file is larger than 1 GiB";
    return false;
  }
  bytes.resize(size_t(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(h, bytes.data() + done, DWORD(bytes.size() - done), &n, nullptr) || n == 0) break;
    done += n;
  }
  CloseHandle(h);
  bytes.resize(done);
  return true;
}

namespace {

// The file's headers checked, then the file mapped by the system loader
// with `flags`; null with the reason in `r` (the file's bytes stay in
// `bytes`).
HMODULE CheckAndMap(const std::string& path, DWORD flags, std::vector<uint8_t>& bytes,
                    LoadResult& r, bool needExport) {
  std::string problem;
  if (ReadModuleFile(path, bytes, problem))
    problem = ModuleFileProblem(bytes, ModuleFormat::PortableExecutable);
  if (!problem.empty()) {
    r.error = LoadError::CannotOpen;
    r.message = problem;
    return nullptr;
  }
  if (needExport && !PeExportsName(bytes, "PluginMain")) {
    r.error = LoadError::NoEntryPoint;
    r.message = "it exports no PluginMain";
    return nullptr;
  }
  // No message boxes from the loader: the caller reports the failure.
  const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExW(FullPath(Wide(path)).c_str(), nullptr, flags);
  const DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (!module) {
    r.error = LoadError::CannotOpen;
    r.message = SystemMessage(code);
  }
  return module;
}

}  // namespace

LoadResult PluginModule::Load(const std::string& path) {
  LoadResult r;
  std::vector<uint8_t> bytes;
  HMODULE module = CheckAndMap(path, LOAD_WITH_ALTERED_SEARCH_PATH, bytes, r, false);
  if (!module) return r;
  auto entry = reinterpret_cast<PluginEntryProc>(
      reinterpret_cast<void*>(GetProcAddress(module, "PluginMain")));
  if (!entry) {
    FreeLibrary(module);
    r.error = LoadError::NoEntryPoint;
    r.message = "it exports no PluginMain";
    return r;
  }
  r.module.reset(new PluginModule(module, entry, path));
  return r;
}

LoadResult PluginModule::Inspect(const std::string& path) {
  LoadResult r;
  std::vector<uint8_t> bytes;
  // Mapped as data, the DLL's imports are not resolved and DllMain is not
  // called; its entry point is looked up in the file's export table.
  HMODULE module =
      CheckAndMap(path, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE, bytes, r, true);
  if (!module) return r;
  r.module.reset(new PluginModule(module, nullptr, path));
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
