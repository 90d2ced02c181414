// Placeholder pass until the rasterizer lands: the final pass copies the
// image, the preview pass fills white.
#include "draw_lines.h"

#include <cstring>

#include "globals.h"

int32_t DrawLines(PreviewProgress* pgb) {
  FilterRecord* fr = gFilterRecord;
  const int32_t ih = int32_t(fr->inRect.bottom) - fr->inRect.top;
  if (ih <= 0 || !fr->outData) return 1;
  auto* out = static_cast<uint8_t*>(fr->outData);
  if (pgb) {
    std::memset(out, 255, size_t(fr->outRowBytes) * ih);
    return 1;
  }
  const auto* in = static_cast<const uint8_t*>(fr->inData);
  const int32_t n = fr->inRowBytes < fr->outRowBytes ? fr->inRowBytes : fr->outRowBytes;
  for (int32_t y = 0; y < ih && in; ++y)
    std::memcpy(out + size_t(y) * fr->outRowBytes, in + size_t(y) * fr->inRowBytes, size_t(n));
  return 1;
}
