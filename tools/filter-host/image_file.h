// PNG files in and out, through libspng. The layouts an editor passes to
// this filter as an 8-bit layer are taken: grey, grey with alpha, RGB and
// RGBA, eight bits per sample. Grey of 1, 2 or 4 bits and palette images are
// expanded to 8 bits on reading (a palette of greys only to grey, others to
// RGB, or RGBA when the palette has transparency).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qzhost/limits.h"

// A text chunk, its text uncompressed.
struct TextEntry {
  enum Kind { Plain, Compressed, International } kind = Plain;
  std::string keyword;
  std::string text;
  bool compressed = false;  // international text stored compressed
  std::string language;     // international text only
  std::string translatedKeyword;
};

// What the file says about its colours and its text, carried from the input
// to the output unchanged.
struct ImageMetadata {
  std::string iccName;
  std::vector<uint8_t> iccProfile;                        // empty: none
  std::optional<uint8_t> srgbIntent;                      // sRGB chunk
  std::optional<uint32_t> gamma;                          // gAMA, times 100000
  std::optional<std::array<uint32_t, 8>> chromaticities;  // cHRM, times 100000
  std::vector<TextEntry> texts;
};

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // interleaved rows, no padding
  // Pixels per inch from the file's physical-size chunk, when it gives one,
  // rounded to tenths. Any value the chunk can hold: the caller decides
  // whether it can use it (see kMinResolution, kMaxResolution).
  std::optional<double> resolution;
  // The vertical resolution, the same way; only carried to the output (the
  // filter is given the horizontal one).
  std::optional<double> resolutionY;
  ImageMetadata metadata;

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

// The image file formats, chosen by the name's extension (any case); a name
// without one (a device, a FIFO) is PNG.
enum class ImageFormat { Png };
std::optional<ImageFormat> FormatForName(const std::string& path);
// The extensions FormatForName knows, for messages.
const char* KnownImageExtensions();

// Rows done of all rows, reported while a file is read or written; false
// stops the work (the caller then fails it as interrupted).
using RowProgress = std::function<bool(int32_t done, int32_t rows)>;

// Reads a PNG. On failure returns false with the reason in `error` (without
// the file name, which the caller adds). The size is checked against the
// limits above before any pixel is decoded.
bool ReadPngFile(const std::string& path, Image& out, std::string& error,
                 const RowProgress& progress = {});
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error);

// The pixels of an image to encode, borrowed.
struct PixelsView {
  int32_t width = 0, height = 0, channels = 0;
  const uint8_t* pixels = nullptr;    // tight rows
  std::optional<double> resolution;   // horizontal
  std::optional<double> resolutionY;  // vertical; the horizontal one when unset
  const ImageMetadata* metadata = nullptr;
};

// zlib levels 0 (stored) to 9. Level 1 with the "up" filter: most of the
// size of the higher levels for pages of line art and scans, at a fraction
// of their time.
constexpr int kDefaultCompression = 1;

// Encodes `image` as PNG with a physical-size chunk when it has a
// resolution, handing the bytes to `sink` as they are made (the sink
// returns false to stop). Returns false with the reason in `error`.
bool EncodePng(const PixelsView& image, int compression,
               const std::function<bool(const uint8_t*, size_t)>& sink, std::string& error,
               const RowProgress& progress = {});
// The same into memory (for tests and small images); empty on failure.
std::vector<uint8_t> EncodePng(const Image& image, int compression = kDefaultCompression);
