#include "render/tone_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Phases of the table's build range map to positions through a small array
// over the positions involved, so that building the table needs no division.
struct OnLineArray {
  const uint8_t* on;
  int32_t first;  // position of on[0]
  int operator()(int32_t h) const { return on[(h >> 8) - first]; }
};

// Painting over opaque pixels with kColours colour bytes: every painted
// level, solid included, has a table from the old byte to the new one, so a
// pixel costs a few loads and stores and no branch.
template <int kColours, bool kAlpha>
struct TabledPaint {
  TabledPaint(const uint8_t* const* tables, int32_t alphaIndex)
      : table(tables), alphaWrite(alphaIndex) {}
  void operator()(uint8_t* px, int32_t e) const {
    const uint8_t* b = table[e];
    // Loads first, then stores, in plain scalars (a byte array here would be
    // stored byte-wise and reloaded whole, stalling store forwarding).
    const uint8_t c0 = b[px[0]];
    const uint8_t c1 = kColours > 1 ? b[256 + px[kColours > 1 ? 1 : 0]] : 0;
    const uint8_t c2 = kColours > 2 ? b[512 + px[kColours > 2 ? 2 : 0]] : 0;
    const uint8_t c3 = kColours > 3 ? b[768 + px[kColours > 3 ? 3 : 0]] : 0;
    px[0] = c0;
    if (kColours > 1) px[1] = c1;
    if (kColours > 2) px[2] = c2;
    if (kColours > 3) px[3] = c3;
    if (kAlpha) px[alphaWrite] = 255;  // an opaque pixel stays opaque
  }
  const uint8_t* const* table;
  int32_t alphaWrite;
};

// Painting pixels of three colour bytes and their own transparency byte
// after them: each pixel is loaded and stored as one word, and the blend is
// PixelPainter::Blend's with what depends only on the level and the old
// transparency taken from the level's table, and the divisions done as exact
// shifts (by 255, Div255) and multiplies (by n, kInverse31).
struct TransparentPaint {
  TransparentPaint(const RowRenderer::TransparentLevel* const* tables, const uint8_t* fore)
      : table(tables), solid(fore[0] | fore[1] << 8 | fore[2] << 16 | 255u << 24) {}
  void operator()(uint8_t* px, int32_t level) const { (*this)(px, px, level); }
  // Paints `from`'s pixel into `px` (the same or a copy of it).
  void operator()(const uint8_t* from, uint8_t* px, int32_t level) const {
    uint32_t p;
    std::memcpy(&p, from, 4);
    if (level == 255) {
      p = solid;
    } else {
      const RowRenderer::TransparentLevel& t = table[level][p >> 24];
#if defined(__SSE2__)
      // The colour bytes in 32-bit lanes: keep * old (a 16 x 16 product
      // from its two halves), / 255, + foreColor * level, / n.
      const __m128i zero = _mm_setzero_si128();
      const __m128i old = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero);
      const __m128i keep = _mm_set1_epi16(int16_t(t.keep));
      __m128i x = _mm_unpacklo_epi16(_mm_mullo_epi16(old, keep), _mm_mulhi_epu16(old, keep));
      const __m128i one = _mm_set1_epi32(1);
      x = _mm_srli_epi32(
          _mm_add_epi32(
              _mm_add_epi32(
                  x, _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_srli_epi32(x, 8)), one), 8)),
              one),
          8);  // Div255
      x = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.add)));
      const __m128i inverse = _mm_cvtsi32_si128(int(t.inverse));
      const __m128i m = _mm_shuffle_epi32(inverse, 0);
      const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, m), 31);                     // 0, 2
      const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), m), 31);  // 1, 3
      const __m128i w = _mm_or_si128(even, _mm_slli_epi64(odd, 8));
      p = (uint32_t(_mm_cvtsi128_si32(w)) & 0xFFFF) |
          (uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(w, 8))) & 0xFF) << 16 | t.n << 24;
#else
      // Numerators below 2^17, where the reciprocal is exact.
      const uint64_t c0 = Div255(t.keep * (p & 255)) + t.add[0];
      const uint64_t c1 = Div255(t.keep * (p >> 8 & 255)) + t.add[1];
      const uint64_t c2 = Div255(t.keep * (p >> 16 & 255)) + t.add[2];
      p = uint32_t((c0 * t.inverse) >> 31) | uint32_t((c1 * t.inverse) >> 31) << 8 |
          uint32_t((c2 * t.inverse) >> 31) << 16 | t.n << 24;
#endif
    }
    std::memcpy(px, &p, 4);
  }
  const RowRenderer::TransparentLevel* const* table;
  uint32_t solid;
};

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
  return -FloorDiv(-a, b);
}

}  // namespace

namespace {
// Most phases a table may have per pixel of the pass.
constexpr int64_t kPhasesPerPixel = 16;
}  // namespace

bool RowRenderer::Prepare(const LinePass& pass, const PixelPainter& painter,
                          int64_t maxTableEntries) {
  pass_ = pass;
  painter_ = painter;
  table_ = false;
  fused_ = false;
  sidesEmpty_ = false;
  level_.clear();
  if (pass.block_width <= 0 || pass.width <= 0 || pass.height <= 0) return false;
  pixels_ = std::min(pass.width, painter.pixelsPerRow);
  if (pixels_ <= 0) return false;
  span_ = pass.adaptive ? AdaptiveSpan(pass.u, pass.v) : LatticeSpan(pass.u, pass.v);
  allZero_ = pass.edge < 0;
  allFull_ = pass.edge >= pass.block_width - 1;
  if (allZero_ || allFull_ || pass.u <= 0) return true;
  {
    const OnLineExact exact{pass.block_width, pass.edge};
    nearZeroFirst_ = (span_.low - span_.high) >> 8;
    const int32_t last = (span_.high - span_.low) >> 8;
    nearZero_.resize(size_t(last - nearZeroFirst_ + 1));
    for (int32_t p = nearZeroFirst_; p <= last; ++p)
      nearZero_[size_t(p - nearZeroFirst_)] = uint8_t(exact(p * 256));
    // Levels of the phases in [-span.high, -span.low), measured when first met.
    nearZeroLevels_ = std::vector<std::atomic<int16_t>>(size_t(span_.high - span_.low));
    for (std::atomic<int16_t>& m : nearZeroLevels_) m.store(-1, std::memory_order_relaxed);
  }
  // A table costs a few steps per phase of the period: not worth it for a
  // pass of far fewer pixels than that, whose pixels are measured one by one.
  const int64_t period = int64_t(256) * pass.block_width;
  if (period <= maxTableEntries && period <= kPhasesPerPixel * int64_t(pixels_) * pass.height) {
    try {
      table_ = BuildTable();
      if (table_) BuildBlendTable();
    } catch (const std::bad_alloc&) {
      table_ = false;
      blend_.clear();
      transparent_.clear();
    }
    if (!table_) {
      level_.clear();
    }
  }
  PrepareFused();
  return true;
}

bool RowRenderer::PaintsTransparentWords() const {
  return painter_.antialias && painter_.columnBytes == 4 && painter_.colours == 3 &&
         painter_.alphaRead == 3 && painter_.alphaWrite == 3;
}

void RowRenderer::BuildBlendTable() {
  blend_.clear();
  transparent_.clear();
  if (PaintsTransparentWords()) {
    for (const TransparentLevel*& t : transparentFor_) t = nullptr;
    int32_t count = 0;
    int32_t slot[256] = {};
    for (uint8_t e : level_)
      if (e != 0 && e != 255 && slot[e] == 0) slot[e] = ++count;
    transparent_.resize(size_t(count) * 256);
    for (int32_t e = 1; e < 255; ++e) {
      if (slot[e] == 0) continue;
      TransparentLevel* table = transparent_.data() + size_t(slot[e] - 1) * 256;
      transparentFor_[e] = table;
      for (int32_t a = 0; a < 256; ++a) {
        const int32_t n = a - (a * e) / 255 + e;  // e <= n <= 255
        TransparentLevel& t = table[a];
        t.inverse = kInverse31[size_t(n)];
        t.keep = uint32_t((255 - e) * a);
        t.n = uint32_t(n);
        for (int32_t i = 0; i < 3; ++i) t.add[i] = uint32_t(painter_.fore[i] * e);
        t.add[3] = 0;
      }
    }
    return;
  }
  if (!painter_.antialias || painter_.alphaRead >= 0 || painter_.colours == 0) return;
  // Slots 1..63: the blend levels 4..252; slot 64: solid.
  blend_.assign(size_t(65) * 1024, 0);
  for (const uint8_t*& t : blendFor_) t = nullptr;
  for (uint8_t e : level_) {
    if (e == 0 || blendFor_[e]) continue;
    const int32_t slot = e == 255 ? 64 : e >> 2;
    uint8_t* table = blend_.data() + slot * 1024;
    blendFor_[e] = table;
    // PixelPainter's paint over an opaque pixel.
    for (int32_t plane = 0; plane < painter_.colours; ++plane) {
      const int32_t f = painter_.fore[plane];
      uint8_t* t = table + plane * 256;
      if (e == 255) {
        std::memset(t, f, 256);
        continue;
      }
      for (int32_t old = 0; old < 256; ++old) t[old] = uint8_t(((255 - e) * old + f * e) / 255);
    }
  }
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

  // Only the phases the pass meets are measured (the others stay 0, as no
  // pixel reads them): start + x * u - y * v, and 256 less on the negative
  // side, modulo the period, which lie in at most two classes modulo g.
  level_.assign(size_t(period_), 0);
  const int64_t g =
      std::gcd(std::gcd(int64_t(pass_.u), int64_t(std::abs(pass_.v))), int64_t(period_));
  const int64_t classes[2] = {FloorMod(pass_.start, g), FloorMod(int64_t(pass_.start) - 256, g)};
  // And each stretch of phases in which every sample keeps its position is
  // measured once: stretch k of the block of 256 phases starting at 256 * j
  // is number j * stretches + k.
  bool steps[256];
  MarkPositionSteps(pass_.adaptive, pass_.u, pass_.v, steps);  // steps[0]: the offset 0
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
        const int32_t c = pass_.adaptive ? CountAdaptive(x1, pass_.u, pass_.v, 8, rule)
                                         : CountLattice(x1, pass_.u, pass_.v, rule);
        e = uint8_t(painter_.Effective(LevelOf(c)));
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
  const int32_t u = pass_.u;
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

int32_t RowRenderer::Exact(int64_t h) const {
  const OnLineExact rule{pass_.block_width, pass_.edge};
  const int32_t x1 = int32_t(h);
  const int32_t c = pass_.adaptive ? CountAdaptive(x1, pass_.u, pass_.v, 8, rule)
                                   : CountLattice(x1, pass_.u, pass_.v, rule);
  return painter_.Effective(LevelOf(c));
}

// Pixels whose samples straddle phase 0 have phases in [-span.high,
// -span.low); their samples' positions lie in a short range around 0, for
// which the exact rule is tabulated once per pass.
int32_t RowRenderer::ExactNearZero(int64_t h) const {
  std::atomic<int16_t>& memo = nearZeroLevels_[size_t(h + span_.high)];
  const int16_t known = memo.load(std::memory_order_relaxed);
  if (known >= 0) return known;
  const OnLineArray rule{nearZero_.data(), nearZeroFirst_};
  const int32_t x1 = int32_t(h);
  const int32_t c = pass_.adaptive ? CountAdaptive(x1, pass_.u, pass_.v, 8, rule)
                                   : CountLattice(x1, pass_.u, pass_.v, rule);
  const int32_t level = painter_.Effective(LevelOf(c));
  memo.store(int16_t(level), std::memory_order_relaxed);
  return level;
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

// Largest pattern (in bytes of one repetition) that fused rows use: about
// the size of the largest phase table.
constexpr int64_t kMaxFusedPatternBytes = int64_t(1) << 17;

void RowRenderer::PrepareFused() {
  fused_ = false;
  keep_.clear();
  add_.clear();
  const int64_t u = pass_.u;
  const int64_t cb = painter_.columnBytes;
  if (allZero_ || allFull_ || u <= 0 || cb <= 0) return;
  // Over pixels with their own transparency only the layout of
  // TransparentPaint, whose tables come with the phase table.
  // Thresholded paint is solid, whatever the old transparency: such passes
  // take the opaque pixels' sweep.
  const bool perPixel = painter_.alphaRead >= 0 && painter_.antialias;
  if (perPixel && !(table_ && PaintsTransparentWords())) return;
  // Phases repeat (as far as the periodic rule sees) after p pixels.
  const int64_t period = int64_t(256) * pass_.block_width;
  const int64_t p = period / std::gcd(u, period);
  if (p * cb > kMaxFusedPatternBytes) return;
  // The pattern costs about as much per pixel as painting a pixel does: not
  // worth it for a pass of few pixels (the preview's).
  if (int64_t(pixels_) * pass_.height < 8 * p) return;
  // A row down adds -v to every phase; the rows are shifts of one pattern
  // when -v is a whole number k of column steps, modulo the period.
  const int64_t down = FloorMod(-int64_t(pass_.v), period);
  int64_t k = -1;
  for (int64_t t = 0, phase = 0; t < p; ++t, phase = (phase + u) % period)
    if (phase == down) {
      k = t;
      break;
    }
  if (k < 0) return;
  auto levelAt = [&](int64_t x) -> int32_t {
    const int64_t h = int64_t(pass_.start) + x * u;
    if (sidesEmpty_) return 0;
    if (table_) {
      const int64_t i = FloorMod(h - coverFrom_, period_);
      return i < coverLength_ ? level_[size_t(i)] : 0;
    }
    return Periodic(h);
  };
  if (perPixel) {
    // Over pixels with their own transparency the arithmetic is per pixel
    // (it depends on each pixel's transparency byte): the row is swept
    // along the pattern's levels (keep_, a whole number of patterns of at
    // least 4 pixels, plus 4), four pixels at a time.
    const int64_t total = p * ((4 + p - 1) / p);
    try {
      keep_.assign(size_t(total + 4), 0);
    } catch (const std::bad_alloc&) {
      keep_.clear();
      return;
    }
    for (int64_t x = 0; x < total + 4; ++x) keep_[size_t(x)] = uint8_t(levelAt(x % p));
    fusePixels_ = int32_t(p);
    fuseShift_ = int32_t(k);
    fuseBytes_ = int32_t(total);
    fused_ = true;
    return;
  }
  const int64_t bytes = p * cb;
  // A whole number of 16-byte blocks too where that stays small, so that a
  // row's sweep wraps around the pattern rarely.
  const int64_t blocks = std::lcm(bytes, int64_t(16));
  const int64_t total =
      blocks <= kMaxFusedPatternBytes ? blocks : bytes * ((16 + bytes - 1) / bytes);
  try {
    keep_.assign(size_t(total + 16), 255);
    add_.assign(size_t(total + 16), 0);
  } catch (const std::bad_alloc&) {
    keep_.clear();
    add_.clear();
    return;
  }
  for (int64_t x = 0; x < p; ++x) {
    const int32_t e = levelAt(x);
    if (e == 0) continue;
    for (int64_t i = 0; i < cb; ++i) {
      uint8_t keep = 255;
      uint16_t add = 0;
      if (i < painter_.colours) {
        keep = uint8_t(255 - e);
        add = uint16_t(painter_.fore[i] * e);
      } else if (i == painter_.alphaWrite) {
        keep = 0;  // an opaque pixel stays opaque: (0 * old + 255 * 255) / 255
        add = 255 * 255;
      }
      for (int64_t b = x * cb + i; b < total + 16; b += bytes) {
        keep_[size_t(b)] = keep;
        add_[size_t(b)] = add;
      }
    }
  }
  fusePixels_ = int32_t(p);
  fuseShift_ = int32_t(k);
  fuseBytes_ = int32_t(total);
  fused_ = true;
}

namespace {

// How far ahead of the sweep the input and output lines are asked for: the
// sweep is bound by memory, not by its arithmetic.
constexpr int64_t kAhead = 1024;

// out[i] = (keep * in[i] + add) / 255 along the pattern from `offset`. The
// numerator is at most 255 * 255, where (n * 0x8081) >> 23 is n / 255.
void BlendPattern(const uint8_t* in, uint8_t* out, int64_t count, int32_t offset,
                  const uint8_t* keep, const uint16_t* add, int32_t wrap) {
  // Indices of the machine's width (a row's bytes fit in 32 bits).
  const ptrdiff_t bytes = ptrdiff_t(count);
  ptrdiff_t b = 0;
  auto scalar = [&](ptrdiff_t end) {
    for (; b < end; ++b) {
      out[b] = uint8_t((uint32_t(keep[offset]) * in[b] + add[offset]) / 255);
      if (++offset == wrap) offset = 0;
    }
  };
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i inverse = _mm_set1_epi16(int16_t(0x8081));
  for (; b + 16 <= bytes; b += 16) {
    if ((b & 63) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + b + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + b + kAhead, 1);
    }
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + b));
    const auto* k = reinterpret_cast<const __m128i*>(keep + offset);
    const auto* a = reinterpret_cast<const __m128i*>(add + offset);
    const __m128i kk = _mm_loadu_si128(k);
    __m128i lo = _mm_unpacklo_epi8(s, zero);
    __m128i hi = _mm_unpackhi_epi8(s, zero);
    lo = _mm_add_epi16(_mm_mullo_epi16(lo, _mm_unpacklo_epi8(kk, zero)), _mm_loadu_si128(a));
    hi = _mm_add_epi16(_mm_mullo_epi16(hi, _mm_unpackhi_epi8(kk, zero)), _mm_loadu_si128(a + 1));
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, inverse), 7);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, inverse), 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), _mm_packus_epi16(lo, hi));
    offset += 16;
    if (offset >= wrap) offset -= wrap;
  }
#endif
  scalar(bytes);
}

}  // namespace

// Four pixels of three colour bytes and their transparency byte a at a time,
// each 32-bit lane one pixel with its level e from `levels`: PixelPainter's
// n := a - (a e) / 255 + e and colour (((255 - e) old a) / 255 + f e) / n,
// every division truncating. The divisions by 255 are exact shifts
// (Div255, or (t * 0x8081) >> 23 for t up to 255 * 255). The one by n is
// q = trunc(t * (1 / n) + 1/1024) in floats, exact for t below 2^17 and q
// below 256: the three roundings err by less than 10^-4 in all, the bias
// lifts an exact quotient clear of them, and an inexact one lies at least
// 1/n >= 1/255 below the next integer, far more than bias and error.
// Pixels of level 0 keep their bytes; four transparent pixels (a = 0) take
// foreColor and n = e, four opaque ones the opaque blend.
void BlendTransparentRun(const uint8_t* in, uint8_t* out, int64_t count, const uint8_t* levels,
                         int32_t offset, int32_t wrap, const PixelPainter& painter) {
  // Indices of the machine's width (a row's bytes fit in 32 bits): 64-bit
  // ones cost the 32-bit build registers it lacks.
  const ptrdiff_t pixels = ptrdiff_t(count);
  ptrdiff_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(255);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i inverse255 = _mm_set1_epi16(int16_t(0x8081));
  const __m128 bias = _mm_set1_ps(1.0f / 1024.0f);
  const __m128i fore0 = _mm_set1_epi32(painter.fore[0]);
  const __m128i fore1 = _mm_set1_epi32(painter.fore[1]);
  const __m128i fore2 = _mm_set1_epi32(painter.fore[2]);
  const __m128i foreColours =
      _mm_set1_epi32(int32_t(uint32_t(painter.fore[0]) | uint32_t(painter.fore[1]) << 8 |
                             uint32_t(painter.fore[2]) << 16));
  auto div255 = [&one](__m128i t) {  // t up to 255^3
    return _mm_srli_epi32(
        _mm_add_epi32(
            _mm_add_epi32(
                t, _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 8)), one), 8)),
            one),
        8);
  };
  // t up to 255 * 255, in lanes whose upper halves are 0.
  auto div255Small = [&inverse255](__m128i t) {
    return _mm_srli_epi16(_mm_mulhi_epu16(t, inverse255), 7);
  };
  // 16 x 16 -> 32-bit products of lanes below 2^16.
  auto mul = [](__m128i a, __m128i b) {
    return _mm_or_si128(_mm_mullo_epi16(a, b), _mm_slli_epi32(_mm_mulhi_epu16(a, b), 16));
  };
  for (; x + 4 <= pixels; x += 4) {
    if ((x & 15) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + 4 * x + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + 4 * x + kAhead, 1);
    }
    uint32_t e4;
    std::memcpy(&e4, levels + offset, 4);
    offset += 4;
    if (offset >= wrap) offset -= wrap;
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
    if (e4 == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), s);
      continue;
    }
    const __m128i e = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(e4)), zero), zero);
    const __m128i keep = _mm_sub_epi32(low, e);
    const __m128i alpha = _mm_and_si128(s, alphaBits);
    __m128i blended;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) {
      blended = _mm_or_si128(foreColours, _mm_slli_epi32(e, 24));
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaBits)) == 0xFFFF) {
      auto colour = [&](__m128i old, __m128i f) {
        return div255Small(
            _mm_add_epi32(_mm_mullo_epi16(keep, _mm_and_si128(old, low)), _mm_mullo_epi16(f, e)));
      };
      blended = _mm_or_si128(
          _mm_or_si128(colour(s, fore0), _mm_slli_epi32(colour(_mm_srli_epi32(s, 8), fore1), 8)),
          _mm_or_si128(_mm_slli_epi32(colour(_mm_srli_epi32(s, 16), fore2), 16), alphaBits));
    } else {
      const __m128i a = _mm_srli_epi32(s, 24);
      const __m128i n = _mm_add_epi32(_mm_sub_epi32(a, div255Small(_mm_mullo_epi16(a, e))), e);
      const __m128i keepA = _mm_mullo_epi16(keep, a);  // below 2^16
      // Unpainted pixels divide by 1, so that no lane divides by 0 (a host
      // may have floating-point exceptions unmasked).
      const __m128i unpainted = _mm_cmpeq_epi32(e, zero);
      const __m128 reciprocal = _mm_div_ps(
          _mm_set1_ps(1.0f), _mm_cvtepi32_ps(_mm_or_si128(n, _mm_and_si128(unpainted, one))));
      auto colour = [&](__m128i old, __m128i f) {
        const __m128i t =
            _mm_add_epi32(div255(mul(keepA, _mm_and_si128(old, low))), _mm_mullo_epi16(f, e));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(t), reciprocal), bias));
      };
      blended = _mm_or_si128(
          _mm_or_si128(colour(s, fore0), _mm_slli_epi32(colour(_mm_srli_epi32(s, 8), fore1), 8)),
          _mm_or_si128(_mm_slli_epi32(colour(_mm_srli_epi32(s, 16), fore2), 16),
                       _mm_slli_epi32(n, 24)));
    }
    const __m128i unpainted = _mm_cmpeq_epi32(e, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + 4 * x),
        _mm_or_si128(_mm_and_si128(unpainted, s), _mm_andnot_si128(unpainted, blended)));
  }
#endif
  // The last pixels one by one, as PixelPainter paints them.
  for (; x < pixels; ++x) {
    std::memcpy(out + 4 * x, in + 4 * x, 4);
    if (const int32_t level = levels[offset]) painter.Paint(out + 4 * x, level);
    if (++offset == wrap) offset = 0;
  }
}

void RowRenderer::BlendBytes(const uint8_t* in, uint8_t* out, int64_t bytes, int32_t offset) const {
  BlendPattern(in, out, bytes, offset, keep_.data(), add_.data(), fuseBytes_);
}

void RowRenderer::RenderFused(const uint8_t* in, uint8_t* out, int32_t y,
                              RowScratch& scratch) const {
  // Pixels before the positive side (the negative side and those straddling
  // phase 0) are copied and painted as in Render.
  const int64_t u = pass_.u;
  const int64_t h0 = int64_t(pass_.start) - int64_t(y) * pass_.v;
  const int32_t from =
      int32_t(std::clamp<int64_t>(CeilDiv(-int64_t(span_.low) - h0, u), 0, pixels_));
  const int64_t cb = painter_.columnBytes;
  if (from > 0) {
    std::memcpy(out, in, size_t(from * cb));
    RenderUpTo(out, y, from, scratch);
  }
  const int64_t x = FloorMod(int64_t(from) + int64_t(fuseShift_) * y, fusePixels_);
  if (painter_.alphaRead >= 0 && painter_.antialias) {
    BlendTransparentRun(in + from * cb, out + from * cb, int64_t(pixels_) - from, keep_.data(),
                        int32_t(x), fuseBytes_, painter_);
    return;
  }
  BlendBytes(in + from * cb, out + from * cb, (int64_t(pixels_) - from) * cb, int32_t(x * cb));
}

void RowRenderer::RenderUpTo(uint8_t* row, int32_t y, int32_t limit, RowScratch& scratch) const {
  if (allZero_) return;
  if (allFull_) {
    // Every position lies on a line, on both sides of phase 0.
    PaintSpan(row, 0, limit, painter_.Effective(255));
    return;
  }
  const int64_t u = pass_.u;
  const int64_t h0 = int64_t(pass_.start) - int64_t(y) * pass_.v;
  if (u == 0) {
    PaintSpan(row, 0, limit, Exact(h0));
    return;
  }
  const int32_t cb = painter_.columnBytes;
  if (u < 0) {
    // Not produced by any angle setting (the column step is 2048 cos of an
    // angle within +-90 degrees); measured pixel by pixel.
    for (int32_t x = 0; x < limit; ++x) {
      const int32_t e = Exact(h0 + x * u);
      if (e) painter_.Paint(row + int64_t(x) * cb, e);
    }
    return;
  }
  // Pixel x has phase h0 + x*u, growing to the right. Its samples are all
  // negative while h < -span.high, all non-negative from h >= -span.low on,
  // and straddle 0 in between.
  const int64_t n = limit;
  auto clampX = [n](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, n)); };
  const int32_t bandFrom = clampX(CeilDiv(-int64_t(span_.high) - h0, u));
  const int32_t bandTo = clampX(CeilDiv(-int64_t(span_.low) - h0, u));
  Walk(row, 0, bandFrom, h0 - 256, scratch);
  for (int32_t x = bandFrom; x < bandTo; ++x) {
    const int32_t e = ExactNearZero(h0 + x * u);
    if (e) painter_.Paint(row + int64_t(x) * cb, e);
  }
  Walk(row, bandTo, limit, h0, scratch);
}

void RowRenderer::Walk(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
                       RowScratch& scratch) const {
  if (x0 >= x1 || sidesEmpty_) return;
  if (!table_) {
    WalkRuns(row, x0, x1, phase0);
    return;
  }
  // The painters are copied into locals: a byte store into the row could
  // otherwise alias any member and force it to be reloaded per pixel.
  const int32_t colours = blend_.empty() ? 0 : painter_.colours;
  const int32_t a = painter_.alphaWrite;
  const uint8_t* const* t = blendFor_;
  if (table_ && PaintsTransparentWords()) {
    WalkTable(row, x0, x1, phase0, TransparentPaint(transparentFor_, painter_.fore), scratch);
    return;
  }
  switch (colours * 2 + (a >= 0 ? 1 : 0)) {
    case 2:
      WalkTable(row, x0, x1, phase0, TabledPaint<1, false>(t, a), scratch);
      break;
    case 3:
      WalkTable(row, x0, x1, phase0, TabledPaint<1, true>(t, a), scratch);
      break;
    case 6:
      WalkTable(row, x0, x1, phase0, TabledPaint<3, false>(t, a), scratch);
      break;
    case 7:
      WalkTable(row, x0, x1, phase0, TabledPaint<3, true>(t, a), scratch);
      break;
    case 8:
      WalkTable(row, x0, x1, phase0, TabledPaint<4, false>(t, a), scratch);
      break;
    case 9:
      WalkTable(row, x0, x1, phase0, TabledPaint<4, true>(t, a), scratch);
      break;
    default: {
      const PixelPainter painter = painter_;
      WalkTable(
          row, x0, x1, phase0, [&painter](uint8_t* px, int32_t e) { painter.Paint(px, e); },
          scratch);
      break;
    }
  }
}

// phase0 is the phase of pixel 0 under the periodic rule (already shifted by
// -256 for the negative side). The pixels that may be covered are found line
// by line with exact integer steps: line k covers the phases
// [k * period + coverFrom_, ... + coverLength_), that is the pixels from
// ceil((k * period + coverFrom_ - phase0) / u) on, and the quotient and
// remainder of that division advance by fixed amounts from one line to the
// next.
template <class Paint>
void RowRenderer::WalkTable(uint8_t* row, int32_t x0, int32_t x1, int64_t phase0,
                            const Paint& paint, RowScratch& scratch) const {
  const int64_t period = period_;
  const int64_t u = pass_.u;
  const uint8_t* cover = level_.data();
  const int64_t cb = painter_.columnBytes;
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
