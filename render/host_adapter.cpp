#include "render/host_adapter.h"

#include "plugin/globals.h"
#include "plugin/host_layout.h"
#include "render/draw_pixel.h"
#include "render/line_coverage.h"

FilterRecord* fr = nullptr;
int32_t iw = 0;
int32_t ih = 0;
int32_t block_width = 0;
int32_t edge = 0;

namespace {

BufferLayout LayoutOf(const BufferSteps& s) {
  BufferLayout l;
  l.row = s.row;
  l.column = s.column;
  l.plane = s.plane;
  l.planes = s.planes;
  return l;
}

PassRect RectOf(const Rect16& r) {
  return PassRect{int32_t(r.top), int32_t(r.left), int32_t(r.bottom), int32_t(r.right)};
}

// `record` with its unset fields already filled in.
TonePass PassOfEffective(const FilterRecord& record, const tagConfig& settings,
                         PreviewProgress* preview, PassHost* host) {
  TonePass p;
  p.rect = RectOf(record.inRect);
  p.resolution = record.imageHRes;
  p.in = static_cast<const uint8_t*>(record.inData);
  p.inLayout = LayoutOf(InputSteps(record));
  p.out = static_cast<uint8_t*>(record.outData);
  p.outLayout = LayoutOf(OutputSteps(record));
  p.planes = record.planes;
  p.inTransparency = record.inTransparencyMask != 0;
  p.outTransparency = record.outTransparencyMask != 0;
  for (int i = 0; i < 4; ++i) p.fore[i] = record.foreColor[i];
  p.settings = settings;
  p.preview = preview;
  p.host = host;
  return p;
}

}  // namespace

TonePass PassOfRecord(const FilterRecord& record, const tagConfig& settings,
                      PreviewProgress* preview, PassHost* host) {
  return PassOfEffective(EffectiveRecord(record), settings, preview, host);
}

LinePass ComputeLinePass(const FilterRecord& record, const tagConfig& settings) {
  return ComputeLinePass(RectOf(record.inRect), HorizontalResolution(record), settings);
}

int32_t GetDepth(int32_t x1, int32_t u, int32_t v) {
  if (block_width <= 0) return 0;
  return CountLattice(x1, u, v, OnLineExact{block_width, edge});
}

int32_t GetDepthA(int32_t x1, int32_t u, int32_t v, int32_t step) {
  if (block_width <= 0) return 0;
  return CountAdaptive(x1, u, v, step, OnLineExact{block_width, edge});
}

int32_t DrawLinesWith(PreviewProgress* pgb, const RenderOptions& options) {
  fr = gFilterRecord;
  if (!fr) return 1;
  const FilterRecord effective = EffectiveRecord(*fr);
  const LinePass pass = ComputeLinePass(effective, config);
  iw = pass.width;
  ih = pass.height;
  block_width = pass.block_width;
  edge = pass.edge;
  RecordCallbacks callbacks(effective);
  return RenderTone(PassOfEffective(effective, config, pgb, pgb ? nullptr : &callbacks), options);
}

int32_t DrawLines(PreviewProgress* pgb) { return DrawLinesWith(pgb, RenderOptions{}); }

void DrawPixel(int32_t x0, int32_t y0, int32_t alpha) {
  if (x0 < 0 || x0 >= iw || y0 < 0 || y0 >= ih || !fr || !fr->outData) return;
  // The pixel lies in the rectangle of the last pass.
  TonePass pass = PassOfRecord(*fr, config, nullptr, nullptr);
  pass.rect = PassRect{0, 0, ih, iw};
  PaintPixel(pass, x0, y0, alpha);
}
