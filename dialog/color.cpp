// The foreground colour: the swatch that opens the host's colour picker and
// the conversion of the host's colour bytes into a display colour.
#include "dialog/setting_form.h"

#include <cstdint>

#include "plugin/host_api.h"
#include "ui/geometry.h"
#include "ui/widgets.h"

namespace VTLines {
namespace {

int16_t SourceSpaceOf(int16_t imageMode) {
  switch (imageMode) {
    case plugInModeGrayScale:
      return plugIncolorServicesGraySpace;
    case plugInModeCMYKColor:
      return plugIncolorServicesCMYKSpace;
    case plugInModeHSLColor:
      return plugIncolorServicesHSLSpace;
    case plugInModeHSBColor:
      return plugIncolorServicesHSBSpace;
    default:  // RGB, indexed colour and everything else
      return plugIncolorServicesRGBSpace;
  }
}

// One channel of the hue conversion. Every named value is single precision;
// each expression is evaluated in double precision and rounded to single
// precision where it is stored, so that the bytes match to the last bit.
uint8_t HueChannel(float p, float q, float t) {
  constexpr float kTwoThirds = 2.0f / 3.0f;
  if (t < 0) t = float(double(t) + 1.0);
  if (t > 1) t = float(double(t) - 1.0);
  float v;
  if (6.0 * double(t) < 1.0)
    v = float(double(p) + (double(q) - double(p)) * double(t) * 6.0);
  else if (2.0 * double(t) < 1.0)
    v = q;
  else if (3.0 * double(t) < 2.0)
    v = float(double(p) + (double(q) - double(p)) * (double(kTwoThirds) - double(t)) * 6.0);
  else
    v = p;
  return uint8_t(int32_t(double(v) * 255.0) & 0xFF);
}

}  // namespace

uint8_t SettingForm::CmykNoInk() const {
  if (cmykNoInk_) return *cmykNoInk_;
  // Hosts disagree: the interface's documentation gives CMYK colour
  // components as 255 for no ink, a host engine that runs filters on CMYK
  // documents passes 0 for no ink, as TIFF stores it. The host's own
  // conversion of RGB white tells which: no ink in all four components. A
  // host that cannot convert, or answers anything else (an answer left as it
  // was asked), is taken to count ink from 0.
  uint8_t noInk = 0;
  const FilterRecord* fr = &record_;
  if (fr->imageMode == plugInModeCMYKColor && fr->colorServices) {
    ColorServicesInfo info{};
    info.infoSize = int32_t(sizeof(ColorServicesInfo));
    info.selector = plugIncolorServicesConvertColor;
    info.sourceSpace = plugIncolorServicesRGBSpace;
    info.resultSpace = plugIncolorServicesCMYKSpace;
    const int16_t white[4] = {255, 255, 255, 0};
    for (int i = 0; i < 4; ++i) info.colorComponents[i] = white[i];
    if (fr->colorServices(&info) == noErr) {
      bool allHigh = true;
      for (int16_t c : info.colorComponents) allHigh = allHigh && c >= 128 && c <= 255;
      if (allHigh) noInk = 255;
    }
  }
  cmykNoInk_ = noInk;
  return noInk;
}

ui::Color SettingForm::GetColorRGB(const uint8_t fcolor[4]) const {
  const uint8_t b0 = fcolor[0], b1 = fcolor[1], b2 = fcolor[2], b3 = fcolor[3];
  switch (record_.imageMode) {
    case plugInModeGrayScale:
      return ui::Color{255, b0, b0, b0};
    case plugInModeRGBColor:
      return ui::Color{255, b0, b1, b2};
    case plugInModeCMYKColor: {
      // Ink from 0, whichever way round the host counts it.
      const bool turned = CmykNoInk() == 255;
      auto ink = [turned](uint8_t b) { return turned ? 255 - int(b) : int(b); };
      const int k = ink(b3);
      auto channel = [k](int c) { return uint8_t(255 - c - k < 0 ? 0 : 255 - c - k); };
      return ui::Color{255, channel(ink(b0)), channel(ink(b1)), channel(ink(b2))};
    }
    case plugInModeHSLColor:
    case plugInModeHSBColor: {
      // The third byte is read as lightness in HSB documents too.
      if (b1 == 0) return ui::Color{255, 0, 0, 0};
      if (b2 == 0) return ui::Color{255, b0, b0, b0};
      constexpr float kThird = 1.0f / 3.0f;
      const float h = float(double(b0) / 255.0);
      const float s = float(double(b1) / 255.0);
      const float l = float(double(b2) / 255.0);
      const float q = b2 < 128 ? float(double(l) * (1.0 + double(s)))
                               : float(double(l) + double(s) - double(l) * double(s));
      const float p = float(2.0 * double(l) - double(q));
      const float tr = float(double(h) + double(kThird));
      const float tb = float(double(h) - double(kThird));
      return ui::Color{255, HueChannel(p, q, tr), HueChannel(p, q, h), HueChannel(p, q, tb)};
    }
    default:
      return ui::kEmptyColor;
  }
}

void SettingForm::buttonColor_Click(ui::Control*, const ui::EventArgs&) {
  FilterRecord* fr = &record_;
  if (!fr->colorServices) return;  // a host without a picker: nothing to choose

  ColorServicesInfo info{};
  info.infoSize = int32_t(sizeof(ColorServicesInfo));
  info.selector = plugIncolorServicesChooseColor;
  info.sourceSpace = SourceSpaceOf(fr->imageMode);
  info.resultSpace = plugIncolorServicesChosenSpace;
  info.reservedSourceSpaceInfo = nullptr;
  info.reservedResultSpaceInfo = nullptr;
  for (int i = 0; i < 4; ++i) info.colorComponents[i] = int16_t(fr->foreColor[i]);
  info.reserved = nullptr;
  info.selectorParameter.pickerPrompt = nullptr;

  uint8_t before[4];
  for (int i = 0; i < 4; ++i) before[i] = fr->foreColor[i];
  if (fr->colorServices(&info) != noErr) return;  // cancelled: nothing changes

  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    fr->foreColor[i] = uint8_t(uint16_t(info.colorComponents[i]) & 0xFF);
    changed = changed || fr->foreColor[i] != before[i];
  }
  if (!changed) return;
  buttonColor.SetBackColor(GetColorRGB(fr->foreColor));
  UpdateConfigData(RedrawAlways);
}

}  // namespace VTLines
