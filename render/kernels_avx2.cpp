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

QZ_AVX2 __m256i Div255(__m256i t) {
  const __m256i one = _mm256_set1_epi32(1);
  return _mm256_srli_epi32(
      _mm256_add_epi32(
          _mm256_add_epi32(
              t, _mm256_srli_epi32(
                     _mm256_add_epi32(_mm256_add_epi32(t, _mm256_srli_epi32(t, 8)), one), 8)),
          one),
      8);
}

QZ_AVX2 __m256i Div255Small(__m256i t) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(t, _mm256_set1_epi16(int16_t(0x8081))), 7);
}

QZ_AVX2 __m256i Mul(__m256i a, __m256i b) {
  return _mm256_or_si256(_mm256_mullo_epi16(a, b), _mm256_slli_epi32(_mm256_mulhi_epu16(a, b), 16));
}

// Colour byte i of eight opaque pixels s at levels e: ((255 - e) old + f e) / 255.
QZ_AVX2 __m256i OpaqueColour(__m256i s, int i, __m256i keep, __m256i f, __m256i e) {
  const __m256i old =
      _mm256_and_si256(_mm256_srlv_epi32(s, _mm256_set1_epi32(8 * i)), _mm256_set1_epi32(255));
  return Div255Small(_mm256_add_epi32(_mm256_mullo_epi16(keep, old), _mm256_mullo_epi16(f, e)));
}

// Groups of mixed transparency with at most this many painted pixels go to
// the level tables (PaintTransparentLanes), the others to the vector unit's
// division by n.
constexpr int kTabledLanes = 4;

// Bit i set where level i of the eight in the low half of e8 is not 0.
QZ_AVX2 uint32_t PaintedLanes(__m128i e8) {
  return ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(e8, _mm_setzero_si128()))) & 0xFF;
}

QZ_AVX2 ptrdiff_t BlendTransparent(const uint8_t* in, uint8_t* out, ptrdiff_t pixels,
                                   const uint8_t* levels, int32_t offset, int32_t wrap,
                                   const uint8_t* fore, const TransparentLevel* const* tables) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_set1_epi32(255);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i alphaBits = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256 bias = _mm256_set1_ps(1.0f / 1024.0f);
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
    } else if (const uint32_t painted = PaintedLanes(e8);
               __builtin_popcount(painted) <= kTabledLanes) {
      // The group copied, then its painted pixels painted over.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), s);
      PaintTransparentLanes(in + 4 * x, out + 4 * x, painted, group, tables, fore);
      continue;
    } else {
      const __m256i a = _mm256_srli_epi32(s, 24);
      const __m256i n =
          _mm256_add_epi32(_mm256_sub_epi32(a, Div255Small(_mm256_mullo_epi16(a, e))), e);
      const __m256i keepA = _mm256_mullo_epi16(keep, a);
      const __m256i unpainted = _mm256_cmpeq_epi32(e, zero);
      const __m256 reciprocal =
          _mm256_div_ps(_mm256_set1_ps(1.0f),
                        _mm256_cvtepi32_ps(_mm256_or_si256(n, _mm256_and_si256(unpainted, one))));
      __m256i c[3];
      for (int i = 0; i < 3; ++i) {
        const __m256i old = _mm256_and_si256(_mm256_srli_epi32(s, 8 * i), low);
        const __m256i t = _mm256_add_epi32(Div255(Mul(keepA, old)), _mm256_mullo_epi16(f[i], e));
        c[i] = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(t), reciprocal), bias));
      }
      blended =
          _mm256_or_si256(_mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 8)),
                          _mm256_or_si256(_mm256_slli_epi32(c[2], 16), _mm256_slli_epi32(n, 24)));
    }
    const __m256i unpainted = _mm256_cmpeq_epi32(e, zero);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                        _mm256_blendv_epi8(blended, s, unpainted));
  }
  return x;
}

}  // namespace

extern const RenderKernels kAvx2Kernels;
const RenderKernels kAvx2Kernels{"avx2", &Usable, &BlendPattern, &BlendTransparent,
                                 WordPaint::Vector};

}  // namespace qz_tone

#else

namespace qz_tone {

namespace {
bool Unusable() { return false; }
}  // namespace

extern const RenderKernels kAvx2Kernels;
const RenderKernels kAvx2Kernels{"avx2", &Unusable, nullptr, nullptr, WordPaint::Scalar};

}  // namespace qz_tone

#endif
