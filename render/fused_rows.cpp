#include "render/fused_rows.h"

#include <xmmintrin.h>
#include <cstddef>
#include <cstring>
#include <new>
#include <numeric>

#include "render/line_coverage.h"
#include "render/render_pass.h"
#include "render/simd.h"
#include "render/table_paint.h"

namespace qz_tone {

// Largest pattern (in bytes of one repetition) that fused rows use: about
// the size of the largest phase table.
constexpr int64_t kMaxFusedPatternBytes = int64_t(1) << 17;

bool FusedRows::Prepare(const RowContext& rows, const PhaseTable* table, bool sidesEmpty) {
  keep_.clear();
  add_.clear();
  const LinePass& pass = rows.pass;
  const PixelPainter& painter = rows.painter;
  const int64_t u = pass.u;
  const int64_t cb = painter.columnBytes;
  if (u <= 0 || cb <= 0) return false;
  // Over pixels with their own transparency only the layout of
  // TransparentPaint, whose tables come with the phase table.
  // Thresholded paint is solid, whatever the old transparency: such passes
  // take the opaque pixels' sweep.
  const bool perPixel = painter.alphaRead >= 0 && painter.antialias;
  if (perPixel && !(table && PaintsTransparentWords(painter))) return false;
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
  perPixel_ = perPixel;
  return true;
}

// Over pixels with their own transparency the arithmetic is per pixel (it
// depends on each pixel's transparency byte): the row is swept along the
// pattern's levels (keep_, a whole number of patterns of at least 4 pixels,
// plus 4), four pixels at a time.
bool FusedRows::SweepLevels(const std::vector<uint8_t>& pattern) {
  const int64_t p = int64_t(pattern.size());
  const int64_t total = p * ((4 + p - 1) / p);
  try {
    keep_.assign(size_t(total + 4), 0);
  } catch (const std::bad_alloc&) {
    keep_.clear();
    return false;
  }
  for (int64_t x = 0; x < total + 4; ++x) keep_[size_t(x)] = pattern[size_t(x % p)];
  fuseBytes_ = int32_t(total);
  return true;
}

// Over opaque pixels: keep_ and add_ per byte of the pattern.
bool FusedRows::SweepBytes(const PixelPainter& painter, const std::vector<uint8_t>& pattern) {
  const int64_t p = int64_t(pattern.size());
  const int64_t cb = painter.columnBytes;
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
      for (int64_t b = x * cb + i; b < total + 16; b += bytes) {
        keep_[size_t(b)] = keep;
        add_[size_t(b)] = add;
      }
    }
  }
  fuseBytes_ = int32_t(total);
  return true;
}

namespace {

// How far ahead of the sweep the input and output lines are asked for: the
// sweep is bound by memory, not by its arithmetic.
constexpr int64_t kAhead = 1024;

// out[i] = (keep * in[i] + add) / 255 along the pattern from `offset`. The
// numerator is at most 255 * 255, where (n * 0x8081) >> 23 is n / 255.
// Kept out of line: inlined into FusedRows::Render, GCC turns the sweep's one
// index into several pointers and the sweep runs some 4% slower.
[[gnu::noinline]] void BlendPattern(const uint8_t* in, uint8_t* out, int64_t count, int32_t offset,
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
#if QZ_RENDER_SSE2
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
#if QZ_RENDER_SSE2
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

void FusedRows::Render(const RowContext& rows, const uint8_t* in, uint8_t* out, int32_t from,
                       int32_t y) const {
  const int64_t cb = rows.painter.columnBytes;
  const int64_t x = FloorMod(int64_t(from) + int64_t(fuseShift_) * y, fusePixels_);
  if (perPixel_) {
    BlendTransparentRun(in + from * cb, out + from * cb, int64_t(rows.pixels) - from, keep_.data(),
                        int32_t(x), fuseBytes_, rows.painter);
    return;
  }
  BlendPattern(in + from * cb, out + from * cb, (int64_t(rows.pixels) - from) * cb, int32_t(x * cb),
               keep_.data(), add_.data(), fuseBytes_);
}

}  // namespace qz_tone
