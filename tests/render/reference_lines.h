// A literal rendering of the line tone: every pixel measured sample by
// sample and composited one call at a time, exactly as the rules read. Slow
// on purpose; the product renderer must give the same bytes.
//
// It departs from the plain rules only where they would leave the buffers
// (the guards the product applies too): a period below one unit paints
// nothing, rows copy what fits in both strides, a pixel must lie inside its
// row, at most four colour bytes are painted and the transparency byte only
// when it lies inside the pixel.
#pragma once

#include <cstdint>

#include "plugin/host_api.h"
#include "render/draw_lines.h"
#include "settings/config.h"

using qz_tone::PreviewProgress;

namespace reference {

// Renders over `record` (whose unset steps and resolution are filled in as
// the plug-in fills them) with `settings`.
int32_t DrawLines(const FilterRecord& record, const qz_tone::tagConfig& settings,
                  PreviewProgress* pgb);
int32_t GetDepth(int32_t x1, int32_t u, int32_t v);
int32_t GetDepthA(int32_t x1, int32_t u, int32_t v, int32_t step);
void DrawPixel(int32_t x0, int32_t y0, int32_t alpha);

// The pass state of the last reference pass.
struct State {
  int32_t iw, ih, block_width, edge, u, v, start;
  bool adaptive;
};
State LastPass();

}  // namespace reference
