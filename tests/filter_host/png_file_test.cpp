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

// Low bit depths and palettes are expanded to the 8-bit layouts the filter
// takes: a palette of greys to grey, others to RGB (RGBA with transparency).
TEST(PngFile, low_bit_depths_and_palettes_are_expanded_to_eight_bits) {
  const struct {
    const char* name;
    uint8_t depth, colourType;
    std::vector<uint8_t> row;  // one row of four pixels, packed
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    int channels;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {"1-bit grey", 1, 0, {0b10100000}, {}, 1, {255, 0, 255, 0}},
      {"2-bit grey", 2, 0, {0b00011011}, {}, 1, {0, 85, 170, 255}},
      {"4-bit grey", 4, 0, {0x0F, 0x81}, {}, 1, {0, 255, 136, 17}},
      {"grey palette",
       8,
       3,
       {1, 0, 2, 1},
       {{"PLTE", {0, 0, 0, 9, 9, 9, 200, 200, 200}}},
       1,
       {9, 0, 200, 9}},
      {"2-bit grey palette",
       2,
       3,
       {0b01000110},
       {{"PLTE", {0, 0, 0, 255, 255, 255, 7, 7, 7}}},
       1,
       {255, 0, 255, 7}},
      {"colour palette",
       8,
       3,
       {1, 0, 1, 0},
       {{"PLTE", {10, 20, 30, 40, 50, 60}}},
       3,
       {40, 50, 60, 10, 20, 30, 40, 50, 60, 10, 20, 30}},
      {"grey palette with transparency",
       1,
       3,
       {0b01100000},
       {{"PLTE", {0, 0, 0, 255, 255, 255}}, {"tRNS", {128}}},
       4,
       {0, 0, 0, 128, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 128}},
  };
  for (const auto& c : cases) {
    Image img;
    std::string error;
    ASSERT_TRUE(DecodePng(FixturePng(4, 1, c.depth, c.colourType, {c.row}, c.chunks), img, error))
        << c.name << ": " << error;
    EXPECT_EQ(img.channels, c.channels) << c.name;
    EXPECT_EQ(img.pixels, c.pixels) << c.name;
  }
}

TEST(PngFile, a_palette_image_without_a_palette_is_refused) {
  Image img;
  std::string error;
  EXPECT_FALSE(DecodePng(FixturePng(4, 1, 8, 3, {{0, 0, 0, 0}}), img, error));
  EXPECT_NE(error.find("damaged PNG"), std::string::npos) << error;
}

// The colour chunks, the text chunks of every kind and a resolution of
// non-square pixels come back as they were written.
TEST(PngFile, metadata_and_both_resolutions_round_trip) {
  Image img;
  img.width = 3;
  img.height = 2;
  img.channels = 3;
  img.pixels.assign(3 * 2 * 3, 77);
  img.resolution = 300;
  img.resolutionY = 150;
  ImageMetadata& m = img.metadata;
  m.iccName = "Print profile";
  for (int i = 0; i < 600; ++i) m.iccProfile.push_back(uint8_t(i * 31));
  m.gamma = 45455;
  m.chromaticities = {{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}};
  m.texts = {{TextEntry::Plain, "Title", "Page 1", false, "", ""},
             {TextEntry::Compressed, "Comment", std::string(300, 'z'), false, "", ""},
             {TextEntry::International, "Author", "\xE5\xB1\xB1\xE7\x94\xB0", true, "ja",
              "\xE4\xBD\x9C\xE8\x80\x85"}};
  Image back;
  std::string error;
  ASSERT_TRUE(DecodePng(EncodePng(img), back, error)) << error;
  EXPECT_EQ(back.resolution, 300);
  EXPECT_EQ(back.resolutionY, 150);
  EXPECT_EQ(back.metadata.iccName, m.iccName);
  EXPECT_EQ(back.metadata.iccProfile, m.iccProfile);
  EXPECT_EQ(back.metadata.gamma, m.gamma);
  EXPECT_EQ(back.metadata.chromaticities, m.chromaticities);
  EXPECT_FALSE(back.metadata.srgbIntent);
  ASSERT_EQ(back.metadata.texts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TextEntry &a = m.texts[i], &b = back.metadata.texts[i];
    EXPECT_EQ(b.kind, a.kind) << i;
    EXPECT_EQ(b.keyword, a.keyword) << i;
    EXPECT_EQ(b.text, a.text) << i;
    EXPECT_EQ(b.compressed, a.compressed) << i;
    EXPECT_EQ(b.language, a.language) << i;
    EXPECT_EQ(b.translatedKeyword, a.translatedKeyword) << i;
  }

  // sRGB instead of a profile (a file may not carry both).
  img.metadata = {};
  img.metadata.srgbIntent = 1;
  ASSERT_TRUE(DecodePng(EncodePng(img), back, error)) << error;
  EXPECT_EQ(back.metadata.srgbIntent, 1);
  EXPECT_TRUE(back.metadata.iccProfile.empty());
}

TEST(PngFile, the_output_format_follows_the_extension_in_any_case) {
  for (const char* name : {"a.png", "A.PNG", "dir.tif/page.Png", "C:\\x\\y.pNg", "/dev/null",
                           "fifo", "dir.jpg/page", "C:\\x.jpg\\y"})
    EXPECT_EQ(FormatForName(name), ImageFormat::Png) << name;
  for (const char* name : {"a.tif", "B.TIFF", "dir.png/page.Tif", "C:\\x\\y.tIfF", "dir/.tif"})
    EXPECT_EQ(FormatForName(name), ImageFormat::Tiff) << name;
  for (const char* name : {"a.jpg", "a.png.bak", "a.", "a.tif.bak", "a.tiff2"})
    EXPECT_FALSE(FormatForName(name)) << name;
}
