#include "reference_lines.h"

#include <cmath>
#include <cstring>

#include "render/host_layout.h"
#include "settings/config.h"

using qz_render::EffectiveRecord;

using qz_tone::PreviewProgress;

namespace reference {
namespace {

FilterRecord* fr;
qz_tone::tagConfig config;  // the settings of the pass
int32_t iw, ih, block_width, edge;
State last;

int32_t Trunc(double d) {  // in range for every normalised setting
  return int32_t(d);
}

bool OnLine(int32_t h) {
  const int32_t p = h >> 8;
  int32_t position;
  if (p >= 0)
    position = p % block_width;
  else
    position = block_width - ((-p) % block_width) - 1;
  return 0 <= position && position <= edge;
}

}  // namespace

int32_t GetDepth(int32_t x1, int32_t u, int32_t v) {
  const int32_t du = u >> 3;
  const int32_t dv = v >> 3;
  int32_t count = 0;
  int32_t rowStart = x1;
  for (int32_t r = 0; r < 8; ++r) {
    int32_t h = rowStart;
    for (int32_t c = 0; c < 8; ++c) {
      if (OnLine(h)) ++count;
      h += du;
    }
    rowStart -= dv;
  }
  return count;
}

int32_t GetDepthA(int32_t x1, int32_t u, int32_t v, int32_t step) {
  int32_t n = 0;
  if (OnLine(x1)) ++n;
  if (OnLine(x1 + u)) ++n;
  if (OnLine((x1 - v) + u)) ++n;
  if (OnLine(x1 - v)) ++n;
  if (n == 0) return 0;
  if (n == 4) return step * step;
  u = u / 2;
  v = v / 2;
  step = step >> 1;
  if (step > 0)
    return GetDepthA(x1, u, v, step) + GetDepthA(x1 + u, u, v, step) +
           GetDepthA((x1 - v) + u, u, v, step) + GetDepthA(x1 - v, u, v, step);
  return 0;
}

void DrawPixel(int32_t x0, int32_t y0, int32_t alpha) {
  if (x0 < 0 || x0 >= iw || y0 < 0 || y0 >= ih) return;
  const int32_t cb = fr->outColumnBytes;
  if (cb <= 0 || int64_t(x0 + 1) * cb > fr->outRowBytes) return;  // guard: inside its row
  uint8_t* pixel = static_cast<uint8_t*>(fr->outData) + y0 * fr->outRowBytes + x0 * cb;
  int32_t planes = fr->planes;
  // guard: a host that counts the transparency plane in `planes` (planes not
  // below outColumnBytes) has its transparency in the pixel's last byte.
  if (fr->outTransparencyMask != 0 && planes >= cb) planes = cb - 1;
  int32_t colours = planes;  // guard: within foreColor and the pixel
  if (colours > 4) colours = 4;
  if (colours > cb) colours = cb;
  const bool writeAlpha = fr->outTransparencyMask != 0 && planes >= 0 && planes < cb;

  bool solid;
  if (config.antialias == 0) {
    if (alpha < 128) return;
    solid = true;
  } else {
    if (alpha == 0) return;
    solid = alpha == 255;
  }
  if (solid) {
    for (int32_t i = 0; i < colours; ++i) pixel[i] = fr->foreColor[i];
    if (writeAlpha) pixel[planes] = 255;
    return;
  }
  int32_t a = 255;
  if (fr->inTransparencyMask != 0) a = pixel[cb - 1];
  const int32_t n = a - (a * alpha) / 255 + alpha;
  for (int32_t i = 0; i < colours; ++i) {
    const int32_t old = pixel[i];
    const int32_t f = fr->foreColor[i];
    pixel[i] = uint8_t((((255 - alpha) * old * a) / 255 + f * alpha) / n);
  }
  if (writeAlpha) pixel[planes] = uint8_t(n);
}

int32_t DrawLines(const FilterRecord& record, const qz_tone::tagConfig& settings,
                  PreviewProgress* pgb) {
  config = settings;
  // The record with what the host left unset filled in (steps, resolution),
  // as the product reads it.
  static FilterRecord effective;
  effective = EffectiveRecord(record);
  fr = &effective;
  iw = fr->inRect.right - fr->inRect.left;
  ih = fr->inRect.bottom - fr->inRect.top;

  const int32_t res = fr->imageHRes;
  const double r = (res >> 16) + (res & 0xFFFF) * (1.0 / 65536.0);
  const double P = r / (double(config.lines) / 10.0);
  const double T = (double(config.rate) / 100.0) * P;
  const double theta = (double(config.angle) / 10.0 - 90.0) * -0.01745328888888889;
  if (config.antiMoire == 1) {
    block_width = Trunc(P + 0.5) << 3;
    edge = Trunc(T + 0.5) << 3;
  } else {
    block_width = Trunc(P * 8.0 + 0.5);
    edge = Trunc(T * 8.0 + 0.5);
  }
  const bool adaptive = edge > 8;

  if (pgb) {
    if (ih > 0) std::memset(fr->outData, 255, size_t(fr->outRowBytes) * size_t(ih));
    pgb->SetMaximum(ih);
    pgb->SetValue(0);
  } else if (ih > 0) {
    if (fr->inRowBytes == fr->outRowBytes) {
      std::memcpy(fr->outData, fr->inData, size_t(fr->outRowBytes) * size_t(ih));
    } else {  // guard: row by row, what fits in both
      const int32_t n = fr->inRowBytes < fr->outRowBytes ? fr->inRowBytes : fr->outRowBytes;
      for (int32_t y = 0; y < ih; ++y)
        std::memcpy(static_cast<uint8_t*>(fr->outData) + y * fr->outRowBytes,
                    static_cast<const uint8_t*>(fr->inData) + y * fr->inRowBytes, size_t(n));
    }
  }

  double C, S;
  if (config.angle % 900 != 0) {
    C = std::cos(theta) * 8.0;
    S = std::sin(theta) * 8.0;
  } else {
    const int32_t d = int32_t(config.angle / 10) - 90;
    if (d == 0) {
      C = 8.0;
      S = 0.0;
    } else if (d == 90) {
      C = 0.0;
      S = 8.0;
    } else {
      C = 0.0;
      S = -8.0;
    }
  }
  const int32_t startPhase =
      Trunc((double(int32_t(config.moveX) * block_width - 50) / -100.0) * 256.0);
  const int32_t u = Trunc(C * 256.0);
  const int32_t v = Trunc(S * 256.0);
  last = State{iw, ih, block_width, edge, u, v, startPhase, adaptive};

  int32_t rowPhase = startPhase;
  for (int32_t y = 0; y < ih; ++y) {
    if (pgb) {
      pgb->SetValue(y);
    } else {
      fr->progressProc(y, ih);
      if (fr->abortProc()) return 0;
    }
    int32_t phase = rowPhase;
    for (int32_t x = 0; x < iw; ++x) {
      int32_t c = 0;
      if (block_width > 0)  // guard: a period below one unit paints nothing
        c = adaptive ? GetDepthA(phase, u, v, 8) : GetDepth(phase, u, v);
      int32_t level = c << 2;
      if (level > 255) level = 255;
      DrawPixel(x, y, level);
      phase += u;
    }
    rowPhase -= v;
  }
  if (pgb) pgb->SetValue(0);
  return 1;
}

State LastPass() { return last; }

}  // namespace reference
