// Loads the plug-in, runs it once and unloads it, again and again in one
// process, as an editor that unloads filters between runs does, and reports
// the committed memory that the cycles leave behind: after `--warm-up`
// cycles (whatever the process sets up once), the growth over `--cycles`
// more, in all and per cycle. With --keep-loaded the module is loaded once
// and only the runs repeat: the reference the unloading cycles are set
// against. With --load-only nothing runs: what loading and unloading alone
// leave.
//
// usage: load-cycles PLUGIN [--cycles N] [--warm-up N] [--size WIDTHxHEIGHT]
//                           [--keep-loaded | --load-only]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "committed_memory.h"
#include "qzhost/descriptor.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"

namespace {

struct Arguments {
  std::string plugin;
  long cycles = 300;
  long warmUp = 10;
  int32_t width = 64, height = 64;
  bool keepLoaded = false;
  bool loadOnly = false;
};

bool Parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--cycles" && hasValue) {
      a.cycles = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--warm-up" && hasValue) {
      a.warmUp = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &a.width, &a.height) != 2) return false;
    } else if (arg == "--keep-loaded") {
      a.keepLoaded = true;
    } else if (arg == "--load-only") {
      a.loadOnly = true;
    } else if (a.plugin.empty() && arg.rfind("--", 0) != 0) {
      a.plugin = arg;
    } else {
      return false;
    }
  }
  return !a.plugin.empty() && !(a.keepLoaded && a.loadOnly) && a.cycles > 0 && a.warmUp >= 0 &&
         a.width > 0 && a.height > 0 && a.width <= 30000 && a.height <= 30000;
}

// One scripted run (no dialog) of the default settings over a patterned RGB
// image; false when it does not succeed.
bool RunOnce(const qzhost::PluginModule& module, const Arguments& a) {
  qzhost::HostOptions o;
  o.document = qzhost::Document::Flat(plugInModeRGBColor, a.width, a.height);
  for (size_t i = 0; i < o.document.image.pixels.size(); ++i)
    o.document.image.pixels[i] = uint8_t(i * 37 % 251);
  o.document.foreColor = {20, 40, 200, 0};
  o.showHostWindow = false;
  o.keepOriginal = false;
  o.scripting.descriptor = qzhost::Descriptor().Integer(FourCC("Lins"), 500);
  qzhost::HostSession session(module, o);
  return session.Run().result == noErr;
}

// A cycle: load (unless kept), run, unload (unless kept).
bool Cycle(std::unique_ptr<qzhost::PluginModule>& kept, const Arguments& a) {
  if (kept) return RunOnce(*kept, a);
  qzhost::LoadResult loaded = qzhost::PluginModule::Load(a.plugin);
  if (!loaded) {
    std::fprintf(stderr, "cannot load %s: %s\n", a.plugin.c_str(), loaded.message.c_str());
    return false;
  }
  return a.loadOnly || RunOnce(*loaded.module, a);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a;
  if (!Parse(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: load-cycles PLUGIN [--cycles N] [--warm-up N] [--size WIDTHxHEIGHT] "
                 "[--keep-loaded | --load-only]\n");
    return 2;
  }
  std::unique_ptr<qzhost::PluginModule> kept;
  if (a.keepLoaded) {
    qzhost::LoadResult loaded = qzhost::PluginModule::Load(a.plugin);
    if (!loaded) {
      std::fprintf(stderr, "cannot load %s: %s\n", a.plugin.c_str(), loaded.message.c_str());
      return 5;
    }
    kept = std::move(loaded.module);
  }
  for (long i = 0; i < a.warmUp; ++i)
    if (!Cycle(kept, a)) return 1;
  const int64_t before = CommittedBytes();
  for (long i = 0; i < a.cycles; ++i)
    if (!Cycle(kept, a)) return 1;
  const int64_t grown = CommittedBytes() - before;
  std::printf("%s %s, %ld cycles of %dx%d: committed %+.1f KB, %+.0f bytes per cycle\n",
              sizeof(void*) == 8 ? "64-bit" : "32-bit",
              a.keepLoaded ? "loaded once"
              : a.loadOnly ? "loaded and unloaded, not run"
                           : "loaded and unloaded",
              a.cycles, a.width, a.height, double(grown) / 1024.0,
              double(grown) / double(a.cycles));
  return 0;
}
