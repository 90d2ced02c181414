// The exact integer shortcuts of the blend and the four-pixel sweep over
// pixels with their own transparency, against PixelPainter.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/draw_pixel.h"
#include "render/fused_rows.h"
#include "render/kernels.h"
#include "render/table_paint.h"

using qz_tone::BlendTransparentRun;
using qz_tone::Div255;
using qz_tone::KernelRows;
using qz_tone::kInverse255;
using qz_tone::kInverse31;
using qz_tone::kSweepPad;
using qz_tone::PixelPainter;
using qz_tone::RenderKernels;
using qz_tone::TablePainters;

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
// with every kernel row the processor runs.
TEST(DrawPixel, the_pixel_sweep_blends_every_level_over_every_transparency_exactly) {
  std::vector<uint8_t> in(size_t(65536) * 4), out(in.size()), want(in.size());
  for (int32_t i = 0; i < 65536; ++i) {
    in[size_t(i) * 4] = uint8_t(i);
    in[size_t(i) * 4 + 1] = uint8_t(255 - (i & 255));
    in[size_t(i) * 4 + 2] = uint8_t((i * 7) ^ 0x5A);
    in[size_t(i) * 4 + 3] = uint8_t(i >> 8);
  }
  PixelPainter painter;
  painter.colours = 3;
  painter.alphaRead = 3;
  painter.alphaWrite = 3;
  painter.columnBytes = 4;
  painter.pixelsPerRow = 65536;
  int32_t rowCount = 0;
  const RenderKernels* const* rows = KernelRows(rowCount);
  for (int32_t k = 0; k < rowCount; ++k) {
    const RenderKernels& kernels = *rows[k];
    if (!kernels.usable()) continue;
    for (int32_t e = 1; e <= 255; ++e) {
      painter.fore[0] = uint8_t(e * 37);
      painter.fore[1] = uint8_t(255 - e);
      painter.fore[2] = uint8_t(e & 1 ? 255 : 0);
      // Levels e, 0, e, e, e, 0, e repeated five times (and the kSweepPad
      // that repeat them): pixels of level 0 among painted ones, and an odd
      // pattern against the lanes.
      const uint8_t E = uint8_t(e);
      const uint8_t pattern[7] = {E, 0, E, E, E, 0, E};
      const int32_t wrap = 35;
      uint8_t levels[wrap + kSweepPad];
      for (int32_t i = 0; i < wrap + kSweepPad; ++i) levels[i] = pattern[i % 7];
      const int32_t offset = e % wrap;
      BlendTransparentRun(in.data(), out.data(), 65535, levels, offset, wrap, painter, kernels);
      want = in;
      for (int32_t x = 0; x < 65535; ++x)
        if (const int32_t level = levels[(offset + x) % wrap])
          painter.Paint(&want[size_t(x) * 4], level);
      ASSERT_TRUE(std::equal(want.begin(), want.end() - 4, out.begin()))
          << kernels.name << ", level " << e;
    }
  }
}

}  // namespace
