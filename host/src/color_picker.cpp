// The choose-colour request of colorServices, answered as an image editor
// answers it: the user picks in the system's colour dialog (Windows), and the
// colour comes back in the space the plug-in asked for; and the
// convert-colour request, between the same spaces.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "plugin/host_api.h"
#include "qzhost/cmyk.h"
#include "qzhost/session.h"
#include "session_impl.h"

namespace qzhost {
namespace {

int Byte(int16_t v) { return std::clamp(int(v), 0, 255); }

// The request's colour as RGB, for the spaces a host's documents use. CMYK
// components are ink, 0 none and 255 full (qzhost/cmyk.h), as the plug-in's
// swatch reads them: each RGB channel is 255 less its ink and the black.
// With `inkInverted` they are 255 less the ink.
std::optional<RgbColor> ToRgb(int16_t space, const int16_t c[4], bool inkInverted) {
  switch (space) {
    case plugIncolorServicesRGBSpace:
      return RgbColor{uint8_t(Byte(c[0])), uint8_t(Byte(c[1])), uint8_t(Byte(c[2]))};
    case plugIncolorServicesGraySpace:
      return RgbColor{uint8_t(Byte(c[0])), uint8_t(Byte(c[0])), uint8_t(Byte(c[0]))};
    case plugIncolorServicesCMYKSpace: {
      auto ink = [&](int i) { return inkInverted ? 255 - Byte(c[i]) : Byte(c[i]); };
      auto channel = [&](int i) { return uint8_t(std::max(0, 255 - ink(i) - ink(3))); };
      return RgbColor{channel(0), channel(1), channel(2)};
    }
    default:
      return std::nullopt;
  }
}

bool FromRgb(int16_t space, RgbColor rgb, int16_t c[4], bool inkInverted) {
  switch (space) {
    case plugIncolorServicesRGBSpace:
      c[0] = rgb.r, c[1] = rgb.g, c[2] = rgb.b, c[3] = 0;
      return true;
    case plugIncolorServicesGraySpace:
      c[0] = int16_t((299 * rgb.r + 587 * rgb.g + 114 * rgb.b + 500) / 1000);
      c[1] = c[2] = c[3] = 0;
      return true;
    case plugIncolorServicesCMYKSpace: {
      const std::array<uint8_t, 4> ink = CmykFromRgb(rgb.r, rgb.g, rgb.b);
      for (int i = 0; i < 4; ++i) c[i] = inkInverted ? 255 - ink[size_t(i)] : ink[size_t(i)];
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

OSErr AnswerChooseColor(HostSession::Impl& s, ColorServicesInfo& info) {
  const ColorPickerOptions& o = s.options.colorPicker;
  if (o.mode == ColorPickerOptions::Mode::Scripted) {
    if (o.result == noErr) {
      for (int i = 0; i < 4; ++i) info.colorComponents[i] = o.components[size_t(i)];
      if (info.resultSpace == plugIncolorServicesChosenSpace) info.resultSpace = o.resultSpace;
    }
    return o.result;
  }

  const bool inverted = s.options.cmykInkInverted;
  const std::optional<RgbColor> current = ToRgb(info.sourceSpace, info.colorComponents, inverted);
  RgbColor chosen = current.value_or(RgbColor{255, 255, 255});
  switch (ChooseSystemColor(s.window, chosen)) {
    case ColorChoice::Cancelled:
      return userCanceledErr;
    case ColorChoice::Chosen: {
      const int16_t space = info.resultSpace == plugIncolorServicesChosenSpace
                                ? int16_t(plugIncolorServicesRGBSpace)
                                : info.resultSpace;
      if (!FromRgb(space, chosen, info.colorComponents, inverted)) return errPlugInHostInsufficient;
      info.resultSpace = space;
      return noErr;
    }
    case ColorChoice::Unavailable:
      break;
  }
  // No dialog: the colour stays what it is, in the space it came in.
  if (info.resultSpace == plugIncolorServicesChosenSpace || info.resultSpace == info.sourceSpace) {
    info.resultSpace = info.sourceSpace;
    return noErr;
  }
  if (!current || !FromRgb(info.resultSpace, *current, info.colorComponents, inverted))
    return errPlugInHostInsufficient;
  return noErr;
}

OSErr AnswerConvertColor(HostSession::Impl& s, ColorServicesInfo& info) {
  const bool inverted = s.options.cmykInkInverted;
  const std::optional<RgbColor> rgb = ToRgb(info.sourceSpace, info.colorComponents, inverted);
  if (!rgb || !FromRgb(info.resultSpace, *rgb, info.colorComponents, inverted))
    return errPlugInHostInsufficient;
  return noErr;
}

}  // namespace qzhost
