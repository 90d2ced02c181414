// The SSE2 row: sixteen bytes, or four pixels, a step.
#include "render/kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace qz_tone {

namespace {

bool Usable() { return true; }

// How far ahead of a sweep the input and output lines are asked for: the
// sweep is bound by memory, not by its arithmetic.
constexpr ptrdiff_t kAhead = 1024;

// The pattern's planes as blocks at pattern bytes of one parity read them:
// the even bytes' keep and add, and the odd ones'.
struct Lanes {
  const uint16_t* keepEven;
  const uint16_t* keepOdd;
  const uint16_t* addEven;
  const uint16_t* addOdd;
};

// The lanes of blocks at pattern bytes of one parity, from entry 0.
Lanes LanesOf(const SweepPlanes& planes, int32_t parity) {
  const int32_t other = parity ^ 1;
  return {planes.keep[parity], planes.keep[other] + parity, planes.add[parity],
          planes.add[other] + parity};
}

[[gnu::always_inline]] inline __m128i Load(const uint16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes b..b + 15 of the sweep, whose pattern starts at entry m of the
// planes: each byte in a 16-bit lane of its own, the even bytes in the low
// halves and the odd ones in the high halves, so that the bytes need no
// shuffle (see SweepPlanes for the division).
[[gnu::always_inline]] inline __m128i Blend16(const uint8_t* in, const Lanes& l, int32_t m) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i by257 = _mm_set1_epi16(257);
  __m128i even = _mm_and_si128(s, _mm_set1_epi16(0xFF));
  __m128i odd = _mm_srli_epi16(s, 8);
  even = _mm_add_epi16(_mm_mullo_epi16(even, Load(l.keepEven + m)), Load(l.addEven + m));
  odd = _mm_add_epi16(_mm_mullo_epi16(odd, Load(l.keepOdd + m)), Load(l.addOdd + m));
  even = _mm_mulhi_epu16(even, by257);
  odd = _mm_mulhi_epu16(odd, by257);
  return _mm_or_si128(even, _mm_slli_epi16(odd, 8));
}

// The block at byte b of a sweep from pattern byte `offset`.
[[gnu::always_inline]] inline __m128i BlendAt(const uint8_t* in, ptrdiff_t b, int32_t offset,
                                              const SweepPlanes& planes) {
  const int32_t o = int32_t((offset + b) % planes.wrap);
  return Blend16(in + b, LanesOf(planes, o & 1), o >> 1);
}

// The entry of the next block, 16 bytes on, in planes of `half` entries.
inline int32_t Next(int32_t m, int32_t half) { return m + 8 >= half ? m + 8 - half : m + 8; }

ptrdiff_t BlendPattern(const uint8_t* in, uint8_t* out, ptrdiff_t bytes, int32_t offset,
                       const SweepPlanes& planes, bool stream) {
  if (bytes < 16) return 0;
  // A block at pattern byte o reads entries m = o / 2 on of the lanes of
  // its parity; a step of 16 bytes keeps the parity (the wrap is even).
  const int32_t wrap = planes.wrap;
  const int32_t half = wrap / 2;
  ptrdiff_t b = 0;
  if (stream) {
    // One block as it falls, then blocks on 16-byte lines of the output
    // (the first may write some of the same bytes again, alike).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), BlendAt(in, 0, offset, planes));
    b = ptrdiff_t(16 - (reinterpret_cast<uintptr_t>(out) & 15));
  }
  const int32_t o = int32_t((offset + b) % wrap);
  const Lanes l = LanesOf(planes, o & 1);
  int32_t m = o >> 1;
  if (stream) {
    for (; b + 16 <= bytes; b += 16) {
      if ((b & 63) < 16) _mm_prefetch(reinterpret_cast<const char*>(in + b + kAhead), _MM_HINT_T0);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + b), Blend16(in + b, l, m));
      m = Next(m, half);
    }
    _mm_sfence();
    // The last bytes are left to the caller's plain stores: a store into a
    // line just written around the caches would read it back from memory.
    return b;
  } else {
    for (; b + 16 <= bytes; b += 16) {
      if ((b & 63) < 16) {
        _mm_prefetch(reinterpret_cast<const char*>(in + b + kAhead), _MM_HINT_T0);
        __builtin_prefetch(out + b + kAhead, 1);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + b), Blend16(in + b, l, m));
      m = Next(m, half);
    }
  }
  // The last bytes as the block that ends with them (the same bytes again
  // where it overlaps the last whole block).
  if (b < bytes)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bytes - 16),
                     BlendAt(in, bytes - 16, offset, planes));
  return bytes;
}

// t up to 255 * 255, in lanes whose upper halves are 0: t / 255.
__m128i Div255Small(__m128i t) {
  return _mm_srli_epi16(_mm_mulhi_epu16(t, _mm_set1_epi16(int16_t(0x8081))), 7);
}

// t * 255 for t < 256 in 32-bit lanes, as a float.
__m128 Times255(__m128i t) { return _mm_cvtepi32_ps(_mm_mullo_epi16(t, _mm_set1_epi32(255))); }

// The blend over pixels of any transparency a, in 32-bit lanes of levels e.
// PixelPainter's colour byte is floor((floor(keep a old / 255) + f e) / n)
// with keep = 255 - e and n = a - floor(a e / 255) + e; as
// floor(floor(z) / n) = floor(z / n) for whole n, that is floor(N / D) with
// N = keep a old + 255 f e and D = 255 n. N <= 255^3 < 2^24 and each of its
// products is below 2^24, so both are exact in floats; the quotient is
// below 256, where a float's step is at most 2^-16, less than the 1 / D that
// separates a quotient that is not whole from the next whole number: the
// float division truncated is floor(N / D), in every rounding mode.
struct Mixed {
  __m128i n;
  __m128 keepA, foreE, d;
};

Mixed MixedOf(__m128i a, __m128i e) {
  const __m128i unpainted = _mm_cmpeq_epi32(e, _mm_setzero_si128());
  Mixed m;
  m.n = _mm_add_epi32(_mm_sub_epi32(a, Div255Small(_mm_mullo_epi16(a, e))), e);
  // Unpainted lanes divide by 255 instead of 255 a, which may be 0.
  m.d = Times255(_mm_or_si128(m.n, _mm_and_si128(unpainted, _mm_set1_epi32(1))));
  m.keepA = _mm_cvtepi32_ps(_mm_mullo_epi16(_mm_sub_epi32(_mm_set1_epi32(255), e), a));
  m.foreE = _mm_cvtepi32_ps(e);
  return m;
}

// One colour byte (in the low byte of 32-bit lanes, the rest 0) blended;
// `fore255` holds 255 f.
__m128i MixedColour(const Mixed& m, __m128i old, __m128 fore255) {
  const __m128 num =
      _mm_add_ps(_mm_mul_ps(m.keepA, _mm_cvtepi32_ps(old)), _mm_mul_ps(fore255, m.foreE));
  return _mm_cvttps_epi32(_mm_div_ps(num, m.d));
}

// Each 32-bit lane one pixel with its level e. Four transparent pixels
// (a = 0) take the foreground colour and n = e, four opaque ones the
// opaque blend ((255 - e) old + f e) / 255, (t * 0x8081) >> 23 being t / 255
// for t up to 255 * 255, four of mixed transparency the blend of
// Mixed; pixels of level 0 keep their bytes.
ptrdiff_t BlendTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels, const uint8_t* levels,
                           int32_t offset, int32_t wrap, const uint8_t* fore) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(255);
  const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i fore0 = _mm_set1_epi32(fore[0]);
  const __m128i fore1 = _mm_set1_epi32(fore[1]);
  const __m128i fore2 = _mm_set1_epi32(fore[2]);
  const __m128 fore255[3] = {_mm_set1_ps(255.0f * fore[0]), _mm_set1_ps(255.0f * fore[1]),
                             _mm_set1_ps(255.0f * fore[2])};
  const __m128i foreColours =
      _mm_set1_epi32(int32_t(uint32_t(fore[0]) | uint32_t(fore[1]) << 8 | uint32_t(fore[2]) << 16));
  ptrdiff_t x = 0;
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
      const __m128i c0 = Div255Small(
          _mm_add_epi32(_mm_mullo_epi16(keep, _mm_and_si128(s, low)), _mm_mullo_epi16(fore0, e)));
      const __m128i c1 =
          Div255Small(_mm_add_epi32(_mm_mullo_epi16(keep, _mm_and_si128(_mm_srli_epi32(s, 8), low)),
                                    _mm_mullo_epi16(fore1, e)));
      const __m128i c2 = Div255Small(
          _mm_add_epi32(_mm_mullo_epi16(keep, _mm_and_si128(_mm_srli_epi32(s, 16), low)),
                        _mm_mullo_epi16(fore2, e)));
      blended = _mm_or_si128(_mm_or_si128(c0, _mm_slli_epi32(c1, 8)),
                             _mm_or_si128(_mm_slli_epi32(c2, 16), alphaBits));
    } else {
      const Mixed m = MixedOf(_mm_srli_epi32(s, 24), e);
      const __m128i c0 = MixedColour(m, _mm_and_si128(s, low), fore255[0]);
      const __m128i c1 = MixedColour(m, _mm_and_si128(_mm_srli_epi32(s, 8), low), fore255[1]);
      const __m128i c2 = MixedColour(m, _mm_and_si128(_mm_srli_epi32(s, 16), low), fore255[2]);
      blended = _mm_or_si128(_mm_or_si128(c0, _mm_slli_epi32(c1, 8)),
                             _mm_or_si128(_mm_slli_epi32(c2, 16), _mm_slli_epi32(m.n, 24)));
    }
    const __m128i unpainted = _mm_cmpeq_epi32(e, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + 4 * x),
        _mm_or_si128(_mm_and_si128(unpainted, s), _mm_andnot_si128(unpainted, blended)));
  }
  return x;
}

// Four two-byte pixels (a grey byte and its transparency byte) of mixed
// transparency in 32-bit lanes g | a << 8 of level e, blended as Mixed
// blends; sign-extended from 16 bits, so that a signed pack keeps them.
__m128i MixedGrey(__m128i s, __m128i e, __m128 fore255) {
  const Mixed m = MixedOf(_mm_srli_epi32(s, 8), e);
  const __m128i w = _mm_or_si128(MixedColour(m, _mm_and_si128(s, _mm_set1_epi32(255)), fore255),
                                 _mm_slli_epi32(m.n, 8));
  return _mm_srai_epi32(_mm_slli_epi32(w, 16), 16);
}

// Eight two-byte pixels a step, in 16-bit lanes g | a << 8 of level e: as
// BlendTransparent, the transparent and the opaque groups in those lanes,
// the groups of mixed transparency as two halves of four.
ptrdiff_t BlendGreyTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                               const uint8_t* levels, int32_t offset, int32_t wrap,
                               const uint8_t* fore) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(255);
  const __m128i alphaBits = _mm_set1_epi16(int16_t(0xFF00));
  const __m128i f = _mm_set1_epi16(fore[0]);
  const __m128 fore255 = _mm_set1_ps(255.0f * fore[0]);
  ptrdiff_t x = 0;
  for (; x + 8 <= pixels; x += 8) {
    if ((x & 31) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + 2 * x + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + 2 * x + kAhead, 1);
    }
    const __m128i e8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + offset));
    offset += 8;
    if (offset >= wrap) offset -= wrap;
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
    if (_mm_cvtsi128_si32(e8) == 0 && _mm_cvtsi128_si32(_mm_srli_si128(e8, 4)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), s);
      continue;
    }
    const __m128i e = _mm_unpacklo_epi8(e8, zero);
    const __m128i alpha = _mm_and_si128(s, alphaBits);
    __m128i blended;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(alpha, zero)) == 0xFFFF) {
      blended = _mm_or_si128(f, _mm_slli_epi16(e, 8));
    } else if (_mm_movemask_epi8(_mm_cmpeq_epi16(alpha, alphaBits)) == 0xFFFF) {
      // (255 - e) g + f e <= 255 * 255: a 16-bit lane.
      blended = _mm_or_si128(
          Div255Small(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(low, e), _mm_and_si128(s, low)),
                                    _mm_mullo_epi16(f, e))),
          alphaBits);
    } else {
      blended = _mm_packs_epi32(
          MixedGrey(_mm_unpacklo_epi16(s, zero), _mm_unpacklo_epi16(e, zero), fore255),
          MixedGrey(_mm_unpackhi_epi16(s, zero), _mm_unpackhi_epi16(e, zero), fore255));
    }
    const __m128i unpainted = _mm_cmpeq_epi16(e, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + 2 * x),
        _mm_or_si128(_mm_and_si128(unpainted, s), _mm_andnot_si128(unpainted, blended)));
  }
  return x;
}

}  // namespace

extern const RenderKernels kSse2Kernels;
const RenderKernels kSse2Kernels{
    "sse2", &Usable, &BlendPattern, &BlendTransparent, &BlendGreyTransparent, WordPaint::Vector};

}  // namespace qz_tone

#else

namespace qz_tone {

namespace {
bool Unusable() { return false; }
}  // namespace

extern const RenderKernels kSse2Kernels;
const RenderKernels kSse2Kernels{"sse2", &Unusable, nullptr, nullptr, nullptr, WordPaint::Scalar};

}  // namespace qz_tone

#endif

// Planes apart: sixteen pixels a step.
#if defined(__SSE2__)

namespace qz_tone {

namespace {

__m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four 4-byte pixels whose bytes (in each 32-bit lane, from the lowest) are
// those of planes 0..3 of 16 pixels a..d: four vectors of planes 0..3.
void Interleave4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i q[4]) {
  const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
  const __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
  q[0] = _mm_unpacklo_epi16(ab0, cd0);
  q[1] = _mm_unpackhi_epi16(ab0, cd0);
  q[2] = _mm_unpacklo_epi16(ab1, cd1);
  q[3] = _mm_unpackhi_epi16(ab1, cd1);
}

// Byte `shift / 8` of each 32-bit lane of q[0..3]: 16 bytes.
__m128i LaneBytes(const __m128i q[4], int shift) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  const __m128i s = _mm_cvtsi32_si128(shift);
  const __m128i lo = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(q[0], s), mask),
                                     _mm_and_si128(_mm_srl_epi32(q[1], s), mask));
  const __m128i hi = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(q[2], s), mask),
                                     _mm_and_si128(_mm_srl_epi32(q[3], s), mask));
  return _mm_packus_epi16(lo, hi);
}

constexpr ptrdiff_t kPlanesAhead = 2048;

// The planes' bytes a little ahead of pixel x: the gather reads several
// streams from memory at once.
void Ahead(const uint8_t* const* planes, int32_t count, ptrdiff_t x) {
  for (int32_t p = 0; p < count; ++p)
    _mm_prefetch(reinterpret_cast<const char*>(planes[p] + x + kPlanesAhead), _MM_HINT_T0);
}

ptrdiff_t Interleave(const uint8_t* const* planes, int32_t count, uint8_t* out, ptrdiff_t pixels) {
  ptrdiff_t x = 0;
  if (count == 2) {
    for (; x + 16 <= pixels; x += 16) {
      Ahead(planes, count, x);
      const __m128i a = Load16(planes[0] + x), b = Load16(planes[1] + x);
      Store16(out + 2 * x, _mm_unpacklo_epi8(a, b));
      Store16(out + 2 * x + 16, _mm_unpackhi_epi8(a, b));
    }
  } else if (count == 4) {
    for (; x + 16 <= pixels; x += 16) {
      Ahead(planes, count, x);
      __m128i q[4];
      Interleave4(Load16(planes[0] + x), Load16(planes[1] + x), Load16(planes[2] + x),
                  Load16(planes[3] + x), q);
      for (int k = 0; k < 4; ++k) Store16(out + 4 * x + 16 * k, q[k]);
    }
  } else if (count == 3) {
    // Four-byte pixels, each stored over the first byte of the next: a step
    // leaves one pixel after it.
    for (; x + 17 <= pixels; x += 16) {
      Ahead(planes, count, x);
      __m128i q[4];
      Interleave4(Load16(planes[0] + x), Load16(planes[1] + x), Load16(planes[2] + x),
                  _mm_setzero_si128(), q);
      uint8_t* o = out + 3 * x;
      for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i, o += 3) {
          const uint32_t v = uint32_t(_mm_cvtsi128_si32(q[k]));
          std::memcpy(o, &v, 4);
          q[k] = _mm_srli_si128(q[k], 4);
        }
    }
  }
  return x;
}

// From pixel x on, as Deinterleave; kStream: every plane's stores at x lie
// on 16-byte lines.
template <bool kStream>
ptrdiff_t DeinterleaveFrom(const uint8_t* in, int32_t count, uint8_t* const* planes,
                           ptrdiff_t pixels, ptrdiff_t x) {
  const auto Store16 = [](uint8_t* p, __m128i v) {
    if constexpr (kStream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  };
  if (count == 2) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    for (; x + 16 <= pixels; x += 16) {
      const __m128i v0 = Load16(in + 2 * x), v1 = Load16(in + 2 * x + 16);
      Store16(planes[0] + x, _mm_packus_epi16(_mm_and_si128(v0, mask), _mm_and_si128(v1, mask)));
      Store16(planes[1] + x, _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
    }
  } else if (count == 4) {
    for (; x + 16 <= pixels; x += 16) {
      const __m128i q[4] = {Load16(in + 4 * x), Load16(in + 4 * x + 16), Load16(in + 4 * x + 32),
                            Load16(in + 4 * x + 48)};
      for (int p = 0; p < 4; ++p) Store16(planes[p] + x, LaneBytes(q, 8 * p));
    }
  } else if (count == 3) {
    // Four bytes read at each pixel: a step needs one pixel after it.
    for (; x + 17 <= pixels; x += 16) {
      __m128i q[4];
      const uint8_t* s = in + 3 * x;
      for (int k = 0; k < 4; ++k, s += 12) {
        uint32_t v[4];
        for (int i = 0; i < 4; ++i) std::memcpy(&v[i], s + 3 * i, 4);
        q[k] = _mm_setr_epi32(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]));
      }
      for (int p = 0; p < 3; ++p) Store16(planes[p] + x, LaneBytes(q, 8 * p));
    }
  }
  return x;
}

ptrdiff_t Deinterleave(const uint8_t* in, int32_t count, uint8_t* const* planes, ptrdiff_t pixels,
                       bool stream) {
  if (count < 2 || count > 4) return 0;
  if (!stream) return DeinterleaveFrom<false>(in, count, planes, pixels, 0);
  const ptrdiff_t x = DeinterleaveFrom<true>(in, count, planes, pixels, 0);
  _mm_sfence();
  return x;
}

}  // namespace

extern const PlaneKernels kSse2Planes;
const PlaneKernels kSse2Planes{&Interleave, &Deinterleave};

}  // namespace qz_tone

#else

namespace qz_tone {
extern const PlaneKernels kSse2Planes;
const PlaneKernels kSse2Planes{nullptr, nullptr};
}  // namespace qz_tone

#endif
