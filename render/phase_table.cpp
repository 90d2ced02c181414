#include "render/phase_table.h"

#include <cstdlib>
#include <new>
#include <numeric>
#include <type_traits>

#include "render/draw_pixel.h"
#include "render/render_pass.h"

namespace qz_tone {

bool PhaseTable::Build(const RowContext& rows) {
  try {
    if (!BuildLevels(rows)) return false;
    painters_.Build(rows.painter, level_);
    return true;
  } catch (const std::bad_alloc&) {
    level_.clear();
    painters_.Clear();
    return false;
  }
}

bool PhaseTable::BuildLevels(const RowContext& rows) {
  const LinePass& pass = rows.pass;
  const SampleSpan& span = rows.span;
  sidesEmpty_ = false;
  const int32_t bw = pass.block_width;
  period_ = 256 * bw;
  const int32_t first = span.low >> 8;
  const int32_t last = (period_ - 1 + span.high) >> 8;
  std::vector<uint8_t> on(size_t(last - first + 1));
  for (int32_t p = first; p <= last; ++p)
    on[size_t(p - first)] = FloorMod(p, bw) <= pass.edge ? 1 : 0;
  const OnLineArray rule{on.data(), first};

  // Only the phases the pass meets are measured (the others stay 0, as no
  // pixel reads them): start + x * u - y * v, and 256 less on the negative
  // side, modulo the period, which lie in at most two classes modulo g.
  level_.assign(size_t(period_), 0);
  const int64_t g =
      std::gcd(std::gcd(int64_t(pass.u), int64_t(std::abs(pass.v))), int64_t(period_));
  const int64_t classes[2] = {FloorMod(pass.start, g), FloorMod(int64_t(pass.start) - 256, g)};
  // And each stretch of phases in which every sample keeps its position is
  // measured once: stretch k of the block of 256 phases starting at 256 * j
  // is number j * stretches + k.
  bool steps[256];
  MarkPositionSteps(pass.adaptive, pass.u, pass.v, steps);  // steps[0]: the offset 0
  int32_t stretchOf[256];
  int32_t stretches = 0;
  for (int32_t r = 0; r < 256; ++r) {
    if (steps[r]) ++stretches;
    stretchOf[r] = stretches - 1;
  }
  bool any = false;
  for (int32_t k = 0; k < (classes[1] == classes[0] ? 1 : 2); ++k) {
    int64_t measured = -1;
    uint8_t e = 0;
    for (int64_t i = classes[k]; i < period_; i += g) {
      const int64_t stretch = (i >> 8) * stretches + stretchOf[i & 255];
      if (stretch != measured) {
        const int32_t x1 = int32_t(i);
        const int32_t c = pass.adaptive ? CountAdaptive(x1, pass.u, pass.v, 8, rule)
                                        : CountLattice(x1, pass.u, pass.v, rule);
        e = uint8_t(rows.painter.Effective(LevelOf(c)));
        measured = stretch;
      }
      level_[size_t(i)] = e;
      any = any || e != 0;
    }
  }
  if (!any) {
    // No pixel away from phase 0 is painted; pixels whose samples straddle
    // phase 0 still can be (the seam of the position rule narrows the gap
    // there), so only the walks are skipped.
    sidesEmpty_ = true;
    return true;
  }

  // The covered phases lie within one cyclic interval [coverFrom_,
  // coverFrom_ + coverLength_) of the period: the complement of its longest
  // run of uncovered phases.
  int32_t bestRun = 0, bestEnd = 0, run = 0;
  for (int64_t k = 0; k < int64_t(2) * period_; ++k) {
    const int32_t i = int32_t(k >= period_ ? k - period_ : k);
    run = level_[size_t(i)] ? 0 : run + 1;
    if (run > bestRun && run <= period_) {
      bestRun = run;
      bestEnd = i;  // last uncovered phase of the run
    }
  }
  coverLength_ = period_ - bestRun;
  coverFrom_ = bestRun == 0 ? 0 : (bestEnd + 1 == period_ ? 0 : bestEnd + 1);
  const int32_t u = pass.u;
  periodSteps_ = period_ / u;
  periodRest_ = period_ % u;
  lengthSteps_ = coverLength_ / u;
  lengthRest_ = coverLength_ % u;
  // Keep only the covered stretch, starting at coverFrom_, so that a line's
  // pixels read it without wrapping.
  auto cover = std::vector<uint8_t>(size_t(coverLength_));
  for (int32_t o = 0; o < coverLength_; ++o) {
    const int32_t i = coverFrom_ + o;
    cover[size_t(o)] = level_[size_t(i >= period_ ? i - period_ : i)];
  }
  level_.swap(cover);
  return true;
}

// phase0 is the phase of pixel 0 under the periodic rule (already shifted by
// -256 for the negative side). The pixels that may be covered are found line
// by line with exact integer steps: line k covers the phases
// [k * period + coverFrom_, ... + coverLength_), that is the pixels from
// ceil((k * period + coverFrom_ - phase0) / u) on, and the quotient and
// remainder of that division advance by fixed amounts from one line to the
// next.
template <class Paint>
void PhaseTable::WalkWith(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1,
                          int64_t phase0, const Paint& paint, RowScratch& scratch) const {
  const int64_t period = period_;
  const int64_t u = rows.pass.u;
  const uint8_t* cover = level_.data();
  const int64_t cb = rows.painter.columnBytes;
  // The line whose covered phases end after pixel x0's phase starts.
  const int64_t first = phase0 + int64_t(x0) * u;
  const int64_t k = FloorDiv(first - coverFrom_, period);
  // M = k * period + coverFrom_ - phase0 + u - 1 = q * u + r, 0 <= r < u;
  // the line's pixels are [q, q + n), n = lengthSteps_ + (r + lengthRest_ >=
  // u), and the phase of pixel q lies u - 1 - r past the line's first
  // covered phase.
  const int64_t m = k * period + coverFrom_ - phase0 + u - 1;
  int64_t q = FloorDiv(m, u);
  int64_t r = m - q * u;
  auto next = [&] {
    q += periodSteps_;
    r += periodRest_;
    if (r >= u) {
      r -= u;
      ++q;
    }
  };
  // Lines reaching to the left of x0: clipped.
  while (q < x0) {
    const int64_t xe = q + lengthSteps_ + (r + lengthRest_ >= u ? 1 : 0);
    const int64_t xb = xe < x1 ? xe : x1;
    int64_t offset = (u - 1 - r) + (x0 - q) * u;
    uint8_t* px = row + x0 * cb;
    for (int64_t x = x0; x < xb; ++x, px += cb, offset += u)
      if (const int32_t e = cover[offset]) paint(px, e);
    next();
  }
  const uint8_t* pfIn = scratch.prefetchIn;
  uint8_t* pfOut = scratch.prefetchOut;
  int64_t pfLeft = scratch.prefetchLeft;
  // Whole lines.
  while (true) {
    const int64_t n = lengthSteps_ + (r + lengthRest_ >= u ? 1 : 0);
    if (q + n > x1) break;
    if (pfLeft > 0) {  // one cache line of the next row per line drawn
      __builtin_prefetch(pfIn, 0);
      __builtin_prefetch(pfOut, 1);
      pfIn += 64;
      pfOut += 64;
      pfLeft -= 64;
    }
    const uint8_t* c = cover + (u - 1 - r);
    uint8_t* px = row + q * cb;
    for (int64_t j = 0; j < n; ++j, px += cb, c += u)
      if (const int32_t e = *c) paint(px, e);
    next();
  }
  scratch.prefetchIn = pfIn;
  scratch.prefetchOut = pfOut;
  scratch.prefetchLeft = pfLeft;
  // The line reaching past x1: clipped.
  if (q < x1) {
    const uint8_t* c = cover + (u - 1 - r);
    uint8_t* px = row + q * cb;
    for (int64_t x = q; x < x1; ++x, px += cb, c += u)
      if (const int32_t e = *c) paint(px, e);
  }
}

void PhaseTable::Walk(const RowContext& rows, uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
                      RowScratch& scratch) const {
  // The painters are copied into locals: a byte store into the row could
  // otherwise alias any member and force it to be reloaded per pixel.
  const uint8_t* const* t = painters_.Blend();
  const int32_t a = rows.painter.alphaWrite;
  switch (painters_.Layout()) {
    case PixelLayout::Grey:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<1, false>(t, a), scratch);
      break;
    case PixelLayout::GreyAlpha:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<1, true>(t, a), scratch);
      break;
    case PixelLayout::Rgb:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<3, false>(t, a), scratch);
      break;
    case PixelLayout::RgbAlpha:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<3, true>(t, a), scratch);
      break;
    case PixelLayout::Cmyk:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<4, false>(t, a), scratch);
      break;
    case PixelLayout::CmykAlpha:
      WalkWith(rows, row, x0, x1, phase0, TabledPaint<4, true>(t, a), scratch);
      break;
    case PixelLayout::RgbTransparency:
      if (rows.kernels->words == WordPaint::Vector)
        WalkWith(rows, row, x0, x1, phase0,
                 TransparentPaint<WordPaint::Vector>(painters_.Transparent(), rows.painter.fore),
                 scratch);
      else
        WalkWith(rows, row, x0, x1, phase0,
                 TransparentPaint<WordPaint::Scalar>(painters_.Transparent(), rows.painter.fore),
                 scratch);
      break;
    case PixelLayout::GreyTransparency:
      WalkWith(rows, row, x0, x1, phase0,
               GreyTransparentPaint(painters_.Transparent(), rows.painter.fore), scratch);
      break;
    case PixelLayout::Other: {
      const PixelPainter painter = rows.painter;
      WalkWith(
          rows, row, x0, x1, phase0, [&painter](uint8_t* px, int32_t e) { painter.Paint(px, e); },
          scratch);
      break;
    }
  }
}

}  // namespace qz_tone
