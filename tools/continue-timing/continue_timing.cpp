// Times the plug-in's continue call, the final pass over the whole image,
// against a memcpy of the same bytes, inside one process: the plug-in is
// loaded by path through the host library, a scripted run (no dialog) is
// started, and only the continue call is timed; the best of `repeats` runs
// of each, printed with their ratio. Each repeat is a run of its own, as a
// host runs the filter once per command: a plug-in that makes its threads at
// the start step pays for them in that run, so the whole run (prepare to
// finish, the memcpy between start and continue standing in for the host's
// own work there) is timed too. The thread count is the plug-in's choice,
// or QZ_RENDER_THREADS as this process's environment gives it; with
// QZ_TIMING_AGAINST_ONE set, each repeat runs on one thread too, in the
// same process, and the two are printed side by side.
//
// usage: continue-timing PLUGIN [WIDTH HEIGHT [rgb|rgba|transparent|grey|greya [REPEATS]]]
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

// A grey layer: its grey plane and its transparency.
qzhost::Document GreyLayer(int32_t width, int32_t height) {
  qzhost::Document d;
  d.imageMode = plugInModeGrayScale;
  d.inLayerPlanes = 1;
  d.inTransparencyMask = 1;
  d.inNonLayerPlanes = 0;
  d.image = qzhost::Image(width, height, d.Planes(), 128);
  return d;
}

// Every byte random (transparency too), but for the transparent layer's
// transparency (0).
qzhost::Document MakeDocument(const std::string& layer, int32_t width, int32_t height) {
  qzhost::Document doc =
      layer == "grey"    ? qzhost::Document::Flat(plugInModeGrayScale, width, height)
      : layer == "greya" ? GreyLayer(width, height)
                         : qzhost::Document::RgbLayer(width, height, layer != "rgb");
  uint32_t s = 7;
  const bool transparent = layer == "transparent";
  const int32_t planes = doc.image.planes;
  for (size_t i = 0; i < doc.image.pixels.size(); ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const bool alpha = planes == 4 && int32_t(i % size_t(planes)) == 3;
    doc.image.pixels[i] = transparent && alpha ? 0 : uint8_t(s >> 7);
  }
  doc.imageHRes = 350 << 16;
  doc.imageVRes = doc.imageHRes;
  doc.foreColor = {20, 40, 200, 0};
  return doc;
}

// Sets QZ_RENDER_THREADS for the runs that follow ("" unsets it); the
// plug-in reads it at every run.
void SetThreads(const char* value) {
#ifdef _WIN32
  _putenv_s("QZ_RENDER_THREADS", value);
#else
  if (*value)
    setenv("QZ_RENDER_THREADS", value, 1);
  else
    unsetenv("QZ_RENDER_THREADS");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: continue-timing PLUGIN [WIDTH HEIGHT [rgb|rgba|transparent|grey|greya "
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

  struct Best {
    double pass = 1e30, copy = 1e30, run = 1e30, start = 1e30, finish = 1e30;
  };
  size_t bytes = 0;
  // One run; false (with a message) when a step fails.
  auto runOnce = [&](Best& best) -> bool {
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
      return false;
    }
    const auto s0 = Clock::now();
    if (session.Start() != noErr) {
      std::fprintf(stderr, "the start step failed\n");
      return false;
    }
    best.start = std::min(best.start, Seconds(Clock::now() - s0));
    FilterRecord& record = session.Record();
    const auto rows = size_t(record.inRect.bottom - record.inRect.top);
    bytes = size_t(record.outRowBytes) * rows;
    // The copy first, into the output buffer the pass then overwrites.
    const auto c0 = Clock::now();
    std::memcpy(record.outData, record.inData, bytes);
    best.copy = std::min(best.copy, Seconds(Clock::now() - c0));
    const auto t0 = Clock::now();
    const OSErr result = session.Call(filterSelectorContinue);
    best.pass = std::min(best.pass, Seconds(Clock::now() - t0));
    if (result != noErr) {
      std::fprintf(stderr, "the continue call failed: %d\n", int(result));
      return false;
    }
    const auto f0 = Clock::now();
    const OSErr finished = session.Finish();
    best.finish = std::min(best.finish, Seconds(Clock::now() - f0));
    if (finished != noErr) {
      std::fprintf(stderr, "the finish step failed\n");
      return false;
    }
    best.run = std::min(best.run, Seconds(Clock::now() - r0));
    return true;
  };
  // With QZ_TIMING_AGAINST_ONE set, every repeat also runs on one thread
  // (QZ_RENDER_THREADS=1 for that run), before or after the measured run in
  // turn: both columns then come from the same process and moments.
  const char* forcedText = std::getenv("QZ_RENDER_THREADS");
  const std::string forcedValue = forcedText ? forcedText : "";
  const char* againstText = std::getenv("QZ_TIMING_AGAINST_ONE");
  const bool againstOne = againstText && *againstText;
  Best measured, one;
  for (int32_t r = 0; r < repeats; ++r) {
    for (int32_t turn = 0; turn < (againstOne ? 2 : 1); ++turn) {
      const bool oneThread = againstOne && (turn == 0) == (r % 2 == 0);
      if (againstOne) SetThreads(oneThread ? "1" : forcedValue.c_str());
      if (!runOnce(oneThread ? one : measured)) return 1;
    }
  }
  if (againstOne) SetThreads(forcedValue.c_str());
  const double bestPass = measured.pass, bestCopy = measured.copy, bestRun = measured.run,
               bestStart = measured.start, bestFinish = measured.finish;
  const char* forced = std::getenv("QZ_RENDER_THREADS");
  std::printf(
      "%s %dx%d %s: continue %.2f ms, memcpy %.2f ms of %.1f MB, ratio %.3f of memcpy; threads: "
      "%s (cores %u); run %.2f ms, start %.2f ms, finish %.2f ms\n",
      sizeof(void*) == 8 ? "64-bit" : "32-bit", width, height, layer.c_str(), bestPass * 1e3,
      bestCopy * 1e3, double(bytes) / 1e6, bestCopy / bestPass,
      forced && *forced ? forced : "chosen by the plug-in", std::thread::hardware_concurrency(),
      bestRun * 1e3, bestStart * 1e3, bestFinish * 1e3);
  if (againstOne)
    std::printf(
        "  one thread in the same process: continue %.2f ms, ratio %.3f of memcpy; "
        "one/this %.3f\n",
        one.pass * 1e3, one.copy / one.pass, one.pass / bestPass);
  return 0;
}
