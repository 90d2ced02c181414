#include "tone_rows.h"

#include <algorithm>
#include <new>

namespace {

// Phases of the table's build range map to positions through a small array
// over the positions involved, so that building the table needs no division.
struct OnLineArray {
  const uint8_t* on;
  int32_t first;  // position of on[0]
  int operator()(int32_t h) const { return on[(h >> 8) - first]; }
};

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
  return -FloorDiv(-a, b);
}

}  // namespace

bool RowRenderer::Prepare(const LinePass& pass, const PixelPainter& painter,
                          int64_t maxTableEntries) {
  pass_ = pass;
  painter_ = painter;
  table_ = false;
  level_.clear();
  skip_.clear();
  if (pass.block_width <= 0 || pass.width <= 0 || pass.height <= 0) return false;
  pixels_ = std::min(pass.width, painter.pixelsPerRow);
  if (pixels_ <= 0) return false;
  span_ = pass.adaptive ? AdaptiveSpan(pass.u, pass.v) : LatticeSpan(pass.u, pass.v);
  allZero_ = pass.edge < 0;
  allFull_ = pass.edge >= pass.block_width - 1;
  if (allZero_ || allFull_ || pass.u == 0) return true;
  const int64_t period = int64_t(256) * pass.block_width;
  if (period <= maxTableEntries) {
    try {
      table_ = BuildTable();
    } catch (const std::bad_alloc&) {
      table_ = false;
    }
    if (!table_) {
      level_.clear();
      skip_.clear();
    }
  }
  return true;
}

bool RowRenderer::BuildTable() {
  const int32_t bw = pass_.block_width;
  period_ = 256 * bw;
  const int32_t first = span_.low >> 8;
  const int32_t last = (period_ - 1 + span_.high) >> 8;
  std::vector<uint8_t> on(size_t(last - first + 1));
  for (int32_t p = first; p <= last; ++p)
    on[size_t(p - first)] = FloorMod(p, bw) <= pass_.edge ? 1 : 0;
  const OnLineArray rule{on.data(), first};

  level_.resize(size_t(period_));
  bool any = false;
  for (int32_t i = 0; i < period_; ++i) {
    const int32_t c = pass_.adaptive ? CountAdaptive(i, pass_.u, pass_.v, 8, rule)
                                     : CountLattice(i, pass_.u, pass_.v, rule);
    const int32_t e = painter_.Effective(LevelOf(c));
    level_[size_t(i)] = uint8_t(e);
    any = any || e != 0;
  }
  if (!any) {
    allZero_ = true;
    return false;
  }

  // skip_[i]: for an uncovered phase i, the number of pixels along the row
  // (phase growing by u > 0 per pixel) that are certain to be uncovered:
  // ceil(d / u) for the distance d to the next covered phase.
  skip_.assign(size_t(period_), 0);
  const int64_t u = pass_.u;
  int64_t d = 0;
  for (int64_t k = int64_t(2) * period_ - 1; k >= 0; --k) {
    const int32_t i = int32_t(k >= period_ ? k - period_ : k);
    d = level_[size_t(i)] ? 0 : d + 1;
    if (k < period_ && d > 0)
      skip_[size_t(i)] = uint16_t(std::min<int64_t>((d + u - 1) / u, 65535));
  }
  stepMod_ = int32_t(FloorMod(pass_.u, period_));
  return true;
}

int32_t RowRenderer::Exact(int64_t h) const {
  const OnLineExact rule{pass_.block_width, pass_.edge};
  const int32_t x1 = int32_t(h);
  const int32_t c = pass_.adaptive ? CountAdaptive(x1, pass_.u, pass_.v, 8, rule)
                                   : CountLattice(x1, pass_.u, pass_.v, rule);
  return painter_.Effective(LevelOf(c));
}

int32_t RowRenderer::Periodic(int64_t h) const {
  const OnLinePeriodic rule{pass_.block_width, pass_.edge};
  const int32_t c = pass_.adaptive ? CountAdaptive(h, pass_.u, pass_.v, 8, rule)
                                   : CountLattice(h, pass_.u, pass_.v, rule);
  return painter_.Effective(LevelOf(c));
}

void RowRenderer::PaintSpan(uint8_t* row, int32_t x0, int32_t x1, int32_t effective) const {
  if (effective == 0) return;
  const int32_t cb = painter_.columnBytes;
  uint8_t* px = row + int64_t(x0) * cb;
  if (effective == 255) {
    for (int32_t x = x0; x < x1; ++x, px += cb) painter_.Solid(px);
  } else {
    for (int32_t x = x0; x < x1; ++x, px += cb) painter_.Blend(px, effective);
  }
}

void RowRenderer::Render(uint8_t* row, int32_t y) const {
  if (allZero_) return;
  if (allFull_) {
    // Every position lies on a line, on both sides of phase 0.
    PaintSpan(row, 0, pixels_, painter_.Effective(255));
    return;
  }
  const int64_t u = pass_.u;
  const int64_t h0 = int64_t(pass_.start) - int64_t(y) * pass_.v;
  if (u == 0) {
    PaintSpan(row, 0, pixels_, Exact(h0));
    return;
  }
  const int32_t cb = painter_.columnBytes;
  if (u < 0) {
    // Not produced by any angle setting (the column step is 2048 cos of an
    // angle within +-90 degrees); measured pixel by pixel.
    for (int32_t x = 0; x < pixels_; ++x) {
      const int32_t e = Exact(h0 + x * u);
      if (e) painter_.Paint(row + int64_t(x) * cb, e);
    }
    return;
  }
  // Pixel x has phase h0 + x*u, growing to the right. Its samples are all
  // negative while h < -span.high, all non-negative from h >= -span.low on,
  // and straddle 0 in between.
  const int64_t n = pixels_;
  auto clampX = [n](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, n)); };
  const int32_t bandFrom = clampX(CeilDiv(-int64_t(span_.high) - h0, u));
  const int32_t bandTo = clampX(CeilDiv(-int64_t(span_.low) - h0, u));
  Walk(row, 0, bandFrom, h0 - 256);
  for (int32_t x = bandFrom; x < bandTo; ++x) {
    const int32_t e = Exact(h0 + x * u);
    if (e) painter_.Paint(row + int64_t(x) * cb, e);
  }
  Walk(row, bandTo, pixels_, h0);
}

void RowRenderer::Walk(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0) const {
  if (x0 >= x1) return;
  if (table_)
    WalkTable(row, x0, x1, phase0);
  else
    WalkRuns(row, x0, x1, phase0);
}

// phase0 is the phase of pixel 0 under the periodic rule (already shifted by
// -256 for the negative side).
void RowRenderer::WalkTable(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0) const {
  const int32_t period = period_;
  const int32_t u = pass_.u;
  const int32_t step = stepMod_;
  const uint8_t* level = level_.data();
  const uint16_t* skip = skip_.data();
  const int32_t cb = painter_.columnBytes;
  int32_t idx = int32_t(FloorMod(phase0 + int64_t(x0) * u, period));
  int32_t x = x0;
  while (x < x1) {
    const int32_t e = level[idx];
    if (e == 0) {
      const int32_t s = skip[idx];
      x += s;
      idx += s * u;  // s * u < 2^27
      if (idx >= period) {
        idx -= period;
        if (idx >= period) idx %= period;
      }
      continue;
    }
    painter_.Paint(row + int64_t(x) * cb, e);
    ++x;
    idx += step;
    if (idx >= period) idx -= period;
  }
}

// Without a table: the samples of a pixel span the positions pl..ph. When
// they all lie in one gap (or all on one line) the pixel is uncovered (fully
// covered), and so are the following pixels until the span reaches the next
// line (leaves the line); the length of such a run is one division.
void RowRenderer::WalkRuns(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0) const {
  const int64_t u = pass_.u;  // > 0
  const int64_t bw = pass_.block_width;
  const int64_t line = pass_.edge;
  const int32_t cb = painter_.columnBytes;
  const int32_t full = painter_.Effective(255);
  int32_t x = x0;
  while (x < x1) {
    const int64_t h = phase0 + int64_t(x) * u;
    const int64_t pl = (h + span_.low) >> 8;
    const int64_t ph = (h + span_.high) >> 8;
    const int64_t base = pl - FloorMod(pl, bw);
    int64_t run = 0;
    bool covered = false;
    if (pl - base > line) {
      if (ph < base + bw) run = CeilDiv(256 * (base + bw) - h - span_.high, u);
    } else if (ph <= base + line) {
      covered = true;
      run = CeilDiv(256 * (base + line + 1) - h - span_.high, u);
    }
    if (run > 0) {
      const int32_t end = int32_t(std::min<int64_t>(x + run, x1));
      if (covered) PaintSpan(row, x, end, full);
      x = end;
      continue;
    }
    const int32_t e = Periodic(h);
    if (e) painter_.Paint(row + int64_t(x) * cb, e);
    ++x;
  }
}
