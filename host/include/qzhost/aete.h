// Reading a filter's scripting terminology (the "AETE" resource).
//
// Layout, all integers little-endian, no alignment anywhere (a field follows
// a Pascal string of odd length directly):
//   int16 signature 1; uint8 major, minor version; int16 language, script
//   int16 suite count; per suite:
//     pstring name, description; uint32 suite code; int16 level, version
//     int16 event count; per event:
//       pstring name, description; uint32 event class, event id
//       reply:  uint32 type, pstring description, int16 flags
//       direct: uint32 type, pstring description, int16 flags
//       int16 parameter count; per parameter:
//         pstring name; uint32 key, type; pstring description; int16 flags
//     int16 class count, comparison count, enumeration count (the lists
//     behind them are not decoded here)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzhost {

struct AeteParameter {
  std::string name;
  uint32_t key = 0;
  uint32_t type = 0;  // 'long', 'bool', ...
  std::string description;
  uint16_t flags = 0;
};

struct AeteEvent {
  std::string name;
  std::string description;
  uint32_t eventClass = 0;
  uint32_t eventId = 0;
  uint32_t replyType = 0;
  std::string replyDescription;
  uint16_t replyFlags = 0;
  uint32_t directType = 0;
  std::string directDescription;
  uint16_t directFlags = 0;
  std::vector<AeteParameter> parameters;
};

struct AeteSuite {
  std::string name;
  std::string description;
  uint32_t code = 0;
  uint16_t level = 0;
  uint16_t version = 0;
  std::vector<AeteEvent> events;
  // Counts of the lists after the events. A nonzero count hides the counts
  // behind its list, which then stay unknown.
  uint16_t classCount = 0;
  std::optional<uint16_t> comparisonCount;
  std::optional<uint16_t> enumerationCount;
};

struct AeteInfo {
  uint16_t signature = 0;
  uint8_t majorVersion = 0;
  uint8_t minorVersion = 0;
  uint16_t language = 0;
  uint16_t script = 0;
  std::vector<AeteSuite> suites;
  size_t trailingBytes = 0;  // bytes left after the last decoded field
};

bool ParseAete(const uint8_t* data, size_t size, AeteInfo& out, std::string& error);

// Looks a parameter up among every event's parameters: first by name
// (ignoring ASCII case), then by its four-character key (exactly).
const AeteParameter* FindAeteParameter(const AeteInfo& aete, const std::string& nameOrKey);

// Flag words of the direct parameter and of the parameters, as words.
std::string AeteFlagsText(uint16_t flags);

}  // namespace qzhost
