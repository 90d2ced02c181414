// The line rasterizer.
#pragma once

#include <cstdint>

// The preview's progress bar, as the rasterizer drives it.
class PreviewProgress {
 public:
  virtual ~PreviewProgress() = default;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetValue(int32_t value) = 0;
};

// Renders the tone over the host's inRect into outData. With `pgb` (a
// preview pass) the output starts as bytes of 255 and the progress bar is
// driven; without it (the final pass) the output starts as a copy of the
// input, progress goes to the host and its abort check is polled per row.
// Returns 1 when every row was rendered, 0 when the host asked to stop.
//
// A period that rounds to less than one 1/8 pixel paints nothing: the pass
// runs (fill or copy, progress, abort checks) and the image is left as it is.
int32_t DrawLines(PreviewProgress* pgb);

// How the pass is computed; every choice gives the same bytes.
struct RenderOptions {
  // Largest phase table (entries, one period at 1/2048 pixel) the renderer
  // builds; longer periods are rendered run by run without a table.
  int64_t maxTableEntries = int64_t(1) << 17;
  // Copy and paint rows in one sweep where the pattern allows it.
  bool fuseRows = true;
  // Threads that render the rows: 0 chooses by the pass's size (or takes the
  // environment variable QZ_RENDER_THREADS); the host is told of the rows in
  // order on the calling thread whatever the count.
  int32_t threads = 0;
  // Tests: starting the thread of this index (1 or more) fails, and so do
  // those after it, as on a system out of threads.
  int32_t failingThreadStart = 0;
};
int32_t DrawLinesWith(PreviewProgress* pgb, const RenderOptions& options);

// Coverage of one pixel from its 8 x 8 sample lattice (0..64), and by
// adaptive subdivision of a cell of `step` sample units (0..step*step), with
// the current pass's block_width and edge.
int32_t GetDepth(int32_t x1, int32_t u, int32_t v);
int32_t GetDepthA(int32_t x1, int32_t u, int32_t v, int32_t step);
