#include "render/table_paint.h"

#include <array>

namespace qz_tone {

namespace {

// The layout of a painter whose opaque-pixel tables are built: by its colour
// bytes and whether it sets a transparency byte.
PixelLayout TabledLayout(const PixelPainter& p) {
  const bool alpha = p.alphaWrite >= 0;
  switch (p.colours) {
    case 1:
      return alpha ? PixelLayout::GreyAlpha : PixelLayout::Grey;
    case 3:
      return alpha ? PixelLayout::RgbAlpha : PixelLayout::Rgb;
    case 4:
      return alpha ? PixelLayout::CmykAlpha : PixelLayout::Cmyk;
    default:
      return PixelLayout::Other;
  }
}

}  // namespace

void TablePainters::Clear() {
  layout_ = PixelLayout::Other;
  blend_.clear();
  transparent_.clear();
}

void TablePainters::Build(const PixelPainter& painter, const std::vector<uint8_t>& levels) {
  Clear();
  const bool grey = PaintsGreyTransparent(painter);
  if (grey || PaintsTransparentWords(painter)) {
    for (const TransparentLevel*& t : transparentFor_) t = nullptr;
    int32_t count = 0;
    int32_t slot[256] = {};
    for (uint8_t e : levels)
      if (e != 0 && e != 255 && slot[e] == 0) slot[e] = ++count;
    transparent_.resize(size_t(count) * 256);
    for (int32_t e = 1; e < 255; ++e) {
      if (slot[e] == 0) continue;
      TransparentLevel* table = transparent_.data() + size_t(slot[e] - 1) * 256;
      transparentFor_[e] = table;
      for (int32_t a = 0; a < 256; ++a) {
        const int32_t n = a - (a * e) / 255 + e;  // e <= n <= 255
        TransparentLevel& t = table[a];
        t.inverse = kInverse31[size_t(n)];
        t.keep = uint32_t((255 - e) * a);
        t.n = uint32_t(n);
        for (int32_t i = 0; i < 3; ++i) t.add[i] = uint32_t(painter.fore[i] * e);
        t.add[3] = 0;
      }
    }
    layout_ = grey ? PixelLayout::GreyTransparency : PixelLayout::RgbTransparency;
    return;
  }
  if (!painter.antialias || painter.alphaRead >= 0 || painter.colours == 0) return;
  // Slots 1..63: the blend levels 4..252; slot 64: solid.
  blend_.assign(size_t(65) * 1024, 0);
  for (const uint8_t*& t : blendFor_) t = nullptr;
  for (uint8_t e : levels) {
    if (e == 0 || blendFor_[e]) continue;
    const int32_t slot = e == 255 ? 64 : e >> 2;
    uint8_t* table = blend_.data() + slot * 1024;
    blendFor_[e] = table;
    // PixelPainter's paint over an opaque pixel.
    for (int32_t plane = 0; plane < painter.colours; ++plane) {
      const int32_t f = painter.fore[plane];
      uint8_t* t = table + plane * 256;
      if (e == 255) {
        std::memset(t, f, 256);
        continue;
      }
      for (int32_t old = 0; old < 256; ++old) t[old] = uint8_t(((255 - e) * old + f * e) / 255);
    }
  }
  layout_ = TabledLayout(painter);
}

}  // namespace qz_tone
