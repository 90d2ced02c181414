#include "render/fused_rows.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <numeric>

#include "render/line_coverage.h"
#include "render/render_pass.h"
#include "render/table_paint.h"

namespace qz_tone {

// Largest pattern (in bytes of one repetition) that fused rows use: about
// the size of the largest phase table.
constexpr int64_t kMaxFusedPatternBytes = int64_t(1) << 17;
// Opaque passes with more output than this write it around the caches
// (input and output together are then twice a large last-level cache): the
// host reads it long after, and a store that misses first reads the line it
// then overwrites, a third more traffic than the copy's. Below, the output
// stays in the caches, where the next pass or the host finds it: a grey
// 4000 x 4000 pass (16 MB) ran at 0.57 of memcpy streamed and 0.73 cached.
constexpr int64_t kStreamBytes = int64_t(32) << 20;

bool FusedRows::Prepare(const RowContext& rows, const PhaseTable* table, bool sidesEmpty) {
  keep_.clear();
  add_.clear();
  planes_.clear();
  const LinePass& pass = rows.pass;
  const PixelPainter& painter = rows.painter;
  const int64_t u = pass.u;
  const int64_t cb = painter.columnBytes;
  if (u <= 0 || cb <= 0) return false;
  // Over pixels with their own transparency only the layouts that the row
  // has a kernel for; without one, the phase table walk paints them faster.
  // Thresholded paint is solid, whatever the old transparency: such passes
  // take the opaque pixels' sweep.
  const bool perPixel = painter.alphaRead >= 0 && painter.antialias;
  if (perPixel && !TransparentKernelFor(painter, *rows.kernels)) return false;
  // Phases repeat (as far as the periodic rule sees) after p pixels.
  const int64_t period = int64_t(256) * pass.block_width;
  const int64_t p = period / std::gcd(u, period);
  if (p * cb > kMaxFusedPatternBytes) return false;
  // The pattern costs about as much per pixel as painting a pixel does: not
  // worth it for a pass of few pixels (the preview's).
  if (int64_t(rows.pixels) * pass.height < 8 * p) return false;
  // A row down adds -v to every phase; the rows are shifts of one pattern
  // when -v is a whole number k of column steps, modulo the period.
  const int64_t down = FloorMod(-int64_t(pass.v), period);
  int64_t k = -1;
  for (int64_t t = 0, phase = 0; t < p; ++t, phase = (phase + u) % period)
    if (phase == down) {
      k = t;
      break;
    }
  if (k < 0) return false;
  // The levels of one pattern.
  std::vector<uint8_t> pattern;
  try {
    pattern.resize(size_t(p));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int64_t x = 0; x < p; ++x) {
    const int64_t h = int64_t(pass.start) + x * u;
    pattern[size_t(x)] = uint8_t(sidesEmpty ? 0 : (table ? table->LevelAt(h) : rows.Periodic(h)));
  }
  if (!(perPixel ? SweepLevels(pattern) : SweepBytes(painter, pattern))) return false;
  fusePixels_ = int32_t(p);
  fuseShift_ = int32_t(k);
  stream_ = int64_t(rows.pixels) * cb * pass.height > kStreamBytes;
  perPixel_ = perPixel;
  return true;
}

// Over pixels with their own transparency the arithmetic is per pixel (it
// depends on each pixel's transparency byte): the row is swept along the
// pattern's levels (keep_, a whole number of patterns of at least kSweepPad
// pixels, plus kSweepPad), several pixels at a time.
bool FusedRows::SweepLevels(const std::vector<uint8_t>& pattern) {
  const int64_t p = int64_t(pattern.size());
  const int64_t total = p * ((kSweepPad + p - 1) / p);
  try {
    keep_.assign(size_t(total + kSweepPad), 0);
  } catch (const std::bad_alloc&) {
    keep_.clear();
    return false;
  }
  for (int64_t x = 0; x < total + kSweepPad; ++x) keep_[size_t(x)] = pattern[size_t(x % p)];
  fuseBytes_ = int32_t(total);
  return true;
}

// Over opaque pixels: keep_ and add_ per byte of the pattern.
bool FusedRows::SweepBytes(const PixelPainter& painter, const std::vector<uint8_t>& pattern) {
  const int64_t p = int64_t(pattern.size());
  const int64_t cb = painter.columnBytes;
  const int64_t bytes = p * cb;
  // A whole number of the widest kernel's steps too where that stays small,
  // so that a row's sweep wraps around the pattern rarely, else whole
  // patterns; an even number of bytes either way (see SweepPlanes).
  const int64_t blocks = std::lcm(bytes, int64_t(kSweepPad));
  int64_t total =
      blocks <= kMaxFusedPatternBytes ? blocks : bytes * ((kSweepPad + bytes - 1) / bytes);
  if (total % 2) total *= 2;
  try {
    keep_.assign(size_t(total + kSweepPad), 255);
    add_.assign(size_t(total + kSweepPad), 0);
    planes_.resize(size_t(4 * SweepPlaneEntries(int32_t(total))));
  } catch (const std::bad_alloc&) {
    keep_.clear();
    add_.clear();
    planes_.clear();
    return false;
  }
  for (int64_t x = 0; x < p; ++x) {
    const int32_t e = pattern[size_t(x)];
    if (e == 0) continue;
    for (int64_t i = 0; i < cb; ++i) {
      uint8_t keep = 255;
      uint16_t add = 0;
      if (i < painter.colours) {
        keep = uint8_t(255 - e);
        add = uint16_t(painter.fore[i] * e);
      } else if (i == painter.alphaWrite) {
        keep = 0;  // an opaque pixel stays opaque: (0 * old + 255 * 255) / 255
        add = 255 * 255;
      }
      for (int64_t b = x * cb + i; b < total + kSweepPad; b += bytes) {
        keep_[size_t(b)] = keep;
        add_[size_t(b)] = add;
      }
    }
  }
  sweep_ = MakeSweepPlanes(keep_.data(), add_.data(), int32_t(total), planes_);
  fuseBytes_ = int32_t(total);
  return true;
}

int64_t SweepPlaneEntries(int32_t wrap) { return wrap / 2 + kSweepPad; }

SweepPlanes MakeSweepPlanes(const uint8_t* keep, const uint16_t* add, int32_t wrap,
                            std::vector<uint16_t>& storage) {
  const int64_t half = SweepPlaneEntries(wrap);
  storage.resize(size_t(4 * half));
  // Byte q + 2m of the pattern at entry m of plane q.
  uint16_t* keepPlanes = storage.data();
  uint16_t* addPlanes = keepPlanes + 2 * half;
  for (int64_t q = 0; q < 2; ++q)
    for (int64_t m = 0; m < half; ++m) {
      const size_t o = size_t((q + 2 * m) % wrap);
      keepPlanes[q * half + m] = keep[o];
      addPlanes[q * half + m] = uint16_t(add[o] + 1);
    }
  return SweepPlanes{
      {keepPlanes, keepPlanes + half}, {addPlanes, addPlanes + half}, wrap, keep, add};
}

// Kept out of line: inlined into FusedRows::Render, GCC turns the sweep's one
// index into several pointers and the sweep runs some 4% slower.
[[gnu::noinline]] void BlendPatternRun(const uint8_t* in, uint8_t* out, int64_t count,
                                       int32_t offset, const SweepPlanes& planes, bool stream,
                                       const RenderKernels& kernels) {
  // Indices of the machine's width (a row's bytes fit in 32 bits).
  const ptrdiff_t bytes = ptrdiff_t(count);
  const int32_t wrap = planes.wrap;
  const uint8_t* keep = planes.keepBytes;
  const uint16_t* add = planes.addWords;
  ptrdiff_t b = 0;
  if (kernels.blendPattern) {
    b = kernels.blendPattern(in, out, bytes, offset, planes, stream);
    offset = int32_t((offset + b) % wrap);
  }
  for (; b < bytes; ++b) {
    out[b] = uint8_t((uint32_t(keep[offset]) * in[b] + add[offset]) / 255);
    if (++offset == wrap) offset = 0;
  }
}

TransparentKernel TransparentKernelFor(const PixelPainter& painter, const RenderKernels& kernels) {
  if (PaintsTransparentWords(painter)) return kernels.blendTransparent;
  if (PaintsGreyTransparent(painter)) return kernels.blendGreyTransparent;
  return nullptr;
}

void BlendTransparentRun(const uint8_t* in, uint8_t* out, int64_t count, const uint8_t* levels,
                         int32_t offset, int32_t wrap, const PixelPainter& painter,
                         const RenderKernels& kernels) {
  // Indices of the machine's width (a row's bytes fit in 32 bits): 64-bit
  // ones cost the 32-bit build registers it lacks.
  const ptrdiff_t pixels = ptrdiff_t(count);
  const ptrdiff_t cb = painter.columnBytes;
  ptrdiff_t x = 0;
  if (const TransparentKernel kernel = TransparentKernelFor(painter, kernels)) {
    x = kernel(in, out, pixels, levels, offset, wrap, painter.fore);
    offset = int32_t((offset + x) % wrap);
  }
  // The last pixels one by one, as PixelPainter paints them.
  for (; x < pixels; ++x) {
    std::memcpy(out + cb * x, in + cb * x, size_t(cb));
    if (const int32_t level = levels[offset]) painter.Paint(out + cb * x, level);
    if (++offset == wrap) offset = 0;
  }
}

void FusedRows::Render(const RowContext& rows, const uint8_t* in, uint8_t* out, int32_t from,
                       int32_t y) const {
  const int64_t cb = rows.painter.columnBytes;
  const int64_t x = FloorMod(int64_t(from) + int64_t(fuseShift_) * y, fusePixels_);
  if (perPixel_) {
    BlendTransparentRun(in + from * cb, out + from * cb, int64_t(rows.pixels) - from, keep_.data(),
                        int32_t(x), fuseBytes_, rows.painter, *rows.kernels);
    return;
  }
  BlendPatternRun(in + from * cb, out + from * cb, (int64_t(rows.pixels) - from) * cb,
                  int32_t(x * cb), sweep_, stream_, *rows.kernels);
}

bool FusedRows::PreparePlanes(const RowContext& rows) {
  if (perPixel_ || fusePixels_ <= 0 || keep_.empty()) return false;
  const int64_t p = fusePixels_;
  const int64_t cb = rows.painter.columnBytes;
  int64_t wrap = p * ((kSweepPad + p - 1) / p);
  if (wrap % 2) wrap *= 2;  // the kernels' patterns are even
  const size_t span = size_t(wrap + kSweepPad);
  try {
    planeKeep_.assign(span * size_t(cb), 0);
    planeAdd_.assign(span * size_t(cb), 0);
    planeStorage_.assign(size_t(cb), {});
    planeSweeps_.assign(size_t(cb), SweepPlanes{});
    for (int64_t plane = 0; plane < cb; ++plane) {
      uint8_t* keep = planeKeep_.data() + size_t(plane) * span;
      uint16_t* add = planeAdd_.data() + size_t(plane) * span;
      for (int64_t x = 0; x < int64_t(span); ++x) {
        const size_t b = size_t((x % p) * cb + plane);
        keep[x] = keep_[b];
        add[x] = add_[b];
      }
      planeSweeps_[size_t(plane)] =
          MakeSweepPlanes(keep, add, int32_t(wrap), planeStorage_[size_t(plane)]);
    }
  } catch (const std::bad_alloc&) {
    planeKeep_.clear();
    planeAdd_.clear();
    planeStorage_.clear();
    planeSweeps_.clear();
    return false;
  }
  return true;
}

void FusedRows::RenderPlane(const RowContext& rows, const uint8_t* in, uint8_t* out, int32_t plane,
                            int32_t from, int32_t y, bool stream) const {
  const int64_t x = FloorMod(int64_t(from) + int64_t(fuseShift_) * y, fusePixels_);
  BlendPatternRun(in + from, out + from, int64_t(rows.pixels) - from, int32_t(x),
                  planeSweeps_[size_t(plane)], stream, *rows.kernels);
}

}  // namespace qz_tone
