// Points, sizes, rectangles and colours of the widget layer and of the
// window-system services (window_services.h). Portable.
#pragma once

#include <cstdint>

namespace ui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
// A rectangle by its top-left corner and size.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Alpha, red, green, blue. The empty colour is all zero (fully transparent).
struct Color {
  uint8_t a = 0, r = 0, g = 0, b = 0;
  bool IsEmpty() const { return a == 0 && r == 0 && g == 0 && b == 0; }
  friend bool operator==(const Color&, const Color&) = default;
};
constexpr Color kBlack{255, 0, 0, 0};
constexpr Color kEmptyColor{0, 0, 0, 0};

}  // namespace ui
