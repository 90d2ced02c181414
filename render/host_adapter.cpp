#include "render/host_adapter.h"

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

}  // namespace qz_render
