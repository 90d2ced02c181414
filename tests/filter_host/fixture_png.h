// PNG files of any layout, for the refusals and the corner cases of the
// reader, with the image data in stored (uncompressed) deflate blocks:
// enough for small fixtures, no codec involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture_png {

inline void Be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

inline uint32_t Crc(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& d) {
  Be32(png, uint32_t(d.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), d.begin(), d.end());
  Be32(png, Crc(&png[start], png.size() - start));
}

}  // namespace fixture_png

// `rows` holds each row's bytes without the filter byte (every row is
// stored unfiltered); `extra` chunks (name, data) go before the image data.
inline std::vector<uint8_t> FixturePng(
    uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType,
    const std::vector<std::vector<uint8_t>>& rows,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& extra = {}) {
  using namespace fixture_png;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, w);
  Be32(ihdr, h);
  ihdr.insert(ihdr.end(), {depth, colorType, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  for (const auto& [name, data] : extra) Chunk(png, name.c_str(), data);
  std::vector<uint8_t> raw;
  for (const std::vector<uint8_t>& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  std::vector<uint8_t> z = {0x78, 0x01, 0x01};  // one final stored block
  const uint16_t len = uint16_t(raw.size());
  z.insert(z.end(), {uint8_t(len), uint8_t(len >> 8), uint8_t(~len), uint8_t(~len >> 8)});
  z.insert(z.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// A fixture whose rows are `bytesPerRow` bytes of a small pattern; a palette
// image gets a two-colour palette.
inline std::vector<uint8_t> FixturePng(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType,
                                       size_t bytesPerRow) {
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(bytesPerRow));
  for (uint32_t y = 0; y < h; ++y)
    for (size_t i = 0; i < bytesPerRow; ++i) rows[y][i] = uint8_t((y * 7 + i * 13) & 0x01);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extra;
  if (colorType == 3) extra.push_back({"PLTE", {0, 0, 0, 255, 255, 255}});
  return FixturePng(w, h, depth, colorType, rows, extra);
}
