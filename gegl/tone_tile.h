// The line tone for the GEGL operation: the settings in the dialog's units,
// and tiles of an image painted with the pattern anchored to the image's
// origin, so that any tile gives the bytes of the same pixels of a pass
// over the whole image.
#pragma once

#include <cstdint>

#include "settings/config.h"

namespace qzgegl {

using qz_tone::tagConfig;

// A numeric setting as the dialog shows it, from the settings table: its
// range and default in the dialog's units, the step of its text box and of
// its slider's arrow keys (one stored unit), and its slider's page step (a
// fifth of the range, the slider control's own default, which the dialog
// keeps).
struct ShownRange {
  double minimum = 0;
  double maximum = 0;
  double defaultValue = 0;
  double step = 1;
  double page = 1;
  int digits = 0;  // decimals the dialog shows
};

ShownRange ShownRangeOf(uint32_t tagConfig::*field);

// A flag's default, from the settings table.
bool FlagDefault(uint8_t tagConfig::*field);

// The document's resolution in pixels per inch, as filter-host's --dpi takes
// it: the pass carries it as 16.16 fixed point.
inline constexpr double kMinimumResolution = 1.0;
inline constexpr double kMaximumResolution = 32767.0;
inline constexpr double kDefaultResolution = 72.0;  // a document that declares none

// A grey document's foreground from a colour, as filter-host makes it:
// Rec. 601 luminance of the 8-bit sRGB samples, rounded.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b);

// What a tile is painted with.
struct TileTone {
  tagConfig settings{};  // as stored; normalised before use
  double resolution = kDefaultResolution;
  uint8_t fore[4] = {0, 0, 0, 0};  // the first `colours` bytes are used
  int32_t colours = 3;             // 1 (grey) or 3 (RGB)
  bool alpha = false;              // each pixel ends with a straight alpha byte
};

// Paints the tone over the `width` x `height` pixels at `pixels` (rows
// `rowBytes` apart), which hold the image's pixels whose top-left one is
// column x, row y of the image, 8-bit samples interleaved.
void PaintTile(const TileTone& tone, int64_t x, int64_t y, int32_t width, int32_t height,
               uint8_t* pixels, int32_t rowBytes);

}  // namespace qzgegl
