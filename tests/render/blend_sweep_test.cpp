// The exact integer shortcuts of the blend and the four-pixel sweep over
// pixels with their own transparency, against PixelPainter.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/draw_pixel.h"
#include "render/fused_rows.h"
#include "render/kernels.h"

using qz_tone::BlendTransparentRun;
using qz_tone::Div255;
using qz_tone::KernelRows;
using qz_tone::kInverse255;
using qz_tone::kInverse31;
using qz_tone::kSweepPad;
using qz_tone::PixelPainter;
using qz_tone::RenderKernels;

namespace {

// The blend divides by n through a reciprocal; it must be the exact quotient
// for every numerator the blend can form (below 2^17) and every n.
TEST(DrawPixel, the_reciprocal_division_is_exact_over_the_blend_range) {
  for (uint64_t n = 1; n < 256; ++n)
    for (uint64_t x = 0; x < (1u << 17); ++x)
      ASSERT_EQ((x * kInverse255[n]) >> 40, x / n) << x << " / " << n;
  for (uint64_t n = 1; n < 256; ++n)
    for (uint64_t x = 0; x < (1u << 17); ++x)
      ASSERT_EQ((x * kInverse31[n]) >> 31, x / n) << x << " / " << n;
}

// Rows over pixels with their own transparency divide products of up to
// three bytes by 255 through shifts and adds.
TEST(DrawPixel, the_shifted_division_by_255_is_exact_for_products_of_three_bytes) {
  for (uint32_t x = 0; x <= 255u * 255u * 255u; ++x) ASSERT_EQ(Div255(x), x / 255) << x;
}

// The sweep over pixels with their own transparency blends as the painter
// does for every level, old transparency and old colour byte (each colour
// byte of a pixel a different old value), and keeps the pixels of level 0,
// with every kernel row the processor runs: pixels of three colour bytes and
// of one grey byte, each painted densely (every pixel), mixed (levels
// e, 0, e, e, e, 0, e) and sparsely (one pixel in nine), so that a kernel's
// groups are wholly painted, partly painted and mostly unpainted.
TEST(DrawPixel, the_pixel_sweep_blends_every_level_over_every_transparency_exactly) {
  struct Pattern {
    const char* name;
    uint8_t painted[9];  // 1 where the level is painted
    int32_t length;
  };
  const Pattern patterns[] = {{"dense", {1}, 1},
                              {"mixed", {1, 0, 1, 1, 1, 0, 1}, 7},
                              {"sparse", {1, 0, 0, 0, 0, 0, 0, 0, 0}, 9}};
  int32_t rowCount = 0;
  const RenderKernels* const* rows = KernelRows(rowCount);
  for (const int32_t cb : {4, 2}) {
    // 65536 pixels: every old transparency (the high byte of the index)
    // under every old value of the first colour byte (the low byte).
    std::vector<uint8_t> in(size_t(65536) * size_t(cb)), out(in.size()), want(in.size());
    for (int32_t i = 0; i < 65536; ++i) {
      uint8_t* px = &in[size_t(i) * size_t(cb)];
      px[0] = uint8_t(i);
      px[cb - 1] = uint8_t(i >> 8);
      if (cb == 4) {
        px[1] = uint8_t(255 - (i & 255));
        px[2] = uint8_t((i * 7) ^ 0x5A);
      }
    }
    PixelPainter painter;
    painter.colours = cb - 1;
    painter.alphaRead = cb - 1;
    painter.alphaWrite = cb - 1;
    painter.columnBytes = cb;
    painter.pixelsPerRow = 65536;
    for (const Pattern& pattern : patterns)
      for (int32_t e = 1; e <= 255; ++e) {
        painter.fore[0] = uint8_t(e * 37);
        painter.fore[1] = uint8_t(255 - e);
        painter.fore[2] = uint8_t(e & 1 ? 255 : 0);
        // The pattern repeated over a wrap of at least kSweepPad pixels,
        // plus the kSweepPad that repeat it; an odd wrap against the lanes.
        const int32_t wrap = pattern.length * (kSweepPad / pattern.length + 1);
        std::vector<uint8_t> levels(size_t(wrap + kSweepPad));
        for (size_t i = 0; i < levels.size(); ++i)
          levels[i] = pattern.painted[i % size_t(pattern.length)] ? uint8_t(e) : 0;
        const int32_t offset = e % wrap;
        want = in;
        for (int32_t x = 0; x < 65535; ++x)
          if (const int32_t level = levels[size_t((offset + x) % wrap)])
            painter.Paint(&want[size_t(x) * size_t(cb)], level);
        for (int32_t k = 0; k < rowCount; ++k) {
          const RenderKernels& kernels = *rows[k];
          if (!kernels.usable()) continue;
          BlendTransparentRun(in.data(), out.data(), 65535, levels.data(), offset, wrap, painter,
                              kernels);
          ASSERT_TRUE(std::equal(want.begin(), want.end() - cb, out.begin()))
              << kernels.name << ", " << cb << "-byte pixels, " << pattern.name << ", level " << e
              << "; first difference at byte "
              << std::mismatch(want.begin(), want.end() - cb, out.begin()).first - want.begin();
        }
      }
  }
}

}  // namespace
