// The AVX2 row: thirty-two bytes, or eight pixels, a step; for pixels with
// their own transparency a lane-for-lane widening of the SSE2 row
// (kernels_sse2.cpp), whose comments give the arithmetic. Every function
// here is compiled for AVX2 by its own target attribute, and the file
// includes no inline code of the renderer, so that nothing compiled for AVX2
// can be chosen by the linker for a processor without it. Windows targets
// assemble it with unaligned vector moves (see render/CMakeLists.txt): their
// compilers spill 256-bit values to a stack that they do not align to 32
// bytes.
#include "render/kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define QZ_AVX2 __attribute__((target("avx2")))

namespace qz_tone {

namespace {

bool Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

constexpr ptrdiff_t kAhead = 1024;

QZ_AVX2 __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Bytes b..b + 31 of the sweep, whose pattern starts at keep and add (by
// byte). Widened and packed again rather than kept in even and odd lanes as
// the SSE2 row does: with 256-bit lanes that form measured slower here (RGB
// 4000 x 4000 on one thread, 0.79 of memcpy against 0.93).
QZ_AVX2 __m256i Blend32(const uint8_t* in, const uint8_t* keep, const uint16_t* add) {
  const __m256i inverse = _mm256_set1_epi16(int16_t(0x8081));
  const auto* a = reinterpret_cast<const __m256i*>(add);
  __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(Widen(in), Widen(keep)), _mm256_loadu_si256(a));
  __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(Widen(in + 16), Widen(keep + 16)),
                                _mm256_loadu_si256(a + 1));
  lo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, inverse), 7);
  hi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, inverse), 7);
  // The pack works within 128-bit halves: bytes 0-7, 16-23, 8-15, 24-31.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

QZ_AVX2 ptrdiff_t BlendPattern(const uint8_t* in, uint8_t* out, ptrdiff_t bytes, int32_t offset,
                               const SweepPlanes& planes, bool stream) {
  if (bytes < 32) return 0;
  const uint8_t* keep = planes.keepBytes;
  const uint16_t* add = planes.addWords;
  const int32_t wrap = planes.wrap;
  const int32_t first = offset;
  ptrdiff_t b = 0;
  if (stream && bytes >= 64) {
    // One block as it falls, then blocks on 32-byte lines of the output
    // (the first may write some of the same bytes again, alike).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Blend32(in, keep + offset, add + offset));
    b = ptrdiff_t(32 - (reinterpret_cast<uintptr_t>(out) & 31));
    offset += int32_t(b);
    if (offset >= wrap) offset -= wrap;
    for (; b + 32 <= bytes; b += 32) {
      if ((b & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(in + b + kAhead), _MM_HINT_T0);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + b),
                          Blend32(in + b, keep + offset, add + offset));
      offset += 32;
      if (offset >= wrap) offset -= wrap;
    }
    _mm_sfence();
    // The last bytes are left to the caller's plain stores: a store into a
    // line just written around the caches would read it back from memory.
    return b;
  } else {
    for (; b + 32 <= bytes; b += 32) {
      if ((b & 63) == 0) {
        _mm_prefetch(reinterpret_cast<const char*>(in + b + kAhead), _MM_HINT_T0);
        __builtin_prefetch(out + b + kAhead, 1);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + b),
                          Blend32(in + b, keep + offset, add + offset));
      offset += 32;
      if (offset >= wrap) offset -= wrap;
    }
  }
  // The last bytes as the block that ends with them (the same bytes again
  // where it overlaps the last whole block).
  if (b < bytes) {
    const ptrdiff_t last = bytes - 32;
    const int32_t o = int32_t((first + last) % wrap);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + last),
                        Blend32(in + last, keep + o, add + o));
  }
  return bytes;
}

QZ_AVX2 __m256i Div255Small(__m256i t) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

// The blend over pixels of any transparency a, in 32-bit lanes of levels e
// (see Mixed in kernels_sse2.cpp for why it is exact): n, and by
// colour byte floor(N / (255 n)). `fore255` holds 255 f per colour byte.
struct Mixed {
  __m256i n;
  __m256 keepA, foreE, d;
};

QZ_AVX2 Mixed MixedOf(__m256i a, __m256i e) {
  const __m256i unpainted = _mm256_cmpeq_epi32(e, _mm256_setzero_si256());
  Mixed m;
  m.n = _mm256_add_epi32(_mm256_sub_epi32(a, Div255Small(_mm256_mullo_epi16(a, e))), e);
  // Unpainted lanes divide by 255 instead of 255 a, which may be 0.
  m.d = _mm256_cvtepi32_ps(
      _mm256_mullo_epi16(_mm256_or_si256(m.n, _mm256_and_si256(unpainted, _mm256_set1_epi32(1))),
                         _mm256_set1_epi32(255)));
  m.keepA = _mm256_cvtepi32_ps(_mm256_mullo_epi16(_mm256_sub_epi32(_mm256_set1_epi32(255), e), a));
  m.foreE = _mm256_cvtepi32_ps(e);
  return m;
}

// One colour byte (in the low byte of 32-bit lanes, the rest 0) blended.
QZ_AVX2 __m256i MixedColour(const Mixed& m, __m256i old, __m256 fore255) {
  const __m256 num = _mm256_add_ps(_mm256_mul_ps(m.keepA, _mm256_cvtepi32_ps(old)),
                                   _mm256_mul_ps(fore255, m.foreE));
  return _mm256_cvttps_epi32(_mm256_div_ps(num, m.d));
}

// Colour byte i of eight opaque pixels s at levels e: ((255 - e) old + f e) / 255.
QZ_AVX2 __m256i OpaqueColour(__m256i s, int i, __m256i keep, __m256i f, __m256i e) {
  const __m256i old =
      _mm256_and_si256(_mm256_srlv_epi32(s, _mm256_set1_epi32(8 * i)), _mm256_set1_epi32(255));
  return Div255Small(_mm256_add_epi32(_mm256_mullo_epi16(keep, old), _mm256_mullo_epi16(f, e)));
}

QZ_AVX2 ptrdiff_t BlendTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                                   const uint8_t* levels, int32_t offset, int32_t wrap,
                                   const uint8_t* fore) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_set1_epi32(255);
  const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256 fore255[3] = {_mm256_set1_ps(255.0f * fore[0]), _mm256_set1_ps(255.0f * fore[1]),
                             _mm256_set1_ps(255.0f * fore[2])};
  const __m256i f[3] = {_mm256_set1_epi32(fore[0]), _mm256_set1_epi32(fore[1]),
                        _mm256_set1_epi32(fore[2])};
  const __m256i foreColours = _mm256_set1_epi32(
      int32_t(uint32_t(fore[0]) | uint32_t(fore[1]) << 8 | uint32_t(fore[2]) << 16));
  ptrdiff_t x = 0;
  for (; x + 8 <= pixels; x += 8) {
    if ((x & 15) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + 4 * x + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + 4 * x + kAhead, 1);
    }
    const uint8_t* group = levels + offset;
    const __m128i e8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(group));
    offset += 8;
    if (offset >= wrap) offset -= wrap;
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * x));
    if (_mm_cvtsi128_si32(e8) == 0 && _mm_cvtsi128_si32(_mm_srli_si128(e8, 4)) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), s);
      continue;
    }
    const __m256i e = _mm256_cvtepu8_epi32(e8);
    const __m256i keep = _mm256_sub_epi32(low, e);
    const __m256i alpha = _mm256_and_si256(s, alphaBits);
    __m256i blended;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) {
      blended = _mm256_or_si256(foreColours, _mm256_slli_epi32(e, 24));
    } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaBits)) == -1) {
      blended = _mm256_or_si256(
          _mm256_or_si256(OpaqueColour(s, 0, keep, f[0], e),
                          _mm256_slli_epi32(OpaqueColour(s, 1, keep, f[1], e), 8)),
          _mm256_or_si256(_mm256_slli_epi32(OpaqueColour(s, 2, keep, f[2], e), 16), alphaBits));
    } else {
      const Mixed m = MixedOf(_mm256_srli_epi32(s, 24), e);
      const __m256i c0 = MixedColour(m, _mm256_and_si256(s, low), fore255[0]);
      const __m256i c1 = MixedColour(m, _mm256_and_si256(_mm256_srli_epi32(s, 8), low), fore255[1]);
      const __m256i c2 =
          MixedColour(m, _mm256_and_si256(_mm256_srli_epi32(s, 16), low), fore255[2]);
      blended =
          _mm256_or_si256(_mm256_or_si256(c0, _mm256_slli_epi32(c1, 8)),
                          _mm256_or_si256(_mm256_slli_epi32(c2, 16), _mm256_slli_epi32(m.n, 24)));
    }
    const __m256i unpainted = _mm256_cmpeq_epi32(e, zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                        _mm256_blendv_epi8(blended, s, unpainted));
  }
  return x;
}

// Eight two-byte pixels (a grey byte and its transparency byte) a step, in
// 32-bit lanes; as BlendTransparent.
QZ_AVX2 ptrdiff_t BlendGreyTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                                       const uint8_t* levels, int32_t offset, int32_t wrap,
                                       const uint8_t* fore) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_set1_epi32(255);
  const __m256i alphaBits = _mm256_set1_epi32(0xFF00);
  const __m256i f = _mm256_set1_epi32(fore[0]);
  const __m256 fore255 = _mm256_set1_ps(255.0f * fore[0]);
  ptrdiff_t x = 0;
  for (; x + 8 <= pixels; x += 8) {
    if ((x & 31) == 0) {
      _mm_prefetch(reinterpret_cast<const char*>(in + 2 * x + kAhead), _MM_HINT_T0);
      __builtin_prefetch(out + 2 * x + kAhead, 1);
    }
    const __m128i e8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + offset));
    offset += 8;
    if (offset >= wrap) offset -= wrap;
    const __m128i s16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
    if (_mm_cvtsi128_si32(e8) == 0 && _mm_cvtsi128_si32(_mm_srli_si128(e8, 4)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), s16);
      continue;
    }
    const __m256i s = _mm256_cvtepu16_epi32(s16);
    const __m256i e = _mm256_cvtepu8_epi32(e8);
    const __m256i alpha = _mm256_and_si256(s, alphaBits);
    __m256i blended;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) {
      blended = _mm256_or_si256(f, _mm256_slli_epi32(e, 8));
    } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaBits)) == -1) {
      blended = _mm256_or_si256(OpaqueColour(s, 0, _mm256_sub_epi32(low, e), f, e), alphaBits);
    } else {
      const Mixed m = MixedOf(_mm256_srli_epi32(s, 8), e);
      blended = _mm256_or_si256(MixedColour(m, _mm256_and_si256(s, low), fore255),
                                _mm256_slli_epi32(m.n, 8));
    }
    const __m256i w = _mm256_blendv_epi8(blended, s, _mm256_cmpeq_epi32(e, zero));
    // The pack works within 128-bit halves: pixels 0-3 in quarter 0, 4-7 in 2.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm256_castsi256_si128(packed));
  }
  return x;
}

}  // namespace

extern const RenderKernels kAvx2Kernels;
const RenderKernels kAvx2Kernels{
    "avx2", &Usable, &BlendPattern, &BlendTransparent, &BlendGreyTransparent, WordPaint::Vector};

}  // namespace qz_tone

#else

namespace qz_tone {

namespace {
bool Unusable() { return false; }
}  // namespace

extern const RenderKernels kAvx2Kernels;
const RenderKernels kAvx2Kernels{"avx2", &Unusable, nullptr, nullptr, nullptr, WordPaint::Scalar};

}  // namespace qz_tone

#endif

// Planes apart: thirty-two pixels a step (then sixteen), by byte shuffles (which the AVX2 row
// may use: every processor with AVX2 has them).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

namespace qz_tone {

namespace {

struct Shuffle {
  alignas(16) int8_t at[16];
};

// Output vector v (bytes 16 v .. 16 v + 15 of 16 three-byte pixels): the
// bytes of plane p, by pixel (-128: none).
constexpr Shuffle ToPixels3(int v, int p) {
  Shuffle s{};
  for (int k = 0; k < 16; ++k) {
    const int j = 16 * v + k;
    s.at[k] = int8_t(j % 3 == p ? j / 3 : -128);
  }
  return s;
}

// Plane p of 16 three-byte pixels: the bytes it takes from input vector v.
constexpr Shuffle ToPlane3(int v, int p) {
  Shuffle s{};
  for (int i = 0; i < 16; ++i) {
    const int j = 3 * i + p;
    s.at[i] = int8_t(j / 16 == v ? j % 16 : -128);
  }
  return s;
}

constexpr Shuffle kToPixels3[3][3] = {{ToPixels3(0, 0), ToPixels3(0, 1), ToPixels3(0, 2)},
                                      {ToPixels3(1, 0), ToPixels3(1, 1), ToPixels3(1, 2)},
                                      {ToPixels3(2, 0), ToPixels3(2, 1), ToPixels3(2, 2)}};
constexpr Shuffle kToPlane3[3][3] = {{ToPlane3(0, 0), ToPlane3(1, 0), ToPlane3(2, 0)},
                                     {ToPlane3(0, 1), ToPlane3(1, 1), ToPlane3(2, 1)},
                                     {ToPlane3(0, 2), ToPlane3(1, 2), ToPlane3(2, 2)}};
// Four 4-byte pixels into their bytes by plane: 0 4 8 12, 1 5 9 13, ...
constexpr Shuffle kByPlane4{{0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}};

QZ_AVX2 __m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QZ_AVX2 void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
QZ_AVX2 __m128i Mask(const Shuffle& s) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(s.at));
}
// The same shuffle in both 128-bit lanes.
QZ_AVX2 __m256i Mask2(const Shuffle& s) { return _mm256_broadcastsi128_si256(Mask(s)); }
QZ_AVX2 __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
QZ_AVX2 void Store32(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
QZ_AVX2 __m256i Or3(__m256i a, __m256i b, __m256i c) {
  return _mm256_or_si256(_mm256_or_si256(a, b), c);
}

constexpr ptrdiff_t kPlanesAhead = 2048;

// The planes' bytes a little ahead of pixel x: the gather reads several
// streams from memory at once.
QZ_AVX2 void Ahead(const uint8_t* const* planes, int32_t count, ptrdiff_t x) {
  for (int32_t p = 0; p < count; ++p)
    _mm_prefetch(reinterpret_cast<const char*>(planes[p] + x + kPlanesAhead), _MM_HINT_T0);
}

QZ_AVX2 ptrdiff_t Interleave(const uint8_t* const* planes, int32_t count, uint8_t* out,
                             ptrdiff_t pixels) {
  ptrdiff_t x = 0;
  if (count == 2) {
    for (; x + 16 <= pixels; x += 16) {
      Ahead(planes, count, x);
      const __m128i a = Load16(planes[0] + x), b = Load16(planes[1] + x);
      Store16(out + 2 * x, _mm_unpacklo_epi8(a, b));
      Store16(out + 2 * x + 16, _mm_unpackhi_epi8(a, b));
    }
  } else if (count == 3) {
    // 32 pixels a step: each lane shuffles 16 of them, the lanes' results
    // are put in order.
    for (; x + 32 <= pixels; x += 32) {
      Ahead(planes, count, x);
      const __m256i p[3] = {Load32(planes[0] + x), Load32(planes[1] + x), Load32(planes[2] + x)};
      __m256i r[3];
      for (int v = 0; v < 3; ++v)
        r[v] = Or3(_mm256_shuffle_epi8(p[0], Mask2(kToPixels3[v][0])),
                   _mm256_shuffle_epi8(p[1], Mask2(kToPixels3[v][1])),
                   _mm256_shuffle_epi8(p[2], Mask2(kToPixels3[v][2])));
      Store32(out + 3 * x, _mm256_permute2x128_si256(r[0], r[1], 0x20));
      Store32(out + 3 * x + 32, _mm256_permute2x128_si256(r[2], r[0], 0x30));
      Store32(out + 3 * x + 64, _mm256_permute2x128_si256(r[1], r[2], 0x31));
    }
    for (; x + 16 <= pixels; x += 16) {
      Ahead(planes, count, x);
      const __m128i p[3] = {Load16(planes[0] + x), Load16(planes[1] + x), Load16(planes[2] + x)};
      for (int v = 0; v < 3; ++v)
        Store16(out + 3 * x + 16 * v,
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p[0], Mask(kToPixels3[v][0])),
                                          _mm_shuffle_epi8(p[1], Mask(kToPixels3[v][1]))),
                             _mm_shuffle_epi8(p[2], Mask(kToPixels3[v][2]))));
    }
  } else if (count == 4) {
    for (; x + 32 <= pixels; x += 32) {
      Ahead(planes, count, x);
      const __m256i a = Load32(planes[0] + x), b = Load32(planes[1] + x);
      const __m256i c = Load32(planes[2] + x), d = Load32(planes[3] + x);
      const __m256i ab0 = _mm256_unpacklo_epi8(a, b), ab1 = _mm256_unpackhi_epi8(a, b);
      const __m256i cd0 = _mm256_unpacklo_epi8(c, d), cd1 = _mm256_unpackhi_epi8(c, d);
      // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
      const __m256i q0 = _mm256_unpacklo_epi16(ab0, cd0), q1 = _mm256_unpackhi_epi16(ab0, cd0);
      const __m256i q2 = _mm256_unpacklo_epi16(ab1, cd1), q3 = _mm256_unpackhi_epi16(ab1, cd1);
      Store32(out + 4 * x, _mm256_permute2x128_si256(q0, q1, 0x20));
      Store32(out + 4 * x + 32, _mm256_permute2x128_si256(q2, q3, 0x20));
      Store32(out + 4 * x + 64, _mm256_permute2x128_si256(q0, q1, 0x31));
      Store32(out + 4 * x + 96, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    for (; x + 16 <= pixels; x += 16) {
      Ahead(planes, count, x);
      const __m128i a = Load16(planes[0] + x), b = Load16(planes[1] + x);
      const __m128i c = Load16(planes[2] + x), d = Load16(planes[3] + x);
      const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
      const __m128i cd0 = _mm_unpacklo_epi8(c, d), cd1 = _mm_unpackhi_epi8(c, d);
      Store16(out + 4 * x, _mm_unpacklo_epi16(ab0, cd0));
      Store16(out + 4 * x + 16, _mm_unpackhi_epi16(ab0, cd0));
      Store16(out + 4 * x + 32, _mm_unpacklo_epi16(ab1, cd1));
      Store16(out + 4 * x + 48, _mm_unpackhi_epi16(ab1, cd1));
    }
  }
  return x;
}

// From pixel x on, as Deinterleave; kStream: every plane's stores at x lie
// on 16-byte lines.
// A store of the deinterleave; kStream: around the caches, on a 16-byte
// line.
template <bool kStream>
QZ_AVX2 void Put16(uint8_t* p, __m128i v) {
  if constexpr (kStream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// 32 bytes as two stores of 16 (the lines streamed are 16-byte ones).
template <bool kStream>
QZ_AVX2 void Put32(uint8_t* p, __m256i v) {
  Put16<kStream>(p, _mm256_castsi256_si128(v));
  Put16<kStream>(p + 16, _mm256_extracti128_si256(v, 1));
}

template <bool kStream>
QZ_AVX2 ptrdiff_t DeinterleaveFrom(const uint8_t* in, int32_t count, uint8_t* const* planes,
                                   ptrdiff_t pixels, ptrdiff_t x) {
  if (count == 2) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    for (; x + 16 <= pixels; x += 16) {
      const __m128i v0 = Load16(in + 2 * x), v1 = Load16(in + 2 * x + 16);
      Put16<kStream>(planes[0] + x,
                     _mm_packus_epi16(_mm_and_si128(v0, mask), _mm_and_si128(v1, mask)));
      Put16<kStream>(planes[1] + x, _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
    }
  } else if (count == 3) {
    // 32 pixels a step: bytes 0-47 in the low lanes, 48-95 in the high ones.
    for (; x + 32 <= pixels; x += 32) {
      const __m256i in0 = Load32(in + 3 * x), in1 = Load32(in + 3 * x + 32);
      const __m256i in2 = Load32(in + 3 * x + 64);
      const __m256i v[3] = {_mm256_permute2x128_si256(in0, in1, 0x30),
                            _mm256_permute2x128_si256(in0, in2, 0x21),
                            _mm256_permute2x128_si256(in1, in2, 0x30)};
      for (int p = 0; p < 3; ++p)
        Put32<kStream>(planes[p] + x, Or3(_mm256_shuffle_epi8(v[0], Mask2(kToPlane3[p][0])),
                                          _mm256_shuffle_epi8(v[1], Mask2(kToPlane3[p][1])),
                                          _mm256_shuffle_epi8(v[2], Mask2(kToPlane3[p][2]))));
    }
    for (; x + 16 <= pixels; x += 16) {
      const __m128i v[3] = {Load16(in + 3 * x), Load16(in + 3 * x + 16), Load16(in + 3 * x + 32)};
      for (int p = 0; p < 3; ++p)
        Put16<kStream>(planes[p] + x,
                       _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], Mask(kToPlane3[p][0])),
                                                 _mm_shuffle_epi8(v[1], Mask(kToPlane3[p][1]))),
                                    _mm_shuffle_epi8(v[2], Mask(kToPlane3[p][2]))));
    }
  } else if (count == 4) {
    const __m128i byPlane = Mask(kByPlane4);
    // 32 pixels a step: each vector's planes by 32-bit lanes, then by
    // 64-bit ones (8 pixels each), then the planes of 4 vectors together.
    const __m256i byPlane2 = _mm256_broadcastsi128_si256(byPlane);
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; x + 32 <= pixels; x += 32) {
      __m256i w[4];
      for (int k = 0; k < 4; ++k)
        w[k] = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(Load32(in + 4 * x + 32 * k), byPlane2), halves);
      const __m256i t0 = _mm256_unpacklo_epi64(w[0], w[1]), t1 = _mm256_unpackhi_epi64(w[0], w[1]);
      const __m256i t2 = _mm256_unpacklo_epi64(w[2], w[3]), t3 = _mm256_unpackhi_epi64(w[2], w[3]);
      Put32<kStream>(planes[0] + x, _mm256_permute2x128_si256(t0, t2, 0x20));
      Put32<kStream>(planes[1] + x, _mm256_permute2x128_si256(t1, t3, 0x20));
      Put32<kStream>(planes[2] + x, _mm256_permute2x128_si256(t0, t2, 0x31));
      Put32<kStream>(planes[3] + x, _mm256_permute2x128_si256(t1, t3, 0x31));
    }
    for (; x + 16 <= pixels; x += 16) {
      // Each vector: its four pixels' plane 0, then 1, 2 and 3, as 32-bit lanes.
      const __m128i v0 = _mm_shuffle_epi8(Load16(in + 4 * x), byPlane);
      const __m128i v1 = _mm_shuffle_epi8(Load16(in + 4 * x + 16), byPlane);
      const __m128i v2 = _mm_shuffle_epi8(Load16(in + 4 * x + 32), byPlane);
      const __m128i v3 = _mm_shuffle_epi8(Load16(in + 4 * x + 48), byPlane);
      const __m128i t0 = _mm_unpacklo_epi32(v0, v1), t1 = _mm_unpacklo_epi32(v2, v3);
      const __m128i t2 = _mm_unpackhi_epi32(v0, v1), t3 = _mm_unpackhi_epi32(v2, v3);
      Put16<kStream>(planes[0] + x, _mm_unpacklo_epi64(t0, t1));
      Put16<kStream>(planes[1] + x, _mm_unpackhi_epi64(t0, t1));
      Put16<kStream>(planes[2] + x, _mm_unpacklo_epi64(t2, t3));
      Put16<kStream>(planes[3] + x, _mm_unpackhi_epi64(t2, t3));
    }
  }
  return x;
}

QZ_AVX2 ptrdiff_t Deinterleave(const uint8_t* in, int32_t count, uint8_t* const* planes,
                               ptrdiff_t pixels, bool stream) {
  if (count < 2 || count > 4) return 0;
  if (!stream) return DeinterleaveFrom<false>(in, count, planes, pixels, 0);
  const ptrdiff_t x = DeinterleaveFrom<true>(in, count, planes, pixels, 0);
  _mm_sfence();
  return x;
}

}  // namespace

extern const PlaneKernels kAvx2Planes;
const PlaneKernels kAvx2Planes{&Interleave, &Deinterleave};

}  // namespace qz_tone

#else

namespace qz_tone {
extern const PlaneKernels kAvx2Planes;
const PlaneKernels kAvx2Planes{nullptr, nullptr};
}  // namespace qz_tone

#endif
