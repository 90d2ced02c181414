// The image a host session filters: pixels, planes and the document facts a
// host reports in its filter record. No files here: front ends read and write
// images themselves and hand the pixels over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/host_api.h"

namespace qzhost {

// 8-bit pixels, `planes` bytes per pixel, interleaved, rows without padding.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  std::vector<uint8_t> pixels;  // width * height * planes bytes

  Image() = default;
  Image(int32_t w, int32_t h, int32_t p, uint8_t fill = 0)
      : width(w), height(h), planes(p), pixels(size_t(w) * size_t(h) * size_t(p), fill) {}

  uint8_t& at(int32_t x, int32_t y, int32_t plane) {
    return pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(plane)];
  }
  uint8_t at(int32_t x, int32_t y, int32_t plane) const {
    return pixels[(size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(plane)];
  }
  bool operator==(const Image&) const = default;
};

// What the host knows about the document and the layer being filtered.
//
// Plane order in the image and in every buffer the host delivers:
// the layer's colour planes, then its transparency plane (if any), then the
// non-layer planes. `image.planes` must equal the sum of the three counts.
struct Document {
  Image image;
  int16_t imageMode = plugInModeRGBColor;
  int16_t inLayerPlanes = 0;       // colour planes of a layer (0 for a flat image)
  int16_t inTransparencyMask = 0;  // 1 when the layer has a transparency plane
  int16_t inNonLayerPlanes = 3;    // colour planes of a flat image
  Fixed imageHRes = 72 << 16;      // pixels per inch, 16.16
  Fixed imageVRes = 72 << 16;
  Rect16 filterRect{0, 0, 0, 0};  // empty: the whole image
  std::array<uint8_t, 4> foreColor{0, 0, 0, 0};
  std::array<uint8_t, 4> backColor{255, 255, 255, 255};
  // A selection: one byte per image pixel, 0 outside, 255 inside. The host
  // limits the filter's changes to it, as image editors do.
  std::optional<Image> selection;
  bool isFloating = false;  // the selection is a floating one
  // What the record's `planes` field counts for a layer with transparency.
  // Hosts count every plane (false, the default). The filter's compositing
  // reads `planes` as the number of colour bytes, followed by the
  // transparency byte; a front end that wants the transparency composited as
  // the filter defines it reports the colour planes only (true).
  bool planesExcludeTransparency = false;

  // A flat (background) image of `mode` (grey 1 plane, CMYK 4, else 3).
  static Document Flat(int16_t mode, int32_t width, int32_t height, uint8_t fill = 128);
  // An RGB layer, with or without a transparency plane (opaque: 255).
  static Document RgbLayer(int32_t width, int32_t height, bool transparency, uint8_t fill = 128);

  int16_t Planes() const { return int16_t(inLayerPlanes + inTransparencyMask + inNonLayerPlanes); }
};

}  // namespace qzhost
