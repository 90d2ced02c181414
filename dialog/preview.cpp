// The live preview: the request of a preview-sized window of the image, the
// settings update that redraws it, and drawing the host's output buffer into
// the preview bitmap.
#include <array>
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
using qz_render::DrawLinesOnPaper;
using qz_render::FilterRectInImage;
using qz_render::OutputSteps;
using qz_render::PlanesToRequest;

namespace VTLines {
namespace {

// White paper in the document's colour model, the ground the preview shows
// the tone on: no ink in CMYK (`noInk`, the host's byte for it, see
// docs/hosts.md), no saturation at full lightness or brightness in HSL and
// HSB, 255 in grey, RGB and the rest.
std::array<uint8_t, 4> PaperOf(int16_t imageMode, uint8_t noInk) {
  switch (imageMode) {
    case plugInModeCMYKColor:
      return {noInk, noInk, noInk, noInk};
    case plugInModeHSLColor:
    case plugInModeHSBColor:
      return {0, 0, 255, 255};
    default:
      return {255, 255, 255, 255};
  }
}

}  // namespace

void SettingForm::RequestPreview() {
  FilterRecord* fr = &record_;
  const ui::Rect box = pctPreview.PixelBounds();
  const int32_t pw = box.width;
  const int32_t ph = box.height;

  // The filter rectangle is cut to the image in the host record, so that the
  // final request after OK covers only the image as well.
  const Rect16 f = FilterRectInImage(*fr);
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
  const int16_t mode = record_.imageMode;
  const std::array<uint8_t, 4> paper =
      PaperOf(mode, mode == plugInModeCMYKColor ? CmykNoInk() : uint8_t(0));
  DrawLinesOnPaper(record_, settings_, &progress_, paper.data(), options);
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
  // The map in the buffer's own coordinates, its first byte at 0, 0: hosts
  // read srcRect as rows and columns from baseAddr, and some as rows of a
  // bitmap only as large as the window, which a window below the image's
  // top would overrun (docs/hosts.md).
  const int32_t rows = int32_t(fr->outRect.bottom) - fr->outRect.top;
  const int32_t columns = int32_t(fr->outRect.right) - fr->outRect.left;
  map.bounds = VRect{0, 0, rows > 0 ? rows : 0, columns > 0 ? columns : 0};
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
