// Fuzz target: the PNG reader of filter-host. Whatever the bytes, decoding
// either fails with a reason or gives an image of the declared size, which
// encodes and decodes back to the same pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Any declared size (up to gigabytes of pixels): the reader's memory
  // grows with the rows the input can hold, so a few kilobytes of input stay
  // within the fuzzer's memory whatever they declare.
  const std::vector<uint8_t> bytes(data, data + size);
  Image image;
  std::string error;
  if (!DecodePng(bytes, image, error)) {
    if (error.empty()) {
      std::fprintf(stderr, "a refusal without a reason\n");
      std::abort();
    }
    return 0;
  }
  if (image.pixels.size() != size_t(image.width) * size_t(image.height) * size_t(image.channels))
    std::abort();
  if (image.resolution &&
      (*image.resolution < kMinResolution || *image.resolution > kMaxResolution))
    image.resolution.reset();
  Image back;
  if (!DecodePng(EncodePng(image, int(size % 10)), back, error)) {
    std::fprintf(stderr, "the re-encoded image does not decode: %s\n", error.c_str());
    std::abort();
  }
  if (back.width != image.width || back.height != image.height || back.channels != image.channels ||
      back.pixels != image.pixels) {
    std::fprintf(stderr, "the round trip changed the image\n");
    std::abort();
  }
  return 0;
}
