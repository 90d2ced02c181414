// Compositing one pixel: thresholded and antialiased, with and without a
// transparency plane, and host layouts that do not fit the pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/draw_pixel.h"
#include "render/host_adapter.h"
#include "tone_host.h"

using qz_tone::tagConfig;

namespace {

struct PixelCase {
  const char* name;
  int16_t planes;
  int32_t columnBytes;
  bool transparency;
  uint8_t antialias;
  std::vector<uint8_t> fore;
  std::vector<uint8_t> before;
  int32_t level;
  std::vector<uint8_t> after;
};

const PixelCase kPixelCases[] = {
    {"thresholded_124_leaves_the_pixel",
     3,
     3,
     false,
     0,
     {255, 0, 0},
     {0, 0, 255},
     124,
     {0, 0, 255}},
    {"thresholded_128_paints_solid", 3, 3, false, 0, {255, 0, 0}, {0, 0, 255}, 128, {255, 0, 0}},
    {"antialiased_0_leaves_the_pixel", 3, 3, false, 1, {255, 0, 0}, {0, 0, 255}, 0, {0, 0, 255}},
    {"antialiased_255_paints_solid", 3, 3, false, 1, {255, 0, 0}, {0, 0, 255}, 255, {255, 0, 0}},
    {"antialiased_252_blends", 3, 3, false, 1, {255, 0, 0}, {0, 0, 255}, 252, {252, 0, 3}},
    {"any_nonzero_flag_blends", 3, 3, false, 7, {255, 0, 0}, {0, 0, 255}, 128, {128, 0, 127}},
    {"rgb_blend_over_an_opaque_pixel",
     3,
     3,
     false,
     1,
     {255, 0, 0},
     {0, 0, 255},
     128,
     {128, 0, 127}},
    {"rgb_over_a_transparent_pixel",
     3,
     4,
     true,
     1,
     {255, 0, 0},
     {0, 0, 255, 0},
     128,
     {255, 0, 0, 128}},
    {"rgb_over_a_half_transparent_pixel",
     3,
     4,
     true,
     1,
     {255, 0, 0},
     {0, 0, 255, 128},
     128,
     {170, 0, 84, 192}},
    {"rgb_level_4_over_half_transparent",
     3,
     4,
     true,
     1,
     {255, 0, 0},
     {0, 0, 255, 128},
     4,
     {7, 0, 247, 130}},
    {"rgb_level_252_over_half_transparent",
     3,
     4,
     true,
     1,
     {255, 0, 0},
     {0, 0, 255, 128},
     252,
     {252, 0, 1, 254}},
    {"solid_makes_the_pixel_opaque",
     3,
     4,
     true,
     1,
     {255, 0, 0},
     {0, 0, 255, 128},
     255,
     {255, 0, 0, 255}},
    {"thresholded_solid_makes_the_pixel_opaque",
     3,
     4,
     true,
     0,
     {255, 0, 0},
     {0, 0, 255, 128},
     128,
     {255, 0, 0, 255}},
    {"grey_blend", 1, 1, false, 1, {50}, {200}, 100, {141}},
    {"grey_with_transparency", 1, 2, true, 1, {50}, {200, 40}, 100, {78, 125}},
    // Layouts outside the host's usual ones.
    {"more_than_four_planes_paint_four_and_read_nothing_past_the_colour",
     6,
     8,
     true,
     1,
     {10, 20, 30, 40},
     {1, 2, 3, 4, 5, 6, 7, 255},
     255,
     {10, 20, 30, 40, 5, 6, 255, 255}},
    {"no_colour_planes_write_only_the_transparency", 0, 1, true, 1, {9}, {100, 77}, 255, {255, 77}},
    // Hosts that count the transparency plane in `planes`: the pixel's last
    // byte is the transparency, the bytes before it the colour, exactly as
    // with `planes` one less.
    {"rgb_with_the_transparency_counted_in_planes_blends_as_rgb_with_transparency",
     4,
     4,
     true,
     1,
     {255, 0, 0, 99},
     {0, 0, 255, 128},
     128,
     {170, 0, 84, 192}},
    {"rgb_with_the_transparency_counted_in_planes_paints_solid_and_opaque",
     4,
     4,
     true,
     0,
     {255, 0, 0, 99},
     {0, 0, 255, 128},
     128,
     {255, 0, 0, 255}},
    {"grey_with_the_transparency_counted_in_planes",
     2,
     2,
     true,
     1,
     {50, 99},
     {200, 40},
     100,
     {78, 125}},
    {"more_planes_than_the_pixel_holds_keep_its_last_byte_for_the_transparency",
     5,
     4,
     true,
     1,
     {255, 0, 0, 99},
     {0, 0, 255, 128, 77},
     128,
     {170, 0, 84, 192, 77}},
    {"five_planes_in_five_bytes_paint_four_colours_and_the_transparency",
     5,
     5,
     true,
     1,
     {255, 0, 0, 10},
     {0, 0, 255, 0, 128, 77},
     128,
     {170, 0, 84, 6, 192, 77}},
    {"a_three_byte_pixel_with_transparency_keeps_its_last_byte_for_it",
     3,
     3,
     true,
     1,
     {255, 0, 0},
     {0, 0, 128, 77},
     128,
     {170, 0, 192, 77}},
    {"without_a_transparency_plane_four_planes_are_four_colours",
     4,
     4,
     false,
     1,
     {255, 0, 0, 99},
     {0, 0, 255, 128},
     128,
     {128, 0, 127, 113}},
};

class Compositing : public testing::TestWithParam<PixelCase> {};

TEST_P(Compositing, gives_the_documented_bytes) {
  const PixelCase& c = GetParam();
  ToneLayout l;
  l.width = 1;
  l.height = 1;
  l.planes = c.planes;
  l.columnBytes = c.columnBytes;
  l.inTransparency = c.transparency;
  l.outTransparency = c.transparency;
  ToneHost host(l);
  // One pixel of the host's layout followed by the bytes after it.
  host.out.assign(c.before.begin(), c.before.end());
  host.record.outData = host.out.data();
  host.record.outRowBytes = c.columnBytes;
  for (size_t i = 0; i < c.fore.size(); ++i) host.record.foreColor[i] = c.fore[i];
  host.record.hostSig = 0xEEEEEEEE;  // the bytes after foreColor
  tagConfig settings{};
  settings.antialias = c.antialias;
  host.PaintRecordPixel(0, 0, c.level, settings);
  EXPECT_EQ(host.out, c.after);
}

INSTANTIATE_TEST_SUITE_P(Examples, Compositing, testing::ValuesIn(kPixelCases),
                         [](const testing::TestParamInfo<PixelCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(DrawPixel, coordinates_outside_the_rectangle_change_nothing) {
  ToneLayout l;
  l.width = 2;
  l.height = 2;
  ToneHost host(l);
  host.SetForeground(1, 2, 3);
  const tagConfig settings{};
  const std::vector<uint8_t> before = host.out;
  for (auto [x, y] : {std::pair{2, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT32_MAX, 0}})
    host.PaintRecordPixel(x, y, 255, settings);
  EXPECT_EQ(host.out, before);
  host.PaintRecordPixel(1, 1, 255, settings);
  EXPECT_EQ(host.Pixel(1, 1)[0], 1);
}

TEST(DrawPixel, a_pixel_reaching_past_its_row_is_not_painted) {
  // outRowBytes 5 holds one whole 3-byte pixel; the second would cross into
  // the next row (or past the buffer, in the last row).
  ToneLayout l;
  l.width = 2;
  l.height = 2;
  l.outRowBytes = 5;
  l.inRowBytes = 5;
  ToneHost host(l);
  host.SetForeground(9, 9, 9);
  const tagConfig settings{};
  host.PaintRecordPixel(1, 1, 255, settings);
  host.PaintRecordPixel(0, 1, 255, settings);
  EXPECT_EQ(host.out, (std::vector<uint8_t>{0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 9, 9, 9, 0xA5, 0xA5}));
}

// Steps the host left 0 are those of interleaved pixels; planes apart are
// painted where they are.
TEST(DrawPixel, unset_and_planar_steps_paint_the_pixel_the_interleaved_layout_paints) {
  ToneLayout l;
  l.width = 2;
  l.height = 1;
  l.planes = 3;
  l.columnBytes = 4;
  l.outTransparency = l.inTransparency = 1;
  ToneHost host(l);
  host.SetForeground(255, 0, 0);
  tagConfig settings{};
  settings.antialias = 1;
  host.out = {0, 0, 255, 128, 0, 0, 255, 128};
  host.record.outData = host.out.data();
  host.PaintRecordPixel(1, 0, 128, settings);
  const std::vector<uint8_t> interleaved = host.out;
  EXPECT_EQ(interleaved, (std::vector<uint8_t>{0, 0, 255, 128, 170, 0, 84, 192}));

  host.out = {0, 0, 255, 128, 0, 0, 255, 128};
  host.record.outColumnBytes = 0;
  host.record.outPlaneBytes = 0;
  host.record.outLoPlane = 0;
  host.record.outHiPlane = 3;
  host.PaintRecordPixel(1, 0, 128, settings);
  EXPECT_EQ(host.out, interleaved);

  // Plane after plane: R R, G G, B B, A A.
  host.out = {0, 0, 0, 0, 255, 255, 128, 128};
  host.record.outColumnBytes = 1;
  host.record.outPlaneBytes = 2;
  host.record.outRowBytes = 2;
  host.PaintRecordPixel(1, 0, 128, settings);
  EXPECT_EQ(host.out, (std::vector<uint8_t>{0, 170, 0, 0, 255, 84, 128, 192}));
}

}  // namespace
