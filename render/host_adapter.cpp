#include "render/host_adapter.h"

#include <algorithm>
#include <optional>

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

namespace {

// The pass over the current record (`effective`, its unset fields filled
// in), kept in the pass state.
LinePass BeginPass(const FilterRecord& effective) {
  const LinePass pass = ComputeLinePass(effective, config);
  iw = pass.width;
  ih = pass.height;
  block_width = pass.block_width;
  edge = pass.edge;
  return pass;
}

}  // namespace

int32_t DrawLinesWith(PreviewProgress* pgb, const RenderOptions& options) {
  fr = gFilterRecord;
  if (!fr) return 1;
  const FilterRecord effective = EffectiveRecord(*fr);
  BeginPass(effective);
  RecordCallbacks callbacks(effective);
  return RenderTone(PassOfEffective(effective, config, pgb, pgb ? nullptr : &callbacks), options);
}

int32_t DrawLines(PreviewProgress* pgb) { return DrawLinesWith(pgb, RenderOptions{}); }

namespace {

// The pixels of the pass's rectangle that lie inside the output's rows:
// colour planes `paper`, the rest 255.
void FillPaper(const TonePass& pass, int32_t imageMode, const uint8_t paper[4]) {
  const BufferLayout& l = pass.outLayout;
  if (!pass.out || !l.Usable()) return;
  const int32_t rows = pass.rect.bottom - pass.rect.top;
  const int32_t width = pass.rect.right - pass.rect.left;
  const int32_t columns = int32_t(std::min<int64_t>(width, l.row / l.column));
  const int32_t colours = std::min(ColourPlanesOfMode(imageMode), 4);
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      uint8_t* px = pass.out + int64_t(y) * l.row + int64_t(x) * l.column;
      for (int32_t p = 0; p < l.planes; ++p)
        px[int64_t(p) * l.plane] = p < colours ? paper[p] : 255;
    }
}

// A final pass's progress, shown on the preview's bar instead of the host's.
class BarProgress final : public PassHost {
 public:
  explicit BarProgress(PreviewProgress& bar) : bar_(bar) {}
  void Progress(int32_t done, int32_t) override { bar_.SetValue(done); }
  bool Abort() override { return false; }

 private:
  PreviewProgress& bar_;
};

}  // namespace

void DrawLinesOnPaper(PreviewProgress* pgb, const uint8_t paper[4]) {
  fr = gFilterRecord;
  if (!fr) return;
  const FilterRecord effective = EffectiveRecord(*fr);
  const LinePass pass = BeginPass(effective);
  // Rendered as a final pass over its own output: the paper is the input.
  TonePass tone = PassOfEffective(effective, config, nullptr, nullptr);
  FillPaper(tone, effective.imageMode, paper);
  tone.in = tone.out;
  tone.inLayout = tone.outLayout;
  std::optional<BarProgress> bar;
  if (pgb) {
    pgb->SetMaximum(pass.height > 0 ? pass.height : 0);
    pgb->SetValue(0);
    tone.host = &bar.emplace(*pgb);
  }
  RenderTone(tone);
  if (pgb) pgb->SetValue(0);
}

void DrawPixel(int32_t x0, int32_t y0, int32_t alpha) {
  if (x0 < 0 || x0 >= iw || y0 < 0 || y0 >= ih || !fr || !fr->outData) return;
  // The pixel lies in the rectangle of the last pass.
  TonePass pass = PassOfRecord(*fr, config, nullptr, nullptr);
  pass.rect = PassRect{0, 0, ih, iw};
  PaintPixel(pass, x0, y0, alpha);
}
