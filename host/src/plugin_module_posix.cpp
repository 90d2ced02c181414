// Loading a plug-in shared object natively.
//
// The system loader trusts what it maps: a damaged module (a program header,
// the dynamic section, a relocation or symbol table bent by one byte) can
// crash it or stop it at an assertion, inside this process. So the module is
// first loaded in a child process, which also reads its resources and sends
// them back: a child that dies by a signal is a damaged module, reported
// like any module that cannot be loaded, and the host never maps what
// crashed the loader. Only a module the child loaded is then loaded here
// (for a run); `Inspect` stops after the child.
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "qzhost/pipl.h"
#include "qzhost/plugin_module.h"

namespace qzhost {

namespace {
using ResourceDataProc = const unsigned char* (*)(const char* type, int32_t id, uint32_t* size);

constexpr size_t kMaxModuleBytes = size_t(1) << 30;
constexpr int32_t kPiplId = 16000;
// A loader that has not finished by then is stuck on a damaged file.
constexpr unsigned kProbeSeconds = 30;

// What the child reports: a status byte, then for a loaded module its
// resources, each as type (4 bytes), id, size (4 bytes each, host order)
// and the bytes; for a refused one the loader's text.
enum ProbeStatus : uint8_t { kProbeLoaded = 0, kProbeRefused = 1, kProbeNoEntry = 2 };
constexpr size_t kMaxProbeBytes = size_t(64) << 20;

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void SendResource(int fd, ResourceDataProc proc, const char* type, int32_t id) {
  uint32_t size = 0;
  const unsigned char* bytes = proc ? proc(type, id, &size) : nullptr;
  if (!bytes || size > kMaxProbeBytes) return;
  const uint32_t header[3] = {uint32_t(type[0]) | uint32_t(type[1]) << 8 | uint32_t(type[2]) << 16 |
                                  uint32_t(type[3]) << 24,
                              uint32_t(id), size};
  WriteAll(fd, header, sizeof header);
  WriteAll(fd, bytes, size);
}

// The module's finalisers, as the loader calls them when the host exits
// (dlclose does not unload a C++ module with unique symbols): through
// tables of its dynamic section, which a damaged byte can bend as well, so
// that the child meets that crash rather than the host at its end.
void RunFinalisers(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld) return;
  using Fini = void (*)();
  ElfW(Addr) array = 0, single = 0;
  size_t count = 0;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_FINI_ARRAY) array = map->l_addr + d->d_un.d_ptr;
    if (d->d_tag == DT_FINI_ARRAYSZ) count = d->d_un.d_val / sizeof(Fini);
    if (d->d_tag == DT_FINI) single = map->l_addr + d->d_un.d_ptr;
  }
  // In the loader's order: the array from its end, then DT_FINI.
  if (array)
    for (size_t i = count; i-- > 0;) reinterpret_cast<Fini*>(array)[i]();
  if (single) reinterpret_cast<Fini>(single)();
}

// In the child: load, find the entry point, send the property list and the
// terminology it names, unload. Never returns.
[[noreturn]] void ProbeChild(const std::string& path, int fd) {
  // A crash here ends the child by its signal, which the parent reports;
  // no handler of the parent's (a crash reporter, a sanitizer's) runs.
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}) signal(sig, SIG_DFL);
  alarm(kProbeSeconds);
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    const uint8_t status = kProbeRefused;
    WriteAll(fd, &status, 1);
    if (why) WriteAll(fd, why, std::strlen(why));
    _exit(0);
  }
  const uint8_t status = dlsym(handle, "PluginMain") ? kProbeLoaded : kProbeNoEntry;
  WriteAll(fd, &status, 1);
  if (status == kProbeLoaded) {
    auto proc = reinterpret_cast<ResourceDataProc>(dlsym(handle, "PluginResourceData"));
    SendResource(fd, proc, "PIPL", kPiplId);
    uint32_t size = 0;
    const unsigned char* pipl = proc ? proc("PIPL", kPiplId, &size) : nullptr;
    PiplInfo info;
    std::string error;
    if (pipl && ParsePipl(pipl, size, info, error) && info.terminology)
      SendResource(fd, proc, "AETE", info.terminology->resourceId);
  }
  RunFinalisers(handle);
  _exit(0);
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGABRT:
      return "SIGABRT, an assertion of the loader";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGALRM:
      return "no answer within " + std::to_string(kProbeSeconds) + " s";
    default:
      return "signal " + std::to_string(sig);
  }
}

struct Probe {
  LoadError error = LoadError::None;
  std::string message;
  std::vector<CachedResource> resources;
};

Probe ProbeInChild(const std::string& path) {
  Probe probe;
  int fds[2];
  if (pipe(fds) != 0) {
    probe.error = LoadError::CannotOpen;
    probe.message = std::string("cannot start the loader's check: ") + std::strerror(errno);
    return probe;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ProbeChild(path, fds[1]);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    probe.error = LoadError::CannotOpen;
    probe.message = std::string("cannot start the loader's check: ") + std::strerror(errno);
    return probe;
  }
  std::vector<uint8_t> reply;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (reply.size() < kMaxProbeBytes) reply.insert(reply.end(), buf, buf + n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) || reply.empty()) {
    probe.error = LoadError::CannotOpen;
    probe.message = "the file is damaged: the system loader failed on it (" +
                    (WIFSIGNALED(status) ? SignalName(WTERMSIG(status))
                                         : "exit status " + std::to_string(WEXITSTATUS(status))) +
                    ")";
    return probe;
  }
  if (reply[0] == kProbeRefused) {
    probe.error = LoadError::CannotOpen;
    std::string text(reply.begin() + 1, reply.end());
    if (text.empty()) text = "unknown error";
    // The loader's text starts with the file's name, which the caller gives.
    if (text.rfind(path + ": ", 0) == 0) text.erase(0, path.size() + 2);
    probe.message = text;
    return probe;
  }
  if (reply[0] == kProbeNoEntry) {
    probe.error = LoadError::NoEntryPoint;
    probe.message = "it exports no PluginMain";
    return probe;
  }
  for (size_t at = 1; reply.size() - at >= 12;) {
    uint32_t header[3];
    std::memcpy(header, reply.data() + at, sizeof header);
    at += 12;
    if (header[2] > reply.size() - at) break;
    CachedResource r;
    for (int i = 0; i < 4; ++i) r.type += char((header[0] >> (8 * i)) & 0xFF);
    r.id = int32_t(header[1]);
    r.bytes.assign(reply.begin() + std::ptrdiff_t(at),
                   reply.begin() + std::ptrdiff_t(at) + header[2]);
    at += header[2];
    probe.resources.push_back(std::move(r));
  }
  return probe;
}

// Always a file: a name without a slash is the file in the current folder,
// never a library found through the search path.
std::string FileName(const std::string& given) {
  return given.find('/') == std::string::npos ? "./" + given : given;
}

// The file's headers checked, then the module loaded in a child.
Probe CheckAndProbe(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string problem;
  if (ReadModuleFile(path, bytes, problem)) problem = ModuleFileProblem(bytes, ModuleFormat::Elf);
  if (!problem.empty()) {
    Probe p;
    p.error = LoadError::CannotOpen;
    p.message = problem;
    return p;
  }
  return ProbeInChild(path);
}

bool SameType(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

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
  const std::string path = FileName(given);
  Probe probe = CheckAndProbe(path);
  if (probe.error != LoadError::None) {
    r.error = probe.error;
    r.message = probe.message;
    return r;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    r.error = LoadError::CannotOpen;
    const char* why = dlerror();
    std::string text = why ? why : "unknown error";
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
  r.module->resources_ = std::move(probe.resources);
  return r;
}

LoadResult PluginModule::Inspect(const std::string& given) {
  LoadResult r;
  Probe probe = CheckAndProbe(FileName(given));
  if (probe.error != LoadError::None) {
    r.error = probe.error;
    r.message = probe.message;
    return r;
  }
  r.module.reset(new PluginModule(nullptr, nullptr, given));
  r.module->resources_ = std::move(probe.resources);
  return r;
}

PluginModule::~PluginModule() {
  if (handle_) dlclose(handle_);
}

std::optional<std::vector<uint8_t>> PluginModule::Resource(std::string_view type,
                                                           int32_t id) const {
  for (const CachedResource& r : resources_)
    if (r.id == id && SameType(r.type, type)) return r.bytes;
  if (!handle_) return std::nullopt;
  auto proc = reinterpret_cast<ResourceDataProc>(dlsym(handle_, "PluginResourceData"));
  if (!proc) return std::nullopt;
  uint32_t size = 0;
  const std::string t(type);
  const unsigned char* bytes = proc(t.c_str(), id, &size);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace qzhost
