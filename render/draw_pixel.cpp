#include "render/draw_pixel.h"

#include "settings/config.h"

namespace qz_tone {

PixelPainter PixelPainter::For(const TonePass& pass) {
  PixelPainter p;
  p.antialias = pass.settings.antialias != 0;
  for (int i = 0; i < 4; ++i) p.fore[i] = pass.fore[i];
  p.columnBytes = pass.outLayout.column;
  if (p.columnBytes <= 0) return p;  // no pixel to paint: colours 0, pixelsPerRow 0
  const int32_t planes = pass.planes;
  int32_t colours = planes < 0 ? 0 : planes;
  // Many hosts count the transparency plane in `planes` (4 for RGB with
  // transparency, in 4-byte pixels). Where the output has a transparency
  // plane and the colour planes would fill the pixel, its last byte is the
  // transparency and the bytes before it are the colour.
  const bool alphaCounted = pass.outTransparency && planes >= p.columnBytes;
  if (alphaCounted) colours = p.columnBytes - 1;
  if (colours > 4) colours = 4;
  if (colours > p.columnBytes) colours = p.columnBytes;
  p.colours = colours;
  if (pass.inTransparency) p.alphaRead = p.columnBytes - 1;
  if (alphaCounted)
    p.alphaWrite = p.columnBytes - 1;
  else if (pass.outTransparency && planes >= 0)
    p.alphaWrite = planes;  // planes < columnBytes here
  p.pixelsPerRow = pass.outLayout.row > 0 ? pass.outLayout.row / p.columnBytes : 0;
  return p;
}

void PaintPixel(const TonePass& pass, int32_t x0, int32_t y0, int32_t alpha) {
  const int32_t width = pass.rect.right - pass.rect.left;
  const int32_t height = pass.rect.bottom - pass.rect.top;
  if (x0 < 0 || x0 >= width || y0 < 0 || y0 >= height || !pass.out) return;
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  const BufferLayout& steps = pass.outLayout;
  uint8_t* out = pass.out;
  if (steps.plane != 1) {
    // Planes apart: the pixel's bytes are gathered, painted and put back.
    constexpr int32_t kMaxPlanes = 16;
    if (!steps.Usable() || steps.planes > kMaxPlanes || x0 >= steps.row / steps.column) return;
    uint8_t px[kMaxPlanes];
    uint8_t* first = out + int64_t(y0) * steps.row + int64_t(x0) * steps.column;
    for (int32_t p = 0; p < steps.planes; ++p) px[p] = first[int64_t(p) * steps.plane];
    TonePass one = pass;
    one.outLayout.column = steps.planes;
    one.outLayout.row = steps.planes;
    const PixelPainter painter = PixelPainter::For(one);
    const int32_t e = painter.Effective(alpha);
    if (e == 0 || painter.pixelsPerRow < 1) return;
    painter.Paint(px, e);
    for (int32_t p = 0; p < steps.planes; ++p) first[int64_t(p) * steps.plane] = px[p];
    return;
  }
  const PixelPainter painter = PixelPainter::For(pass);
  if (x0 >= painter.pixelsPerRow) return;
  const int32_t e = painter.Effective(alpha);
  if (e == 0) return;
  auto* px = out + int64_t(y0) * steps.row + int64_t(x0) * painter.columnBytes;
  painter.Paint(px, e);
}

}  // namespace qz_tone
