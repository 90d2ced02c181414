#include "render/draw_pixel.h"

#include "plugin/host_layout.h"
#include "render/render_pass.h"
#include "settings/config.h"

PixelPainter PixelPainter::For(const FilterRecord& record, uint8_t antialiasFlag) {
  PixelPainter p;
  p.antialias = antialiasFlag != 0;
  for (int i = 0; i < 4; ++i) p.fore[i] = record.foreColor[i];
  p.columnBytes = record.outColumnBytes;
  if (p.columnBytes <= 0) return p;  // no pixel to paint: colours 0, pixelsPerRow 0
  const int32_t planes = record.planes;
  int32_t colours = planes < 0 ? 0 : planes;
  // Many hosts count the transparency plane in `planes` (4 for RGB with
  // transparency, in 4-byte pixels). Where the output has a transparency
  // plane and the colour planes would fill the pixel, its last byte is the
  // transparency and the bytes before it are the colour.
  const bool alphaCounted = record.outTransparencyMask != 0 && planes >= p.columnBytes;
  if (alphaCounted) colours = p.columnBytes - 1;
  if (colours > 4) colours = 4;
  if (colours > p.columnBytes) colours = p.columnBytes;
  p.colours = colours;
  if (record.inTransparencyMask != 0) p.alphaRead = p.columnBytes - 1;
  if (alphaCounted)
    p.alphaWrite = p.columnBytes - 1;
  else if (record.outTransparencyMask != 0 && planes >= 0)
    p.alphaWrite = planes;  // planes < columnBytes here
  p.pixelsPerRow = record.outRowBytes > 0 ? record.outRowBytes / p.columnBytes : 0;
  return p;
}

void DrawPixel(int32_t x0, int32_t y0, int32_t alpha) {
  if (x0 < 0 || x0 >= iw || y0 < 0 || y0 >= ih || !fr || !fr->outData) return;
  const FilterRecord record = EffectiveRecord(*fr);
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  const BufferSteps steps = OutputSteps(record);
  auto* out = static_cast<uint8_t*>(record.outData);
  if (steps.plane != 1) {
    // Planes apart: the pixel's bytes are gathered, painted and put back.
    constexpr int32_t kMaxPlanes = 16;
    if (!steps.Usable() || steps.planes > kMaxPlanes || x0 >= steps.row / steps.column) return;
    uint8_t px[kMaxPlanes];
    uint8_t* first = out + int64_t(y0) * steps.row + int64_t(x0) * steps.column;
    for (int32_t p = 0; p < steps.planes; ++p) px[p] = first[int64_t(p) * steps.plane];
    FilterRecord one = record;
    one.outColumnBytes = steps.planes;
    one.outRowBytes = steps.planes;
    const PixelPainter painter = PixelPainter::For(one, config.antialias);
    const int32_t e = painter.Effective(alpha);
    if (e == 0 || painter.pixelsPerRow < 1) return;
    painter.Paint(px, e);
    for (int32_t p = 0; p < steps.planes; ++p) first[int64_t(p) * steps.plane] = px[p];
    return;
  }
  const PixelPainter painter = PixelPainter::For(record, config.antialias);
  if (x0 >= painter.pixelsPerRow) return;
  const int32_t e = painter.Effective(alpha);
  if (e == 0) return;
  auto* px = out + int64_t(y0) * record.outRowBytes + int64_t(x0) * painter.columnBytes;
  painter.Paint(px, e);
}
