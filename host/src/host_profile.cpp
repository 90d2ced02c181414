#include "qzhost/host_profile.h"

#include <array>
#include <optional>
#include <string>

#include "plugin/host_api.h"
#include "qzhost/descriptor.h"

namespace qzhost {

namespace {

HostLayoutOptions StepsUnset() {
  HostLayoutOptions l;
  l.stepsUnset = true;
  l.resolution = Fixed(96) << 16;
  return l;
}

HostLayoutOptions LayerFieldsUnset() {
  HostLayoutOptions l;
  l.layerFieldsUnset = true;
  return l;
}

HostLayoutOptions Planar() {
  HostLayoutOptions l;
  l.planar = true;
  return l;
}

HostLayoutOptions NoResolution() {
  HostLayoutOptions l;
  l.resolution = 0;
  return l;
}

const std::array<HostProfile, 7> kProfiles{{
    {"complete", "every field of the record set; interleaved buffers", {}, false, true},
    {"unset-steps",
     "column and plane steps left 0, 96 dpi, parameters before every start, no scripting "
     "procedures",
     StepsUnset(), true, false},
    {"no-layers", "no layer fields: only `planes` says how many planes there are",
     LayerFieldsUnset(), false, true},
    {"planar", "buffers plane after plane (column step 1, plane step one whole plane)", Planar(),
     false, true},
    {"no-resolution", "document resolution 0", NoResolution(), false, true},
    {"window-bitmap",
     "displayPixels writes srcRect's rows and columns into a bitmap only as large as srcRect",
     {},
     false,
     true,
     true,
     false},
    {"cmyk-inverted",
     "CMYK planes, colours and colour components with 255 for no ink and 0 for full ink",
     {},
     false,
     true,
     false,
     true},
}};

}  // namespace

std::span<const HostProfile> HostProfiles() { return kProfiles; }

const HostProfile* FindHostProfile(std::string_view name) {
  for (const HostProfile& p : kProfiles)
    if (p.name == name) return &p;
  return nullptr;
}

std::string HostProfileNames() {
  std::string s;
  for (const HostProfile& p : kProfiles) s += (s.empty() ? "" : ", ") + std::string(p.name);
  return s;
}

void ApplyHostProfile(const HostProfile& profile, HostOptions& options) {
  options.layout = profile.layout;
  options.alwaysParameters = profile.alwaysParameters;
  options.displayInSourceSizedBitmap = profile.displayInSourceSizedBitmap;
  options.cmykInkInverted = profile.cmykInkInverted;
  if (!profile.scriptingProcs) {
    // What such a host passes: the structure, no procedures, no descriptor,
    // dialogs optional.
    options.scripting.present = true;
    options.scripting.readProcs = false;
    options.scripting.writeProcs = false;
    options.scripting.descriptor.reset();
    options.scripting.playInfo = plugInDialogDontDisplay;
    options.scripting.recordInfo = plugInDialogOptional;
  }
}

}  // namespace qzhost
