// Painting the pixels that the phase table walk finds, by the pixel layout
// of the pass: over opaque pixels every painted level has a table from the
// old byte to the new one; pixels of three colours and their own
// transparency byte are painted as one word each; any other layout goes
// through PixelPainter.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/draw_pixel.h"
#include "render/kernels.h"

namespace qz_tone {

// Over pixels of colour bytes and their own transparency byte, what a
// blend level and an old transparency a fix: n, the reciprocal of n,
// (255 - level) * a and foreColor * level per colour (see TablePainters).
struct TransparentLevel {
  uint32_t add[4];  // the fourth 0
  uint32_t keep;
  uint32_t n;
  uint32_t inverse;  // kInverse31[n]
  uint32_t unused;
};

// The layouts the table walk paints with a painter of their own.
enum class PixelLayout {
  Grey,              // one colour byte
  GreyAlpha,         // one colour byte and a transparency byte to set
  Rgb,               // three colour bytes
  RgbAlpha,          // three colour bytes and a transparency byte to set
  Cmyk,              // four colour bytes
  CmykAlpha,         // four colour bytes and a transparency byte to set
  RgbTransparency,   // three colour bytes and their own transparency after them
  GreyTransparency,  // a grey byte and its own transparency after it
  Other,             // PixelPainter, pixel by pixel
};

// Whether the painter paints pixels of three colour bytes and their own
// transparency byte after them, blended.
inline bool PaintsTransparentWords(const PixelPainter& p) {
  return p.antialias && p.columnBytes == 4 && p.colours == 3 && p.alphaRead == 3 &&
         p.alphaWrite == 3;
}

// Whether the painter paints pixels of a grey byte and its own transparency
// byte after it, blended.
inline bool PaintsGreyTransparent(const PixelPainter& p) {
  return p.antialias && p.columnBytes == 2 && p.colours == 1 && p.alphaRead == 1 &&
         p.alphaWrite == 1;
}

// The tables of the levels a pass paints, for the layout the painter has.
class TablePainters {
 public:
  // `levels`: the effective levels the walk can meet.
  void Build(const PixelPainter& painter, const std::vector<uint8_t>& levels);
  void Clear();
  PixelLayout Layout() const { return layout_; }
  const uint8_t* const* Blend() const { return blendFor_; }
  const TransparentLevel* const* Transparent() const { return transparentFor_; }

 private:
  PixelLayout layout_ = PixelLayout::Other;
  // Over opaque pixels the new byte depends only on the level, the plane and
  // the old byte: blend_[slot * 1024 + plane * 256 + old], slot level / 4 for
  // blends and 64 for solid paint, built for the levels the pass uses.
  std::vector<uint8_t> blend_;
  const uint8_t* blendFor_[256] = {};  // per effective level, into blend_
  // Over pixels with their own transparency (RGB or grey): 256 entries, one
  // per old transparency, for each blend level the pass uses.
  std::vector<TransparentLevel> transparent_;
  const TransparentLevel* transparentFor_[256] = {};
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
// shifts (by 255, Div255) and multiplies (by n, kInverse31), in the vector
// unit or in scalars as `kWords` says (the kernel row's choice).
template <WordPaint kWords>
struct TransparentPaint {
  TransparentPaint(const TransparentLevel* const* tables, const uint8_t* fore)
      : table(tables), solid(fore[0] | fore[1] << 8 | fore[2] << 16 | 255u << 24) {}
  void operator()(uint8_t* px, int32_t level) const { (*this)(px, px, level); }
  // Paints `from`'s pixel into `px` (the same or a copy of it).
  void operator()(const uint8_t* from, uint8_t* px, int32_t level) const {
    uint32_t p;
    std::memcpy(&p, from, 4);
    if (level == 255) {
      p = solid;
    } else {
      const TransparentLevel& t = table[level][p >> 24];
      p = kWords == WordPaint::Vector ? VectorWord(t, p) : ScalarWord(t, p);
    }
    std::memcpy(px, &p, 4);
  }

  static uint32_t ScalarWord(const TransparentLevel& t, uint32_t p) {
    // Numerators below 2^17, where the reciprocal is exact.
    const uint64_t c0 = Div255(t.keep * (p & 255)) + t.add[0];
    const uint64_t c1 = Div255(t.keep * (p >> 8 & 255)) + t.add[1];
    const uint64_t c2 = Div255(t.keep * (p >> 16 & 255)) + t.add[2];
    return uint32_t((c0 * t.inverse) >> 31) | uint32_t((c1 * t.inverse) >> 31) << 8 |
           uint32_t((c2 * t.inverse) >> 31) << 16 | t.n << 24;
  }

  static uint32_t VectorWord(const TransparentLevel& t, uint32_t p) {
#if defined(__SSE2__)
    // The colour bytes in 32-bit lanes: keep * old (a 16 x 16 product from
    // its two halves), / 255, + foreColor * level, / n.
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
    return (uint32_t(_mm_cvtsi128_si32(w)) & 0xFFFF) |
           (uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(w, 8))) & 0xFF) << 16 | t.n << 24;
#else
    return ScalarWord(t, p);
#endif
  }

  const TransparentLevel* const* table;
  uint32_t solid;
};

// Painting pixels of a grey byte and its own transparency byte after it:
// TransparentPaint's scalar blend of one colour byte.
struct GreyTransparentPaint {
  GreyTransparentPaint(const TransparentLevel* const* tables, const uint8_t* fore)
      : table(tables), solid(fore[0]) {}
  void operator()(uint8_t* px, int32_t level) const {
    if (level == 255) {
      px[0] = solid;
      px[1] = 255;
      return;
    }
    const TransparentLevel& t = table[level][px[1]];
    const uint64_t c = Div255(t.keep * px[0]) + t.add[0];
    px[0] = uint8_t((c * t.inverse) >> 31);
    px[1] = uint8_t(t.n);
  }
  const TransparentLevel* const* table;
  uint8_t solid;
};

}  // namespace qz_tone
