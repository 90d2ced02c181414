#include "render/host_layout.h"

namespace qz_render {

namespace {

bool LayerFieldsUnset(const FilterRecord& r) {
  return r.inLayerPlanes == 0 && r.inTransparencyMask == 0 && r.inNonLayerPlanes == 0;
}

BufferSteps Steps(int32_t row, int32_t column, int32_t plane, int16_t lo, int16_t hi) {
  BufferSteps s;
  s.row = row;
  s.planes = int32_t(hi) - int32_t(lo) + 1;
  s.plane = plane != 0 ? plane : 1;
  if (column != 0)
    s.column = column;
  else
    s.column = s.plane > 1 ? 1 : s.planes;  // planes apart, or one pixel after another
  return s;
}

}  // namespace

int32_t ColourPlanesOfMode(int32_t imageMode) {
  switch (imageMode) {
    case plugInModeGrayScale:
    case plugInModeIndexedColor:
    case plugInModeDuotone:
    case plugInModeGray16:
      return 1;
    case plugInModeRGBColor:
    case plugInModeHSLColor:
    case plugInModeHSBColor:
    case plugInModeLabColor:
    case plugInModeRGB48:
    case plugInModeLab48:
      return 3;
    case plugInModeCMYKColor:
    case plugInModeCMYK64:
      return 4;
    default:
      return 0;  // bitmap, multichannel, unknown: every plane counts
  }
}

int32_t PlanesToRequest(const FilterRecord& r) {
  if (LayerFieldsUnset(r)) return r.planes;
  return int32_t(r.inLayerPlanes) + r.inTransparencyMask + r.inNonLayerPlanes;
}

BufferSteps InputSteps(const FilterRecord& r) {
  return Steps(r.inRowBytes, r.inColumnBytes, r.inPlaneBytes, r.inLoPlane, r.inHiPlane);
}

BufferSteps OutputSteps(const FilterRecord& r) {
  return Steps(r.outRowBytes, r.outColumnBytes, r.outPlaneBytes, r.outLoPlane, r.outHiPlane);
}

Fixed HorizontalResolution(const FilterRecord& r) {
  return r.imageHRes == 0 ? kDefaultResolution : r.imageHRes;
}

FilterRecord EffectiveRecord(const FilterRecord& r) {
  FilterRecord e = r;
  const BufferSteps in = InputSteps(r);
  const BufferSteps out = OutputSteps(r);
  e.inColumnBytes = in.column;
  e.inPlaneBytes = in.plane;
  e.outColumnBytes = out.column;
  e.outPlaneBytes = out.plane;
  e.imageHRes = HorizontalResolution(r);
  if (LayerFieldsUnset(r)) {
    const int32_t colours = ColourPlanesOfMode(r.imageMode);
    if (colours > 0 && e.planes > colours) e.planes = int16_t(colours);
  }
  return e;
}

Rect16 FilterRectInImage(const FilterRecord& r) {
  Rect16 f = r.filterRect;
  if (f.top < 0) f.top = 0;
  if (f.left < 0) f.left = 0;
  if (f.bottom >= r.wholeSize.v) f.bottom = r.wholeSize.v;
  if (f.right >= r.wholeSize.h) f.right = r.wholeSize.h;
  return f;
}

}  // namespace qz_render
