// Natively the module has no resource section, so it hands out the bytes of
// its two resources through one extra export. A host resolves it by name
// (dlsym) and asks for the resource the Windows DLL would carry.
#pragma once

#include <cstdint>

// Returns the bytes of resource `type` ("PIPL" or "AETE", in any ASCII case,
// as Windows matches resource type names) with ID `id` (16000) and stores their count in *size, or
// returns nullptr (and stores 0) for any other resource. The bytes belong to the module and live as
// long as it stays loaded.
typedef const unsigned char* (*PluginResourceDataProc)(const char* type, int32_t id,
                                                       uint32_t* size);

constexpr const char kPluginResourceDataName[] = "PluginResourceData";
