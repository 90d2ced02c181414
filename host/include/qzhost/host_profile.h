// Host profiles: named sets of the behaviours that real hosts of the filter
// interface show in their records, buffers and call sequences, so that tests
// and filter-host can run a plug-in as each of them would. docs/hosts.md
// lists the hosts' behaviours and what the plug-in does with each.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "qzhost/session.h"

namespace qzhost {

struct HostProfile {
  std::string_view name;
  std::string_view summary;  // one line, for listings
  HostLayoutOptions layout;
  // The parameters selector before every start: the host always shows the
  // filter's dialog.
  bool alwaysParameters = false;
  // false: descriptorParameters is there, but without read or write
  // procedures, so no settings are played back or recorded.
  bool scriptingProcs = true;
  // displayPixels draws srcRect into a bitmap of srcRect's size, row for
  // row (HostOptions::displayInSourceSizedBitmap).
  bool displayInSourceSizedBitmap = false;
  // CMYK bytes with 255 for no ink (HostOptions::cmykInkInverted).
  bool cmykInkInverted = false;
};

// Every profile, "complete" (a host that fills every field) first.
std::span<const HostProfile> HostProfiles();
// The profile of that name, or null.
const HostProfile* FindHostProfile(std::string_view name);
// The names, comma-separated, for messages.
std::string HostProfileNames();

// Sets what the profile decides in `options`; everything else (the
// document, the callbacks' answers) stays.
void ApplyHostProfile(const HostProfile& profile, HostOptions& options);

}  // namespace qzhost
