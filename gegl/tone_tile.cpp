#include "gegl/tone_tile.h"

#include <cstdint>

#include "render/tone.h"

namespace qzgegl {

using namespace qz_tone;

ShownRange ShownRangeOf(uint32_t tagConfig::*field) {
  const NumericSetting& s = NumericSettingOf(field);
  const double unit = double(s.perShownUnit);
  ShownRange r;
  r.minimum = UserValue(s, s.minimum);
  r.maximum = UserValue(s, s.maximum);
  r.defaultValue = UserValue(s, s.defaultValue);
  r.step = 1.0 / unit;
  r.page = double((s.maximum - s.minimum) / 5) / unit;
  r.digits = s.perShownUnit == 10 ? 1 : 0;
  return r;
}

bool FlagDefault(uint8_t tagConfig::*field) {
  for (const FlagSetting& f : kFlagSettings)
    if (f.field == field) return f.defaultValue != 0;
  return false;
}

uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) {
  return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

void PaintTile(const TileTone& tone, int64_t x, int64_t y, int32_t width, int32_t height,
               uint8_t* pixels, int32_t rowBytes) {
  if (width <= 0 || height <= 0 || !pixels) return;
  const ToneImage image{pixels,    width, height, rowBytes, tone.colours + (tone.alpha ? 1 : 0),
                        tone.alpha};
  ToneOptions options;
  options.dpi = tone.resolution;
  for (int i = 0; i < 4; ++i) options.ink[i] = tone.fore[i];
  options.left = x;
  options.top = y;
  options.render.threads = 1;  // GEGL runs the tiles on its own threads
  tagConfig settings = tone.settings;
  NormalizeConfig(settings);
  Render(image, image, settings, options);
}

}  // namespace qzgegl
