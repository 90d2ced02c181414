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
