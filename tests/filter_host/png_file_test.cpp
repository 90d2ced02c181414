// The PNG reader's corner cases that the command-line tests do not reach.
#include <gtest/gtest.h>

#include "fixture_png.h"
#include "image_file.h"

namespace {

TEST(PngFile, a_colour_key_becomes_an_alpha_channel) {
  // RGB, two pixels; the second is the key colour of the tRNS chunk.
  const std::vector<uint8_t> rgb =
      FixturePng(2, 1, 8, 2, {{10, 20, 30, 1, 2, 3}}, {{"tRNS", {0, 1, 0, 2, 0, 3}}});
  Image img;
  std::string error;
  ASSERT_TRUE(DecodePng(rgb, img, error)) << error;
  ASSERT_EQ(img.channels, 4);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{10, 20, 30, 255, 1, 2, 3, 0}));

  const std::vector<uint8_t> grey = FixturePng(3, 1, 8, 0, {{7, 9, 7}}, {{"tRNS", {0, 7}}});
  ASSERT_TRUE(DecodePng(grey, img, error)) << error;
  ASSERT_EQ(img.channels, 2);
  EXPECT_EQ(img.pixels, (std::vector<uint8_t>{7, 0, 9, 255, 7, 0}));
}

TEST(PngFile, every_layout_round_trips_with_its_resolution) {
  for (int channels = 1; channels <= 4; ++channels) {
    Image img;
    img.width = 5;
    img.height = 3;
    img.channels = channels;
    for (int i = 0; i < 5 * 3 * channels; ++i) img.pixels.push_back(uint8_t(i * 17));
    for (double dpi : {72.0, 96.0, 150.0, 299.5, 300.0, 1200.0}) {
      img.resolution = dpi;
      Image back;
      std::string error;
      ASSERT_TRUE(DecodePng(EncodePng(img), back, error)) << error;
      EXPECT_EQ(back.channels, channels);
      EXPECT_EQ(back.pixels, img.pixels);
      EXPECT_EQ(back.resolution, dpi);
    }
  }
}

TEST(PngFile, a_file_without_resolution_has_none) {
  Image img;
  std::string error;
  ASSERT_TRUE(DecodePng(FixturePng(2, 2, 8, 0, 2), img, error)) << error;
  EXPECT_FALSE(img.resolution);
}

TEST(PngFile, sides_beyond_the_host_librarys_limit_are_refused_before_decoding) {
  EXPECT_EQ(kMaxImageSide, 30000);
  for (uint32_t side : {30001u, 32767u, 40000u, 0x7FFFFFFFu}) {
    Image img;
    std::string error;
    EXPECT_FALSE(DecodePng(FixturePng(side, 1, 8, 0, 1), img, error)) << side;
    EXPECT_NE(error.find("30000"), std::string::npos) << side << ": " << error;
  }
}

}  // namespace
