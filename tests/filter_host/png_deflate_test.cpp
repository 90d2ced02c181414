// The PNG image data compressed in bands on several threads: whatever the
// shape, level and thread count, the codec must read back the pixels
// (checking every chunk's CRC and the stream's Adler-32), and the bytes must
// not depend on the thread count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "fixture_png.h"
#include "image_file.h"
#include "png_deflate.h"

namespace {

// Structure for deflate to find (runs, gradients) and noise it cannot.
std::vector<uint8_t> Page(int32_t width, int32_t height, int32_t channels) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(channels));
  std::minstd_rand random(12345);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t r = uint32_t(random());
    const size_t x = (i / size_t(channels)) % size_t(width);
    pixels[i] = r % 16 == 0 ? uint8_t(r >> 8) : uint8_t(x / 16 + (i % 3) * 40);
  }
  return pixels;
}

// The image data on `threads` threads, or the reason it failed.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& pixels, size_t rowBytes, int32_t rows,
                               int level, int threads) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(WritePngImageData(
      pixels.data(), rowBytes, rows, level, threads,
      [&](const uint8_t* p, size_t n) {
        out.insert(out.end(), p, p + n);
        return true;
      },
      {}, error))
      << error;
  return out;
}

// The zlib stream the IDAT chunks hold, joined; zlib's own reader must take
// it whole (its Adler-32 included) and give `size` bytes.
bool StreamInflates(const std::vector<uint8_t>& data, size_t size) {
  std::vector<uint8_t> stream;
  for (size_t at = 0; at + 12 <= data.size();) {
    const size_t n = size_t(data[at]) << 24 | size_t(data[at + 1]) << 16 |
                     size_t(data[at + 2]) << 8 | data[at + 3];
    if (std::memcmp(&data[at + 4], "IDAT", 4) != 0) return false;
    stream.insert(stream.end(), data.begin() + long(at + 8), data.begin() + long(at + 8 + n));
    at += 12 + n;
  }
  std::vector<uint8_t> out(size + 1);
  uLongf length = uLongf(out.size());
  return uncompress(out.data(), &length, stream.data(), uLong(stream.size())) == Z_OK &&
         length == size;
}

// A PNG around the image data: signature, header, the data, the end.
std::vector<uint8_t> Png(int32_t width, int32_t height, int32_t channels,
                         const std::vector<uint8_t>& data) {
  static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  fixture_png::Be32(ihdr, uint32_t(width));
  fixture_png::Be32(ihdr, uint32_t(height));
  ihdr.insert(ihdr.end(), {8, kColourType[channels], 0, 0, 0});
  fixture_png::Chunk(png, "IHDR", ihdr);
  png.insert(png.end(), data.begin(), data.end());
  fixture_png::Chunk(png, "IEND", {});
  return png;
}

TEST(PngDeflate, every_shape_level_and_thread_count_reads_back_the_same_pixels) {
  struct Shape {
    const char* name;
    int32_t width, height, channels;
    std::vector<int> levels;  // the slow high levels on a small page only
  };
  const std::vector<int> fast = {0, 1};
  const Shape shapes[] = {
      {"one band", 300, 200, 3, {0, 1, 6, 9}},
      {"two bands of RGB", 700, 600, 3, fast},
      // Narrow rows: a band is tens of thousands of rows, the dictionary
      // hundreds of them.
      {"narrow rows of grey", 40, 30000, 1, fast},
      // Rows of over 100 KiB: a few rows a band.
      {"wide rows of RGBA", 30000, 20, 4, fast},
      {"the last band one row", 1000, 1048, 1, fast},
  };
  for (const Shape& s : shapes) {
    const std::vector<uint8_t> pixels = Page(s.width, s.height, s.channels);
    const size_t rowBytes = size_t(s.width) * size_t(s.channels);
    for (int level : s.levels) {
      const std::vector<uint8_t> one = ImageData(pixels, rowBytes, s.height, level, 1);
      EXPECT_TRUE(StreamInflates(one, size_t(s.height) * (rowBytes + 1))) << s.name << " " << level;
      EXPECT_EQ(ImageData(pixels, rowBytes, s.height, level, 3), one) << s.name << " " << level;
      Image back;
      std::string error;
      ASSERT_TRUE(DecodePng(Png(s.width, s.height, s.channels, one), back, error))
          << s.name << " level " << level << ": " << error;
      EXPECT_TRUE(back.pixels == pixels) << s.name << " level " << level;
    }
  }
}

TEST(PngDeflate, a_stop_from_the_progress_or_the_sink_ends_it_with_the_reason) {
  const std::vector<uint8_t> pixels = Page(2000, 2000, 3);
  for (int threads : {1, 4}) {
    std::string error;
    int calls = 0;
    EXPECT_FALSE(WritePngImageData(
        pixels.data(), 6000, 2000, 1, threads, [](const uint8_t*, size_t) { return true; },
        [&](int32_t, int32_t) { return ++calls < 2; }, error));
    EXPECT_EQ(error, "interrupted");
    EXPECT_EQ(calls, 2);

    int writes = 0;
    EXPECT_FALSE(WritePngImageData(
        pixels.data(), 6000, 2000, 1, threads, [&](const uint8_t*, size_t) { return ++writes < 3; },
        {}, error));
    EXPECT_EQ(error, "the output could not be written");
    EXPECT_EQ(writes, 3);
  }
}

}  // namespace
