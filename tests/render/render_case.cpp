#include "render_case.h"

#include "reference_lines.h"

using qz_tone::PreviewProgress;
using qz_tone::RenderOptions;
using qz_tone::RenderTone;
using qz_tone::tagConfig;

RenderResult RunCase(const RenderCase& c, Renderer renderer) {
  ToneHost host(c.layout);
  host.record.imageHRes = c.resolution;
  host.SetForeground(c.fore[0], c.fore[1], c.fore[2], c.fore[3]);
  host.FillInputPattern(c.seed);
  host.AbortAtCall(c.abortAt);
  LoggingProgress bar;
  PreviewProgress* pgb = c.preview ? &bar : nullptr;
  RenderResult r;
  RenderOptions options;
  options.threads = c.threads;
  options.kernels = c.kernels;
  switch (renderer) {
    case Renderer::Product:
      options.failingThreadStart = c.failingThreadStart;
      r.result = c.threads == 0 && !c.kernels ? RenderTone(host.Pass(c.settings, pgb))
                                              : RenderTone(host.Pass(c.settings, pgb), options);
      break;
    case Renderer::ProductWithoutTable:
      options.maxTableEntries = 0;
      options.fuseRows = false;
      r.result = RenderTone(host.Pass(c.settings, pgb), options);
      break;
    case Renderer::Reference: {
      r.result = reference::DrawLines(host.record, c.settings, pgb);
      break;
    }
  }
  r.out = host.out;
  r.progress = host.progress;
  r.abortCalls = host.abortCalls;
  r.foreignCalls = host.foreignCalls + bar.foreignCalls;
  r.bar = bar.calls;

  return r;
}

PlanarRun RunPlanar(const RenderCase& c, int32_t inGap, int32_t outGap, bool inPlace) {
  const int32_t w = c.layout.width, h = c.layout.height, n = c.layout.columnBytes, row = w + 5;
  ToneHost host(c.layout);
  host.record.imageHRes = c.resolution;
  host.SetForeground(c.fore[0], c.fore[1], c.fore[2], c.fore[3]);
  host.FillInputPattern(c.seed);
  host.AbortAtCall(c.abortAt);
  const int64_t inPlane = int64_t(row) * h + inGap, outPlane = int64_t(row) * h + outGap;
  std::vector<uint8_t> in(size_t(inPlane * n), 0x11), out(size_t(outPlane * n), 0x22);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t p = 0; p < n; ++p)
        in[size_t(p * inPlane + y * row + x)] = host.in[size_t(y) * w * n + x * n + p];
  if (inPlace) out = in;
  FilterRecord& rec = host.record;
  rec.inData = in.data();
  rec.outData = inPlace ? rec.inData : out.data();
  rec.inRowBytes = rec.outRowBytes = row;
  rec.inColumnBytes = rec.outColumnBytes = 1;
  rec.inPlaneBytes = int32_t(inPlane);
  rec.outPlaneBytes = int32_t(inPlace ? inPlane : outPlane);
  rec.inLoPlane = rec.outLoPlane = 0;
  rec.inHiPlane = rec.outHiPlane = int16_t(n - 1);
  LoggingProgress bar;
  qz_tone::RenderOptions options;
  options.threads = c.threads;
  options.kernels = c.kernels;
  PlanarRun run;
  run.r.result = qz_tone::RenderTone(host.Pass(c.settings, c.preview ? &bar : nullptr), options);
  const uint8_t* got = inPlace ? in.data() : out.data();
  const int64_t plane = inPlace ? inPlane : outPlane;
  run.r.out.resize(size_t(w) * h * n);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t p = 0; p < n; ++p) {
      for (int32_t x = 0; x < w; ++x)
        run.r.out[size_t(y) * w * n + x * n + p] = got[size_t(p * plane + y * row + x)];
      for (int32_t x = w; x < row; ++x)
        run.padKept &= got[size_t(p * plane + y * row + x)] == (inPlace ? 0x11 : 0x22);
    }
  run.r.progress = host.progress;
  run.r.abortCalls = host.abortCalls;
  run.r.foreignCalls = host.foreignCalls + bar.foreignCalls;
  run.r.bar = bar.calls;
  return run;
}

namespace {
struct Random {
  uint32_t s;
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};
}  // namespace

RenderCase RandomCase(uint32_t seed) {
  Random rnd{seed * 747796405u + 2891336453u};
  for (int i = 0; i < 4; ++i) rnd.Next();
  RenderCase c;
  ToneLayout& l = c.layout;
  l.width = int32_t(1 + rnd.Below(37));
  l.height = int32_t(1 + rnd.Below(23));
  const uint32_t kind = rnd.Below(4);  // grey, grey+alpha, RGB, RGB+alpha (or CMYK)
  const bool alpha = kind == 1 || kind == 3;
  l.planes = int16_t(kind < 2 ? 1 : (rnd.Below(3) == 0 ? 4 : 3));
  l.columnBytes = l.planes + (alpha ? 1 : 0);
  l.inTransparency = alpha ? 1 : 0;
  l.outTransparency = alpha ? 1 : 0;
  const int32_t tight = l.width * l.columnBytes;
  l.inRowBytes = tight + int32_t(rnd.Below(3) == 0 ? rnd.Below(9) : 0);
  l.outRowBytes = rnd.Below(4) == 0 ? tight + int32_t(rnd.Below(9)) : l.inRowBytes;
  l.left = int16_t(int32_t(rnd.Below(2000)) - 1000);
  l.top = int16_t(int32_t(rnd.Below(2000)) - 1000);

  // Resolutions from 1 to 1200 dpi, often with a fraction.
  const uint32_t whole = rnd.Below(4) == 0 ? 1 + rnd.Below(1200) : 50 + rnd.Below(550);
  const uint32_t fraction = rnd.Below(2) ? rnd.Below(65536) : 0;
  c.resolution = Fixed(whole << 16 | fraction);

  tagConfig& s = c.settings;
  s.lines = 100 + rnd.Below(901);
  s.rate = 5 + rnd.Below(71);
  switch (rnd.Below(6)) {  // angle classes
    case 0:
      s.angle = rnd.Below(3) * 900;
      break;  // table
    case 1:
      s.angle = rnd.Below(2) ? 1 + rnd.Below(5) : 1795 + rnd.Below(5);
      break;  // near horizontal
    case 2:
      s.angle = 895 + rnd.Below(11);
      break;  // near vertical
    case 3:
      s.angle = 450 + 900 * rnd.Below(2);
      break;  // diagonal
    default:
      s.angle = rnd.Below(1801);
      break;
  }
  s.moveX = rnd.Below(6) == 0 ? (rnd.Below(2) ? 0 : 100) : rnd.Below(101);
  s.antialias = uint8_t(rnd.Below(5) == 0 ? 0 : (rnd.Below(8) == 0 ? 2 + rnd.Below(200) : 1));
  s.antiMoire = uint8_t(rnd.Below(3) == 0 ? 1 : (rnd.Below(8) == 0 ? 2 : 0));
  for (uint8_t& f : c.fore) f = uint8_t(rnd.Below(256));
  c.preview = rnd.Below(5) == 0;
  c.seed = rnd.Next();
  return c;
}
