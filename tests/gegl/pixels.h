// What the GEGL operation's tests share: images with structure in every
// byte, and the first pixel where two images differ.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// w x h pixels of `bytes` bytes, every byte different from its neighbours.
inline std::vector<uint8_t> Pattern(int32_t w, int32_t h, int32_t bytes) {
  std::vector<uint8_t> p(size_t(w) * size_t(h) * size_t(bytes));
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t((i * 2654435761u) >> 13);
  return p;
}

// "" when the images are equal, else where they first differ.
inline std::string FirstDifference(const std::vector<uint8_t>& actual,
                                   const std::vector<uint8_t>& expected, int32_t w, int32_t bytes) {
  if (actual.size() != expected.size())
    return std::to_string(actual.size()) + " bytes against " + std::to_string(expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      const size_t px = i / size_t(bytes);
      return "pixel (" + std::to_string(px % size_t(w)) + ", " + std::to_string(px / size_t(w)) +
             ") byte " + std::to_string(i % size_t(bytes)) + ": " + std::to_string(actual[i]) +
             " against " + std::to_string(expected[i]);
    }
  return "";
}
