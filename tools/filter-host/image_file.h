// Image files in and out: the image in memory, its metadata, and the
// dispatch between the formats. PNG files are read and written here, through
// libspng; TIFF files in tiff_file.cpp, through libtiff. The layouts an editor
// passes to this filter as an 8-bit layer are taken: grey, grey with alpha,
// RGB and RGBA, eight bits per sample, and from TIFF also CMYK with or
// without alpha. Grey PNGs of 1, 2 or 4 bits and palette PNGs are expanded to
// 8 bits on reading (a palette of greys only to grey, others to RGB, or RGBA
// when the palette has transparency).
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
  // TIFF's Orientation tag, carried from TIFF to TIFF (PNG has no such field).
  std::optional<uint16_t> orientation;
};

// The image file formats.
enum class ImageFormat { Png, Tiff };

// The colours of an image: grey, RGB, or the four inks of print, cyan,
// magenta, yellow and black, each byte counting ink (0 none, 255 full).
enum class ColourModel { Grey, Rgb, Cmyk };

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  // Samples per pixel, the colours then the alpha: 1 grey, 2 grey+alpha,
  // 3 RGB, 4 RGBA, or with `cmyk` 4 CMYK and 5 CMYK+alpha.
  int32_t channels = 0;
  bool cmyk = false;
  std::vector<uint8_t> pixels;  // interleaved rows, no padding
  // Pixels per inch from the file's physical-size chunk, when it gives one,
  // rounded to tenths. Any value the chunk can hold: the caller decides
  // whether it can use it (see kMinResolution, kMaxResolution).
  std::optional<double> resolution;
  // The vertical resolution, the same way; only carried to the output (the
  // filter is given the horizontal one).
  std::optional<double> resolutionY;
  ImageMetadata metadata;
  ImageFormat format = ImageFormat::Png;  // what it was read from

  ColourModel model() const {
    return cmyk ? ColourModel::Cmyk : channels <= 2 ? ColourModel::Grey : ColourModel::Rgb;
  }
  int32_t colorChannels() const { return cmyk ? 4 : channels <= 2 ? 1 : 3; }
  bool hasAlpha() const { return channels > colorChannels(); }
};

// One limit for the sides, the host library's: the host interface describes
// rectangles with 16-bit coordinates.
constexpr int32_t kMaxImageSide = qzhost::kMaxImageSide;

// The pixel bytes of the largest image this build takes. A run holds about
// two copies of them (the image, which is the plug-in's input, and its
// output buffer); a 32-bit program keeps those well inside its address
// space.
constexpr uint64_t kMaxPixelBytes =
    sizeof(void*) >= 8 ? uint64_t(kMaxImageSide) * kMaxImageSide * 4 : uint64_t(512) << 20;

// The largest metadata value (a text, an ICC profile) either format reads
// or writes, and the most metadata of one file: what is read can be written
// and read back.
constexpr size_t kMaxMetadataValue = size_t(64) << 20;
constexpr size_t kMaxMetadataBytes = size_t(128) << 20;

// Whether `m` is within those limits; else false with the reason.
bool MetadataFits(const ImageMetadata& m, std::string& error);

// The largest input held whole in memory (standard input, a pipe): the
// largest image's pixels and room for its metadata. A compressed file is
// smaller than its pixels.
constexpr uint64_t kMaxInputBytes = kMaxPixelBytes + (uint64_t(64) << 20);

// The resolutions the host's record can carry (16.16 fixed point, whole
// part below 32768); --dpi takes the same range.
constexpr double kMinResolution = 1;
constexpr double kMaxResolution = 32767;

// The format an output is written in, chosen by the name's extension (any
// case): .png, .tif or .tiff; a name without one (a device, a FIFO) is PNG.
// Another extension has no format.
std::optional<ImageFormat> FormatForName(const std::string& path);
// Whether the name ends in an extension at all.
bool HasExtension(const std::string& path);
// The extensions FormatForName knows, for messages.
const char* KnownImageExtensions();
// The format a word names ("png", "tiff" or "tif", any case), for --format.
std::optional<ImageFormat> FormatForWord(const std::string& word);
const char* FormatName(ImageFormat format);  // "PNG", "TIFF"

// What the readers make of samples of more than 8 bits: refused (with a
// hint to --depth 8), or reduced to 8 bits, rounded (lossy: 65536 levels
// become 256).
struct ReadOptions {
  bool sixteenToEight = false;
};

// Rows done of all rows, reported while a file is read or written; false
// stops the work (the caller then fails it as interrupted).
using RowProgress = std::function<bool(int32_t done, int32_t rows)>;

// The format of a file by its first bytes: PNG's signature or TIFF's header
// in either byte order (BigTIFF's too, which the reader then refuses).
std::optional<ImageFormat> FormatForContent(const uint8_t* head, size_t size);

// Reads a PNG or a TIFF, told apart by content, not by name. On failure
// returns false with the reason in `error` (without the file name, which
// the caller adds). The size is checked against the limits above before
// any pixel is decoded.
bool ReadImageFile(const std::string& path, Image& out, std::string& error,
                   const RowProgress& progress = {}, const ReadOptions& options = {});
bool DecodeImage(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
                 const RowProgress& progress = {}, const ReadOptions& options = {});
// The same from an open stream (standard input, a pipe), read from where it
// is: its first bytes decide the format before anything is held, a PNG is
// decoded as it arrives, a TIFF that cannot seek is read whole within
// kMaxInputBytes.
bool ReadImageStream(std::FILE* file, Image& out, std::string& error,
                     const RowProgress& progress = {}, const ReadOptions& options = {});

// The size and layout of an image file (`out` without pixels), read from
// its header and the metadata before its pixels: for refusing a file of the
// wrong size or layout before its pixels cost memory. Only for a regular
// file (false for a FIFO or a device, which could not be read again).
bool ReadImageHeader(const std::string& path, Image& out, std::string& error);

// The same, refusing any format but PNG.
bool ReadPngFile(const std::string& path, Image& out, std::string& error);
bool DecodePng(const std::vector<uint8_t>& bytes, Image& out, std::string& error,
               const RowProgress& progress = {}, const ReadOptions& options = {});

// A 16-bit sample as 8 bits, rounded to the nearest level.
constexpr uint8_t EightBitsOf(uint16_t v) { return uint8_t((uint32_t(v) * 255u + 32895u) >> 16); }

// For the readers' messages: "640x480", and a layout's name ("grey with
// alpha", "CMYK", ...) by its channels.
std::string SizeText(uint64_t w, uint64_t h);
const char* LayoutName(int channels, bool cmyk = false);

// The pixels of an image to encode, borrowed.
struct PixelsView {
  int32_t width = 0, height = 0, channels = 0;
  const uint8_t* pixels = nullptr;    // tight rows
  std::optional<double> resolution;   // horizontal
  std::optional<double> resolutionY;  // vertical; the horizontal one when unset
  const ImageMetadata* metadata = nullptr;
  bool cmyk = false;  // the colours are CMYK (TIFF only)
};

// zlib levels 0 (stored) to 9. Level 1 with the "up" filter: most of the
// size of the higher levels for pages of line art and scans, at a fraction
// of their time.
constexpr int kDefaultCompression = 1;

using ByteSink = std::function<bool(const uint8_t*, size_t)>;

// Encodes `image` as PNG with a physical-size chunk when it has a
// resolution, handing the bytes to `sink` as they are made (the sink
// returns false to stop). Returns false with the reason in `error`. CMYK
// has no PNG form: refused.
bool EncodePng(const PixelsView& image, int compression, const ByteSink& sink, std::string& error,
               const RowProgress& progress = {});
// The same into memory (for tests and small images); empty on failure.
std::vector<uint8_t> EncodePng(const Image& image, int compression = kDefaultCompression);

// How TIFF pixels are compressed.
enum class TiffCompression { None, Lzw, Deflate };
// Deflate, at the zlib level of --compression: on pages of line tone 40 to
// 50 per cent of LZW's size and faster to write (docs/filter-host.md has the
// figures), and read by every current editor and layout program. LZW remains
// for older readers.
constexpr TiffCompression kDefaultTiffCompression = TiffCompression::Deflate;
std::optional<TiffCompression> TiffCompressionForWord(const std::string& word);

struct EncodeOptions {
  ImageFormat format = ImageFormat::Png;
  int compression = kDefaultCompression;  // zlib level: PNG, and TIFF with Deflate
  TiffCompression tiffCompression = kDefaultTiffCompression;
};

// Encodes `image` in the format of `options`, as EncodePng does.
bool EncodeImage(const PixelsView& image, const EncodeOptions& options, const ByteSink& sink,
                 std::string& error, const RowProgress& progress = {});
