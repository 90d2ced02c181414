// The GEGL operation's adapter against the renderer: a tile painted at its
// place in the image gives the bytes of the same pixels of one pass over
// the whole image, for every layout the operation works in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gegl/tone_tile.h"
#include "render/draw_lines.h"
#include "tests/gegl/pixels.h"

namespace {

using namespace qz_tone;

struct ToneCase {
  const char* name;
  tagConfig settings;
  double dpi;
};

// Angles on the table and off it, both sides of the seam, thresholded,
// rounded to whole pixels, periods from under 2 to 200 pixels (no phase
// table).
const ToneCase kCases[] = {
    {"defaults_72dpi", {500, 20, 900, 50, 1, 0}, 72},
    {"minus45_300dpi", {425, 30, 450, 50, 1, 0}, 300},
    {"horizontal_thresholded", {1000, 75, 1800, 50, 0, 0}, 100},
    {"angle1_moire_start", {100, 5, 1200, 67, 1, 1}, 350},
    {"minus90_long_period", {200, 50, 0, 0, 1, 0}, 4000},
    {"angle_just_off_vertical", {653, 50, 1799, 100, 1, 0}, 600},
};

// The whole image in one pass, the plug-in's way, the pattern starting at
// its corner.
std::vector<uint8_t> Whole(const qzgegl::TileTone& tone, int32_t w, int32_t h,
                           const std::vector<uint8_t>& image) {
  const int32_t bytes = tone.colours + (tone.alpha ? 1 : 0);
  std::vector<uint8_t> out(image.size());
  TonePass pass;
  pass.rect = PassRect{0, 0, h, w};
  pass.resolution = int32_t(tone.resolution * 65536.0 + 0.5);
  pass.in = image.data();
  pass.out = out.data();
  pass.inLayout = pass.outLayout = BufferLayout{w * bytes, bytes, 1, bytes};
  pass.planes = tone.colours;
  pass.inTransparency = pass.outTransparency = tone.alpha;
  for (int i = 0; i < 4; ++i) pass.fore[i] = tone.fore[i];
  pass.settings = tone.settings;
  RenderOptions one;
  one.threads = 1;
  EXPECT_EQ(RenderTone(pass, one), 1);
  return out;
}

// The image painted tile by tile, each tile copied out of the image and
// back as GEGL hands them to the operation.
std::vector<uint8_t> Tiled(const qzgegl::TileTone& tone, int32_t w, int32_t h, int32_t tw,
                           int32_t th, const std::vector<uint8_t>& image) {
  const int32_t bytes = tone.colours + (tone.alpha ? 1 : 0);
  std::vector<uint8_t> out(image.size());
  for (int32_t y0 = 0; y0 < h; y0 += th)
    for (int32_t x0 = 0; x0 < w; x0 += tw) {
      const int32_t cw = std::min(tw, w - x0), ch = std::min(th, h - y0);
      std::vector<uint8_t> tile(size_t(cw) * ch * bytes);
      for (int32_t r = 0; r < ch; ++r)
        std::copy_n(&image[(size_t(y0 + r) * w + x0) * bytes], size_t(cw) * bytes,
                    &tile[size_t(r) * cw * bytes]);
      qzgegl::PaintTile(tone, x0, y0, cw, ch, tile.data(), cw * bytes);
      for (int32_t r = 0; r < ch; ++r)
        std::copy_n(&tile[size_t(r) * cw * bytes], size_t(cw) * bytes,
                    &out[(size_t(y0 + r) * w + x0) * bytes]);
    }
  return out;
}

class TilesOfEveryLayout : public testing::TestWithParam<int32_t> {};

TEST_P(TilesOfEveryLayout, give_the_bytes_of_one_pass_over_the_whole_image) {
  const int32_t bytes = GetParam();
  const int32_t w = 157, h = 91;
  const std::vector<uint8_t> image = Pattern(w, h, bytes);
  for (const ToneCase& c : kCases) {
    qzgegl::TileTone tone;
    tone.settings = c.settings;
    tone.resolution = c.dpi;
    tone.colours = bytes <= 2 ? 1 : 3;
    tone.alpha = bytes == 2 || bytes == 4;
    tone.fore[0] = 200;
    tone.fore[1] = 30;
    tone.fore[2] = 90;
    const std::vector<uint8_t> whole = Whole(tone, w, h, image);
    ASSERT_NE(whole, image) << c.name << ": the tone paints something";
    // GEGL's tiles, odd chunks, single rows and single pixels.
    const int32_t sizes[][2] = {{64, 64}, {128, 32}, {17, 5}, {w, 1}, {1, 1}};
    for (const auto& s : sizes)
      EXPECT_EQ(FirstDifference(Tiled(tone, w, h, s[0], s[1], image), whole, w, bytes), "")
          << c.name << ", tiles of " << s[0] << "x" << s[1];
  }
}

std::string LayoutName(const testing::TestParamInfo<int32_t>& info) {
  const char* const names[] = {"", "grey", "grey_alpha", "rgb", "rgba"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Layouts, TilesOfEveryLayout, testing::Values(1, 2, 3, 4), LayoutName);

// Past a million pixels from the origin the tile's phases leave 32 bits;
// the pattern there repeats with its period as it does nearer in.
TEST(FarTiles, repeat_the_pattern_with_its_period) {
  qzgegl::TileTone tone;
  tone.settings = {500, 20, 900, 50, 1, 0};  // vertical lines, 7 pixels apart at 350 dpi
  tone.resolution = 350;
  tone.colours = 1;
  const int32_t w = 40, h = 3;
  const std::vector<uint8_t> image = Pattern(w, h, 1);
  std::vector<uint8_t> near = image, far = image;
  // 2,000,000 - 1,000,001 is 142857 periods.
  qzgegl::PaintTile(tone, 1000001, 5, w, h, near.data(), w);
  qzgegl::PaintTile(tone, 2000000, 5, w, h, far.data(), w);
  EXPECT_NE(near, image);
  EXPECT_EQ(FirstDifference(far, near, w, 1), "");
  std::vector<uint8_t> negative = image;
  qzgegl::PaintTile(tone, -2000000 + 5, 5, w, h, negative.data(), w);
  EXPECT_NE(negative, image);
}

}  // namespace
