// The tone library's API (render/tone.h): settings in user units, and an
// image rendered as the plug-in renders the same pixels.
#include <gtest/gtest.h>

#include <cmath>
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
    o.left = l.left;
    o.top = l.top;
    for (int i = 0; i < 4; ++i) o.ink[i] = host.record.foreColor[i];
    EXPECT_EQ(qz_tone::Render(image, image, settings, o), 1);  // in place
    EXPECT_TRUE(pixels == host.out) << k.channels;
  }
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
