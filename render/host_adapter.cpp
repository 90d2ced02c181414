#include "render/host_adapter.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "render/host_layout.h"

using qz_tone::BufferLayout;
using qz_tone::PassHost;
using qz_tone::PassRect;
using qz_tone::PreviewProgress;
using qz_tone::tagConfig;
using qz_tone::TonePass;

namespace qz_render {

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

qz_tone::LinePass ComputeLinePass(const FilterRecord& record, const tagConfig& settings) {
  return qz_tone::ComputeLinePass(RectOf(record.inRect), HorizontalResolution(record), settings);
}

int32_t DrawLines(const FilterRecord& record, const tagConfig& settings, PreviewProgress* pgb,
                  const qz_tone::RenderOptions& options) {
  const FilterRecord effective = EffectiveRecord(record);
  RecordCallbacks callbacks(effective);
  return qz_tone::RenderTone(PassOfEffective(effective, settings, pgb, pgb ? nullptr : &callbacks),
                             options);
}

namespace {

// The bytes a buffer of `layout` spans over `rows` rows and `columns`
// pixels: whole rows, and every plane of the last pixel.
size_t Extent(const BufferLayout& l, int32_t rows, int32_t columns) {
  if (rows <= 0 || columns <= 0) return 0;
  const int64_t last = int64_t(rows - 1) * l.row + int64_t(columns - 1) * l.column +
                       int64_t(l.planes - 1) * l.plane + 1;
  return size_t(std::max<int64_t>(last, int64_t(rows) * l.row));
}

// The pixels of the pass's rectangle that lie inside the rows of `l`, in
// `ground`: colour planes `paper`, the rest 255.
void FillPaper(uint8_t* ground, const BufferLayout& l, int32_t rows, int32_t columns,
               int32_t colours, const uint8_t paper[4]) {
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      uint8_t* px = ground + int64_t(y) * l.row + int64_t(x) * l.column;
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

void DrawLinesOnPaper(const FilterRecord& record, const tagConfig& settings, PreviewProgress* pgb,
                      const uint8_t paper[4], const qz_tone::RenderOptions& options) {
  const FilterRecord effective = EffectiveRecord(record);
  TonePass tone = PassOfEffective(effective, settings, nullptr, nullptr);
  const BufferLayout& l = tone.outLayout;
  const int32_t rows = std::max(0, tone.rect.bottom - tone.rect.top);
  // The ground starts as the output (so that the bytes between its pixels
  // stay the host's) with the paper in every pixel that the rows hold.
  std::vector<uint8_t> ground;
  if (tone.out && l.Usable()) {
    const int32_t columns =
        int32_t(std::min<int64_t>(tone.rect.right - tone.rect.left, l.row / l.column));
    ground.assign(tone.out, tone.out + Extent(l, rows, columns));
    FillPaper(ground.data(), l, rows, columns, std::min(ColourPlanesOfMode(effective.imageMode), 4),
              paper);
  }
  tone.in = ground.empty() ? nullptr : ground.data();
  tone.inLayout = l;
  std::optional<BarProgress> bar;
  if (pgb) {
    pgb->SetMaximum(rows);
    pgb->SetValue(0);
    tone.host = &bar.emplace(*pgb);
  }
  qz_tone::RenderTone(tone, options);
  if (pgb) pgb->SetValue(0);
}

}  // namespace qz_render
