// Fuzz target: the TIFF reader of filter-host. Whatever the bytes, decoding
// either fails with a reason or gives an image of the declared size, which
// encodes (uncompressed, LZW or Deflate) and decodes back to the same pixels,
// colour model, profile and resolution.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tiff_file.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool Near(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::fabs(*a - *b) <= 0.01;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared sizes are the program's to allow (up to gigabytes of pixels);
  // here they stay within the fuzzer's memory.
  constexpr uint64_t kPixelBytes = uint64_t(16) << 20;
  const std::vector<uint8_t> bytes(data, data + size);
  Image image;
  std::string error;
  if (!DecodeTiff(bytes, image, error, kPixelBytes)) {
    if (error.empty()) Fail("a refusal without a reason");
    return 0;
  }
  if (image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
    Fail("the pixels are not of the declared size");
  // Resolutions the filter can be given; others are replaced by --dpi.
  for (std::optional<double>* r : {&image.resolution, &image.resolutionY})
    if (*r && (**r < kMinResolution || **r > kMaxResolution)) r->reset();
  if (!image.resolution) image.resolutionY.reset();
  const auto compression = TiffCompression(size % 3);
  Image back;
  if (!DecodeTiff(EncodeTiff(image, compression, int(size % 10)), back, error, kPixelBytes)) {
    std::fprintf(stderr, "the re-encoded image does not decode: %s\n", error.c_str());
    std::abort();
  }
  if (back.width != image.width || back.height != image.height || back.channels != image.channels ||
      back.cmyk != image.cmyk || back.pixels != image.pixels)
    Fail("the round trip changed the image");
  if (back.metadata.iccProfile != image.metadata.iccProfile)
    Fail("the round trip changed the ICC profile");
  if (!Near(back.resolution, image.resolution) ||
      !Near(back.resolutionY.has_value() ? back.resolutionY : back.resolution,
            image.resolutionY.has_value() ? image.resolutionY : image.resolution))
    Fail("the round trip changed the resolution");
  return 0;
}
