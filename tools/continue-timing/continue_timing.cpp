// Times the plug-in's continue call, the final pass over the whole image,
// against a memcpy of the same bytes, inside one process: the plug-in is
// loaded by path through the host library, a scripted run (no dialog) is
// started, and only the continue call is timed; the best of `repeats` runs
// of each, printed with their ratio. Each repeat is a run of its own, as a
// host runs the filter once per command: a plug-in that makes its threads at
// the start step pays for them in that run, so the whole run (prepare to
// finish, the memcpy between start and continue standing in for the host's
// own work there) is timed too. The thread count is the plug-in's choice,
// or QZ_RENDER_THREADS as this process's environment gives it.
//
// usage: continue-timing PLUGIN [WIDTH HEIGHT [rgb|rgba|transparent|grey [REPEATS]]]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"
#include "qzhost/document.h"
#include "qzhost/plugin_module.h"
#include "qzhost/session.h"
#include "text/fourcc.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

qzhost::Document MakeDocument(const std::string& layer, int32_t width, int32_t height) {
  qzhost::Document doc = layer == "grey"
                             ? qzhost::Document::Flat(plugInModeGrayScale, width, height)
                             : qzhost::Document::RgbLayer(width, height, layer != "rgb");
  uint32_t s = 7;
  const bool transparent = layer == "transparent";
  const int32_t planes = doc.image.planes;
  for (size_t i = 0; i < doc.image.pixels.size(); ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const bool alpha = layer != "rgb" && layer != "grey" && int32_t(i % size_t(planes)) == 3;
    doc.image.pixels[i] = transparent && alpha ? 0 : uint8_t(s >> 7);
  }
  doc.imageHRes = 350 << 16;
  doc.imageVRes = doc.imageHRes;
  doc.foreColor = {20, 40, 200, 0};
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: continue-timing PLUGIN [WIDTH HEIGHT [rgb|rgba|transparent|grey "
                 "[REPEATS]]]\n");
    return 2;
  }
  const int32_t width = argc > 3 ? std::atoi(argv[2]) : 4000;
  const int32_t height = argc > 3 ? std::atoi(argv[3]) : 4000;
  const std::string layer = argc > 4 ? argv[4] : "rgb";
  const int32_t repeats = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  qzhost::LoadResult loaded = qzhost::PluginModule::Load(argv[1]);
  if (!loaded) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], loaded.message.c_str());
    return 5;
  }
  const qzhost::Document doc = MakeDocument(layer, width, height);

  double bestPass = 1e30, bestCopy = 1e30, bestRun = 1e30, bestStart = 1e30, bestFinish = 1e30;
  size_t bytes = 0;
  for (int32_t r = 0; r < repeats; ++r) {
    qzhost::HostOptions o;
    o.document = doc;
    o.maxSpace = 1 << 30;
    o.rowSpareBytes = 0;
    o.showHostWindow = false;
    // The default settings, recorded: no dialog.
    o.scripting.descriptor = qzhost::Descriptor().Integer(FourCC("Lins"), 500);
    qzhost::HostSession session(*loaded.module, o);
    const auto r0 = Clock::now();
    if (session.Prepare() != noErr) {
      std::fprintf(stderr, "the prepare step failed\n");
      return 1;
    }
    const auto s0 = Clock::now();
    if (session.Start() != noErr) {
      std::fprintf(stderr, "the start step failed\n");
      return 1;
    }
    bestStart = std::min(bestStart, Seconds(Clock::now() - s0));
    FilterRecord& record = session.Record();
    const auto rows = size_t(record.inRect.bottom - record.inRect.top);
    bytes = size_t(record.outRowBytes) * rows;
    // The copy first, into the output buffer the pass then overwrites.
    const auto c0 = Clock::now();
    std::memcpy(record.outData, record.inData, bytes);
    bestCopy = std::min(bestCopy, Seconds(Clock::now() - c0));
    const auto t0 = Clock::now();
    const OSErr result = session.Call(filterSelectorContinue);
    bestPass = std::min(bestPass, Seconds(Clock::now() - t0));
    if (result != noErr) {
      std::fprintf(stderr, "the continue call failed: %d\n", int(result));
      return 1;
    }
    const auto f0 = Clock::now();
    const OSErr finished = session.Finish();
    bestFinish = std::min(bestFinish, Seconds(Clock::now() - f0));
    if (finished != noErr) {
      std::fprintf(stderr, "the finish step failed\n");
      return 1;
    }
    bestRun = std::min(bestRun, Seconds(Clock::now() - r0));
  }
  const char* forced = std::getenv("QZ_RENDER_THREADS");
  std::printf(
      "%s %dx%d %s: continue %.2f ms, memcpy %.2f ms of %.1f MB, ratio %.3f of memcpy; threads: "
      "%s (cores %u); run %.2f ms, start %.2f ms, finish %.2f ms\n",
      sizeof(void*) == 8 ? "64-bit" : "32-bit", width, height, layer.c_str(), bestPass * 1e3,
      bestCopy * 1e3, double(bytes) / 1e6, bestCopy / bestPass,
      forced && *forced ? forced : "chosen by the plug-in", std::thread::hardware_concurrency(),
      bestRun * 1e3, bestStart * 1e3, bestFinish * 1e3);
  return 0;
}
