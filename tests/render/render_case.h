// One rendering scenario (layout, resolution, settings, colour, pass kind),
// run through the product or the reference renderer. Shared by the tests,
// the fuzz target and the benchmark.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "render/draw_lines.h"
#include "tone_host.h"

using qz_tone::PreviewProgress;
using qz_tone::RenderKernels;
using qz_tone::tagConfig;

struct RenderCase {
  ToneLayout layout;
  Fixed resolution = 350 << 16;
  tagConfig settings{500, 20, 900, 50, 1, 0};
  uint8_t fore[4] = {0, 0, 0, 0};
  bool preview = false;
  uint32_t seed = 1;     // input bytes
  int32_t abortAt = -1;  // the abort check answers true at this call (-1: never)
  int32_t threads = 1;   // the product's thread count (0: chosen by size)
  int32_t failingThreadStart = 0;
  const RenderKernels* kernels = nullptr;  // the product's kernel row (null: the best)
};

struct RenderResult {
  int32_t result = 0;
  std::vector<uint8_t> out;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::vector<std::pair<char, int32_t>> bar;  // a preview's progress bar
  int32_t abortCalls = 0;
  int32_t foreignCalls = 0;  // host or progress-bar calls off the calling thread
};

// ProductWithoutTable also paints every row over its copy (no fused rows).
enum class Renderer { Product, ProductWithoutTable, Reference };

RenderResult RunCase(const RenderCase& c, Renderer renderer);

// The case over planar buffers (column step 1, each plane's rows padded
// by 5 bytes, planes a whole plane and `inGap` or `outGap` bytes apart: 0
// is one plane after another, more is planes in buffers of their own), or
// with `inPlace` over one buffer, rendered by the product; the layout's
// strides must be tight. `r.out` is read back as interleaved pixels, and
// `padKept` says whether every byte between the rows kept the host's.
struct PlanarRun {
  RenderResult r;
  bool padKept = true;
};
PlanarRun RunPlanar(const RenderCase& c, int32_t inGap, int32_t outGap, bool inPlace);

// A preview progress bar that logs its calls: ('M', value) or ('V', value).
class LoggingProgress : public PreviewProgress {
 public:
  void SetMaximum(int32_t maximum) override {
    Check();
    calls.emplace_back('M', maximum);
  }
  void SetValue(int32_t value) override {
    Check();
    calls.emplace_back('V', value);
  }
  std::vector<std::pair<char, int32_t>> calls;
  std::atomic<int32_t> foreignCalls{0};

 private:
  void Check() {
    if (std::this_thread::get_id() != thread_) ++foreignCalls;
  }
  std::thread::id thread_ = std::this_thread::get_id();
};

// A random scenario within what hosts and the dialog produce: every angle
// class, fractional resolutions, both options, grey and colour, with and
// without transparency, odd sizes and padded strides.
RenderCase RandomCase(uint32_t seed);
