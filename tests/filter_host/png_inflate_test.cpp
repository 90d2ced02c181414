// The PNG image data read on two threads: rows of every filter and layout
// decode to the pixels they were made from, through a file and from memory;
// the chunks after the image data still reach the metadata; and a damaged
// file is refused as the codec refuses it on a small page.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "image_file.h"
#include "png_inflate.h"

namespace {

uint8_t PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filter `type` of a row as the format defines it, byte by byte.
std::vector<uint8_t> Filtered(uint8_t type, const uint8_t* row, const uint8_t* above, size_t n,
                              size_t bpp) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
    const int predictor = type == 1   ? a
                          : type == 2 ? b
                          : type == 3 ? (a + b) / 2
                          : type == 4 ? PaethOf(a, b, c)
                                      : 0;
    out[i] = uint8_t(row[i] - predictor);
  }
  return out;
}

std::vector<uint8_t> Noise(size_t n, uint32_t start) {
  std::minstd_rand random(start);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(random() >> 8);
  return v;
}

void Be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  Be32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Be32(png, uint32_t(crc32(0, &png[start], uInt(png.size() - start))));
}

std::vector<uint8_t> Text(const std::string& keyword, const std::string& text) {
  std::vector<uint8_t> d(keyword.begin(), keyword.end());
  d.push_back(0);
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

struct Page {
  int32_t width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

// A page of smooth gradients and noise, its rows filtered with each type in
// turn, the stream in IDAT chunks of 100 000 bytes, a text before and after.
Page MakePage(int32_t width, int32_t height, int32_t channels) {
  Page p{width, height, channels, Noise(size_t(width) * size_t(height) * size_t(channels), 7)};
  for (size_t i = 0; i < p.pixels.size(); i += 5) p.pixels[i] = uint8_t(i / 97);
  return p;
}

std::vector<uint8_t> Encode(const Page& p) {
  static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  const size_t rowBytes = size_t(p.width) * size_t(p.channels);
  std::vector<uint8_t> raw, zeros(rowBytes, 0);
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t type = uint8_t(y % 5);
    const uint8_t* row = &p.pixels[size_t(y) * rowBytes];
    const std::vector<uint8_t> f =
        Filtered(type, row, y ? row - rowBytes : zeros.data(), rowBytes, size_t(p.channels));
    raw.push_back(type);
    raw.insert(raw.end(), f.begin(), f.end());
  }
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  uLongf length = uLongf(z.size());
  EXPECT_EQ(compress2(z.data(), &length, raw.data(), uLong(raw.size()), 1), Z_OK);
  z.resize(length);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
  Be32(ihdr, uint32_t(p.width));
  Be32(ihdr, uint32_t(p.height));
  ihdr.insert(ihdr.end(), {8, kColourType[p.channels], 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "tEXt", Text("Title", "before"));
  for (size_t at = 0; at < z.size(); at += 100000)
    Chunk(png, "IDAT",
          std::vector<uint8_t>(z.begin() + long(at),
                               z.begin() + long(std::min(z.size(), at + 100000))));
  Chunk(png, "tEXt", Text("Author", "after"));
  Chunk(png, "IEND", {});
  return png;
}

TEST(PngInflate, every_filter_and_width_of_pixel_is_undone_as_the_format_defines_it) {
  for (size_t bpp = 1; bpp <= 4; ++bpp)
    for (size_t n : {bpp, size_t(4), size_t(5), size_t(7), size_t(13), size_t(64), size_t(301)}) {
      if (n < bpp || n % bpp) continue;
      const std::vector<uint8_t> row = Noise(n, uint32_t(n * 31 + bpp)),
                                 above = Noise(n, uint32_t(n * 17 + bpp));
      for (uint8_t type = 0; type <= 4; ++type) {
        std::vector<uint8_t> out(n);
        ASSERT_TRUE(UnfilterRow(type, Filtered(type, row.data(), above.data(), n, bpp).data(),
                                above.data(), out.data(), n, bpp));
        EXPECT_EQ(out, row) << "type " << int(type) << ", " << bpp << " bytes a pixel, " << n;
      }
    }
  std::vector<uint8_t> out(4);
  EXPECT_FALSE(UnfilterRow(5, out.data(), out.data(), out.data(), 4, 1));
}

// Large enough for two threads: over a mebibyte of pixels.
TEST(PngInflate, a_large_page_decodes_to_its_pixels_with_the_texts_around_them) {
  ASSERT_TRUE(PngInflateInTwo(uint64_t(1) << 20));
  const std::string path = ::testing::TempDir() + "png_inflate_page.png";
  for (int32_t channels = 1; channels <= 4; ++channels) {
    const Page page = MakePage(1000 / channels + 3, 1100, channels);
    const std::vector<uint8_t> png = Encode(page);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
    std::fclose(f);
    for (bool fromFile : {false, true}) {
      Image img;
      std::string error;
      ASSERT_TRUE(fromFile ? ReadImageFile(path, img, error) : DecodePng(png, img, error))
          << channels << ": " << error;
      EXPECT_EQ(img.channels, channels);
      EXPECT_TRUE(img.pixels == page.pixels) << channels << (fromFile ? " from a file" : "");
      ASSERT_EQ(img.metadata.texts.size(), 2u);
      EXPECT_EQ(img.metadata.texts[0].text, "before");
      EXPECT_EQ(img.metadata.texts[1].keyword, "Author");
      EXPECT_EQ(img.metadata.texts[1].text, "after");
    }
  }
  std::remove(path.c_str());
}

uint32_t Length(const std::vector<uint8_t>& png, size_t chunk) {
  return uint32_t(png[chunk] << 24 | png[chunk + 1] << 16 | png[chunk + 2] << 8 | png[chunk + 3]);
}

void FixCrc(std::vector<uint8_t>& png, size_t chunk) {
  const uint32_t n = Length(png, chunk);
  const uint32_t crc = uint32_t(crc32(0, &png[chunk + 4], 4 + n));
  for (int i = 0; i < 4; ++i) png[chunk + 8 + n + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
}

// Each damage refused with the same reason on a page read on two threads as
// on a page the codec reads alone.
TEST(PngInflate, a_damaged_page_is_refused_as_the_codec_refuses_a_small_one) {
  struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& png, size_t firstIdat);
    const char* reason;
  };
  const Damage damages[] = {
      {"a changed chunk checksum",
       [](std::vector<uint8_t>& png, size_t idat) { png[idat + 8 + Length(png, idat)] ^= 1; },
       "damaged PNG: invalid chunk checksum"},
      {"a changed byte in the image data",
       [](std::vector<uint8_t>& png, size_t idat) { png[idat + 8 + 50] ^= 1; },
       "damaged PNG: the image data's checksum (Adler-32) does not match"},
      {"a changed Adler-32",
       [](std::vector<uint8_t>& png, size_t idat) {
         png[idat + 8 + Length(png, idat) - 1] ^= 1;
         FixCrc(png, idat);
       },
       "damaged PNG: the image data's checksum (Adler-32) does not match"},
      {"the Adler-32 missing",
       [](std::vector<uint8_t>& png, size_t idat) {
         const size_t length = Length(png, idat);
         png.erase(png.begin() + long(idat + 8 + length - 4),
                   png.begin() + long(idat + 8 + length));
         for (int i = 0; i < 4; ++i) png[idat + size_t(i)] = uint8_t((length - 4) >> (24 - 8 * i));
         FixCrc(png, idat);
       },
       "damaged PNG: the image data ends before its zlib stream and checksum"},
      {"the file cut in the image data",
       [](std::vector<uint8_t>& png, size_t idat) { png.resize(idat + 8 + 60); },
       "damaged PNG: the file ends early"},
      {"the file cut inside the end chunk's checksum",
       [](std::vector<uint8_t>& png, size_t) { png.resize(png.size() - 2); },
       "damaged PNG: the file ends early"},
      {"an unknown filter",
       // Stored blocks: the first row's filter byte is the stream's eighth.
       [](std::vector<uint8_t>& png, size_t idat) {
         png[idat + 8 + 7] = 9;
         FixCrc(png, idat);
       },
       "damaged PNG: invalid scanline filter"},
  };
  for (const Damage& d : damages) {
    for (int32_t height : {20, 1100}) {
      // Stored blocks (level 0), so that the stream's bytes are the rows'.
      const Page page = MakePage(1000, height, 1);
      std::vector<uint8_t> raw;
      for (int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), page.pixels.begin() + long(y) * 1000,
                   page.pixels.begin() + long(y + 1) * 1000);
      }
      std::vector<uint8_t> z(compressBound(uLong(raw.size())));
      uLongf length = uLongf(z.size());
      ASSERT_EQ(compress2(z.data(), &length, raw.data(), uLong(raw.size()), 0), Z_OK);
      z.resize(length);
      std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
      Be32(ihdr, 1000);
      Be32(ihdr, uint32_t(height));
      ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
      Chunk(png, "IHDR", ihdr);
      const size_t idat = png.size();
      Chunk(png, "IDAT", z);
      Chunk(png, "IEND", {});
      d.apply(png, idat);
      Image img;
      std::string error;
      EXPECT_FALSE(DecodePng(png, img, error)) << d.name << ", " << height << " rows";
      EXPECT_EQ(error, d.reason) << d.name << ", " << height << " rows";
      EXPECT_TRUE(img.pixels.empty());
    }
  }
}

TEST(PngInflate, a_stop_from_the_progress_ends_the_read) {
  const std::vector<uint8_t> png = Encode(MakePage(1000, 1100, 3));
  Image img;
  std::string error;
  int calls = 0;
  EXPECT_FALSE(DecodePng(png, img, error, [&](int32_t, int32_t) { return ++calls < 10; }));
  EXPECT_EQ(error, "interrupted");
  EXPECT_EQ(calls, 10);
}

}  // namespace
