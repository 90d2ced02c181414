// What every row strategy of a pass shares: the pass, the painter, the span
// of a pixel's samples and the measures of single pixels, and what one
// thread carries from row to row.
#pragma once

#include <cstdint>
#include <vector>

#include "render/draw_pixel.h"
#include "render/kernels.h"
#include "render/line_coverage.h"
#include "render/render_pass.h"

namespace qz_tone {

// What one thread painting the rows of one pass carries from row to row
// (on cache lines of its own: it changes with every row).
struct alignas(64) RowScratch {
  // Bytes (the next row's input and output) to prefetch while the row is
  // painted, so that the next row's copy finds them cached.
  void PrefetchWhilePainting(const uint8_t* in, uint8_t* out, int64_t bytes) {
    prefetchIn = in;
    prefetchOut = out;
    prefetchLeft = in && out ? bytes : 0;
  }
  const uint8_t* prefetchIn = nullptr;
  uint8_t* prefetchOut = nullptr;
  int64_t prefetchLeft = 0;
  // The levels of the pixels straddling phase 0 that this thread has
  // measured (-1: not yet), for the preparation numbered seamSerial (see
  // SeamPixels).
  std::vector<int16_t> seamLevels;
  uint64_t seamSerial = 0;
};

inline int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
  return -FloorDiv(-a, b);
}

// Phases of a short range of positions map to "on a line" through a small
// array over the positions involved, so that measuring needs no division.
struct OnLineArray {
  const uint8_t* on;
  int32_t first;  // position of on[0]
  int operator()(int32_t h) const { return on[(h >> 8) - first]; }
};

struct RowContext {
  LinePass pass;
  PixelPainter painter;
  SampleSpan span;                                // of the pass's coverage routine
  int32_t pixels = 0;                             // pixels per row that are painted
  const RenderKernels* kernels = &BestKernels();  // the vector kernels of the pass
  int32_t Exact(int64_t h) const;                 // effective level by the exact rule
  int32_t Periodic(int64_t h) const;              // effective level by the periodic rule
  // Paints pixels [x0, x1) of `row` at one effective level.
  void PaintSpan(uint8_t* row, int32_t x0, int32_t x1, int32_t effective) const;
};

}  // namespace qz_tone
