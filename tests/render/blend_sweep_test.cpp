// The exact integer shortcuts of the blend, the opaque sweep against its
// formula and the four-pixel sweep over pixels with their own transparency
// against PixelPainter.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/draw_pixel.h"
#include "render/fused_rows.h"
#include "render/kernels.h"

using qz_tone::BlendPatternRun;
using qz_tone::BlendTransparentRun;
using qz_tone::Div255;
using qz_tone::KernelRows;
using qz_tone::kInverse255;
using qz_tone::kInverse31;
using qz_tone::kSweepPad;
using qz_tone::MakeSweepPlanes;
using qz_tone::PixelPainter;
using qz_tone::RenderKernels;
using qz_tone::SweepPlanes;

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

// An opaque sweep's pattern: keep and add by byte (wrap of them, and the
// kSweepPad after that repeat the first), and the kernels' planes of it.
struct OpaquePattern {
  OpaquePattern(int32_t wrap, uint8_t (*keepOf)(int32_t), uint16_t (*addOf)(int32_t))
      : keep(size_t(wrap + kSweepPad)), add(keep.size()) {
    for (int32_t o = 0; o < wrap + kSweepPad; ++o) {
      keep[size_t(o)] = keepOf(o % wrap);
      add[size_t(o)] = addOf(o % wrap);
    }
    planes = MakeSweepPlanes(keep.data(), add.data(), wrap, storage);
  }
  // What the sweep must write for byte b of a row from offset.
  uint8_t Want(uint8_t in, int32_t offset, int64_t b) const {
    const size_t o = size_t((offset + b) % planes.wrap);
    return uint8_t((uint32_t(keep[o]) * in + add[o]) / 255);
  }
  std::vector<uint8_t> keep;
  std::vector<uint16_t> add;
  std::vector<uint16_t> storage;
  SweepPlanes planes{};
};

std::vector<const RenderKernels*> UsableRows() {
  int32_t count = 0;
  const RenderKernels* const* rows = KernelRows(count);
  std::vector<const RenderKernels*> usable;
  for (int32_t k = 0; k < count; ++k)
    if (rows[k]->usable()) usable.push_back(rows[k]);
  return usable;
}

// Every level over every old byte: pattern byte o has level o (keep 255 - o,
// add fore * o, with a fore that changes with o, 255 for the top level), and
// byte b of the row the old value b / 256 + b, so that every (level, old)
// pair occurs; then the pattern of a transparency byte set opaque (keep 0,
// add 255 * 255) between levels. Around the caches and through them.
TEST(DrawPixel, the_opaque_sweep_blends_every_level_over_every_byte_exactly) {
  const int64_t bytes = 256 * 257;
  std::vector<uint8_t> in(static_cast<size_t>(bytes)), out(in.size());
  for (int64_t b = 0; b < bytes; ++b) in[size_t(b)] = uint8_t(b / 256 + b);
  const OpaquePattern levels(
      256, [](int32_t o) { return uint8_t(255 - o); },
      [](int32_t o) { return uint16_t(o * (o == 255 ? 255 : (o * 37) & 255)); });
  const OpaquePattern opaque(
      34, [](int32_t o) { return uint8_t(o % 3 ? 0 : 255 - o); },
      [](int32_t o) { return uint16_t(o % 3 ? 255 * 255 : o * 200); });
  for (const RenderKernels* kernels : UsableRows())
    for (const OpaquePattern* pattern : {&levels, &opaque})
      for (bool stream : {false, true}) {
        std::fill(out.begin(), out.end(), 0);
        BlendPatternRun(in.data(), out.data(), bytes, 0, pattern->planes, stream, *kernels);
        for (int64_t b = 0; b < bytes; ++b)
          ASSERT_EQ(out[size_t(b)], pattern->Want(in[size_t(b)], 0, b))
              << kernels->name << (stream ? " streamed" : "") << ", byte " << b << " of wrap "
              << pattern->planes.wrap;
      }
}

// From every offset of a pattern of a length unlike the blocks' (odd and
// even offsets, which the kernels keep apart, and either at its wrap), over rows of every
// length around the blocks' multiples, to outputs at every alignment of a
// block: each byte of the row as the formula gives it, none outside it.
TEST(DrawPixel, the_opaque_sweep_writes_rows_from_every_offset_exactly) {
  const int32_t wrap = 70;
  const int64_t longest = 200;
  const OpaquePattern pattern(
      wrap, [](int32_t o) { return uint8_t(o % 5 == 0 ? 255 : 255 - o * 3); },
      [](int32_t o) { return uint16_t(o % 5 == 0 ? 0 : o * 3 * (250 - o)); });
  std::vector<uint8_t> in(static_cast<size_t>(longest));
  for (size_t b = 0; b < in.size(); ++b) in[b] = uint8_t(b * 89 + 13);
  std::vector<uint8_t> out(size_t(longest + 96));
  const int64_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 96, 127, 161, 200};
  for (const RenderKernels* kernels : UsableRows())
    for (bool stream : {false, true})
      for (int32_t offset = 0; offset < wrap; ++offset)
        for (int64_t length : lengths)
          for (int32_t shift : {0, 1, 8, 17, 31, 32, 45}) {
            std::fill(out.begin(), out.end(), 0xA5);
            uint8_t* row = out.data() + shift;
            BlendPatternRun(in.data(), row, length, offset, pattern.planes, stream, *kernels);
            for (int64_t b = 0; b < length; ++b)
              ASSERT_EQ(row[b], pattern.Want(in[size_t(b)], offset, b))
                  << kernels->name << (stream ? " streamed" : "") << ", offset " << offset
                  << ", length " << length << ", shift " << shift << ", byte " << b;
            for (uint8_t* p = row + length; p < out.data() + out.size(); ++p)
              ASSERT_EQ(*p, 0xA5) << kernels->name << ": written past the row";
            for (uint8_t* p = out.data(); p < row; ++p)
              ASSERT_EQ(*p, 0xA5) << kernels->name << ": written before the row";
          }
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
