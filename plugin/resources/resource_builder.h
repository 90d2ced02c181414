// Builds the two resources through which a host discovers the filter
// without running any of its code: the plug-in property list ("PIPL") and
// the scripting terminology ("AETE"), both stored under ID 16000.
//
// The builder is portable and has one caller per platform: on Windows a
// build-time generator writes its bytes to files that the resource compiler
// embeds in the DLL; natively the module hands the same bytes out through
// PluginResourceData, because a shared object has no resource section.
#pragma once

#include <cstdint>
#include <vector>

constexpr int16_t kPluginResourceId = 16000;

// The property list. codeKey names the entry-point property: "wx86" for the
// 32-bit x86 DLL, "8664" for the 64-bit x86 one. Hosts pick the property that
// matches the DLL's machine, so each build carries the key of its own
// architecture; everything else is identical.
std::vector<uint8_t> BuildPropertyList(uint32_t codeKey);

// The scripting terminology: the filter's event and its six recorded
// parameters, named after the settings table.
std::vector<uint8_t> BuildTerminology();
