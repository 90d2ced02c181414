// Four-character codes: the keys of scripting descriptors, the codes of
// resource properties. Portable and header-only, so that the settings table
// and the host interface's declarations share one definition.
#pragma once

#include <cstdint>

namespace qztext {

// Four-character code: first character in the most significant byte.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

}  // namespace qztext
