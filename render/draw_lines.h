// The line rasterizer, over a pass described by its caller.
#pragma once

#include <cstdint>

#include "settings/config.h"

namespace qz_tone {

struct RenderKernels;

// The preview's progress bar, as the rasterizer drives it.
class PreviewProgress {
 public:
  virtual ~PreviewProgress() = default;
  virtual void SetMaximum(int32_t maximum) = 0;
  virtual void SetValue(int32_t value) = 0;
};

// What a final pass tells its host before each row, and asks it.
class PassHost {
 public:
  virtual ~PassHost() = default;
  // Row `done` of `total` is next.
  virtual void Progress(int32_t done, int32_t total) = 0;
  // True: stop before that row.
  virtual bool Abort() = 0;
};

// How the bytes of a buffer are laid out: the byte of plane p of the pixel in
// column x and row y is at data + y * row + x * column + p * plane.
struct BufferLayout {
  int32_t row = 0;
  int32_t column = 0;
  int32_t plane = 1;
  int32_t planes = 0;  // planes the buffer holds
  // Steps that address anything at all.
  bool Usable() const { return row > 0 && column > 0 && plane > 0 && planes > 0; }
};

// The rectangle a pass renders, in the document's coordinates; the pattern
// starts at its top-left corner.
struct PassRect {
  int32_t top = 0;
  int32_t left = 0;
  int32_t bottom = 0;
  int32_t right = 0;
};

// Everything one pass reads and writes. A preview pass (`preview` set) starts
// the output as bytes of 255 and drives the progress bar; a final pass starts
// it as a copy of the input, tells `host` (if any) of each row and stops when
// it asks to.
struct TonePass {
  PassRect rect;
  int32_t resolution = int32_t(72) << 16;  // pixels per inch, signed 16.16
  const uint8_t* in = nullptr;
  BufferLayout inLayout;
  uint8_t* out = nullptr;
  BufferLayout outLayout;
  // Colour planes of a pixel; a host may count the transparency plane too
  // (see PixelPainter).
  int32_t planes = 0;
  bool inTransparency = false;   // the input's pixels end with their transparency
  bool outTransparency = false;  // the output has a transparency plane to write
  uint8_t fore[4] = {0, 0, 0, 0};
  tagConfig settings{};
  PreviewProgress* preview = nullptr;
  PassHost* host = nullptr;
  // Column and row, in a larger picture, of the rectangle's top-left pixel:
  // the pattern is the picture's, which starts at the picture's corner (0, 0
  // starts it at the rectangle's, as the plug-in does).
  int64_t originLeft = 0;
  int64_t originTop = 0;
};

// How the pass is computed; every choice gives the same bytes.
struct RenderOptions {
  // Largest phase table (entries, one period at 1/2048 pixel) the renderer
  // builds; longer periods are rendered run by run without a table.
  int64_t maxTableEntries = int64_t(1) << 17;
  // Copy and paint rows in one sweep where the pattern allows it.
  bool fuseRows = true;
  // Threads that render the rows (1 to 64; more are cut to 64): 0 chooses by
  // the pass's size, every core for a large pass and one for a small one.
  // The host is told of the rows in order on the calling thread whatever the
  // count. The renderer reads no environment: its caller sets this.
  int32_t threads = 0;
  // Tests: starting the thread of this index (1 or more) fails, and so do
  // those after it, as on a system out of threads.
  int32_t failingThreadStart = 0;
  // The vector kernels (a row of KernelRows, render/kernels.h); null: the
  // best the processor runs. Every row gives the same bytes.
  const RenderKernels* kernels = nullptr;
};

// Renders the tone over the pass's rectangle. Returns 1 when every row was
// rendered, 0 when the host asked to stop, or (nothing written) when the
// origin is too far out for the phases of the rectangle (see MoveStart).
//
// A period that rounds to less than one 1/8 pixel paints nothing: the pass
// runs (fill or copy, progress, abort checks) and the image is left as it is.
int32_t RenderTone(const TonePass& pass, const RenderOptions& options = RenderOptions{});

}  // namespace qz_tone
