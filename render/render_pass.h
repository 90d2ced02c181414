// What a rendering pass derives from its settings and resolution.
//
// Units: a phase is a signed 32-bit fixed-point position across the lines in
// 1/2048 pixel (1/8-pixel units with 8 fraction bits); `block_width` and
// `edge` are in 1/8-pixel units. A sample at phase h lies on a line when its
// position within the period, taken from h >> 8, is in 0..edge (both ends
// included).
#pragma once

#include <cstdint>

#include "render/draw_lines.h"
#include "settings/config.h"

namespace qz_tone {

// Everything a pass derives from the settings and the document resolution,
// before the first row.
struct LinePass {
  int32_t width = 0;  // of the rendered rectangle
  int32_t height = 0;
  int32_t block_width = 0;
  int32_t edge = 0;
  int32_t u = 0;          // phase step to the right neighbour
  int32_t v = 0;          // phase step to the pixel above (a row down subtracts it)
  int32_t start = 0;      // phase at the top-left corner of pixel (0, 0)
  bool adaptive = false;  // GetDepthA (lines thicker than a pixel) or GetDepth
};

// The pass that `settings` give over `rect` at `resolution` (pixels per
// inch, signed 16.16). The settings are used as normalised records hold
// them; out-of-range values are clamped first.
LinePass ComputeLinePass(const PassRect& rect, int32_t resolution, const tagConfig& settings);

// Moves `pass.start` (the phase at the corner of its pixel 0, 0) to the
// phase of column `left`, row `top` of the pattern, so that a rectangle of a
// picture rendered with its origin gives the bytes of the same pixels of the
// whole. Where that leaves 32 bits, it is moved by whole periods towards 0:
// on either side of phase 0 the coverage repeats with the period, and every
// sample of the rectangle stays on its side. False (`pass` untouched) where
// the rectangle is too large for that.
bool MoveStart(LinePass& pass, int64_t left, int64_t top);

// Direction steps (u, v) for an angle setting, from the double-precision
// cosine and sine (or the exact table at 0, 900 and 1800).
void DirectionSteps(uint32_t angle, int32_t& u, int32_t& v);

// Double to int32 truncating toward zero; values outside the range saturate
// and NaN gives 0, so that a degenerate resolution cannot reach undefined
// conversions.
int32_t TruncateToInt32(double d);

}  // namespace qz_tone
