// Compositing of the foreground colour into one output pixel.
//
// A level is the coverage of a pixel scaled to 0..255. Thresholded (antialias
// 0): levels below 128 leave the pixel, 128 and above paint it solid.
// Antialiased: 0 leaves it, 255 paints solid, anything else blends the
// foreground over the pixel (straight-alpha "over", 8-bit integers, every
// division truncating).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/draw_lines.h"

namespace qz_tone {

// Paints the pixel in column x0, row y0 of the pass's rectangle into its
// output at coverage level `alpha` (clamped to 0..255); coordinates outside
// the rectangle are ignored.
void PaintPixel(const TonePass& pass, int32_t x0, int32_t y0, int32_t alpha);

// ceil(2^40 / n) for n = 1..255 (entry 0 unused): for x < 2^17,
// (x * entry) >> 40 is x / n, because the error x * (ceil - exact) / 2^40
// stays below 1 / n.
constexpr std::array<uint64_t, 256> MakeInverseTable() {
  std::array<uint64_t, 256> t{};
  for (uint64_t n = 1; n < 256; ++n) t[n] = ((uint64_t(1) << 40) + n - 1) / n;
  return t;
}
inline constexpr std::array<uint64_t, 256> kInverse255 = MakeInverseTable();

// ceil(2^31 / n) for n = 1..255 (entry 0 unused): for x < 2^17,
// (x * entry) >> 31 is x / n as above (the error is below 2^17 * n / 2^31),
// with a multiplier of 32 bits for the vector unit's 32 x 32 -> 64 multiply.
constexpr std::array<uint32_t, 256> MakeInverse31Table() {
  std::array<uint32_t, 256> t{};
  for (uint64_t n = 1; n < 256; ++n) t[n] = uint32_t(((uint64_t(1) << 31) + n - 1) / n);
  return t;
}
inline constexpr std::array<uint32_t, 256> kInverse31 = MakeInverse31Table();

// x / 255 for x up to 255^3 (products of three bytes) by shifts and adds,
// leaving the multiplier to the blend's other products.
inline uint32_t Div255(uint32_t x) { return (x + ((x + (x >> 8) + 1) >> 8) + 1) >> 8; }

// The pass's pixel layout reduced to what stays inside the pixel and inside
// the foreground colour: a host that claims more than four colour planes gets
// four painted, a transparency byte is written only where it lies inside the
// pixel.
struct PixelPainter {
  uint8_t fore[4] = {0, 0, 0, 0};
  int32_t colours = 0;       // colour bytes painted, 0..4
  int32_t alphaRead = -1;    // index of the existing transparency, or -1 (opaque)
  int32_t alphaWrite = -1;   // index the new transparency goes to, or -1
  int32_t columnBytes = 0;   // the output's column step; 0 or less: nothing can be painted
  int32_t pixelsPerRow = 0;  // pixels lying wholly inside one output row
  bool antialias = true;

  // For interleaved output pixels of `pass` (its plane step is not read).
  static PixelPainter For(const TonePass& pass);

  // The level as the painter will act on it: 0 (leave), 255 (solid) or a
  // blend level 1..254.
  int32_t Effective(int32_t level) const {
    if (!antialias) return level >= 128 ? 255 : 0;
    return level;
  }

  void Solid(uint8_t* px) const {
    for (int32_t i = 0; i < colours; ++i) px[i] = fore[i];
    if (alphaWrite >= 0) px[alphaWrite] = 255;
  }

  // 1 <= alpha <= 254.
  void Blend(uint8_t* px, int32_t alpha) const {
    const int32_t keep = 255 - alpha;
    if (alphaRead < 0) {
      // Over an opaque pixel (a = 255) the blend's n is 255 and the first
      // quotient is exact: ((255 - alpha) * old + f * alpha) / 255.
      for (int32_t i = 0; i < colours; ++i)
        px[i] = static_cast<uint8_t>((keep * px[i] + fore[i] * alpha) / 255);
      if (alphaWrite >= 0) px[alphaWrite] = 255;
      return;
    }
    const int32_t a = px[alphaRead];
    const int32_t n = a - (a * alpha) / 255 + alpha;  // 1 <= alpha <= n <= 255
    const uint64_t inverse = kInverse255[std::size_t(n)];
    for (int32_t i = 0; i < colours; ++i) {
      const uint32_t x = uint32_t((keep * px[i] * a) / 255 + fore[i] * alpha);
      px[i] = static_cast<uint8_t>((x * inverse) >> 40);  // x / n, exact for x < 2^17
    }
    if (alphaWrite >= 0) px[alphaWrite] = static_cast<uint8_t>(n);
  }

  // `effective` as returned by Effective, nonzero.
  void Paint(uint8_t* px, int32_t effective) const {
    if (effective == 255)
      Solid(px);
    else
      Blend(px, effective);
  }
};

}  // namespace qz_tone
