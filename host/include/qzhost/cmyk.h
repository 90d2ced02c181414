// CMYK colours as the host gives them to a plug-in: four bytes of ink,
// cyan, magenta, yellow and black, 0 none and 255 full (the convention of
// the editors that run filters in CMYK documents, and of TIFF).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace qzhost {

// An RGB colour as ink, the way the host's colour picker answers a CMYK
// request (no colour management): black from the lightest channel, each
// coloured ink from its channel's shortfall above that. Black and greys
// are black ink only.
inline std::array<uint8_t, 4> CmykFromRgb(uint8_t r, uint8_t g, uint8_t b) {
  const int k = 255 - std::max({int(r), int(g), int(b)});
  return {uint8_t(255 - r - k), uint8_t(255 - g - k), uint8_t(255 - b - k), uint8_t(k)};
}

}  // namespace qzhost
