// displayPixels: the plug-in's pixel map, converted to screen RGB and drawn
// into the platform context.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "plugin/host_api.h"
#include "qzhost/document.h"
#include "qzhost/session.h"
#include "session_impl.h"

namespace qzhost {

namespace {

void HsbToRgb(int h, int s, int v, uint8_t* rgb) {
  // h, s, v as 0..255 bytes; hue covers the full circle.
  const double hh = h * 6.0 / 256.0, ss = s / 255.0, vv = v / 255.0;
  const int i = int(hh);
  const double f = hh - i, p = vv * (1 - ss), q = vv * (1 - ss * f), t = vv * (1 - ss * (1 - f));
  double r = vv, g = t, b = p;
  switch (i) {
    case 1:
      r = q, g = vv, b = p;
      break;
    case 2:
      r = p, g = vv, b = t;
      break;
    case 3:
      r = p, g = q, b = vv;
      break;
    case 4:
      r = t, g = p, b = vv;
      break;
    case 5:
      r = vv, g = p, b = q;
      break;
    default:
      break;
  }
  rgb[0] = uint8_t(r * 255 + 0.5);
  rgb[1] = uint8_t(g * 255 + 0.5);
  rgb[2] = uint8_t(b * 255 + 0.5);
}

void HslToRgb(int h, int s, int l, uint8_t* rgb) {
  const double ll = l / 255.0, ss = s / 255.0;
  const double v = ll <= 0.5 ? ll * (1 + ss) : ll + ss - ll * ss;
  const double sv = v > 0 ? 2 * (v - ll) / v : 0;
  HsbToRgb(h, int(sv * 255 + 0.5), int(v * 255 + 0.5), rgb);
}

}  // namespace

Image PixelMapToRgb(const PSPixelMap& map, const VRect& src, const uint8_t* first,
                    bool inkInverted) {
  const int32_t w = src.right - src.left, h = src.bottom - src.top;
  Image rgb(w, h, 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = first + ptrdiff_t(y) * map.rowBytes + ptrdiff_t(x) * map.colBytes;
      auto plane = [&](int i) { return p[ptrdiff_t(i) * map.planeBytes]; };
      auto ink = [&](int i) { return inkInverted ? 255 - plane(i) : plane(i); };
      uint8_t* o = &rgb.at(x, y, 0);
      switch (map.imageMode) {
        case plugInModeGrayScale:
        case plugInModeGray16:
          o[0] = o[1] = o[2] = plane(0);
          break;
        case plugInModeCMYKColor: {
          const int k = 255 - ink(3);
          for (int i = 0; i < 3; ++i) o[i] = uint8_t((255 - ink(i)) * k / 255);
          break;
        }
        case plugInModeHSBColor:
          HsbToRgb(plane(0), plane(1), plane(2), o);
          break;
        case plugInModeHSLColor:
          HslToRgb(plane(0), plane(1), plane(2), o);
          break;
        default:
          for (int i = 0; i < 3; ++i) o[i] = plane(i);
          break;
      }
    }
  }
  return rgb;
}

OSErr HostSession::Impl::DisplayPixels(const PSPixelMap* source, const VRect* srcRect,
                                       int32_t dstRow, int32_t dstCol, void* context) {
  DisplayRecord rec;
  rec.dstRow = dstRow;
  rec.dstCol = dstCol;
  auto done = [&](OSErr err) {
    rec.answer = err;
    displays.push_back(std::move(rec));
    return err;
  };
  if (!source || !srcRect) return done(paramErr);
  // A version 1 map may end after maskPhaseCol: read no further.
  std::memcpy(&rec.map, source, offsetof(PSPixelMap, pixelOverlays));
  rec.srcRect = *srcRect;
  const PSPixelMap& m = rec.map;
  const VRect& s = rec.srcRect;
  if (m.version < 1 || !m.baseAddr || m.rowBytes == 0 || !context) return done(paramErr);
  if (s.top < m.bounds.top || s.left < m.bounds.left || s.bottom > m.bounds.bottom ||
      s.right > m.bounds.right || s.top > s.bottom || s.left > s.right)
    return done(paramErr);
  if (s.bottom - s.top > 8192 || s.right - s.left > 8192) return done(paramErr);
  if (options.displayInSourceSizedBitmap && (s.top != 0 || s.left != 0)) {
    Fault("displayPixels would write rows " + std::to_string(s.top) + " to " +
          std::to_string(s.bottom - 1) + " and columns " + std::to_string(s.left) + " to " +
          std::to_string(s.right - 1) + " of a bitmap of " + std::to_string(s.bottom - s.top) +
          " x " + std::to_string(s.right - s.left) + " pixels");
    return done(paramErr);
  }

  const int planesRead = m.imageMode == plugInModeGrayScale || m.imageMode == plugInModeGray16 ? 1
                         : m.imageMode == plugInModeCMYKColor                                  ? 4
                                                                                               : 3;
  // The map's first byte is its bounds' top-left pixel; srcRect is given in
  // the same coordinates.
  const auto* first = static_cast<const uint8_t*>(m.baseAddr) +
                      ptrdiff_t(s.top - m.bounds.top) * m.rowBytes +
                      ptrdiff_t(s.left - m.bounds.left) * m.colBytes;
  const int32_t w = s.right - s.left, h = s.bottom - s.top;
  if (w > 0 && h > 0) {
    // When the map lies in one of our buffers, every byte read must too.
    const ptrdiff_t lastOffset = ptrdiff_t(h - 1) * m.rowBytes + ptrdiff_t(w - 1) * m.colBytes +
                                 ptrdiff_t(planesRead - 1) * m.planeBytes;
    for (const HostBuffer* b : {&in, &out, &mask}) {
      if (!b->Allocated()) continue;
      const uint8_t* lo = b->storage.data();
      const uint8_t* hi = lo + b->storage.size();
      const auto* base = static_cast<const uint8_t*>(m.baseAddr);
      if (base < lo || base >= hi) continue;
      const uint8_t* end = b->data + b->Bytes();
      if (first < b->data || first + lastOffset >= end ||
          first + std::min<ptrdiff_t>(lastOffset, 0) < b->data) {
        Problem("displayPixels was asked to read outside the host's buffer");
        return done(paramErr);
      }
    }
  }
  rec.drawn = PixelMapToRgb(m, s, first, options.cmykInkInverted);
  if (m.masks) {
    rec.hasMask = true;
    rec.mask = *m.masks;
    if (!rec.mask.maskData) return done(paramErr);
    // Transparent parts are shown over white.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t a = static_cast<const uint8_t*>(
            rec.mask.maskData)[ptrdiff_t(s.top - m.bounds.top + y) * rec.mask.rowBytes +
                               ptrdiff_t(s.left - m.bounds.left + x) * rec.mask.colBytes];
        for (int i = 0; i < 3; ++i) {
          uint8_t& v = rec.drawn.at(x, y, i);
          v = uint8_t((v * a + 255 * (255 - a) + 127) / 255);
        }
      }
  }
  if (!BlitToContext(context, rec.drawn, dstRow, dstCol)) return done(paramErr);
  return done(noErr);
}

}  // namespace qzhost
