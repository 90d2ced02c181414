#include "qzhost/document.h"

namespace qzhost {

Document Document::Flat(int16_t mode, int32_t width, int32_t height, uint8_t fill) {
  Document d;
  d.imageMode = mode;
  d.inLayerPlanes = 0;
  d.inTransparencyMask = 0;
  d.inNonLayerPlanes = mode == plugInModeGrayScale ? 1 : mode == plugInModeCMYKColor ? 4 : 3;
  d.image = Image(width, height, d.inNonLayerPlanes, fill);
  return d;
}

Document Document::RgbLayer(int32_t width, int32_t height, bool transparency, uint8_t fill) {
  Document d;
  d.imageMode = plugInModeRGBColor;
  d.inLayerPlanes = 3;
  d.inTransparencyMask = transparency ? 1 : 0;
  d.inNonLayerPlanes = 0;
  d.image = Image(width, height, d.Planes(), fill);
  if (transparency)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) d.image.at(x, y, 3) = 255;
  return d;
}

}  // namespace qzhost
