// The tone library's API (render/tone.h): settings in user units, and an
// image rendered as the plug-in renders the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "render/tone.h"
#include "tone_host.h"

namespace {

using qz_tone::kNumericSettings;
using qz_tone::NumericSetting;
using qz_tone::StoredSettings;
using qz_tone::StoredValue;
using qz_tone::ToneImage;
using qz_tone::ToneOptions;
using qz_tone::UserSettings;
using qz_tone::UserSettingsOf;
using qz_tone::UserValue;

TEST(ToneUnits, every_stored_value_of_the_table_goes_to_user_units_and_back) {
  for (const NumericSetting& s : kNumericSettings)
    for (uint32_t v = s.minimum; v <= s.maximum; ++v) {
      uint32_t back = 0;
      ASSERT_TRUE(StoredValue(s, UserValue(s, v), back)) << s.name << " " << v;
      EXPECT_EQ(back, v) << s.name;
    }
}

TEST(ToneUnits, user_values_show_as_the_dialog_shows_them_and_outside_the_range_are_refused) {
  const tagConfig c{1000, 5, 450, 0, 1, 0};
  const UserSettings u = UserSettingsOf(c);
  EXPECT_EQ(u.linesPerInch, 100.0);
  EXPECT_EQ(u.coverage, 5.0);
  EXPECT_EQ(u.angle, -45.0);
  EXPECT_EQ(u.start, -50.0);
  uint32_t stored = 7;
  EXPECT_FALSE(StoredValue(kNumericSettings[0], 100.1, stored));  // lines, 10.0..100.0
  EXPECT_FALSE(StoredValue(kNumericSettings[2], -90.1, stored));  // angle, -90.0..90.0
  EXPECT_FALSE(StoredValue(kNumericSettings[1], NAN, stored));
  EXPECT_EQ(stored, 7u);
  EXPECT_TRUE(StoredValue(kNumericSettings[0], 42.54, stored));  // to the nearest tenth
  EXPECT_EQ(stored, 425u);
}

TEST(ToneUnits, stored_settings_round_clamp_and_default_each_value) {
  UserSettings u;
  EXPECT_TRUE(StoredSettings(u) == (tagConfig{500, 20, 900, 50, 1, 0}));  // the table's defaults
  u.linesPerInch = 5.0;
  u.coverage = 99.0;
  u.angle = NAN;
  u.start = 12.4;
  u.antialias = false;
  u.antiMoire = true;
  EXPECT_TRUE(StoredSettings(u) == (tagConfig{100, 75, 900, 62, 0, 1}));
}

// The API's image over the same bytes as the test host's record: the same
// output as the plug-in's pass over that record.
TEST(ToneRender, an_image_renders_as_the_plugin_renders_the_record_of_its_pixels) {
  struct Case {
    int16_t planes;
    int32_t channels;
    bool alpha;
    int32_t rowBytes;  // 0: packed
  };
  const tagConfig settings = MakeSettings(333, 30, 1234, 20, 1, 0);
  for (const Case& k :
       {Case{1, 1, false, 0}, Case{3, 3, false, 37}, Case{3, 4, true, 0}, Case{4, 4, false, 0}}) {
    ToneLayout l;
    l.width = 11;
    l.height = 7;
    l.planes = k.planes;
    l.columnBytes = k.channels;
    l.inRowBytes = k.rowBytes;
    l.inTransparency = l.outTransparency = k.alpha ? 1 : 0;
    l.left = 5;
    l.top = 3;
    ToneHost host(l);
    host.FillInputPattern(uint32_t(k.channels));
    host.SetForeground(10, 200, 30, 40);
    host.SetResolution(150.0);
    ASSERT_EQ(qz_tone::RenderTone(host.Pass(settings)), 1);

    std::vector<uint8_t> pixels = host.in;
    ToneImage image;
    image.pixels = pixels.data();
    image.width = l.width;
    image.height = l.height;
    image.rowBytes = k.rowBytes;
    image.channels = k.channels;
    image.alpha = k.alpha;
    ToneOptions o;
    o.dpi = 150.0;
    // The plug-in's pattern starts at the filtered rectangle's corner: the
    // rectangle is the whole picture.
    o.left = 0;
    o.top = 0;
    for (int i = 0; i < 4; ++i) o.ink[i] = host.record.foreColor[i];
    EXPECT_EQ(qz_tone::Render(image, image, settings, o), 1);  // in place
    EXPECT_TRUE(pixels == host.out) << k.channels;
  }
}

// Tiles of one picture rendered alone, each with its origin, give the bytes
// of the same pixels of the picture rendered whole, at every angle's kind of
// steps, rulings whose period is and is not a whole number of pixels, and
// with or without antialiasing and anti-moire.
TEST(ToneRender, a_tile_rendered_with_its_origin_is_the_crop_of_the_whole_picture) {
  constexpr int32_t kWidth = 64, kHeight = 37, kChannels = 4;  // RGB and alpha
  struct Tile {
    int32_t left, top, width, height;
  };
  constexpr Tile kTiles[] = {{32, 0, 32, 4},  {0, 0, 64, 37},  {1, 1, 7, 5},
                             {13, 29, 51, 8}, {50, 9, 14, 17}, {0, 20, 9, 17},
                             {63, 36, 1, 1},  {31, 2, 1, 35},  {5, 30, 40, 1}};
  const tagConfig settings[] = {
      MakeSettings(500, 20, 900, 50, 1, 0),   // vertical lines
      MakeSettings(333, 30, 1234, 20, 1, 0),  // 33.3 degrees
      MakeSettings(1000, 75, 0, 71, 0, 0),    // horizontal, aliased
      MakeSettings(100, 5, 1800, 0, 1, 0),    // the other horizontal
      MakeSettings(247, 45, 451, 100, 1, 1),  // anti-moire
      MakeSettings(651, 60, 1777, 37, 1, 0),  // thick lines nearly horizontal
      MakeSettings(125, 10, 12, 50, 0, 1),    // -88.8 degrees, aliased
  };
  std::vector<uint8_t> input(size_t(kWidth) * kHeight * kChannels);
  for (size_t i = 0; i < input.size(); ++i) input[i] = uint8_t(i * 37 + i / 11);
  ToneOptions o;
  o.dpi = 150.0;
  const uint8_t ink[4] = {10, 200, 30, 0};
  for (int i = 0; i < 4; ++i) o.ink[i] = ink[i];
  for (const tagConfig& c : settings) {
    std::vector<uint8_t> whole = input;
    const ToneImage all{whole.data(), kWidth, kHeight, 0, kChannels, true};
    o.left = o.top = 0;
    ASSERT_EQ(qz_tone::Render(all, all, c, o), 1);
    for (const Tile& t : kTiles) {
      std::vector<uint8_t> tile(size_t(t.width) * t.height * kChannels), crop(tile.size());
      const size_t row = size_t(t.width) * kChannels;
      for (int32_t y = 0; y < t.height; ++y) {
        const size_t at = (size_t(t.top + y) * kWidth + size_t(t.left)) * kChannels;
        std::copy_n(input.begin() + ptrdiff_t(at), row, tile.begin() + ptrdiff_t(y * row));
        std::copy_n(whole.begin() + ptrdiff_t(at), row, crop.begin() + ptrdiff_t(y * row));
      }
      const ToneImage part{tile.data(), t.width, t.height, 0, kChannels, true};
      o.left = t.left;
      o.top = t.top;
      ASSERT_EQ(qz_tone::Render(part, part, c, o), 1);
      EXPECT_TRUE(tile == crop) << "lines " << c.lines << " angle " << c.angle << " tile at "
                                << t.left << "," << t.top;
    }
  }
}

// An origin whose phases no longer fit for so wide an image: refused, the
// output untouched.
TEST(ToneRender, an_origin_too_far_out_for_the_image_is_refused) {
  std::vector<uint8_t> in(300000, 7), out(300000, 9);
  ToneOptions o;
  o.left = int64_t(1) << 40;
  const tagConfig settings = MakeSettings(500, 50, 1234, 50, 1, 0);
  EXPECT_EQ(qz_tone::Render(ToneImage{in.data(), 300000, 1, 0, 1, false},
                            ToneImage{out.data(), 300000, 1, 0, 1, false}, settings, o),
            0);
  EXPECT_EQ(out, std::vector<uint8_t>(300000, 9));
  o.left = 1000;  // near enough: rendered
  EXPECT_EQ(qz_tone::Render(ToneImage{in.data(), 300000, 1, 0, 1, false},
                            ToneImage{out.data(), 300000, 1, 0, 1, false}, settings, o),
            1);
}

TEST(ToneRender, images_that_do_not_match_or_cannot_be_addressed_are_left_alone) {
  std::vector<uint8_t> in(12, 7), out(12, 9);
  const ToneImage a{in.data(), 2, 2, 0, 3, false};
  const tagConfig settings = MakeSettings(500, 50, 900, 50, 1, 0);
  ToneOptions o;
  const ToneImage cases[] = {
      {out.data(), 2, 1, 0, 3, false},  // another height
      {out.data(), 2, 2, 0, 3, true},   // alpha where the input has none
      {out.data(), 2, 2, 5, 3, false},  // rows shorter than their pixels
      {nullptr, 2, 2, 0, 3, false},
  };
  for (const ToneImage& b : cases) EXPECT_EQ(qz_tone::Render(a, b, settings, o), 0);
  o.dpi = 0.0;
  EXPECT_EQ(qz_tone::Render(a, ToneImage{out.data(), 2, 2, 0, 3, false}, settings, o), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(12, 9));
}

}  // namespace
