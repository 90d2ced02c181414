// The live preview: the request of a preview-sized window of the image, the
// settings update that redraws it, and drawing the host's output buffer into
// the preview bitmap.
#include <cstdint>
#include <cstring>
#include <memory>

#include "dialog/setting_form.h"
#include "dialog/settings_dialog.h"
#include "plugin/host_api.h"
#include "render/host_adapter.h"
#include "render/host_layout.h"
#include "settings/config.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

using qz_render::BufferSteps;
using qz_render::DrawLines;
using qz_render::OutputSteps;
using qz_render::PlanesToRequest;

namespace VTLines {

void SettingForm::RequestPreview() {
  FilterRecord* fr = &record_;
  const ui::Rect box = pctPreview.PixelBounds();
  const int32_t pw = box.width;
  const int32_t ph = box.height;

  // The filter rectangle is cut to the image in the host record, so that the
  // final request after OK covers only the image as well.
  Rect16 f = fr->filterRect;
  if (f.top < 0) f.top = 0;
  if (f.left < 0) f.left = 0;
  if (f.bottom >= fr->wholeSize.v) f.bottom = fr->wholeSize.v;
  if (f.right >= fr->wholeSize.h) f.right = fr->wholeSize.h;
  fr->filterRect = f;

  // Centred on the filter rectangle; it may reach beyond the image, where the
  // host replicates the edge pixels.
  const int32_t top = (int32_t(f.bottom) - f.top - ph) / 2 + f.top;
  const int32_t left = (int32_t(f.right) - f.left - pw) / 2 + f.left;
  fr->inRect = Rect16{int16_t(top), int16_t(left), int16_t(top + ph), int16_t(left + pw)};
  fr->outRect = fr->inRect;
  fr->maskRect = fr->outRect;
  fr->outLoPlane = 0;
  fr->inLoPlane = 0;
  const int16_t hi = int16_t(PlanesToRequest(*fr) - 1);
  fr->outHiPlane = hi;
  fr->inHiPlane = hi;
  fr->inputRate = 0x10000;
  fr->maskRate = 0x10000;
  fr->inputPadding = plugInWantsEdgeReplication;
  fr->outputPadding = plugInWantsEdgeReplication;
  fr->maskPadding = plugInWantsEdgeReplication;

  // A host that cannot deliver buffers before the continue step still gets a
  // working dialog, only without a preview.
  if (fr->advanceState) {
    fr->advanceState();
    if (!fr->outData) {
      EnterFailedState();
      return;
    }
    previewReady_ = true;
  }
  UpdateConfigData(RedrawAlways);
}

void SettingForm::OnScaleChanged(ui::Control*, const ui::EventArgs&) {
  if (failed_) return;
  pctPreview.SetImage(nullptr);
  bmp.reset();
  RequestPreview();
}

void SettingForm::EnterFailedState() {
  FilterRecord* fr = &record_;
  static constexpr char kMessage[] = "Failed acquiring the image.";
  if (Str255* s = fr->errorString) {
    constexpr size_t n = sizeof kMessage - 1;
    (*s)[0] = uint8_t(n);
    std::memcpy(&(*s)[1], kMessage, n);
  }
  *context_.result = errReportString;
  failed_ = true;
  SetModalResult(ui::DialogResult::Cancel);
  Close();
}

void SettingForm::UpdateConfigData(RedrawType type) {
  qz_tone::tagConfig c{};
  for (const qz_tone::NumericSetting& n : qz_tone::kNumericSettings)
    c.*n.field = uint32_t(rowSliders[n.dialogRow]->Value());
  for (const qz_tone::FlagSetting& f : qz_tone::kFlagSettings)
    c.*f.field = rowChecks[f.dialogRow]->Checked() ? 1 : 0;

  const bool changed = !(c == settings_);
  if (changed) settings_ = c;
  const bool redraw = type == RedrawAlways || (type == RedrawIfChanged && changed);
  if (!redraw || !previewReady_) return;
  qz_tone::RenderOptions options;
  options.threads = context_.renderThreads;
  DrawLines(record_, settings_, &progress_, options);
  UpdateGraphics();
  pctPreview.Invalidate();
}

void SettingForm::UpdateGraphics() {
  FilterRecord* fr = &record_;
  if (!fr->displayPixels) return;

  // The steps of the buffer as the renderer used them: a host that left
  // them unset gets the ones it delivered, spelled out.
  const BufferSteps steps = OutputSteps(*fr);
  PSPixelMap map{};
  map.version = 1;
  map.bounds = VRect{fr->outRect.top, fr->outRect.left, fr->outRect.bottom, fr->outRect.right};
  map.imageMode = fr->imageMode;
  map.rowBytes = fr->outRowBytes;
  map.colBytes = steps.column;
  map.planeBytes = steps.plane;
  map.baseAddr = fr->outData;

  PSPixelMask mask{};
  mask.maskDescription = kSimplePSMask;
  if (fr->isFloating) {
    // A floating selection's mask is the host's selection mask. A host that
    // names a floating selection without mask data gets no mask rather than
    // a null pointer to read.
    if (fr->maskData) {
      mask.maskData = fr->maskData;
      mask.rowBytes = fr->maskRowBytes;
      mask.colBytes = 1;
      map.masks = &mask;
    }
  } else if (fr->inLayerPlanes != 0 && fr->inTransparencyMask != 0) {
    // On a layer the transparency is the last plane of the output buffer.
    const int32_t k = int32_t(fr->outHiPlane) - fr->outLoPlane;
    mask.maskData = static_cast<uint8_t*>(fr->outData) + int64_t(k) * steps.plane;
    mask.rowBytes = fr->outRowBytes;
    mask.colBytes = steps.plane == 1 ? k + 1 : steps.column;
    map.masks = &mask;
  }

  if (!bmp) {
    const ui::Rect box = pctPreview.PixelBounds();
    bmp = std::make_unique<ui::Bitmap>(box.width, box.height);
    pctPreview.SetImage(bmp.get());
  }
  ui::DrawingSurface surface(*bmp);
  const VRect src = map.bounds;
  fr->displayPixels(&map, &src, 0, 0, surface.Context());
}

}  // namespace VTLines
