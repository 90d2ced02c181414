// Reading a filter's plug-in property list (the "PIPL" resource).
//
// Layout, all integers little-endian:
//   int16  signature, 1
//   int32  version, 0
//   int32  property count
//   count times:
//     uint32 vendor ('8BIM' for the properties a host reads)
//     uint32 key
//     int32  id
//     int32  data length
//     data, then zero fill to the next multiple of four
// Four-character codes are 32-bit values with the first character in the
// most significant byte, so their characters appear reversed in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qzhost/descriptor.h"

namespace qzhost {

struct PiplProperty {
  uint32_t vendor = 0;
  uint32_t key = 0;
  int32_t id = 0;
  std::vector<uint8_t> data;
};

struct PiplEntryPoint {
  uint32_t key = 0;  // 'wx86', '8664', 'wa64', ...
  std::string name;
};

// The scripting property ('hstm'): where the terminology lives.
struct PiplTerminology {
  uint32_t version = 0;
  uint32_t classId = 0;
  uint32_t eventId = 0;
  uint16_t resourceId = 0;
  std::string scriptName;
};

// One filter case ('fici' record): how the host prepares the data.
struct PiplFilterCase {
  uint8_t inputHandling = 0;
  uint8_t outputHandling = 0;
  uint8_t flags = 0;
  uint8_t reserved = 0;
};

struct PiplInfo {
  uint16_t signature = 0;
  uint32_t version = 0;
  std::vector<PiplProperty> properties;  // every property, in file order

  // The decoded '8BIM' properties, when present.
  std::optional<uint32_t> kind;
  std::optional<std::string> name;
  std::optional<std::string> category;
  std::optional<uint32_t> interfaceVersion;  // major in the high 16 bits
  std::vector<PiplEntryPoint> entryPoints;
  std::optional<PiplTerminology> terminology;
  std::optional<std::vector<uint8_t>> modes;  // flag bytes, most significant bit first
  std::optional<std::string> enableExpression;
  std::vector<PiplFilterCase> filterCases;
};

// Parses `size` bytes. On failure returns false and says where and why in
// `error`; `out` then holds what was read before the fault.
bool ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error);

// Names of the image modes whose flag is set, in mode order ("Grayscale", ...).
std::vector<std::string> PiplModeNames(const std::vector<uint8_t>& modes);

// "flat image without selection", ... for the seven cases in their order.
const char* PiplFilterCaseName(size_t index);

}  // namespace qzhost
