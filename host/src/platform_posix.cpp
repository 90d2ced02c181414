// Native (Linux) platform parts: no window system. displayPixels draws into
// a DisplaySurface in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qzhost/document.h"
#include "qzhost/session.h"
#include "session_impl.h"

namespace qzhost {

intptr_t CreateHostWindow(bool) { return 0; }
void DestroyHostWindow(intptr_t) {}

ColorChoice ChooseSystemColor(intptr_t, RgbColor&) { return ColorChoice::Unavailable; }

bool BlitToContext(void* context, const Image& rgb, int32_t dstRow, int32_t dstCol) {
  auto* surface = static_cast<DisplaySurface*>(context);
  if (!surface || !surface->bits || surface->stride < surface->width * 3) return false;
  for (int32_t y = 0; y < rgb.height; ++y) {
    const int32_t ty = dstRow + y;
    if (ty < 0 || ty >= surface->height) continue;
    for (int32_t x = 0; x < rgb.width; ++x) {
      const int32_t tx = dstCol + x;
      if (tx < 0 || tx >= surface->width) continue;
      uint8_t* d = surface->bits + ptrdiff_t(ty) * surface->stride + ptrdiff_t(tx) * 3;
      for (int i = 0; i < 3; ++i) d[i] = rgb.at(x, y, i);
    }
  }
  return true;
}

}  // namespace qzhost
