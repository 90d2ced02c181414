// PNG files in and out, through stb_image and stb_image_write. Only the
// layouts an editor passes to this filter as an 8-bit layer are taken:
// grey, grey with alpha, RGB and RGBA, eight bits per sample.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // interleaved rows, no padding
  // Pixels per inch from the file's physical-size chunk, when it gives one.
  std::optional<double> resolution;

  bool hasAlpha() const { return channels == 2 || channels == 4; }
  int32_t colorChannels() const { return hasAlpha() ? channels - 1 : channels; }
};

// The host interface describes rectangles with 16-bit coordinates.
constexpr int32_t kMaxImageSide = 32767;

// Reads a PNG. On failure returns false with the reason in `error` (without
// the file name, which the caller adds).
bool ReadPngFile(const std::string& path, Image& out, std::string& error);
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error);

// Encodes `image` as PNG, with a physical-size chunk when it has a
// resolution.
std::vector<uint8_t> EncodePng(const Image& image);
