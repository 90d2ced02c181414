// A small host for the dialog's headless tests: a filter record over an
// image of its own, buffers delivered by advanceState, and displayPixels and
// colorServices that record what they were given.
#pragma once

#include <cstring>
#include <vector>

#include "plugin/globals.h"
#include "settings/config.h"

struct HostFixture {
  FilterRecord fr{};
  PlatformData pd{};
  Str255 err{};
  int16_t result = 0;

  // Behaviour.
  bool deliverOutput = true;
  OSErr colorAnswer = noErr;
  int16_t colorReturn[4] = {0, 0, 0, 0};

  // Observations.
  int advanceCalls = 0;
  int displayCalls = 0;
  int colorCalls = 0;
  int abortCalls = 0;
  PSPixelMap lastMap{};
  bool lastHadMask = false;
  PSPixelMask lastMask{};
  VRect lastSrc{};
  int32_t lastDstRow = -1, lastDstCol = -1;
  void* lastContext = nullptr;
  ColorServicesInfo lastColor{};

  std::vector<uint8_t> in, out, mask;

  // An RGB image of `width` x `height`, filter rectangle the whole image.
  HostFixture(int16_t width, int16_t height, int16_t layerPlanes = 3, int16_t transparency = 0) {
    fr.imageSize = Point16{height, width};
    fr.wholeSize = Point16{height, width};
    fr.filterRect = Rect16{0, 0, height, width};
    fr.imageMode = plugInModeRGBColor;
    fr.imageHRes = 72 << 16;
    fr.imageVRes = 72 << 16;
    fr.inLayerPlanes = layerPlanes;
    fr.inTransparencyMask = transparency;
    fr.inNonLayerPlanes = 0;
    fr.outLayerPlanes = layerPlanes;
    fr.outTransparencyMask = transparency;
    fr.planes = int16_t(layerPlanes + transparency);
    fr.foreColor[3] = 0;
    fr.platformData = &pd;
    fr.errorString = &err;
    fr.abortProc = &Abort;
    fr.advanceState = &Advance;
    fr.displayPixels = &Display;
    fr.colorServices = &Colors;
    Install();
  }

  void Install() {
    current = this;
    gFilterRecord = &fr;
    gResult = &result;
  }

  static inline HostFixture* current = nullptr;

  static Boolean PS_CALLBACK Abort() {
    ++current->abortCalls;
    return 0;
  }

  // Delivers interleaved buffers for the requested rectangles.
  static OSErr PS_CALLBACK Advance() {
    HostFixture& h = *current;
    FilterRecord& r = h.fr;
    ++h.advanceCalls;
    const int planes = r.outHiPlane - r.outLoPlane + 1;
    const int w = r.outRect.right - r.outRect.left;
    const int hgt = r.outRect.bottom - r.outRect.top;
    if (w <= 0 || hgt <= 0 || planes <= 0 || !h.deliverOutput) {
      r.outData = nullptr;
      r.inData = nullptr;
      return noErr;
    }
    h.in.assign(size_t(w) * hgt * planes, 0x80);
    h.out.assign(size_t(w) * hgt * planes, 0x40);
    r.inData = h.in.data();
    r.outData = h.out.data();
    r.inRowBytes = r.outRowBytes = w * planes;
    r.inColumnBytes = r.outColumnBytes = planes;
    r.inPlaneBytes = r.outPlaneBytes = 1;
    if (r.isFloating) {
      h.mask.assign(size_t(w) * hgt, 0xFF);
      r.maskData = h.mask.data();
      r.maskRowBytes = w;
    }
    return noErr;
  }

  static OSErr PS_CALLBACK Display(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                                   int32_t dstCol, void* context) {
    HostFixture& h = *current;
    ++h.displayCalls;
    h.lastMap = *source;
    h.lastHadMask = source->masks != nullptr;
    if (source->masks) h.lastMask = *source->masks;
    h.lastSrc = *srcRect;
    h.lastDstRow = dstRow;
    h.lastDstCol = dstCol;
    h.lastContext = context;
    return noErr;
  }

  static OSErr PS_CALLBACK Colors(ColorServicesInfo* info) {
    HostFixture& h = *current;
    ++h.colorCalls;
    h.lastColor = *info;
    if (h.colorAnswer != noErr) return h.colorAnswer;
    for (int i = 0; i < 4; ++i) info->colorComponents[i] = h.colorReturn[i];
    return noErr;
  }
};

// The settings as the start step leaves them before the dialog: defaults
// with the given overrides already normalised.
inline void SetConfig(uint32_t lines, uint32_t rate, uint32_t angle, uint32_t moveX,
                      uint8_t antialias = 1, uint8_t antiMoire = 0) {
  config = tagConfig{lines, rate, angle, moveX, antialias, antiMoire};
}
