// The headless back end of the widget layer, for native tests: no windows,
// a modal loop that hands the form to a driver function, and bitmaps that
// are plain byte arrays.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/widgets.h"

namespace ui::headless {

// The context a DrawingSurface yields for a headless bitmap: 24-bit pixels,
// red, green, blue per pixel, rows top-down.
struct Surface {
  uint8_t* bits;
  int width;
  int height;
  int stride;
};

// While a form is "on screen" (inside ShowDialog) its controls report
// IsHandleCreated, and the driver runs: it plays the user. When it returns
// without closing the form, the form closes as through its close box.
using ModalDriver = std::function<void(Form&)>;
void SetModalDriver(ModalDriver driver);

// The pixels of a headless bitmap.
const Surface& Pixels(const Bitmap& bmp);

}  // namespace ui::headless
