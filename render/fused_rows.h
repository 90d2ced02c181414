// Rows copied and painted in one sweep. When the phases of the positive side
// repeat after a short run of pixels and every row is a shift of that run,
// pixel x of row y (on the positive side) has the level of pattern pixel
// (x + shift * y) mod pixels. Over an opaque pixel every output byte is then
// (keep * old + add) / 255 with keep and add fixed by the byte's place in
// that pattern (255 and 0 where nothing is painted), so a row is one
// branch-free sweep from the input row to the output row. Over pixels with
// their own transparency the sweep blends several pixels at a time along
// the pattern's levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/draw_pixel.h"
#include "render/kernels.h"
#include "render/phase_table.h"
#include "render/row_context.h"

namespace qz_tone {

// Pixels with their own transparency (four bytes: three colour bytes and the
// transparency byte; two: a grey byte and the transparency byte) copied
// from `in` to `out` with pixel x blended at the level
// levels[(offset + x) mod wrap] (0: kept as it is) exactly as `painter`
// (antialiased, one of those layouts) blends, with the kernels of
// `kernels`; levels holds wrap + kSweepPad entries, the last repeating the
// first, and wrap is at least kSweepPad.
void BlendTransparentRun(const uint8_t* in, uint8_t* out, int64_t pixels, const uint8_t* levels,
                         int32_t offset, int32_t wrap, const PixelPainter& painter,
                         const RenderKernels& kernels);

// The kernel of `kernels` that blends the pixels of `painter` over their own
// transparency, or null: none for that layout in that row.
using TransparentKernel = ptrdiff_t (*)(const uint8_t*, uint8_t*, ptrdiff_t, const uint8_t*,
                                        int32_t, int32_t, const uint8_t*);
TransparentKernel TransparentKernelFor(const PixelPainter& painter, const RenderKernels& kernels);

// How many entries each of an opaque sweep's planes holds (see SweepPlanes)
// for a pattern of `wrap` bytes.
int64_t SweepPlaneEntries(int32_t wrap);
// The planes of the pattern whose keep and add by byte are `keep` and `add`
// (wrap + kSweepPad entries, the last repeating the first; wrap even and at
// least kSweepPad; they must outlive the planes) in `storage` (resized: may
// throw std::bad_alloc).
SweepPlanes MakeSweepPlanes(const uint8_t* keep, const uint16_t* add, int32_t wrap,
                            std::vector<uint16_t>& storage);

// out[b] = (keep[o] * in[b] + add[o]) / 255 with o = (offset + b) mod
// planes.wrap, for count bytes, keep and add the pattern by byte that
// MakeSweepPlanes was given: the kernels of `kernels` first, then byte by
// byte. `stream`: the output around the caches (see
// RenderKernels::blendPattern).
void BlendPatternRun(const uint8_t* in, uint8_t* out, int64_t count, int32_t offset,
                     const SweepPlanes& planes, bool stream, const RenderKernels& kernels);

class FusedRows {
 public:
  // Builds the pattern of the pass (levels from `table`, or by the periodic
  // rule without one); false when the pass's rows are not shifts of a short
  // pattern, or the layout has no sweep.
  bool Prepare(const RowContext& rows, const PhaseTable* table, bool sidesEmpty);
  // Writes pixels [from, rows.pixels) of output row y from input row y: the
  // positive side of the row.
  void Render(const RowContext& rows, const uint8_t* in, uint8_t* out, int32_t from,
              int32_t y) const;
  // The sweep writes through the caches whatever the pass's size.
  void KeepInCaches() { stream_ = false; }
  // Planes apart: the opaque sweep one plane at a time (PreparePlanes, on
  // the calling thread; false over pixels with their own transparency),
  // then pixels [from, rows.pixels) of plane `plane` of row y, from its
  // input plane to its output plane (both a column step of 1), the bytes
  // Render gives that plane.
  bool PreparePlanes(const RowContext& rows);
  void RenderPlane(const RowContext& rows, const uint8_t* in, uint8_t* out, int32_t plane,
                   int32_t from, int32_t y, bool stream) const;

 private:
  bool SweepLevels(const std::vector<uint8_t>& pattern);
  bool SweepBytes(const PixelPainter& painter, const std::vector<uint8_t>& pattern);

  bool perPixel_ = false;  // pixels with their own transparency, blended
  int32_t fusePixels_ = 0;
  int32_t fuseShift_ = 0;
  bool stream_ = false;  // the opaque sweep writes around the caches
  int32_t fuseBytes_ = 0;
  // The pattern's bytes repeated over fuseBytes_ (a whole number of
  // patterns, at least kSweepPad) plus kSweepPad, so that a kernel's step
  // from any offset below fuseBytes_ finds its bytes there. Over pixels
  // with their own transparency keep_ holds the pattern's levels by pixel
  // instead (see BlendTransparentRun), fuseBytes_ pixels plus kSweepPad.
  std::vector<uint8_t> keep_;
  std::vector<uint16_t> add_;
  // The same pattern as the kernels read it (see SweepPlanes): keep by
  // parity, then add + 1 by parity.
  std::vector<uint16_t> planes_;
  SweepPlanes sweep_{};
  // keep_ and add_ of each plane of the pixels by pixel (its SweepPlanes'
  // wrap pixels, an even whole number of patterns of at least kSweepPad,
  // plus kSweepPad), plane after plane, and each plane's SweepPlanes.
  std::vector<uint8_t> planeKeep_;
  std::vector<uint16_t> planeAdd_;
  std::vector<std::vector<uint16_t>> planeStorage_;
  std::vector<SweepPlanes> planeSweeps_;
};

}  // namespace qz_tone
