#include "gegl/tone_tile.h"

#include <cstdint>

#include "render/draw_lines.h"
#include "render/draw_pixel.h"
#include "render/render_pass.h"
#include "render/row_context.h"
#include "render/tone.h"
#include "render/tone_rows.h"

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

namespace {

// The phase of the tile's top-left pixel: the whole image's start phase
// moved to column x, row y. Where that leaves 32 bits (a tile a million
// pixels or more from the origin), it is moved by whole periods towards 0:
// on either side of phase 0 the coverage repeats with the period, and every
// sample of the tile stays on its side.
bool TileStart(const LinePass& whole, int64_t x, int64_t y, int32_t width, int32_t height,
               int32_t& start) {
  const int64_t h = int64_t(whole.start) + x * whole.u - y * whole.v;
  // Phases of the tile's samples lie within this of its start (a step is at
  // most 2048 each way, and a pixel's samples reach its far corner).
  const int64_t reach = (int64_t(width) + height + 2) * 4096;
  const int64_t period = int64_t(256) * whole.block_width;
  if (h - reach >= INT32_MIN && h + reach <= INT32_MAX) {
    start = int32_t(h);
    return true;
  }
  if (period <= 0 || 2 * reach + period > INT32_MAX) return false;
  const int64_t far = h < 0 ? -h : h;
  const int64_t near = reach + 1 + (far - reach - 1) % period;
  start = int32_t(h < 0 ? -near : near);
  return true;
}

}  // namespace

void PaintTile(const TileTone& tone, int64_t x, int64_t y, int32_t width, int32_t height,
               uint8_t* pixels, int32_t rowBytes) {
  if (width <= 0 || height <= 0 || !pixels) return;
  TonePass pass;
  pass.rect = PassRect{0, 0, height, width};
  pass.resolution = TruncateToInt32(tone.resolution * 65536.0 + 0.5);  // NaN gives 0
  const int32_t bytes = tone.colours + (tone.alpha ? 1 : 0);
  pass.in = pixels;
  pass.out = pixels;
  pass.inLayout = pass.outLayout = BufferLayout{rowBytes, bytes, 1, bytes};
  pass.planes = tone.colours;
  pass.inTransparency = pass.outTransparency = tone.alpha;
  for (int i = 0; i < 4; ++i) pass.fore[i] = tone.fore[i];
  pass.settings = tone.settings;
  NormalizeConfig(pass.settings);

  // The pass of the tile is the whole image's but for where it starts.
  LinePass tile = ComputeLinePass(pass.rect, pass.resolution, pass.settings);
  if (!TileStart(tile, x, y, width, height, tile.start)) return;
  RowRenderer rows;
  if (!rows.Prepare(tile, PixelPainter::For(pass), RowChoices{})) return;
  RowScratch scratch;
  for (int32_t r = 0; r < height; ++r) rows.Render(pixels + int64_t(r) * rowBytes, r, scratch);
}

}  // namespace qzgegl
