// The limits of the host library that front ends check first, so that a
// file too large is refused with its own message before anything is read.
#pragma once

#include <cstdint>

namespace qzhost {

// The longest side of a document. The host interface describes rectangles
// with 16-bit coordinates; this limit, the one image editors set for the
// interface, keeps room below 32767 for requests that reach past the edge
// (padding).
constexpr int32_t kMaxImageSide = 30000;

}  // namespace qzhost
