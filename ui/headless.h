// The headless back end of the widget layer, for native tests: no windows,
// a modal loop that hands the form to a driver function, bitmaps that are
// plain byte arrays, and a window system of the test's making for the
// window services.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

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

// The window system the headless window services (window_services.h) show,
// and what the program did there. Every form's window is the one `window`.
struct Desktop {
  std::vector<Rect> screens{{0, 0, 1920, 1080}};
  Rect window{100, 100, 578, 309};  // outer rectangle
  Point clientOrigin{103, 122};     // on screen
  Color face{255, 236, 233, 216};
  // Information boxes shown; the user's doing while one is open.
  int messages = 0;
  std::function<void()> whileMessageOpen;
};
// The one headless desktop; ResetDesktop() restores the defaults.
Desktop& CurrentDesktop();
void ResetDesktop();

}  // namespace ui::headless
