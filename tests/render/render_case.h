// One rendering scenario (layout, resolution, settings, colour, pass kind),
// run through the product or the reference renderer. Shared by the tests,
// the fuzz target and the benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "render/draw_lines.h"
#include "tone_host.h"

struct RenderCase {
  ToneLayout layout;
  Fixed resolution = 350 << 16;
  tagConfig settings{500, 20, 900, 50, 1, 0};
  uint8_t fore[4] = {0, 0, 0, 0};
  bool preview = false;
  uint32_t seed = 1;     // input bytes
  int32_t abortAt = -1;  // the abort check answers true at this call (-1: never)
};

struct RenderResult {
  int32_t result = 0;
  std::vector<uint8_t> out;
  std::vector<std::pair<int32_t, int32_t>> progress;
  int32_t abortCalls = 0;
};

// ProductWithoutTable also paints every row over its copy (no fused rows).
enum class Renderer { Product, ProductWithoutTable, Reference };

RenderResult RunCase(const RenderCase& c, Renderer renderer);

// A preview progress bar that logs its calls: ('M', value) or ('V', value).
class LoggingProgress : public PreviewProgress {
 public:
  void SetMaximum(int32_t maximum) override { calls.emplace_back('M', maximum); }
  void SetValue(int32_t value) override { calls.emplace_back('V', value); }
  std::vector<std::pair<char, int32_t>> calls;
};

// A random scenario within what hosts and the dialog produce: every angle
// class, fractional resolutions, both options, grey and colour, with and
// without transparency, odd sizes and padded strides.
RenderCase RandomCase(uint32_t seed);
