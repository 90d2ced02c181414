// Presets: the scripting descriptor that the plug-in recorded at finish, as
// a small JSON file that a person can read and edit:
//
//   {
//     "event": "lins",
//     "descriptor": [
//       {"key": "Lins", "name": "Lines", "type": "long", "value": 500},
//       {"key": "Anti", "name": "Antialiasing", "type": "bool", "value": true}
//     ]
//   }
//
// "key" is the four-character descriptor key and decides; "name" is only a
// reminder for the reader. "event" (optional on reading) names the event the
// values belong to, so that a preset of another filter is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PresetType { Long, Bool };  // descriptor types 'long' and 'bool'

struct PresetItem {
  uint32_t key = 0;
  PresetType type = PresetType::Long;
  int32_t value = 0;  // 0 or 1 for a Boolean
  std::string name;
};

struct Preset {
  std::optional<uint32_t> event;
  std::vector<PresetItem> items;  // in descriptor order, each key once
};

// Reading is strict and bounded: unknown members, duplicate keys, values out
// of the 32-bit range or of the wrong type, and nesting deeper than the
// format are errors. `error` gives the line and column of the fault.
bool ParsePreset(const std::string& text, Preset& out, std::string& error);

std::string FormatPreset(const Preset& preset);

// The preset type of a descriptor type code.
std::optional<PresetType> PresetTypeFromCode(uint32_t code);
