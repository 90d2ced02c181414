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

// Each 32-bit lane one pixel with its level e. Four transparent pixels
// (a = 0) take the foreground colour and n = e, four opaque ones the
// opaque blend ((255 - e) old + f e) / 255, (t * 0x8081) >> 23 being t / 255
// for t up to 255 * 255; pixels of level 0 keep their bytes. Four of mixed
// transparency go to the level tables (PaintTransparentLanes): the blend's
// division by n costs the vector unit more than four table lookups do.
ptrdiff_t BlendTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels, const uint8_t* levels,
                           int32_t offset, int32_t wrap, const uint8_t* fore,
                           const TransparentLevel* const* tables) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(255);
  const __m128i alphaBits = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i fore0 = _mm_set1_epi32(fore[0]);
  const __m128i fore1 = _mm_set1_epi32(fore[1]);
  const __m128i fore2 = _mm_set1_epi32(fore[2]);
  const __m128i foreColours =
      _mm_set1_epi32(int32_t(uint32_t(fore[0]) | uint32_t(fore[1]) << 8 | uint32_t(fore[2]) << 16));
  ptrdiff_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    if ((x & 15) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + 4 * x + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + 4 * x + kAhead, 1);
    }
    const uint8_t* group = levels + offset;
    uint32_t e4;
    std::memcpy(&e4, group, 4);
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
      // The group copied, then its painted pixels painted over.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), s);
      const int unpainted = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(e, zero)));
      PaintTransparentLanes(in + 4 * x, out + 4 * x, uint32_t(~unpainted & 15), group, tables,
                            fore);
      continue;
    }
    const __m128i unpainted = _mm_cmpeq_epi32(e, zero);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + 4 * x),
        _mm_or_si128(_mm_and_si128(unpainted, s), _mm_andnot_si128(unpainted, blended)));
  }
  return x;
}

}  // namespace

extern const RenderKernels kSse2Kernels;
const RenderKernels kSse2Kernels{"sse2", &Usable, &BlendPattern, &BlendTransparent,
                                 WordPaint::Vector};

}  // namespace qz_tone

#else

namespace qz_tone {

namespace {
bool Unusable() { return false; }
}  // namespace

extern const RenderKernels kSse2Kernels;
const RenderKernels kSse2Kernels{"sse2", &Unusable, nullptr, nullptr, WordPaint::Scalar};

}  // namespace qz_tone

#endif
