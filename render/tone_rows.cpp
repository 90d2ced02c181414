#include "render/tone_rows.h"

#include <algorithm>
#include <cstring>

#include "render/line_coverage.h"
#include "render/run_walk.h"

namespace qz_tone {

namespace {
// Most phases a table may have per pixel of the pass.
constexpr int64_t kPhasesPerPixel = 16;
}  // namespace

int64_t RowRenderer::PaintedBytesOf(const LinePass& pass, const PixelPainter& painter) {
  return int64_t(std::min(pass.width, painter.pixelsPerRow)) * painter.columnBytes;
}

// The one place where a pass's way of rendering is chosen. A row takes one
// of these paths:
//   Blank     no position lies on a line (a negative thickness): nothing is
//             painted.
//   Solid     every position lies on a line (thickness of at least a
//             period less one): the row is painted solid.
//   Flat      a column step of 0 (vertical lines): one level for the whole
//             row, by the exact rule.
//   Measured  a negative column step (no angle setting gives one): every
//             pixel by the exact rule.
//   Sides     otherwise: the pixels whose samples straddle phase 0 by the
//             exact rule (SeamPixels), those on either side of them by
//             the side path:
//     Table   a phase table (PhaseTable), where one period has at most
//             choices.maxTableEntries phases and at most kPhasesPerPixel
//             per pixel of the pass, and memory allows; the pixels are
//             painted by the table painter of the pixel layout
//             (TablePainters: grey, RGB or CMYK with or without a
//             transparency byte to set, RGB with its own transparency, or
//             PixelPainter for any other layout);
//     Runs    without a table, run by run (WalkRuns);
//     None    the table has no painted phase.
// Rows on the Sides path are written by RenderFused (FusedRows: the pixels
// from the positive side on in one sweep from the input row) where the
// caller allows it (choices.fuse), the pixels are opaque or the table
// painter is RGB with its own transparency, the pattern is short and the
// rows are shifts of it.
bool RowRenderer::Prepare(const LinePass& pass, const PixelPainter& painter,
                          const RowChoices& choices) {
  rows_.pass = pass;
  rows_.painter = painter;
  rows_.kernels = choices.kernels ? choices.kernels : &BestKernels();
  path_ = RowPath::Blank;
  side_ = SidePath::None;
  fused_ = false;
  if (pass.block_width <= 0 || pass.width <= 0 || pass.height <= 0) return false;
  rows_.pixels = std::min(pass.width, painter.pixelsPerRow);
  if (rows_.pixels <= 0) return false;
  rows_.span = pass.adaptive ? AdaptiveSpan(pass.u, pass.v) : LatticeSpan(pass.u, pass.v);
  if (pass.edge < 0) return true;  // Blank
  if (pass.edge >= pass.block_width - 1) {
    path_ = RowPath::Solid;
    return true;
  }
  if (pass.u == 0) {
    path_ = RowPath::Flat;
    return true;
  }
  if (pass.u < 0) {
    path_ = RowPath::Measured;
    return true;
  }
  path_ = RowPath::Sides;
  seam_.Prepare(rows_);
  // A table costs a few steps per phase of the period: not worth it for a
  // pass of far fewer pixels than that, whose pixels are measured one by one.
  const int64_t period = int64_t(256) * pass.block_width;
  const bool tried = period <= choices.maxTableEntries &&
                     period <= kPhasesPerPixel * int64_t(rows_.pixels) * pass.height;
  const bool tabled = tried && table_.Build(rows_);
  // A table that ran out of memory while its painters were built still
  // knows whether any phase is painted.
  const bool sidesEmpty = tried && table_.SidesEmpty();
  side_ = sidesEmpty ? SidePath::None : (tabled ? SidePath::Table : SidePath::Runs);
  if (choices.fuse) fused_ = sweep_.Prepare(rows_, tabled ? &table_ : nullptr, sidesEmpty);
  if (fused_ && !choices.stream) sweep_.KeepInCaches();
  return true;
}

int32_t RowRenderer::FusedFrom(int32_t y) const {
  const int64_t u = rows_.pass.u;
  const int64_t h0 = int64_t(rows_.pass.start) - int64_t(y) * rows_.pass.v;
  return int32_t(std::clamp<int64_t>(CeilDiv(-int64_t(rows_.span.low) - h0, u), 0, rows_.pixels));
}

bool RowRenderer::PreparePlanes() { return fused_ && sweep_.PreparePlanes(rows_); }

void RowRenderer::RenderFused(const uint8_t* in, uint8_t* out, int32_t y,
                              RowScratch& scratch) const {
  // Pixels before the positive side (the negative side and those straddling
  // phase 0) are copied and painted as in Render.
  const int32_t from = FusedFrom(y);
  const int64_t cb = rows_.painter.columnBytes;
  if (from > 0) {
    std::memcpy(out, in, size_t(from * cb));
    RenderUpTo(out, y, from, scratch);
  }
  sweep_.Render(rows_, in, out, from, y);
}

void RowRenderer::RenderUpTo(uint8_t* row, int32_t y, int32_t limit, RowScratch& scratch) const {
  const PixelPainter& painter = rows_.painter;
  const int64_t u = rows_.pass.u;
  const int64_t h0 = int64_t(rows_.pass.start) - int64_t(y) * rows_.pass.v;
  const int32_t cb = painter.columnBytes;
  switch (path_) {
    case RowPath::Blank:
      return;
    case RowPath::Solid:
      // Every position lies on a line, on both sides of phase 0.
      rows_.PaintSpan(row, 0, limit, painter.Effective(255));
      return;
    case RowPath::Flat:
      rows_.PaintSpan(row, 0, limit, rows_.Exact(h0));
      return;
    case RowPath::Measured:
      // Not produced by any angle setting (the column step is 2048 cos of an
      // angle within +-90 degrees); measured pixel by pixel.
      for (int32_t x = 0; x < limit; ++x) {
        const int32_t e = rows_.Exact(h0 + x * u);
        if (e) painter.Paint(row + int64_t(x) * cb, e);
      }
      return;
    case RowPath::Sides:
      break;
  }
  // Pixel x has phase h0 + x*u, growing to the right. Its samples are all
  // negative while h < -span.high, all non-negative from h >= -span.low on,
  // and straddle 0 in between.
  const int64_t n = limit;
  auto clampX = [n](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, n)); };
  const int32_t bandFrom = clampX(CeilDiv(-int64_t(rows_.span.high) - h0, u));
  const int32_t bandTo = clampX(CeilDiv(-int64_t(rows_.span.low) - h0, u));
  WalkSide(row, 0, bandFrom, h0 - 256, scratch);
  for (int32_t x = bandFrom; x < bandTo; ++x) {
    const int32_t e = seam_.Level(rows_, h0 + x * u, scratch);
    if (e) painter.Paint(row + int64_t(x) * cb, e);
  }
  WalkSide(row, bandTo, limit, h0, scratch);
}

void RowRenderer::WalkSide(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
                           RowScratch& scratch) const {
  if (x0 >= x1) return;
  switch (side_) {
    case SidePath::None:
      return;
    case SidePath::Table:
      table_.Walk(rows_, row, x0, x1, phase0, scratch);
      return;
    case SidePath::Runs:
      WalkRuns(rows_, row, x0, x1, phase0);
      return;
  }
}

}  // namespace qz_tone
