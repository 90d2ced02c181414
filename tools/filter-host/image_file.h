// PNG files in and out, through libspng. Only the layouts an editor passes
// to this filter as an 8-bit layer are taken: grey, grey with alpha, RGB and
// RGBA, eight bits per sample.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qzhost/limits.h"

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // interleaved rows, no padding
  // Pixels per inch from the file's physical-size chunk, when it gives one,
  // rounded to tenths. Any value the chunk can hold: the caller decides
  // whether it can use it (see kMinResolution, kMaxResolution).
  std::optional<double> resolution;

  bool hasAlpha() const { return channels == 2 || channels == 4; }
  int32_t colorChannels() const { return hasAlpha() ? channels - 1 : channels; }
};

// One limit for the sides, the host library's: the host interface describes
// rectangles with 16-bit coordinates.
constexpr int32_t kMaxImageSide = qzhost::kMaxImageSide;

// The pixel bytes of the largest image this build takes. A run holds about
// three copies of them (the image and the plug-in's input and output
// buffers); a 32-bit program keeps those well inside its address space.
constexpr uint64_t kMaxPixelBytes =
    sizeof(void*) >= 8 ? uint64_t(kMaxImageSide) * kMaxImageSide * 4 : uint64_t(512) << 20;

// The resolutions the host's record can carry (16.16 fixed point, whole
// part below 32768); --dpi takes the same range.
constexpr double kMinResolution = 1;
constexpr double kMaxResolution = 32767;

// Reads a PNG. On failure returns false with the reason in `error` (without
// the file name, which the caller adds). The size is checked against the
// limits above before any pixel is decoded.
bool ReadPngFile(const std::string& path, Image& out, std::string& error);
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error);

// The pixels of an image to encode, borrowed.
struct PixelsView {
  int32_t width = 0, height = 0, channels = 0;
  const uint8_t* pixels = nullptr;  // tight rows
  std::optional<double> resolution;
};

// zlib levels 0 (stored) to 9. Level 1 with the "up" filter: most of the
// size of the higher levels for pages of line art and scans, at a fraction
// of their time.
constexpr int kDefaultCompression = 1;

// Encodes `image` as PNG with a physical-size chunk when it has a
// resolution, handing the bytes to `sink` as they are made (the sink
// returns false to stop). Returns false with the reason in `error`.
bool EncodePng(const PixelsView& image, int compression,
               const std::function<bool(const uint8_t*, size_t)>& sink, std::string& error);
// The same into memory (for tests and small images); empty on failure.
std::vector<uint8_t> EncodePng(const Image& image, int compression = kDefaultCompression);
