// The headless window services: a window system that a test sets up and
// reads back (headless.h).
#include "ui/headless.h"

#include <functional>
#include <string>
#include <vector>
#include "ui/geometry.h"
#include "ui/widgets.h"
#include "ui/window_services.h"

namespace ui {

namespace headless {

Desktop& CurrentDesktop() {
  static Desktop desktop;
  return desktop;
}
void ResetDesktop() { CurrentDesktop() = Desktop{}; }

}  // namespace headless

void ShowInformation(const Form&, const std::string&, const std::string&) {
  auto& d = headless::CurrentDesktop();
  ++d.messages;
  if (auto during = d.whileMessageOpen) during();
}

std::vector<Rect> ScreenBounds() { return headless::CurrentDesktop().screens; }

Point ClientToScreen(const Form&, Point p) {
  const Point o = headless::CurrentDesktop().clientOrigin;
  return Point{o.x + p.x, o.y + p.y};
}

Rect WindowBounds(const Form&) { return headless::CurrentDesktop().window; }

void MoveWindowTo(const Form&, Point p) {
  auto& d = headless::CurrentDesktop();
  d.clientOrigin.x += p.x - d.window.x;
  d.clientOrigin.y += p.y - d.window.y;
  d.window.x = p.x;
  d.window.y = p.y;
}

Color FaceColor() { return headless::CurrentDesktop().face; }

}  // namespace ui
